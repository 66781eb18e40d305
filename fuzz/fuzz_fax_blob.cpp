// The direct-fax blob reader, the unpacking into a destination list, the
// job-attribute line of every destination and the DFAX001 conversion on
// arbitrary bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ddm/dma.h"
#include "fax/fax_blob.h"
#include "fax/fax_destination.h"
#include "fax/fax_job_attr.h"
#include "fax/fax_list.h"
#include "win/memory.h"

using namespace morva::fax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the input is caught.
  std::vector<BYTE> blob(data, data + size);
  FaxBookView view;
  if (FaxBook_Parse(blob.data(), blob.size(), &view)) {
    std::vector<BYTE> header(kFaxBookHeaderSize), entry(kFaxEntrySize);
    CopyFaxSendListHeader(view, header.data());
    for (DWORD i = 0; i <= view.count; ++i) {
      if (!GetFaxSendListEntry(view, i, entry.data()) || view.entrySize != kFaxEntrySize) continue;
      // The destination's attribute line, as the job header writes it: a
      // line it builds never ends early nor holds a line of its own, and
      // holds printable ASCII alone (no byte of a double-byte character).
      FaxDestination destination;
      FaxDestination_Decode(entry.data(), &destination);
      const FaxLineSettings line{0, u"9", 1, u"8", 1, 1, 0};
      char text[513] = {};
      LONG length = 0;
      const BOOL safe = IsFaxDestinationHeaderSafe(&destination);
      if (BuildFaxJobAttr(1, &destination, &line, sizeof text, TRUE, nullptr, text, &length, 0)) {
        const std::size_t n = std::strlen(text);
        if (!safe || n < 2 || std::strpbrk(text, "\r\n") != text + n - 2 ||
            std::count(text, text + n, '"') != 2 ||
            std::any_of(text, text + n - 2, [](char c) { return c < 0x20 || c > 0x7E; }))
          __builtin_trap();
      }
    }
    FaxBook_TextLength(blob.data(), kFaxText1Offset, kFaxText1Bytes);
    FaxBook_TextLength(blob.data(), kFaxText2Offset, kFaxText2Bytes);
  }
  if (FaxDestinationList* list = FaxList_Create()) {
    if (UnpackFaxSendList(list, blob.data(), static_cast<DWORD>(size))) {
      BYTE* packed = nullptr;
      DWORD packedSize = 0;
      if (FaxList_Pack(list, &packed, &packedSize)) GlobalFree(packed);
    }
    FaxList_Destroy(list);
  }
  if (size >= kFaxBookHeaderSize) {
    // Room for the whole converted book, but never more than the input's
    // entries could fill: a count the input cannot hold is refused before
    // any write, and zeroing megabytes for it would only slow the run.
    const DWORD needed = kFaxBookHeaderSize + FaxBook_GetCount(blob.data()) * kFaxEntrySize;
    const DWORD fits = kFaxBookHeaderSize + static_cast<DWORD>(size / kFaxOldEntrySize + 1) * kFaxEntrySize;
    const DWORD capacity = std::min(needed, fits);
    std::vector<BYTE> out(capacity);
    BYTE* dst = out.data();
    const BYTE* src = blob.data();
    morva::ddm::dma_ConvertFaxAddressBook(&dst, &src, capacity, static_cast<DWORD>(size));
  }
  return 0;
}
