// Small setting rules that several callers apply.
#include <algorithm>

#include "settings/common/common_utils.h"
#include "settings/items/item_access.h"

namespace {

// Succeeds only when GetItemValue returns 0; the item's type and size are read but thrown away.
bool read(WORD ddmid, void* devmode, void* printer_data, ItemValue* v) {
  WORD type = 0;
  DWORD size = 0;
  return GetItemValue(ddmid, devmode, printer_data, &type, &size, v) == 0;
}

// The longest paper side, in device pixels, that a page may have.
constexpr LONG kMaxPixelsTimesTenthsPerInch = 7112000;  // 28000 px x 254

}  // namespace

// Fails when either item cannot be read, or when a is 0 while b is 3; strict mode also refuses a
// equal to 1 or b equal to 3.
BOOL CheckOptionItemPair(void* devmode, void* printer_data, BOOL strict) {
  ItemValue a{}, b{};
  if (!read(5204, devmode, printer_data, &a) || !read(4367, devmode, printer_data, &b)) return FALSE;
  BYTE av = a.b, bv = b.b;
  if (!(av != 0 || bv != 3)) return FALSE;
  if (strict && (av == 1 || bv == 3)) return FALSE;
  return TRUE;
}

// Divides the constant by the longer of items 9 and 10, so a longest side of 4200 gives 1693; it
// returns 0 when a read fails or the side is not positive.
LONG PaperResolutionLimit(void* devmode) {
  ItemValue length{}, width{};
  if (!read(9, devmode, nullptr, &length) || !read(10, devmode, nullptr, &width)) return 0;
  const LONG longest = std::max<LONG>(length.s, width.s);
  return longest > 0 ? kMaxPixelsTimesTenthsPerInch / longest : 0;
}

LONG PaperLoweredResolution(void* devmode) {
  const LONG limit = PaperResolutionLimit(devmode);
  // Steps down to 600, 300 or 200 only when the limit is strictly above it, so 1693 gives 600 and
  // 250 gives 200; no limit gives 0, and a limit of 200 or less gives -1.
  return limit <= 0 ? 0 : limit > 600 ? 600 : limit > 300 ? 300 : limit > 200 ? 200 : -1;
}

BOOL LimitResolutionForPaper(void* devmode) {
  const LONG limit = PaperResolutionLimit(devmode);
  if (limit <= 0) return FALSE;
  ItemValue resolution{};
  if (!read(20, devmode, nullptr, &resolution)) return FALSE;
  // A resolution already within the limit counts as success without any write.
  if (resolution.s <= limit) return TRUE;
  SHORT lowered = 0;
  if (limit > 600)
    lowered = 600;
  else if (limit > 300)
    lowered = 300;
  else if (limit > 200)
    lowered = 200;
  else
    return FALSE;
  // Passing through WORD keeps only the 2 bytes that the writes to items 20 and 21 use.
  DWORD value = static_cast<WORD>(lowered);
  SetItemValueRaw(20, devmode, nullptr, 2, 2, &value);
  SetItemValueRaw(21, devmode, nullptr, 2, 2, &value);
  return TRUE;
}

// The checks run in order and the first match wins; level 2 needs both capability bit 0x10000 and
// item 8205 at or above the threshold.
INT GetDeviceDataLevel(void* devmode, void* printer_data, const DeviceCapabilityBits* bits) {
  if (!devmode || !printer_data || !bits) return 0;
  ItemValue v{};
  if (read(8211, devmode, printer_data, &v) && v.b == 1) return 1;
  if (!TestCapabilityBit(bits, 0x20000)) return 1;
  if (read(4099, devmode, printer_data, &v) && v.dw != 0) return 1;
  if (TestCapabilityBit(bits, 0x10000) && read(8205, devmode, printer_data, &v) && v.dw >= 0x01010903u) return 2;
  return 3;
}
