// The graphics driver's escape receiver: DrvEscape's standard escapes, the
// private protocol of outside programs (0x1071, 0x1073, 0x1074, 0x1078) and
// every private escape the printer-interface library sends on the DC (the
// codes of pi/private_escapes.h). What the interface library pushes is kept
// per PDEV in an EscapeReceiver, carried to the new PDEV by a ResetDC.
#pragma once

#include <string>
#include <vector>

#include "render/pdev.h"
#include "win/types.h"

namespace morva::gfx {

struct EscapeReceiver;

// The received PJL header of copy `copy` (0-based; the last header serves
// later copies) with the offset of its booklet-count slot (0 for none).
// FALSE when the interface library sent no header set.
BOOL GetReceivedPjlHeader(PDEV* pdev, UINT copy, std::string* text, DWORD* bktp_offset);

// The paper the interface library named for the next page (0x5010):
// paper id and the four margins. FALSE when none was sent.
BOOL GetReceivedPagePaper(PDEV* pdev, WORD* paper_id, WORD margins[4]);

// The fax destination list (a "DFAX002" block) the interface library sent,
// or null; KeepFaxAddresses replaces it (null block: forgets it).
const std::vector<BYTE>* GetReceivedFaxAddresses(PDEV* pdev);
BOOL KeepFaxAddresses(PDEV* pdev, const BYTE* block, DWORD size);

// What the interface library told the graphics library about the job:
// the store warning confirmed (0x502B), the two marking counts (0x5030),
// whether marking data (0x5031) and per-copy job ids (0x502F) arrived.
struct ReceivedJobValues {
  DWORD warning_confirmed;
  DWORD marking_counts[2];
  bool marking_data;
  bool copy_ids;
};
ReceivedJobValues GetReceivedJobValues(PDEV* pdev);
// The security-marking blobs the interface library pushed for the job: the
// setup's texts (0x502C), the plug-in's settings (0x502D) and the marking
// data (0x5031); pointers into the receiver, valid until the next push.
struct ReceivedMarking {
  const BYTE* setup;  // kSealmarkSetupSize bytes
  const BYTE* settings;
  DWORD settings_size;
  const BYTE* data;
  DWORD data_size;
};
ReceivedMarking GetReceivedMarking(PDEV* pdev);
// A new document starts without them: the interface library sends them
// for each document it starts, and only when they apply.
void ForgetReceivedJobValues(PDEV* pdev);

// An outside program's overrides (duplex, N-up with its print kind,
// orientation, layout and tiling; image mode clears the colour mode) put
// into the settings copy as the job's output begins; the values they
// replace are kept. Values still held from an earlier apply are written
// back first. 0, or -1 when a setting could not be read or written.
INT EscapeState_Apply(PDEV* pdev);
// Writes the kept values back into the settings copy (document end); 0
// when nothing was held or every value went back, else -1.
INT EscapeState_StoreSettings(PDEV* pdev);

// The DrvEscape worker.
ULONG ReceiveEscape(SURFOBJ* pso, ULONG code, ULONG in_size, PVOID in, ULONG out_size, PVOID out);

// The receiver's state moves to the PDEV that a ResetDC puts in place.
void CarryEscapeReceiver(PDEV* old_pdev, PDEV* new_pdev);
// Frees the PDEV's receiver state (PDEV disable).
void FreeEscapeReceiver(PDEV* pdev);

}  // namespace morva::gfx
