// What the document sheet's pages and dialogs share: warning boxes, opening
// the printer for changes, and lengths shown and typed in millimetres or
// inches.
#include <cstdio>
#include <string>

#include "ddm/ddmid.h"
#include "engine/control_handlers.h"
#include "property_sheets/device/device_pages.h"
#include "property_sheets/engine/sheet_records.h"
#include "property_sheets/engine/sheet_texts.h"
#include "property_sheets/pages/document_pages.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "settings/items/item_access.h"
#include "win/controls.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/spooler.h"

namespace document_pages {

namespace {
// The caption of every box Warn shows.
constexpr INT kCaption = 265;
constexpr UINT kDecimalSeparator = 9241;

// The decimal separator from resources, up to 7 characters, or "." when it cannot be loaded.
std::u16string separator() {
  WCHAR text[8] = {};
  if (LoadStringW(GetResourceModule(), kDecimalSeparator, text, 8) <= 0) return u".";
  return text;
}
}  // namespace

// A given text is shown as it is and text_id is ignored. With a null text, the resource text_id is
// shown instead.
void Warn(HWND owner, UINT text_id, LPCWSTR text) {
  ShowResourceMessageBox(owner, kCaption, nullptr, MB_ICONWARNING | MB_OK, text ? kNone : static_cast<INT>(text_id),
                         text);
}

// Null when there is no state or printer name, or when OpenPrinterW fails. A returned handle is
// the caller's to close with ClosePrinter.
HANDLE OpenPrinterForChanges(const SheetState* state) {
  if (!state || !state->printer_name) return nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(state->printer_name, &printer, &defaults)) return nullptr;
  return printer;
}

// Input is in tenths of a millimetre. In millimetres, 1234 becomes "123.4". In inches, the value
// is turned into hundredths with two fraction digits, so 254 hundredths gives "2.54" and 5 gives
// "0.05". The output is cut to chars - 1 characters plus a terminator, and nothing is written when
// chars is 0 or less.
void FormatLength(LONG tenths_mm, BOOL inch, LPWSTR out, INT chars) {
  char number[32];
  const std::u16string sep = separator();
  std::u16string text;
  if (inch) {
    const LONG hundredths = MetricToInch(tenths_mm, nullptr);
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(hundredths / 100));
    text = std::u16string(number, number + std::char_traits<char>::length(number)) + sep;
    std::snprintf(number, sizeof number, "%02ld", static_cast<long>(hundredths % 100));
  } else {
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(tenths_mm / 10));
    text = std::u16string(number, number + std::char_traits<char>::length(number)) + sep;
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(tenths_mm % 10));
  }
  text += std::u16string(number, number + std::char_traits<char>::length(number));
  if (chars <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(chars - 1));
  text.copy(out, n);
  out[n] = 0;
}

BOOL ParseLength(LPCWSTR text, BOOL inch, LONG* tenths_mm) {
  if (!text || !tenths_mm) return FALSE;
  const std::u16string sep = separator();
  const int places = inch ? 2 : 1;
  LONG whole = 0, fraction = 0;
  int digits = 0, fraction_digits = 0;
  bool after = false;
  for (LPCWSTR p = text; *p;) {
    // The separator is taken once. A second one fails as a non-digit, as long as the separator is
    // not itself a digit.
    if (!after && !sep.empty() && std::u16string(p).rfind(sep, 0) == 0) {
      after = true;
      p += sep.size();
      continue;
    }
    if (*p < u'0' || *p > u'9') return FALSE;
    if (after) {
      if (++fraction_digits > places) return FALSE;
      fraction = fraction * 10 + (*p - u'0');
    } else {
      // The whole part allows at most 6 digits. The fraction allows 1 place in millimetres and 2
      // in inches; more fails.
      if (++digits > 6) return FALSE;
      whole = whole * 10 + (*p - u'0');
    }
    ++p;
  }
  // A text with no digits, such as "" or "." alone, is refused.
  if (digits == 0 && fraction_digits == 0) return FALSE;
  // The fraction is padded to its full places: "2.5" in inches becomes 250 hundredths, and "12.3"
  // in millimetres becomes 123 tenths.
  for (int i = fraction_digits; i < places; ++i) fraction *= 10;
  if (inch) {
    *tenths_mm = InchToMetric(whole * 100 + fraction);
  } else {
    *tenths_mm = whole * 10 + fraction;
  }
  return TRUE;
}

// The value is written in the byte size the setting already has: 1, 2, or otherwise 4. Narrowing
// keeps only the low bytes. Returns FALSE when the current value cannot be read.
BOOL SetNumberSetting(void* devmode, void* printer_data, WORD ddmid, LONG value) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue current{};
  if (GetItemValue(ddmid, devmode, printer_data, &type, &size, &current) != 0) return FALSE;
  if (size == 1) {
    const BYTE b = static_cast<BYTE>(value);
    return SetItemValueRaw(ddmid, devmode, printer_data, type, 1, &b) == 0;
  }
  if (size == 2) {
    const SHORT s = static_cast<SHORT>(value);
    return SetItemValueRaw(ddmid, devmode, printer_data, type, 2, &s) == 0;
  }
  return SetItemValueRaw(ddmid, devmode, printer_data, type, 4, &value) == 0;
}

// String-typed settings count as unreadable. On failure, *out is left untouched, so a caller's
// preset value stays.
bool ReadEventNumber(ControlEvent* event, WORD ddmid, LONG* out) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, event->devmode, event->printer_data, &type, &size, &value) != 0 || type == morva::ddm::kTypeString)
    return false;
  *out = GetTypedValue(type, &value);
  return true;
}

INT WebPageButtonHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                         const ControlRecord* record, const void* kind_data) {
  // The command handler runs for every message. Only a click then opens the printer's web page,
  // returning 0 when it opens and 1 when it does not.
  const INT result = CommandButtonHandler(event, message, wParam, lParam, record, kind_data);
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return result;
  return OpenPrinterWebPage(event->window) ? 0 : 1;
}

}  // namespace document_pages
