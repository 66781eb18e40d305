// Marked outputs of a job under per-output security marking. The marking
// plug-in is prepared for the job as the interface library prepared it at
// the document's start: the same context, the same driver settings and
// settings blobs, and an output count that must be the one the interface
// library sent, else the job would print a different number of outputs
// than the user was told. The job's texts go to the plug-in with it.
//
// Writing marked output n of the job is the plug-in's work, but no call of
// its interface takes the job's bytes and gives marked bytes back, so no
// marked output can be written: the job fails rather than printing its
// outputs unmarked.
#include "output/marked_outputs.h"

#include <string>

#include "pi/private_escapes.h"
#include "pi/security_marking.h"
#include "render/escape_receiver.h"
#include "render/pdev.h"
#include "settings/common/common_utils.h"

namespace morva::gfx {

namespace {

constexpr WORD kDdmidMarkingText = 259;

// The session's part: settings, count check and job information.
INT prepare(PDEV* pdev, SealmarkSession* session, const ReceivedMarking& m, const pi::SealmarkSetup& names,
            DWORD expected_outputs) {
  SealmarkIdList list{};
  const INT collected = Sealmark_CollectDriverSettings(session, pdev->settings, pdev->printer_data, &list);
  if (collected == kSealmarkOk) {
    const INT set = Sealmark_SetDriverSettings(session, &list);
    Sealmark_FreeIdList(&list);
    if (set != kSealmarkOk) return -1;
  } else if (collected != kSealmarkEmptyList) {
    return -1;
  }
  SealmarkSettings blobs{m.settings_size, const_cast<BYTE*>(m.settings), m.data_size, const_cast<BYTE*>(m.data)};
  DWORD outputs = 0;
  if (Sealmark_GetOutputCount(session, &blobs, &outputs) != kSealmarkOk || outputs != expected_outputs) return -1;
  if (Sealmark_SetJobInfo(session, 1, names.computerName.c_str(), names.userName.c_str(), names.documentName.c_str(),
                          names.printerName.c_str()) != kSealmarkOk)
    return -1;
  return 0;
}

}  // namespace

INT MakeMarkedOutputs(PDEV* pdev) {
  const ReceivedJobValues received = GetReceivedJobValues(pdev);
  const ReceivedMarking m = GetReceivedMarking(pdev);
  pi::SealmarkSetup names;
  if (!received.marking_data || received.marking_counts[1] == 0 || !m.setup ||
      !pi::UnpackSealmarkSetup(m.setup, pi::kSealmarkSetupSize, &names))
    return -1;
  // The context: the model's marking text and capability, and the printer
  // registered with the plug-in.
  const std::u16string text = PdevGetText(pdev, kDdmidMarkingText);
  DeviceCapabilityBits bits{};
  if (text.empty() || names.printerName.empty() || !LoadCapabilityBits(pdev->database, &bits) ||
      Sealmark_IsAvailable(&bits, names.printerName.c_str()) != 1)
    return -1;
  SealmarkSession* session = nullptr;
  if (Sealmark_OpenSession(text.c_str(), names.printerName.c_str(), kSealmarkPdlVantiq, &session) != kSealmarkOk)
    return -1;
  INT r = prepare(pdev, session, m, names, received.marking_counts[1]);
  if (Sealmark_CloseSession(session) != kSealmarkOk) r = -1;
  // No call of the plug-in writes a marked output (see above).
  return r == 0 ? -1 : r;
}

}  // namespace morva::gfx
