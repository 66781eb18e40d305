#include "print_job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "win/driver_ui.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/modules.h"
#include "win/msgbox.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace morva::print_host {

namespace {


using GetValue = WORD (*)(WORD, void*, void*, WORD*, DWORD*, void*, WORD*);
using SetValue = WORD (*)(WORD, void*, void*, WORD, DWORD, const void*);
constexpr WORD kTypeString = 6;
constexpr WORD kTypeLogFont = 9;
constexpr size_t kDriverDevmodeSize = 5988;
constexpr size_t kShortDevmodeSize = 1604;
constexpr size_t kPrinterDataSize = 7972;
// The DEVMODE's extension block, whose home is the settings store the
// driver reloads at the start of a document; the document-property file
// names it in setting 374.
constexpr size_t kExtensionOffset = 1604;
constexpr size_t kExtensionSize = 4384;
constexpr WORD kSettingsFileId = 374;
constexpr DWORD kExtensionLayout = 21072;

void put_section(std::vector<BYTE>* out, const char16_t* tag, const BYTE* data, DWORD size, bool versioned) {
  const size_t at = out->size();
  out->resize(at + 16, 0);
  for (size_t i = 0; i < 8 && tag[i]; ++i) {
    (*out)[at + 2 * i] = static_cast<BYTE>(tag[i] & 0xFF);
    (*out)[at + 2 * i + 1] = static_cast<BYTE>(tag[i] >> 8);
  }
  auto put_dword = [out](DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  if (versioned) put_dword(kExtensionLayout);
  put_dword(size);
  if (size) out->insert(out->end(), data, data + size);
}

// Writes the extension block to a new document-property file, as the
// document sheet does when its settings are accepted; the file's name.
bool write_settings_file(const BYTE* extension, std::u16string* name) {
  WCHAR folder[MAX_PATH] = {};
  WCHAR file[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"MPH", 0, file)) return false;
  std::vector<BYTE> image;
  put_section(&image, u"NDEV001", extension, static_cast<DWORD>(kExtensionSize), true);
  put_section(&image, u"WPKINFO", nullptr, 0, false);
  put_section(&image, u"SPINFO", nullptr, 0, false);
  HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
                  written == image.size();
  if (!CloseHandle(h) || !ok) return false;
  *name = file;
  return true;
}

double document_unit(const Document& doc, LONG dpi) {
  if (doc.units == "px") return 1;
  if (doc.units == "mm") return dpi / 25.4;
  return dpi / 72.0;
}

RECTL device_rect(const std::array<double, 4>& r, double unit) {
  return {static_cast<LONG>(std::lround(r[0] * unit)), static_cast<LONG>(std::lround(r[1] * unit)),
          static_cast<LONG>(std::lround(r[2] * unit)), static_cast<LONG>(std::lround(r[3] * unit))};
}

std::vector<Point> device_points(const std::vector<Point>& points, double unit) {
  std::vector<Point> out;
  for (const Point& p : points) out.push_back({p.x * unit, p.y * unit});
  return out;
}

std::vector<PathStep> device_steps(const std::vector<PathStep>& steps, double unit) {
  std::vector<PathStep> out = steps;
  for (PathStep& s : out) s.points = device_points(s.points, unit);
  return out;
}

bool play(PrinterDc& dc, const Op& op, double unit) {
  switch (op.kind) {
    case Op::kPen: {
      Pen pen = op.pen;
      pen.width *= unit;
      if (!pen.geometric && pen.width <= 1) pen.width = 0;
      dc.select_pen(pen);
      return true;
    }
    case Op::kBrush: dc.select_brush(op.brush); return true;
    case Op::kFont: dc.select_font(op.font); return true;
    case Op::kTextColor: dc.set_text_color(op.color); return true;
    case Op::kBkColor: dc.set_bk_color(op.color); return true;
    case Op::kBkMode: dc.set_bk_mode_opaque(op.flag); return true;
    case Op::kRop2: dc.set_rop2(op.value); return true;
    case Op::kFillMode: dc.set_poly_fill_winding(op.flag); return true;
    case Op::kBrushOrigin:
      dc.set_brush_origin({static_cast<LONG>(std::lround(op.points[0].x * unit)),
                           static_cast<LONG>(std::lround(op.points[0].y * unit))});
      return true;
    case Op::kText: return dc.text_out(device_points(op.points, unit)[0], op.text, op.flag);
    case Op::kLine: {
      auto pts = device_points(op.points, unit);
      return dc.move_to(pts[0]) && dc.line_to(pts[1]);
    }
    case Op::kPolyline: return dc.polyline(device_points(op.points, unit));
    case Op::kBezier: return dc.poly_bezier(device_points(op.points, unit));
    case Op::kPolygon: return dc.polygon(device_points(op.points, unit));
    case Op::kRectangle: return dc.rectangle(device_rect(op.rects[0], unit));
    case Op::kEllipse: return dc.ellipse(device_rect(op.rects[0], unit));
    case Op::kFill: return dc.fill_rect(device_rect(op.rects[0], unit));
    case Op::kPath: return dc.draw_path(device_steps(op.steps, unit), op.stroke, op.fill);
    case Op::kImage: {
      // The page's images were decoded before it was played.
      std::string unused;
      const auto image = op.image->decoded(&unused);
      return image && dc.draw_image(*image, device_rect(op.rects[0], unit), op.bpp, op.rop, op.mask);
    }
    case Op::kClipNone: dc.clip_none(); return true;
    case Op::kClipRects: {
      std::vector<RECTL> rects;
      for (const auto& r : op.rects) rects.push_back(device_rect(r, unit));
      dc.clip_rects(rects);
      return true;
    }
    case Op::kClipPath: dc.clip_path(device_steps(op.steps, unit), op.flag); return true;
    case Op::kEscape: {
      std::vector<BYTE> out(256);
      dc.escape(op.value, static_cast<int>(op.data.size()), op.data.data(), static_cast<int>(out.size()), out.data());
      return true;
    }
  }
  return true;
}

// The value engine stores any number of a setting's width, but the job's
// page layout takes only these: a document asking for another is refused
// here, with the reason, instead of failing at its first drawing.
const char* refused_layout_value(WORD id, long long value) {
  constexpr WORD kPagesPerSheet = 295;
  if (id == kPagesPerSheet && value != 1 && value != 2 && value != 4 && value != 8 && value != 16 && value != 32)
    return "setting 295 (pages per sheet) takes 1, 2, 4, 8, 16 or 32";
  return nullptr;
}

// Hands a DEVMODE whose public fields the document changed to the driver's
// document properties, as an application does before it makes a DC: the
// driver merges the fields into its own DEVMODE, checking each against the
// device database and choosing the paper they name. The printer's stored
// default may already be the driver's DC form, which the driver takes at
// CreateDC without a check, so fields patched into it would reach the
// page unchecked (a paper the database does not hold among them). A driver
// that offers no document properties is left the fields as they are, to
// check when the DC is made.
bool merge_in_driver(const std::u16string& printer, std::vector<BYTE>* devmode, std::string* error) {
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    *error = printer_open_error(printer);
    return false;
  }
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  if (size <= 0) {
    ClosePrinter(handle);
    return true;
  }
  std::vector<BYTE> merged(static_cast<size_t>(size), 0);
  auto* in = reinterpret_cast<DEVMODEW*>(devmode->data());
  auto* out = reinterpret_cast<DEVMODEW*>(merged.data());
  const bool ok = size >= static_cast<LONG>(sizeof(DEVMODEW)) &&
                  DocumentPropertiesW(nullptr, handle, name.data(), out, in, DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK &&
                  size_t{out->dmSize} + out->dmDriverExtra <= merged.size();
  ClosePrinter(handle);
  if (!ok) {
    *error = "the printer's driver does not take the document's DEVMODE fields (DocumentProperties failed)";
    return false;
  }
  merged.resize(size_t{out->dmSize} + out->dmDriverExtra);
  *devmode = std::move(merged);
  return true;
}

PrintResult failed(const PrinterDc& dc, const std::string& where) {
  PrintResult r;
  r.failed_entry = dc.failed_entry();
  r.error = where + ": " + (r.failed_entry.empty() ? std::string("the call failed") : r.failed_entry + " failed") +
            "; the job was aborted";
  return r;
}

// The paper fields of dmFields: a document that names its paper by some of
// them means that paper, so the default's others are not handed on (the
// driver would otherwise choose by the default's paper code before the
// document's form name).
constexpr DWORD kPaperFieldBits = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;

bool build(const std::u16string& printer, const std::map<std::string, std::string>& fields,
           const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error, WORD* bad_id,
           bool through_driver) {
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    *error = printer_open_error(printer);
    return false;
  }
  DWORD needed = 0;
  GetPrinterW(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  const bool got = needed && GetPrinterW(handle, 2, info.data(), needed, &needed);
  ClosePrinter(handle);
  const auto* pi = got ? reinterpret_cast<const PRINTER_INFO_2W*>(info.data()) : nullptr;
  if (pi && pi->pDevMode) {
    const auto* bytes = reinterpret_cast<const BYTE*>(pi->pDevMode);
    out->assign(bytes, bytes + pi->pDevMode->dmSize + pi->pDevMode->dmDriverExtra);
  } else {
    out->assign(sizeof(DEVMODEW), 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(out->data());
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmSize = sizeof(DEVMODEW);
  }
  auto* dm = reinterpret_cast<DEVMODEW*>(out->data());
  if (through_driver) {
    DWORD named = 0;
    for (const auto& entry : fields)
      if (const DevmodeField* f = find_devmode_field(entry.first)) named |= f->bit & kPaperFieldBits;
    if (named) dm->dmFields &= ~(kPaperFieldBits & ~named);
  }
  for (const auto& [key, value] : fields) {
    const DevmodeField* f = find_devmode_field(key);
    if (!f) {
      *error = "unknown DEVMODE field " + key;
      return false;
    }
    if (f->text) {
      std::u16string text = utf8_to_u16(value).substr(0, CCHFORMNAME - 1);
      std::memset(out->data() + f->offset, 0, CCHFORMNAME * 2);
      std::memcpy(out->data() + f->offset, text.data(), text.size() * 2);
    } else {
      long long number = 0;
      if (!parse_integer(value, 10, &number) || number < -32768 || number > 32767) {
        *error = "DEVMODE field " + key + " is a number from -32768 to 32767, not \"" + value + "\"";
        return false;
      }
      const SHORT v = static_cast<SHORT>(number);
      std::memcpy(out->data() + f->offset, &v, sizeof(v));
    }
    dm->dmFields |= f->bit;
  }
  if (through_driver && !fields.empty() && !merge_in_driver(printer, out, error)) return false;
  if (ddmid.empty()) return true;
  // Settings by DDMID go through the data manager's value engine, on the
  // driver's whole settings. A printer's default in the driver's short
  // form (the form the driver gives as its default and a document sheet
  // returns) is completed by the driver itself: a DC made with it carries
  // the driver's DEVMODE with its extension block. The document then hands
  // the driver the short form again, so that the driver checks its fields
  // as it does any application's, and the extension settings travel in the
  // document-property file.
  const bool short_form = out->size() < kDriverDevmodeSize;
  if (short_form) {
    auto dc = PrinterDc::create(printer, reinterpret_cast<const DEVMODEW*>(out->data()), error);
    if (!dc) return false;
    if (dc->devmode().size() < kDriverDevmodeSize) {
      *error = "the printer's driver gives no DEVMODE with a driver part for DDMID settings";
      return false;
    }
    *out = dc->devmode();
  }
  HMODULE dat = LoadLibraryW(u"morvadat.dll");
  auto get = dat ? morva_proc_as<GetValue>(GetProcAddress(dat, "dma_GetValue")) : nullptr;
  auto set = dat ? morva_proc_as<SetValue>(GetProcAddress(dat, "dma_SetValue")) : nullptr;
  if (!get || !set) {
    if (dat) FreeLibrary(dat);
    *error = "settings by DDMID need morvadat.dll";
    return false;
  }
  std::vector<BYTE> printer_data(kPrinterDataSize, 0);
  const std::vector<BYTE> extension_before(out->begin() + kExtensionOffset,
                                           out->begin() + kExtensionOffset + kExtensionSize);
  bool ok = true;
  for (const auto& [id, value] : ddmid) {
    WORD type = 0, selector = 0;
    DWORD size = 0, slot = 0;
    if (get(id, out->data(), printer_data.data(), &type, &size, &slot, &selector) != 0) {
      *error = "setting " + std::to_string(id) + " is not known";
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
    WORD rc;
    if (type == kTypeString) {
      std::u16string text = utf8_to_u16(value);
      const char16_t* pointer = text.c_str();
      rc = set(id, out->data(), printer_data.data(), type, static_cast<DWORD>((text.size() + 1) * 2), &pointer);
    } else if (type == kTypeLogFont) {
      *error = "setting " + std::to_string(id) + " is a LOGFONT block";
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    } else {
      // Numbers go in at the setting's own width (little-endian), and
      // only numbers that fit it.
      const DWORD width = size && size < 4 ? size : 4;
      const long long lowest = -(1LL << (8 * width - 1)), highest = (1LL << (8 * width)) - 1;
      long long number = 0;
      if (!parse_integer(value, 0, &number) || number < lowest || number > highest) {
        *error = "setting " + std::to_string(id) + " is a number from " + std::to_string(lowest) + " to " +
                 std::to_string(highest) + ", not \"" + value + "\"";
        if (bad_id) *bad_id = id;
        ok = false;
        break;
      }
      if (const char* refusal = refused_layout_value(id, number)) {
        *error = refusal;
        if (bad_id) *bad_id = id;
        ok = false;
        break;
      }
      const DWORD v = static_cast<DWORD>(number);
      rc = set(id, out->data(), printer_data.data(), type, width, &v);
    }
    if (rc != 0) {
      *error = "setting " + std::to_string(id) + " does not take " + value;
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
  }
  // Settings of the extension block reach the job the way the document
  // sheet's do: through a document-property file the driver reloads at the
  // start of the document (unless the document names one itself).
  if (ok && !ddmid.count(kSettingsFileId) &&
      !std::equal(extension_before.begin(), extension_before.end(), out->begin() + kExtensionOffset)) {
    std::u16string file;
    if (!write_settings_file(out->data() + kExtensionOffset, &file)) {
      *error = "the document-property file for the extension settings cannot be written";
      ok = false;
    } else {
      const char16_t* pointer = file.c_str();
      if (set(kSettingsFileId, out->data(), printer_data.data(), kTypeString,
              static_cast<DWORD>((file.size() + 1) * 2), &pointer) != 0) {
        *error = "setting 374 does not take " + u16_to_utf8(file);
        ok = false;
      }
    }
  }
  FreeLibrary(dat);
  if (ok && short_form) {
    out->resize(kShortDevmodeSize);
    auto* head = reinterpret_cast<DEVMODEW*>(out->data());
    head->dmDriverExtra = static_cast<WORD>(kShortDevmodeSize - head->dmSize);
  }
  return ok;
}

}  // namespace

bool build_devmode(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                   const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error,
                   WORD* bad_id) {
  return build(printer, fields, ddmid, out, error, bad_id, false);
}

bool build_document_devmode(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                            const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error,
                            WORD* bad_id) {
  return build(printer, fields, ddmid, out, error, bad_id, true);
}

bool store_default_devmode(const std::u16string& printer, const DEVMODEW* devmode, std::string* error) {
  if (!devmode || devmode->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
    *error = "no DEVMODE to store";
    return false;
  }
  std::u16string name = printer;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, &access)) {
    *error = printer_open_error(printer);
    return false;
  }
  DWORD needed = 0;
  GetPrinterW(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  bool ok = needed && GetPrinterW(handle, 2, info.data(), needed, &needed);
  if (ok) {
    std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(devmode),
                           reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize + devmode->dmDriverExtra);
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = reinterpret_cast<DEVMODEW*>(copy.data());
    ok = SetPrinterW(handle, 2, info.data(), 0) != FALSE;
  }
  ClosePrinter(handle);
  if (!ok) *error = "the printer's default DEVMODE cannot be stored (error " + std::to_string(GetLastError()) + ")";
  return ok;
}

PrintResult print_document(const Document& doc) {
  PrintResult result;
  std::vector<BYTE> devmode;
  WORD bad_id = 0;
  if (!build_document_devmode(doc.printer, doc.devmode, doc.ddmid, &devmode, &result.error, &bad_id)) {
    const auto line = doc.ddmid_line.find(bad_id);
    result.error = doc.file + (line != doc.ddmid_line.end() ? ":" + std::to_string(line->second) : std::string()) +
                   ": " + result.error;
    return result;
  }
  auto dc = PrinterDc::create(doc.printer, reinterpret_cast<const DEVMODEW*>(devmode.data()), &result.error);
  if (!dc) {
    result.error = doc.file + ": " + result.error;
    return result;
  }
  dc->set_batches(doc.path_batch, doc.glyph_batch);
  const double unit = document_unit(doc, dc->dpi_y());
  if (!dc->start_doc(doc.name)) return failed(*dc, doc.file);
  bool page_own_devmode = false;
  for (size_t page = 0; page < doc.pages.size(); ++page) {
    if (doc.pages[page].devmode.empty() && page_own_devmode) {
      // A page's own settings were that page's: the next page without any
      // goes back to the document's.
      if (!dc->reset_dc(devmode)) return failed(*dc, doc.file + ":" + std::to_string(doc.pages[page].line));
    }
    page_own_devmode = !doc.pages[page].devmode.empty();
    if (!doc.pages[page].devmode.empty()) {
      // The page's own settings: the document's with the page's fields over them.
      std::map<std::string, std::string> fields = doc.devmode;
      for (const auto& [key, value] : doc.pages[page].devmode) fields[key] = value;
      std::vector<BYTE> page_devmode;
      if (!build_document_devmode(doc.printer, fields, doc.ddmid, &page_devmode, &result.error)) {
        dc->abort_doc();
        result.error = doc.file + ":" + std::to_string(doc.pages[page].line) + ": " + result.error;
        return result;
      }
      if (!dc->reset_dc(page_devmode)) return failed(*dc, doc.file + ":" + std::to_string(doc.pages[page].line));
    }
    // The page's images, decoded once for all their uses on it and freed
    // when the page is done.
    std::vector<std::shared_ptr<const Image>> images;
    for (const Op& op : doc.pages[page].ops) {
      if (op.kind != Op::kImage) continue;
      std::string error;
      auto image = op.image->decoded(&error);
      if (!image) {
        dc->abort_doc();
        result.error = doc.file + ":" + std::to_string(op.line) + ": " + error;
        return result;
      }
      images.push_back(std::move(image));
    }
    if (!dc->start_page()) return failed(*dc, doc.file + ": page " + std::to_string(page + 1));
    for (const Op& op : doc.pages[page].ops)
      if (!play(*dc, op, unit)) return failed(*dc, doc.file + ":" + std::to_string(op.line));
    if (!dc->end_page()) return failed(*dc, doc.file + ": page " + std::to_string(page + 1));
  }
  if (!dc->end_doc()) return failed(*dc, doc.file);
  result.ok = true;
  result.job_id = dc->job_id();
  return result;
}

PrintResult print_text_file(const std::string& path, const TextOptions& options) {
  PrintResult result;
  std::string raw;
  if (!read_file_text(path, &raw, &result.error)) return result;
  // A job of no text would be an empty page or none at all: refused.
  if (raw.empty()) {
    result.error = path + ": the file is empty";
    return result;
  }
  if (raw.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    result.error = path + ": the file holds only blanks";
    return result;
  }
  const std::u16string text = utf8_to_u16(raw);
  std::vector<BYTE> devmode;
  if (!build_document_devmode(options.printer, options.devmode, {}, &devmode, &result.error)) return result;
  auto dc = PrinterDc::create(options.printer, reinterpret_cast<const DEVMODEW*>(devmode.data()), &result.error);
  if (!dc) return result;
  Font font;
  font.face = options.face;
  font.size_pt = options.size_pt;
  dc->select_font(font);
  const double margin = options.margin_mm * dc->dpi_x() / 25.4;
  const SIZEL page = dc->page_size();
  const double width = page.cx - 2 * margin, bottom = page.cy - margin;
  const double line_height = dc->line_height();
  const size_t slash = path.find_last_of('/');
  std::u16string name = options.document.empty() ? utf8_to_u16(slash == std::string::npos ? path : path.substr(slash + 1))
                                                 : options.document;
  if (!dc->start_doc(name)) return failed(*dc, path);
  double y = margin;
  bool page_has_text = false;
  auto new_page = [&]() {
    if (!dc->end_page()) return false;
    y = margin;
    page_has_text = false;
    return true;
  };
  auto put_line = [&](const std::u16string& line) {
    if (y + line_height > bottom && page_has_text && !new_page()) return false;
    if (!line.empty() && !dc->text_out({margin, y}, line)) return false;
    y += line_height;
    page_has_text = true;
    return true;
  };
  // Split into paragraphs at newlines and pages at form feeds; wrap words.
  std::u16string line;
  auto flush_paragraph = [&](std::u16string paragraph) {
    // Tabs to the next multiple of 8 columns.
    std::u16string expanded;
    for (char16_t c : paragraph) {
      if (c == u'\t') expanded.append(8 - expanded.size() % 8, u' ');
      else if (c != u'\r') expanded.push_back(c);
    }
    if (expanded.empty()) return put_line(u"");
    size_t start = 0;
    while (start < expanded.size()) {
      size_t end = expanded.size();
      while (end > start && dc->text_width(expanded.substr(start, end - start)) > width) {
        const size_t space = expanded.rfind(u' ', end - 1);
        end = space != std::u16string::npos && space > start ? space : end - 1;
      }
      if (end == start) end = start + 1;  // a character wider than the line
      if (!put_line(expanded.substr(start, end - start))) return false;
      start = end;
      while (start < expanded.size() && expanded[start] == u' ') ++start;
    }
    return true;
  };
  for (char16_t c : text) {
    if (c == u'\n' || c == u'\f') {
      if (!flush_paragraph(line)) return failed(*dc, path);
      line.clear();
      if (c == u'\f' && !new_page()) return failed(*dc, path);
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty() && !flush_paragraph(line)) return failed(*dc, path);
  if (!dc->end_doc()) return failed(*dc, path);
  result.ok = true;
  result.job_id = dc->job_id();
  return result;
}

}  // namespace morva::print_host
