// Cover-sheet items: the layout tables (narrow and wide, two variants) and
// the laying out of each row's text.
//
// The item block holds 40 items. The fullest wide layout asks for 42: the
// rows are laid out in order and the comment comes last, so it is the
// comment that loses its last lines.
#include "fax/fax_cover_sheet.h"

#include <cstring>
#include <span>

#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "win/win.h"
#include "fax_text.h"

namespace morva::fax {
namespace {

using fax_text::text_of;


// Lays out a fax cover sheet as a block of positioned text items. Fixed row tables give each row a
// kind, a label string per variant, a position, a size and line limits; row_text picks the text
// for a row from the destination, the record, the line settings or a resource label.
// BuildCoverSheetItems allocates the item block and walks the tables in a fixed order: title,
// recipient, sender, the wide extras, then comment. AddCoverSheetText turns one row into items,
// splitting multi-line rows with SplitTextLines and shrinking long fax numbers. The wide layout
// moves the x positions and is chosen from a device capability bit and the layout argument.
constexpr DWORD kWideLayoutCapability = 0xFFFF0040;
constexpr INT kLabelChars = 49;
constexpr size_t kItemTextChars = 128;

enum RowKind : SHORT {
  kTitle = 0, kLabel = 1, kName = 2, kChoiceA = 3, kCompany = 4, kChoiceB = 5, kSender6 = 6,
  kNumberLabel = 7, kNumber = 8, kSender9 = 9, kSubject = 10, kComment = 11,
};

// A row of the narrow layout with the string of each variant.
struct Row {
  // string0 and string1 are the resource ids of a label row for variant 0 and 1; align_h 1 centres
  // the text on x; bytes, lines and step are the bytes per line, the most lines kept and the y
  // distance between lines.
  SHORT kind, string0, string1, align_h, size, x, y, bytes, lines, step;
  bool variant0_only;
};
// Marks rows whose text does not come from a label string.
constexpr SHORT kNone = -3;

constexpr Row kTitleRows0[] = {{kLabel, 1774, 1774, 1, 100, 1750, 518, 0, 1, 0, false},
                           {kTitle, kNone, kNone, 1, 100, 1397, 518, 0, 1, 0, false}};
constexpr Row kTitleRows1[] = {{kLabel, 1775, 1775, 1, 100, 1750, 518, 0, 1, 0, false},
                           {kTitle, kNone, kNone, 1, 100, 1715, 518, 0, 1, 0, false}};
constexpr Row kRecipientRows[] = {
    {kLabel, 1776, 1777, 0, 110, 350, 680, 0, 1, 0, false},
    {kName, kNone, kNone, 0, 145, 680, 669, 40, 1, 0, false},
    {kChoiceA, kNone, kNone, 1, 120, 1750, 676, 0, 1, 0, true},
    {kCompany, kNone, kNone, 0, 90, 680, 762, 40, 2, 40, false},
    {kChoiceB, kNone, kNone, 1, 90, 1750, 762, 0, 1, 0, true},
    {kNumberLabel, 1778, 1779, 0, 90, 350, 870, 0, 1, 0, false},
    {kNumber, kNone, kNone, 0, 120, 680, 864, 100, 1, 0, false},
};
constexpr Row kSenderRows[] = {
    {kLabel, 1780, 1781, 0, 110, 350, 1021, 0, 1, 0, false},
    {kName, kNone, kNone, 0, 145, 680, 1010, 40, 1, 0, false},
    {kCompany, kNone, kNone, 0, 90, 680, 1101, 40, 5, 40, false},
    {kLabel, 1782, 1783, 0, 90, 350, 1335, 0, 1, 0, false},
    {kSender6, kNone, kNone, 0, 140, 680, 1323, 30, 1, 0, false},
    {kLabel, 1784, 1785, 0, 90, 350, 1418, 0, 1, 0, false},
    {kNumber, kNone, kNone, 0, 140, 680, 1406, 30, 1, 0, false},
};
// The wide layout's two further sender rows (x already wide).
constexpr Row kSenderWideRows[] = {
    {kLabel, 1816, 1817, 0, 90, 200, 1501, 0, 1, 0, false},
    {kSender9, kNone, kNone, 0, 120, 530, 1495, 128, 1, 0, false},
};
constexpr Row kCommentRows[] = {
    {kLabel, 1786, 1787, 0, 100, 350, 1650, 0, 1, 0, false},
    {kSubject, kNone, kNone, 0, 130, 680, 1640, 40, 1, 0, false},
    {kLabel, 1788, 1789, 0, 90, 350, 1744, 0, 1, 0, false},
    {kComment, kNone, kNone, 0, 110, 680, 1744, 40, 16, 49, false},
};

// Maps the narrow x columns to the wide ones; any other x, such as the title's 1397, is kept.
SHORT widen_x(SHORT x) {
  switch (x) {
    case 350: return 200;
    case 680: return 530;
    case 1750: return 1900;
    default: return x;
  }
}

// Converts through fax_text::to_ansi and returns an empty string on failure, with *ok false, so
// callers can use the length only after checking the flag.
std::string to_ansi(const std::u16string& text, bool* ok) {
  std::string out;
  *ok = fax_text::to_ansi(text, &out);
  if (!*ok) out.clear();
  return out;
}

// Loads at most kLabelChars characters; with no module, or when LoadStringW finds nothing, the
// result is empty.
std::u16string load_label(HMODULE resources, SHORT id) {
  WCHAR buffer[kLabelChars + 1] = {};
  const int n = resources ? LoadStringW(resources, static_cast<UINT>(id), buffer, kLabelChars + 1) : 0;
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// Font size that fits n ANSI bytes into a fixed width, e.g. shrink(107, 60) = 107*144/152.4 =
// 101.1, cut to 101.
SHORT shrink(double limit_mm, size_t n) {
  return static_cast<SHORT>(static_cast<int>(limit_mm * 2 * 72 / (2.54 * static_cast<double>(n))));
}

// Everything a row needs to find its text.
struct Sources {
  const CoverSheetDestination* destination;
  const CoverSheetRecord* record;
  const FaxLineSettings* line;
  HMODULE resources;
  INT variant;  // 0 or 1
};

// Label, title, subject and comment rows read the same sources for both groups; the other kinds
// read sender fields of the record, or recipient data that is blanked when the record asks for one
// job.
std::u16string row_text(const Row& row, bool recipient, const Sources& s) {
  const FaxDestination& d = s.destination->Destination;
  const CoverSheetRecord& r = *s.record;
  const bool one_job = r.OneJob == 1;
  switch (row.kind) {
    case kLabel: return load_label(s.resources, s.variant == 0 ? row.string0 : row.string1);
    case kTitle: return text_of(r.Title);
    case kSubject: return text_of(s.destination->Subject);
    case kComment: return text_of(s.destination->Comment);
    default: break;
  }
  if (!recipient) {
    switch (row.kind) {
      case kName: return text_of(r.Sender1820);
      case kCompany: return text_of(r.Sender1821);
      case kSender6: return text_of(r.Sender1822);
      case kNumber: return text_of(r.Sender1823);
      case kSender9: return text_of(r.Sender1876);
      default: return {};
    }
  }
  switch (row.kind) {
    // With one job the name comes from the record's recipient instead of the destination.
    case kName: return one_job ? text_of(r.Recipient) : text_of(d.Name);
    case kChoiceA: {
      if (one_job) return {};
      // ChoiceA 1 to 3 indexes this table; 0 and any other value give no text.
      static constexpr SHORT ids[] = {kNone, 1770, 1771, 1769};
      return r.ChoiceA >= 1 && r.ChoiceA <= 3 ? load_label(s.resources, ids[r.ChoiceA]) : std::u16string();
    }
    case kChoiceB: {
      if (one_job) return {};
      static constexpr SHORT ids[] = {kNone, 1772, 1773, 1768};
      return r.ChoiceB >= 1 && r.ChoiceB <= 3 ? load_label(s.resources, ids[r.ChoiceB]) : std::u16string();
    }
    case kCompany: return one_job ? std::u16string() : text_of(d.Company);
    case kNumberLabel:
      // A speed-dial destination shows neither the number label nor the number.
      return one_job || d.Kind == kFaxKindSpeedDial ? std::u16string()
                                                     : load_label(s.resources, s.variant == 0 ? row.string0 : row.string1);
    case kNumber: {
      if (one_job || d.Kind == kFaxKindSpeedDial) return {};
      std::u16string prefix;
      // A line prefix is added only when the record enables it and line settings were given;
      // d.Line picks the outside-line prefix (2) or the extension prefix (1), and any other line
      // gets none.
      if (r.LinePrefix == 1 && s.line) {
        if (d.Line == 2) prefix = text_of(s.line->OutsideLinePrefix);
        else if (d.Line == 1) prefix = text_of(s.line->ExtensionPrefix);
      }
      return prefix + text_of(d.Number);
    }
    default: return {};
  }
}

}  // namespace

const INT kCoverSheetItemCapacity = 40;

// Splits text into at most `lines` lines, each at most min(bytesPerLine, 127) ANSI bytes. Returns
// false only when the whole text cannot be converted; with no room (bytesPerLine or lines not
// positive) it returns that conversion result with out empty.
bool SplitTextLines(const std::u16string& text, INT bytesPerLine, INT lines, std::vector<std::u16string>* out) {
  out->clear();
  bool ok = false;
  to_ansi(text, &ok);
  if (!ok || bytesPerLine <= 0 || lines <= 0) return ok;
  const size_t limit = std::min<size_t>(static_cast<size_t>(bytesPerLine), 127);
  // The lines keep the text's own characters (one the code page lacks is
  // drawn from another face when the cover is printed); each is measured
  // by its bytes in the code page, two for one the code page lacks.
  std::u16string current;
  size_t current_bytes = 0;
  size_t i = 0;
  // Text left over once `lines` lines are filled is dropped, and the result is still true. E.g.
  // limit 40 and 100 ASCII characters give lines of 40, 40 and 20 bytes.
  while (i < text.size() && static_cast<INT>(out->size()) < lines) {
    // Only a CR LF pair ends a line, and it yields a line even when empty; a lone CR is kept as an
    // ordinary character.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out->push_back(current);
      current.clear();
      current_bytes = 0;
      i += 2;
      continue;
    }
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] < 0xE000;
    const size_t units = pair ? 2 : 1;
    char bytes[2] = {};
    BOOL lacked = FALSE;
    const int n = pair ? 0
                       : WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(&text[i]), 1, bytes, 2, nullptr,
                                             &lacked);
    // A surrogate pair or a character the code page lacks counts as 2 bytes.
    const size_t width = n <= 0 || lacked ? 2 : static_cast<size_t>(n);
    // The empty-line test lets a character wider than the limit still go onto a fresh line, so the
    // loop always moves on; without it i would never advance.
    if (!current.empty() && current_bytes + width > limit) {
      out->push_back(current);
      current.clear();
      current_bytes = 0;
      continue;
    }
    current.append(text, i, units);
    current_bytes += width;
    i += units;
  }
  if (!current.empty() && static_cast<INT>(out->size()) < lines) out->push_back(current);
  return true;
}

// Adds one item per laid-out line at items[*count] and advances *count, stopping quietly at
// capacity; empty text, text that cannot be converted and null pointers add nothing.
void AddCoverSheetText(const CoverSheetLayoutRow& row, BOOL recipientGroup, const std::u16string& source,
                       CoverSheetItem* items, INT capacity, INT* count) {
  if (source.empty() || !items || !count) return;
  std::u16string text = source;
  SHORT size = row.Size;
  bool ok = false;
  const size_t n = to_ansi(source, &ok).size();
  if (!ok) return;
  // n counts the bytes of the whole source, so the shrink threshold looks at the text before the
  // 100-character cut. With 128 bytes per line (wide recipient) the font shrinks from 52 bytes on,
  // otherwise from 51.
  if (row.Kind == kNumber && recipientGroup) {
    if (row.BytesPerLine <= 100 && text.size() > 100) text = text.substr(0, 100) + u"...";
    if (n >= (row.BytesPerLine > 100 ? 52u : 51u)) size = shrink(107, n);
  } else if (row.Kind == kSender9 && !recipientGroup && n >= 66) {
    size = shrink(137, n);
  }
  std::vector<std::u16string> lines;
  // Rows of one line are never split; their text goes into one item and is cut only by the item's
  // text copy.
  if (row.Lines < 2) lines.push_back(text);
  else if (!SplitTextLines(text, row.BytesPerLine, row.Lines, &lines)) return;
  INT offset = 0;
  for (const std::u16string& line : lines) {
    if (*count >= capacity) return;
    CoverSheetItem& item = items[*count];
    const double length = static_cast<double>(to_ansi(line, &ok).size());
    INT x = row.X;
    // Centres by moving x left by half the estimated width, Size*(25.4/72)*length/2: size 100 and
    // 10 bytes move 1750 to 1574.
    if (row.AlignH == 1) x -= static_cast<INT>(row.Size * 0.1 * (25.4 / 72) * (length * 0.5) * 10);
    INT y = row.Y + offset;
    if (row.AlignV == 2) y -= static_cast<INT>(row.Size * 0.1 * 0.86 * (25.4 / 72) * 10);
    item.X = static_cast<SHORT>(x);
    item.Y = static_cast<SHORT>(y);
    item.Size = size;
    item.Style = row.Style;
    std::memset(item.Text, 0, sizeof(item.Text));
    // Copies at most kItemTextChars characters; the memset leaves the rest of Text zero.
    std::memcpy(item.Text, line.data(), std::min(line.size(), kItemTextChars) * sizeof(WCHAR));
    ++*count;
    offset += row.LineStep;
  }
}

// Returns 1 and hands the GlobalAlloc block and item count to the caller, who owns it; returns 0
// with nothing allocated on null arguments or allocation failure.
INT BuildCoverSheetItems(const CoverSheetDestination* destination, const CoverSheetRecord* record,
                         const FaxLineSettings* line, CoverSheetItem** items, INT* count, INT layout,
                         const DeviceCapabilityBits* capabilities, HMODULE resources) {
  if (!destination || !record || !items || !count) return 0;
  *items = nullptr;
  *count = 0;
  // GPTR zero-fills the block, so unused items stay zero.
  auto* block = static_cast<CoverSheetItem*>(
      GlobalAlloc(GPTR, static_cast<SIZE_T>(kCoverSheetItemCapacity) * sizeof(CoverSheetItem)));
  if (!block) return 0;
  // The wide layout needs the capability bit and any layout but 1; with no capabilities it is
  // narrow.
  const bool wide = capabilities && TestCapabilityBit(capabilities, kWideLayoutCapability) && layout != 1;
  const Sources sources{destination, record, line, resources ? resources : GetResourceModule(),
                        record->Variant == 0 ? 0 : 1};
  INT used = 0;
  auto lay_out = [&](std::span<const Row> rows, bool recipient, bool widen) {
    for (const Row& r : rows) {
      // The two choice rows are drawn only for variant 0.
      if (r.variant0_only && sources.variant != 0) continue;
      CoverSheetLayoutRow row{r.kind, sources.variant == 0 ? r.string0 : r.string1, 1, r.align_h, 0,
                              r.size,  widen ? widen_x(r.x) : r.x,               r.y, r.bytes,   r.lines,
                              r.step};
      // A wide recipient number gets 128 bytes per line, which stops the 100-character cut and
      // raises the shrink threshold.
      if (widen && recipient && r.kind == kNumber) row.BytesPerLine = 128;
      AddCoverSheetText(row, recipient, row_text(r, recipient, sources), block, kCoverSheetItemCapacity, &used);
    }
  };
  lay_out(sources.variant == 0 ? std::span<const Row>(kTitleRows0) : std::span<const Row>(kTitleRows1), false, false);
  lay_out(kRecipientRows, true, wide);
  lay_out(kSenderRows, false, wide);
  // These rows already carry wide x values, so they are not widened again.
  if (wide) lay_out(kSenderWideRows, false, false);
  lay_out(kCommentRows, false, wide);
  *items = block;
  *count = used;
  return 1;
}

}  // namespace morva::fax
