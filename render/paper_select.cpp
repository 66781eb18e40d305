// The page's paper and the output sheet's paper of a PDEV, from the
// DEVMODE's form, paper code or custom size, the spooler's forms and the
// device database's papers.
#include "render/paper_select.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "settings/common/module_state.h"
#include "settings/database/ddd_queries.h"
#include "settings/devmode/paper_size_list.h"
#include "settings/gfx/graphics_module.h"
#include "win/memory.h"

namespace morva::gfx {

namespace {

constexpr WORD kDdmidFields = 6;
constexpr WORD kDdmidPaperSize = 8;
constexpr WORD kDdmidPaperLength = 9;
constexpr WORD kDdmidPaperWidth = 10;
constexpr WORD kDdmidFormName = 19;
constexpr WORD kDdmidOutputPaper = 262;
constexpr WORD kDdmidEdgeToEdge = 383;
constexpr WORD kPaperIdentifier = 0x8001;
constexpr WORD kCustomPaper = 256;
constexpr WORD kCustomRangePaper = 262;
constexpr WORD kFollowsPage = 267;
constexpr WORD kAlignmentField = 10;
constexpr LONG kCustomMatchTenths = 10;

// Converts tenths of a millimetre to device units of 18432 per inch: tenths × 100 gives
// micrometres, scaled by 18432/25400. The 64-bit product keeps 2100 tenths (210 mm) from
// overflowing: 210000 × 18432 / 25400 = 152390, truncated.
LONG units(LONG tenths) { return static_cast<LONG>(static_cast<LONGLONG>(tenths) * 100 * 18432 / 25400); }
// The inverse of units(), rounded to the nearest tenth by adding half of 18432 before dividing:
// 152390 × 254 + 9216 = 38716276, divided by 18432 gives 2100.
LONG tenths(LONG units) { return static_cast<LONG>((static_cast<LONGLONG>(units) * 254 + 9216) / 18432); }

// Case-blind comparison that folds only ASCII A to Z; a null on either side never matches.
bool same_name(const WCHAR* a, const WCHAR* b) {
  if (!a || !b) return false;
  auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Both strings must end together, so a prefix does not match.
  return *a == *b;
}

// Owns one database value and frees it on destruction unless release() has handed it on; it cannot
// be copied, so exactly one owner frees it.
struct Paper {
  DddValue* value = nullptr;
  Paper() = default;
  explicit Paper(DddValue* v) : value(v) {}
  Paper(const Paper&) = delete;
  Paper& operator=(const Paper&) = delete;
  ~Paper() {
    if (value) DddFreeValue(&value, 0xFFFF);
  }
  DddValue* release() {
    DddValue* v = value;
    value = nullptr;
    return v;
  }
  explicit operator bool() const { return value != nullptr; }
  // Dereferences the value, so it is only called after checking the Paper holds one.
  WORD id() const { return value->id; }
  // True only when both the size pair and the alternate size pair are read; callers treat equal
  // pairs as a fixed-size paper.
  bool sizes(DddPair* first, DddPair* second) const {
    return DddGetPaperSize(value, first) == DDD_OK && DddGetPaperSizeAlt(value, second) == DDD_OK;
  }
  bool equal_widths() const {
    DddPair a{}, b{};
    return sizes(&a, &b) && a.first == b.first;
  }
  bool equal_sizes() const {
    DddPair a{}, b{};
    return sizes(&a, &b) && a.first == b.first && a.second == b.second;
  }
  // Left, bottom, right and top margins in tenths; none edge to edge.
  void margins(bool edge, LONG m[4]) const {
    DddPair lb{}, rt{};
    // Edge-to-edge printing, or margins the database cannot give, yields all-zero margins.
    if (edge || DddGetPaperMarginPairs(value, &lb, &rt) != DDD_OK) lb = rt = {0, 0};
    m[0] = lb.first, m[1] = lb.second, m[2] = rt.first, m[3] = rt.second;
  }
};

DddValue* paper_by_id(PDEV* pdev, WORD id) {
  DddValue* v = nullptr;
  WORD kind = 0;
  // Looks the paper up by id through the paper identifier item in the main and linked databases; a
  // failed lookup answers null.
  if (DddGetItemValue(DDD_LOAD_FULL, &pdev->database->main, &pdev->database->linked, kPaperIdentifier, &id, &kind,
                      &v) != DDD_OK)
    return nullptr;
  if (v && v->kind != DDD_KIND_PAPER) DddFreeValue(&v, 0xFFFF);
  return v;
}

// Calls `visit` with each database paper until it answers true (it then
// keeps the value).
template <typename Visit>
DddValue* find_paper(PDEV* pdev, Visit visit) {
  // Choices are numbered from 1 and the first failed lookup ends the walk; the caller owns the
  // value returned.
  for (WORD n = 1; n < 0xFFFF; ++n) {
    DddValue* v = nullptr;
    if (DddGetNthChoice(DDD_LOAD_FULL, &pdev->database->main, &pdev->database->linked, kPaperIdentifier, n, nullptr,
                        &v) != DDD_OK)
      return nullptr;
    // Values of another kind, and papers the visitor rejects, are freed before the next choice.
    if (v && v->kind == DDD_KIND_PAPER && visit(v)) return v;
    if (v) DddFreeValue(&v, 0xFFFF);
  }
  return nullptr;
}

DddValue* paper_by_name(PDEV* pdev, const WCHAR* name) {
  if (!name || !*name) return nullptr;
  return find_paper(pdev, [&](DddValue* v) { return same_name(DddGetValueName(v), name); });
}

// The paper the database's paper-size item falls back to.
DddValue* paper_by_code(PDEV* pdev, WORD code) {
  DddValue* target = nullptr;
  // Resolves the paper-size item's value for this code to the paper it targets.
  if (DddLoadItemValueTarget(pdev->database, kDdmidPaperSize, &code, &target) != DDD_OK) return nullptr;
  if (target && target->kind != DDD_KIND_PAPER) DddFreeValue(&target, 0xFFFF);
  return target;
}

DddValue* default_paper(PDEV* pdev) {
  void* data = nullptr;
  WORD type = 0, bytes = 0;
  if (DddGetItemDefault(&pdev->database->main, &pdev->database->linked, kDdmidPaperSize, &data, &type, &bytes) !=
          DDD_OK ||
      !data)
    return nullptr;
  WORD code = 0;
  // The default's first two bytes are the paper code; a shorter default gives no paper, and the
  // buffer is freed either way.
  if (bytes >= 2) std::memcpy(&code, data, 2);
  GlobalFree(data);
  return bytes >= 2 ? paper_by_code(pdev, code) : nullptr;
}

void set_name(PaperRecord* out, const WCHAR* name) {
  // Clears the whole name first, so a null name leaves it empty.
  std::memset(out->form_name, 0, sizeof out->form_name);
  if (name) CopyWideStringPadded(out->form_name, name, 33);
}

// Size and imageable area from tenths of a millimetre: the sheet and its
// left, top, right and bottom margins.
void set_geometry(PaperRecord* out, LONG width, LONG height, LONG left, LONG top, LONG right, LONG bottom) {
  out->width = units(width);
  out->height = units(height);
  out->left = units(left);
  out->top = units(top);
  // Right and bottom are edge coordinates, not margins: A4 width 2100 with a 50-tenth right margin
  // gives 152390 − 3628 = 148762.
  out->right = out->width - units(right);
  out->bottom = out->height - units(bottom);
}

// A record built from a database paper: its size and its margins.
bool from_paper(Paper& paper, bool edge, PaperRecord* out) {
  DddPair size{}, alt{};
  if (!paper.sizes(&size, &alt)) return false;
  LONG m[4];
  paper.margins(edge, m);
  set_name(out, DddGetValueName(paper.value));
  // Margins come back as left, bottom, right, top, so they are reordered into set_geometry's left,
  // top, right, bottom.
  set_geometry(out, size.first, size.second, m[0], m[3], m[2], m[1]);
  out->rotated = 0;
  out->custom = 0;
  // Ownership moves to the record only on success; on failure the Paper destructor still frees the
  // value.
  out->paper = paper.release();
  return true;
}

// A spooler form's imageable area, looked up by index, name or exact size
// (micrometres); tenths of a millimetre with top and bottom in order.
bool form_area(PDEV* pdev, const WCHAR* name, DWORD index, LONG width, LONG height, LONG area[4]) {
  LONG g[6];
  bool found = false;
  // A non-zero index is a 1-based spooler form index and is tried first.
  if (index && GetFormGeometry(pdev->printer, nullptr, index, g) == kFormStatusOk) found = true;
  FORM_INFO_1W* forms = nullptr;
  DWORD bytes = 0, count = 0;
  if (!found && AllocEnumForms(pdev->printer, &forms, &bytes, &count) == kFormsOk && forms) {
    for (DWORD i = 0; i < count && !found; ++i)
      if (name && *name && same_name(forms[i].pName, name)) found = GetFormGeometry(pdev->printer, nullptr, i + 1, g) == kFormStatusOk;
    // Form sizes are in micrometres, hence tenths × 100: 2100 tenths matches cx 210000.
    for (DWORD i = 0; i < count && !found; ++i)
      if (forms[i].Size.cx == width * 100 && forms[i].Size.cy == height * 100)
        found = GetFormGeometry(pdev->printer, nullptr, i + 1, g) == kFormStatusOk;
  }
  if (forms) GlobalFree(forms);
  if (!found) return false;
  area[0] = g[2];
  // Taking the min and max keeps top above bottom whichever order the geometry gives them in.
  area[1] = std::min(g[3], g[5]);
  area[2] = g[4];
  area[3] = std::max(g[3], g[5]);
  return true;
}

// The imageable area of a sheet whose size is set: the spooler form's when
// the printer interface asked for form areas, else the database's custom
// size range paper centred on the sheet.
bool form_or_custom(PDEV* pdev, PaperRecord* out, const WCHAR* name, DWORD index, LONG width, LONG height) {
  LONG area[4];
  if (pdev->paper_list_mode && form_area(pdev, name, index, width, height, area)) {
    // The area holds edge positions, so the right and bottom margins are distances from the far
    // edges: width 2100 with area right 2050 gives 50.
    set_geometry(out, width, height, area[0], area[1], width - area[2], height - area[3]);
    return true;
  }
  Paper range(paper_by_id(pdev, kCustomRangePaper));
  LONG m[4] = {0, 0, 0, 0};  // left, bottom, right, top
  // With no range paper, or one without an area, 0xFFFF leaves the printable size effectively
  // unbounded, so nothing is centred.
  DddPair printable{0xFFFF, 0xFFFF};
  if (range) {
    range.margins(PdevGetEffective(pdev, kDdmidEdgeToEdge) == 1, m);
    if (DddGetPaperArea2(range.value, &printable) != DDD_OK) printable = {0xFFFF, 0xFFFF};
  }
  LONG left = m[0], right = m[2], top = m[3], bottom = m[1];
  if (width > printable.first + left + right) {
    // A sheet larger than the printable size plus its margins centres that size: width 2501,
    // printable 2000 gives left 251 and right 250, the odd tenth going left.
    left = (width - printable.first + 1) / 2;
    right = width - printable.first - left;
  }
  if (height > printable.second + top + bottom) {
    top = (height - printable.second + 1) / 2;
    bottom = height - printable.second - top;
  }
  // When the database gives a unit above 1, the remainders of width and height by it are added to
  // the right and bottom margins: width 2105 with unit 8 adds 1.
  LONG unit = static_cast<LONG>(DddGetFieldValue(&pdev->database->main, kAlignmentField, 2, 0) & 0xFFFF);
  if (unit > 1) {
    right += width % unit;
    bottom += height % unit;
  }
  set_geometry(out, width, height, left, top, right, bottom);
  // Always succeeds; without a form or range paper the margins default to 0.
  return true;
}

}  // namespace

BOOL SelectPaperRecord(PDEV* pdev, PaperRecord* out) {
  std::memset(out, 0, sizeof *out);
  // The DEVMODE field bits decide which source applies, in order: form name, then explicit width
  // and length, else paper code and default.
  const DWORD fields = static_cast<DWORD>(PdevGetNumber(pdev, kDdmidFields));
  const bool edge = PdevGetEffective(pdev, kDdmidEdgeToEdge) == 1;
  const WCHAR* form = PdevGetString(pdev, kDdmidFormName);
  if ((fields & DM_FORMNAME) && form && *form) {
    LONG g[6];
    // Geometry g[0] and g[1] give the form's width and height in tenths, used as the sheet size.
    INT status = GetFormGeometry(pdev->printer, form, 0, g);
    if (status == kFormStatusOk) {
      Paper paper(paper_by_name(pdev, form));
      LONG m[4];
      // A database paper of the same name supplies margins only if its size and alternate widths
      // agree; otherwise the spooler form or custom range gives them.
      if (paper && paper.equal_widths()) {
        paper.margins(edge, m);
        set_geometry(out, g[0], g[1], m[0], m[3], m[2], m[1]);
      } else {
        form_or_custom(pdev, out, form, 0, g[0], g[1]);
      }
      set_name(out, form);
      out->paper = paper.release();
      return TRUE;
    }
    // Any status but not-found fails the selection; not-found falls through to the size settings.
    if (status != kFormStatusNotFound) return FALSE;
  }
  if (!(fields & (DM_PAPERLENGTH | DM_PAPERWIDTH))) {
    if (fields & DM_PAPERSIZE) {
      const WORD code = static_cast<WORD>(PdevGetNumber(pdev, kDdmidPaperSize));
      Paper paper(paper_by_code(pdev, code));
      // A fixed-width database paper for the code is used whole; else the code is tried as a
      // spooler form index.
      if (paper && paper.equal_widths()) return from_paper(paper, edge, out);
      LONG g[6];
      if (code && GetFormGeometry(pdev->printer, nullptr, code, g) == kFormStatusOk)
        return form_or_custom(pdev, out, nullptr, code, g[0], g[1]);
    }
    Paper fallback(default_paper(pdev));
    if (!fallback || !from_paper(fallback, edge, out)) return FALSE;
    // The default stands in: the record keeps no database paper.
    DddFreeValue(&out->paper, 0xFFFF);
    out->paper = nullptr;
    return TRUE;
  }
  const LONG width = PdevGetNumber(pdev, kDdmidPaperWidth);
  const LONG length = PdevGetNumber(pdev, kDdmidPaperLength);
  if (width <= 0 || length <= 0) return FALSE;
  // Picks the first database paper within 1 mm of the custom size in both directions, leaving out
  // the custom, custom range and follows-page papers.
  Paper near(find_paper(pdev, [&](DddValue* v) {
    if (v->id == kCustomPaper || v->id == kCustomRangePaper || v->id == kFollowsPage) return false;
    DddPair size{};
    return DddGetPaperSize(v, &size) == DDD_OK && std::abs(size.first - width) <= kCustomMatchTenths &&
           std::abs(size.second - length) <= kCustomMatchTenths;
  }));
  // The near paper lends its margins and name, but the sheet keeps the requested size.
  if (near && near.equal_widths()) {
    LONG m[4];
    near.margins(edge, m);
    set_geometry(out, width, length, m[0], m[3], m[2], m[1]);
    set_name(out, DddGetValueName(near.value));
    out->paper = near.release();
    return TRUE;
  }
  // Without a usable near paper the margins come from form_or_custom; the record is named and
  // given a paper only when a near paper exists.
  form_or_custom(pdev, out, nullptr, 0, width, length);
  if (near) {
    set_name(out, DddGetValueName(near.value));
    out->paper = near.release();
  }
  return TRUE;
}

BOOL SelectOutputPaperRecord(PDEV* pdev, const PaperRecord& page, PaperRecord* out) {
  std::memset(out, 0, sizeof *out);
  const bool edge = PdevGetEffective(pdev, kDdmidEdgeToEdge) == 1;
  const WORD output = static_cast<WORD>(PdevGetNumber(pdev, kDdmidOutputPaper));
  auto copy_page = [&](Paper& paper) {
    *out = page;
    out->paper = paper.release();
    return TRUE;
  };
  auto from_default = [&](bool custom) -> BOOL {
    Paper fallback(default_paper(pdev));
    if (!fallback || !from_paper(fallback, edge, out)) return FALSE;
    out->custom = custom ? 1 : 0;
    return TRUE;
  };
  // 1. A sheet paper of its own.
  if (output != kFollowsPage) {
    Paper paper(paper_by_id(pdev, output));
    if (paper) {
      LONG g[6];
      const WCHAR* name = DddGetValueName(paper.value);
      // A spooler form of the paper's name gives the sheet size; the database gives the margins.
      if (name && *name && GetFormGeometry(pdev->printer, name, 0, g) == kFormStatusOk) {
        LONG m[4];
        paper.margins(edge, m);
        set_geometry(out, g[0], g[1], m[0], m[3], m[2], m[1]);
        set_name(out, name);
        out->paper = paper.release();
        return TRUE;
      }
      // Only a fixed-size paper is built directly; any other falls through to step 2.
      if (paper.equal_sizes()) return from_paper(paper, edge, out);
    }
  }
  // 2. The database paper of the page's name.
  Paper named(paper_by_name(pdev, page.form_name));
  if (named) {
    if (named.id() != kCustomPaper && named.id() != kCustomRangePaper) {
      DddPair a{}, b{};
      if (named.sizes(&a, &b)) {
        const LONG w = tenths(page.width), h = tenths(page.height);
        auto between = [](LONG v, WORD x, WORD y) { return v >= std::min<LONG>(x, y) && v <= std::max<LONG>(x, y); };
        // Fixed-size papers always match; a range paper matches when the page lies between its two
        // sizes, for example a page of 2100 × 2970 tenths against a range of 1000 × 1500 to 3000 ×
        // 4500.
        if ((a.first == b.first && a.second == b.second) || (between(w, a.first, b.first) && between(h, a.second, b.second)))
          return copy_page(named);
      }
    } else {
      // A custom page: the default paper, standing in when the page fits.
      Paper fallback(default_paper(pdev));
      DddPair size{}, alt{};
      if (!fallback || !fallback.sizes(&size, &alt)) return FALSE;
      const LONG w = tenths(page.width), h = tenths(page.height);
      // The custom flag records whether the page fits inside the default paper.
      const bool fits = w <= size.first && h <= size.second;
      if (!from_paper(fallback, edge, out)) return FALSE;
      out->custom = fits ? 1 : 0;
      return TRUE;
    }
  }
  // 3. The custom size range paper, or the default paper standing in.
  if (PdevGetNumber(pdev, kDdmidPaperSize) != kCustomPaper && pdev->paper_list_mode == 0) return from_default(true);
  Paper range(paper_by_id(pdev, kCustomRangePaper));
  if (range) return copy_page(range);
  return from_default(true);
}

BOOL RebuildStandInOutputPaper(PDEV* pdev) {
  PaperRecord& out = pdev->output_paper;
  if (!out.custom) return TRUE;
  Paper fallback(default_paper(pdev));
  PaperRecord rebuilt{};
  if (!fallback || !from_paper(fallback, PdevGetEffective(pdev, kDdmidEdgeToEdge) == 1, &rebuilt)) return FALSE;
  rebuilt.custom = 1;
  // The old value is freed before the record is overwritten; the PDEV now owns the rebuilt
  // record's paper.
  if (out.paper) DddFreeValue(&out.paper, 0xFFFF);
  out = rebuilt;
  return TRUE;
}

}  // namespace morva::gfx
