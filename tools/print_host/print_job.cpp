#include "print_job.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include "ddm/ddmid.h"
#include "settings/common/common_utils.h"
#include "settings/common/job_stream_text.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/items/item_info.h"
#include "settings/items/setting_items.h"
#include "settings/items/setting_values.h"
#include "settings/stores/printer_settings.h"
#include "settings/stores/user_setting_info.h"
#include "win/driver_ui.h"
#include "win/files.h"
#include "win/fonts.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/printer_ui.h"
#include "win/resources.h"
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

// The document-property files written for the job being printed: the
// driver reads them as the document (or a page with settings of its own)
// starts, and nothing reads them after the job. While a job holds a
// JobSettingsFiles, the files written are its own and are deleted when the
// job ends, whether it printed or failed.
thread_local std::vector<std::u16string>* job_settings_files = nullptr;

class JobSettingsFiles {
 public:
  JobSettingsFiles() : outer_(job_settings_files) { job_settings_files = &files_; }
  ~JobSettingsFiles() {
    for (const std::u16string& file : files_) DeleteFileW(file.c_str());
    job_settings_files = outer_;
  }
  JobSettingsFiles(const JobSettingsFiles&) = delete;
  JobSettingsFiles& operator=(const JobSettingsFiles&) = delete;

 private:
  std::vector<std::u16string> files_;
  std::vector<std::u16string>* outer_;
};

// Writes the extension block to a new document-property file, as the
// document sheet does when its settings are accepted; the file's name.
bool write_settings_file(const BYTE* extension, std::u16string* name) {
  WCHAR folder[MAX_PATH] = {};
  WCHAR file[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"MPH", 0, file)) return false;
  // The name is taken (the file made) already: a job deletes it also when
  // writing it fails.
  if (job_settings_files) job_settings_files->push_back(file);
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
  return {static_cast<LONG>(round_half_away(r[0] * unit)), static_cast<LONG>(round_half_away(r[1] * unit)),
          static_cast<LONG>(round_half_away(r[2] * unit)), static_cast<LONG>(round_half_away(r[3] * unit))};
}

std::vector<Point> device_points(const std::vector<Point>& points, double unit) {
  std::vector<Point> out;
  for (const Point& p : points) out.push_back({p.x * unit, p.y * unit});
  return out;
}

// The same in one list that each thread's calls reuse (a call is played
// whole before the next).
const std::vector<Point>& scaled_points(const std::vector<Point>& points, double unit) {
  thread_local std::vector<Point> out;
  out.clear();
  for (const Point& p : points) out.push_back({p.x * unit, p.y * unit});
  return out;
}

std::vector<PathStep> device_steps(const std::vector<PathStep>& steps, double unit) {
  std::vector<PathStep> out = steps;
  for (PathStep& s : out) s.points = device_points(s.points, unit);
  return out;
}

// Plays one call; false when it failed: a driver entry (see the DC's
// failed entry), or an image that cannot be read, with the reason in *why.
bool play(PrinterDc& dc, const Op& op, double unit, std::string* why) {
  switch (op.kind) {
    case Op::kPen: {
      Pen pen = op.pen;
      pen.width *= unit;
      if (!pen.geometric && pen.width <= 1) pen.width = 0;
      dc.select_pen(pen);
      return true;
    }
    case Op::kBrush: {
      if (!op.image) {
        dc.select_brush(op.brush);
        return true;
      }
      // A pattern: the page holds its pixels (below); the brush takes a
      // reference to them.
      Brush brush = op.brush;
      brush.pattern = op.image->decoded(why);
      if (!brush.pattern) return false;
      dc.select_brush(brush);
      return true;
    }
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
      const auto& pts = scaled_points(op.points, unit);
      return dc.move_to(pts[0]) && dc.line_to(pts[1]);
    }
    case Op::kPolyline: return dc.polyline(scaled_points(op.points, unit));
    case Op::kBezier: return dc.poly_bezier(scaled_points(op.points, unit));
    case Op::kPolygon: return dc.polygon(scaled_points(op.points, unit));
    case Op::kRectangle: return dc.rectangle(device_rect(op.rects[0], unit));
    case Op::kEllipse: return dc.ellipse(device_rect(op.rects[0], unit));
    case Op::kFill: return dc.fill_rect(device_rect(op.rects[0], unit));
    case Op::kPath: return dc.draw_path(device_steps(op.steps, unit), op.stroke, op.fill);
    case Op::kImage: {
      const RECTL rect = device_rect(op.rects[0], unit);
      if (op.image->banded(op.bpp, op.mask, op.rop)) {
        // Band by band, each to its share of the rectangle, overlapping
        // the band before by at least a device row.
        const LONG rect_height = std::max<LONG>(1, std::abs(rect.bottom - rect.top));
        const LONG overlap = 2 + (op.image->height() + rect_height - 1) / rect_height;
        bool drawn = true;
        const bool read = op.image->decode_bands(
            overlap,
            [&](const ImageBitmap& band, LONG top, LONG bottom, LONG height) {
              const double scale = static_cast<double>(rect.bottom - rect.top) / height;
              const RECTL part{rect.left, rect.top + static_cast<LONG>(std::llround(top * scale)), rect.right,
                               rect.top + static_cast<LONG>(std::llround(bottom * scale))};
              if (part.bottom == part.top) return true;  // thinner than a device row
              drawn = dc.draw_bitmap(band, part, op.rop);
              return drawn;
            },
            why);
        return read && drawn;
      }
      // The page's other bitmaps were made before it was played.
      const auto bitmap = op.image->bitmap(op.bpp, op.mask, why);
      return bitmap && dc.draw_bitmap(*bitmap, rect, op.rop);
    }
    case Op::kClipNone: dc.clip_none(); return true;
    case Op::kClipRects: {
      thread_local std::vector<RECTL> rects;
      rects.clear();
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

// The message boxes the printer's driver raises while the host prints. The
// platform answers each without a user (the default button, unless the
// program set a handler) and keeps them; the user reads them on stderr
// instead, in the order they came among the host's own warnings.
class DriverMessages {
 public:
  DriverMessages() : next_(platform::message_box_log().size()), step_(next_) {}
  // The boxes raised since the last take, added to `notices`.
  void take(std::vector<Notice>* notices) {
    const auto log = platform::message_box_log();
    next_ = std::min(next_, log.size());
    for (; next_ < log.size(); ++next_) notices->push_back(notice_of(log[next_]));
  }
  // A step of the print begins (the document's start, a page, its end): a
  // box raised during it tells why, when the step fails.
  void begin_step() { step_ = platform::message_box_log().size(); }
  // Why the step failed, as the driver told the user: the last box raised
  // during it, taken out of the notices to become the error; empty when
  // it raised none.
  std::string step_reason(std::vector<Notice>* notices) {
    take(notices);
    if (platform::message_box_log().size() <= step_) return {};
    for (auto it = notices->rbegin(); it != notices->rend(); ++it) {
      if (!it->from_driver) continue;
      std::string text = it->text;
      notices->erase(std::next(it).base());
      while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
      return text;
    }
    return {};
  }

 private:
  // "Caption: text", the text's lines after the first indented; a caption
  // that only repeats the kind ("Error", the platform's caption for a box
  // given none) is left out.
  static Notice notice_of(const platform::MessageBoxRecord& box) {
    const bool error = (box.style & MB_ICONMASK) == MB_ICONHAND;
    const std::string caption = u16_to_utf8(box.caption);
    std::string text;
    const std::string body = u16_to_utf8(box.text);
    for (size_t at = 0; at <= body.size();) {
      size_t end = body.find('\n', at);
      if (end == std::string::npos) end = body.size();
      std::string line = body.substr(at, end - at);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) text += (text.empty() ? "" : "\n    ") + line;
      at = end + 1;
    }
    // A question's answer, given without the user: what the driver did next.
    static const std::pair<INT, const char*> kAnswers[] = {
        {IDOK, "OK"},       {IDCANCEL, "Cancel"}, {IDABORT, "Abort"},     {IDRETRY, "Retry"},
        {IDIGNORE, "Ignore"}, {IDYES, "Yes"},     {IDNO, "No"},           {IDTRYAGAIN, "Try Again"},
        {IDCONTINUE, "Continue"}};
    if ((box.style & MB_TYPEMASK) != MB_OK)
      for (const auto& [id, name] : kAnswers)
        if (box.answer == id) text += std::string(" (answered ") + name + ")";
    const bool plain = caption.empty() || caption == "Error" || caption == "Warning";
    return Notice(plain ? text : caption + ": " + text, error, true);
  }

  size_t next_, step_;
};

// The characters a print drew as boxes, as a warning names them: "U+4E00
// (一), ..."; at most twelve, then how many more.
std::string boxed_text(const std::set<char32_t>& chars) {
  std::string out;
  size_t n = 0;
  for (char32_t c : chars) {
    if (n == 12) {
      out += " and " + std::to_string(chars.size() - 12) + " more";
      break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    std::string utf8;
    if (c < 0x80) utf8 = std::string(1, static_cast<char>(c));
    else if (c < 0x800) utf8 = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      utf8 = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    else
      utf8 = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    // Control characters are named by their number alone.
    out += std::string(n ? ", " : "") + code + (c < 0x20 || c == 0x7F ? "" : " (" + utf8 + ")");
    ++n;
  }
  return out;
}

// The warning for characters drawn as boxes, wherever they were drawn
// (the document's text, a stamp, a print header): no installed face has
// them, or they lie outside the Basic Multilingual Plane, which text is
// not drawn beyond.
void note_boxes(const std::string& where, const std::set<char32_t>& chars, std::vector<Notice>* warnings) {
  if (chars.empty()) return;
  warnings->push_back(where + ": no installed font has " + boxed_text(chars) + "; printed as boxes");
}

// The characters the driver printed as '?' where it set a text in the
// printer's own fonts (a fax cover's names) because no installed face has
// them.
void note_unprintable(const std::string& where, std::vector<Notice>* warnings) {
  const std::vector<char32_t> taken = platform::fonts::take_unprintable_characters();
  const std::set<char32_t> chars(taken.begin(), taken.end());
  if (chars.empty()) return;
  warnings->push_back(where + ": the fax cover: no installed font has " + boxed_text(chars) + "; printed as \"?\"");
}

// The signal that asked the print to stop, 0 while none has.
volatile std::sig_atomic_t g_cancel_signal = 0;

std::string cancel_reason() {
  const int signal = g_cancel_signal;
  return std::string("interrupted by ") +
         (signal == SIGINT ? "SIGINT (Ctrl-C)" : signal == SIGTERM ? "SIGTERM" : "a signal") + "; the job was cancelled";
}

// The result of a step that failed: what failed, and why when known (the
// driver's own message, a full or read-only spool folder); a print asked
// to stop says so.

PrintResult failed(const PrinterDc& dc, const std::string& where, PrintResult r, DriverMessages& messages) {
  if (g_cancel_signal) {
    // The job goes when the DC does: aborted, not left spooling.
    r.error = where + ": " + cancel_reason();
    r.ok = false;
    return r;
  }
  r.failed_entry = dc.failed_entry();
  const std::string entry = r.failed_entry.empty() ? std::string("the call failed") : r.failed_entry + " failed";
  // The job's bytes go to the spool folder: a full or read-only one is
  // the cause the user needs, the driver entry that met it comes after.
  const std::string spool = platform::spool_folder();
  const std::string reason = system_reason(dc.failed_error(), "the spool folder " + spool, spool);
  // A driver that told the user why it gave up knows best which of its
  // files or folders failed it; the entry that failed says least.
  // A dialog of the driver the user cancelled (the fax sheet) is the cause,
  // whatever the driver showed before it; those boxes stay notices.
  const bool cancelled = dc.failed_error() == ERROR_CANCELLED;
  if (cancelled) messages.take(&r.warnings);
  const std::string told = !dc.failed_reason().empty() ? dc.failed_reason()
                           : cancelled                  ? "the driver's dialog was cancelled"
                                                        : messages.step_reason(&r.warnings);
  r.error = where + ": " +
            (!told.empty() ? told : !reason.empty() ? reason + " (" + entry + ")" : entry) +
            "; the job was aborted";
  r.ok = false;
  return r;
}

// The printer's driver's merge of a DEVMODE (DocumentProperties with it as
// input), as it takes an application's settings; false when the driver
// offers none.
bool driver_merge(const std::u16string& printer, const std::vector<BYTE>& devmode, std::vector<BYTE>* merged) {
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return false;
  std::vector<BYTE> in = devmode;
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  merged->assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
  const bool ok = size >= static_cast<LONG>(sizeof(DEVMODEW)) &&
                  DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(merged->data()),
                                      reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK;
  ClosePrinter(handle);
  return ok;
}

// The DEVMODE fields a document gave that the driver's merge of its
// DEVMODE (DocumentProperties with it as input) holds otherwise: a warning
// each, naming the value used, and that value set in the DEVMODE, so that
// the driver is handed what the user is told.
void note_fields_not_taken(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                           std::vector<BYTE>* devmode, std::vector<Notice>* warnings,
                           const std::string& where = {}) {
  if (fields.empty()) return;
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return;
  std::vector<BYTE> in = *devmode;
  const LONG size = DocumentPropertiesW(nullptr, handle, name.data(), nullptr, nullptr, 0);
  std::vector<BYTE> used(size > 0 ? static_cast<size_t>(size) : 0);
  const bool merged = size >= static_cast<LONG>(sizeof(DEVMODEW)) &&
                      DocumentPropertiesW(nullptr, handle, name.data(), reinterpret_cast<DEVMODEW*>(used.data()),
                                          reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK;
  ClosePrinter(handle);
  if (!merged) return;
  for (const auto& [key, value] : fields) {
    const DevmodeField* f = find_devmode_field(key);
    // Only fields the merge takes on their own: the paper, the colour,
    // the source and the resolution are chosen together with the driver's
    // own settings when the DC is made, which the merge does not do alike.
    if (!f || !(f->bit & (DM_COPIES | DM_ORIENTATION | DM_COLLATE | DM_DUPLEX | DM_SCALE))) continue;
    std::string now;
    if (f->text) {
      const auto* text = reinterpret_cast<const char16_t*>(used.data() + f->offset);
      now = u16_to_utf8(std::u16string(text, std::char_traits<char16_t>::length(text)));
    } else {
      SHORT v = 0;
      std::memcpy(&v, used.data() + f->offset, sizeof v);
      now = std::to_string(v);
    }
    if (now == value) continue;
    // A scale of 0 is no scaling: the pages print at their size.
    const std::string taken =
        now.empty() ? "\"\"" : f->bit == DM_SCALE && now == "0" ? "100 % (no scaling)" : now;
    warnings->push_back(where + "DEVMODE field " + key + " " + value + " is not taken by the printer's driver; " +
                        taken + " is used");
    const size_t width = f->text ? CCHFORMNAME * 2 : sizeof(SHORT);
    if (devmode->size() >= f->offset + width) std::memcpy(devmode->data() + f->offset, used.data() + f->offset, width);
  }
}

// dmColor is chosen with the driver's own colour settings when the DC is
// made, which the merge does not do alike: the DC's DEVMODE tells whether
// the document's colour was taken (a model may take it only through its
// capability map, or keep its colour mode in a setting of its own).
void note_colour_not_taken(const std::map<std::string, std::string>& fields, const std::vector<BYTE>& used,
                           std::vector<Notice>* warnings, const std::string& where = {}) {
  const auto given = fields.find("dmColor");
  if (given == fields.end() || used.size() < offsetof(DEVMODEW, dmColor) + sizeof(SHORT)) return;
  SHORT now = 0;
  std::memcpy(&now, used.data() + offsetof(DEVMODEW, dmColor), sizeof now);
  if (std::to_string(now) == given->second) return;
  warnings->push_back(where + "DEVMODE field dmColor " + given->second + " is not taken by the printer's driver; " +
                      std::to_string(now) + (now == DMCOLOR_MONOCHROME ? " (monochrome)" : " (colour)") + " is used");
}

// The printer's device database, open while it lives; null when the
// printer has none. The resources beside the driver's data file, where the
// settings' names are, are opened (mapped) the first time a setting must be
// named.
class PrinterDatabase {
 public:
  explicit PrinterDatabase(const std::u16string& printer) : name_(printer) {
    std::u16string name = printer;
    if (!OpenPrinterW(name.data(), &printer_, nullptr)) return;
    database_ = DddOpen(printer_);
  }
  ~PrinterDatabase() {
    if (resources_) platform::close_resource_container(resources_);
    if (database_) DddClose(database_);
    if (printer_) ClosePrinter(printer_);
  }
  HMODULE resources() const {
    if (resources_ || !printer_ || resources_tried_) return resources_;
    resources_tried_ = true;
    DWORD needed = 0;
    GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed && GetPrinterDriverW(printer_, nullptr, 3, info.data(), needed, &needed)) {
      const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
      if (driver->pDataFile) {
        std::string folder = platform::native_path(std::u16string(u16view(driver->pDataFile)));
        folder = folder.substr(0, folder.find_last_of('/') + 1);
        resources_ = platform::open_resource_container(folder + "morvares.xrs");
      }
    }
    return resources_;
  }
  PrinterDatabase(const PrinterDatabase&) = delete;
  PrinterDatabase& operator=(const PrinterDatabase&) = delete;
  DddHandle* get() const { return database_; }
  const std::u16string& name() const { return name_; }

 private:
  std::u16string name_;
  HANDLE printer_ = nullptr;
  DddHandle* database_ = nullptr;
  mutable HMODULE resources_ = nullptr;
  mutable bool resources_tried_ = false;
};

// The printer's database for a job: the one a caller on this thread holds
// already (the job's own, see print_pages), else one opened now. A database
// handle is no thread's to share: jobs printed on two threads each keep
// their own.
std::shared_ptr<const PrinterDatabase> printer_database(const std::u16string& printer) {
  static thread_local std::weak_ptr<const PrinterDatabase> held;
  if (auto database = held.lock(); database && database->name() == printer) return database;
  auto database = std::make_shared<const PrinterDatabase>(printer);
  held = database;
  return database;
}

constexpr WORD kPaperSource = 13, kTray = 265, kTraySourceLink = 457, kBanner = 332, kBannerSheetOn = 404;
constexpr LONG kFormSource = 15;  // DMBIN_FORMSOURCE: the tray setting 265 names

// What setting `id` takes from a job, as FindSettingTakes. The paper source
// (13) reaches the driver through its merge, which takes only a source the
// model offers: the tray the paper chooses (15) and the tray records, which
// the driver's own settings may hold besides, are dropped there for the
// default's source (and a banner page with it).
bool job_takes(DddHandle* database, WORD id, SettingTakes* takes) {
  if (!FindSettingTakes(database, id, takes)) return false;
  if (id == kPaperSource) takes->also = {0};
  return true;
}

// A banner page the job asks for that the driver leaves out because the
// job names the paper source (13) itself: a tray the job chose leaves no
// tray for the banner page. The reason, else empty.
std::string banner_left_out(const PrinterDatabase& database, void* devmode, void* printer_data) {
  DeviceCapabilityBits bits{};
  const bool loaded = database.get() && LoadCapabilityBits(database.get(), &bits);
  const bool banner_sheets = loaded && TestCapabilityBit(&bits, 0xFFFF0026);
  const LONG banner = ReadItemNumber(devmode, printer_data, kBanner);
  if (!(banner_sheets && ReadItemNumber(devmode, printer_data, kBannerSheetOn) == 1) && banner != 1 && banner != 2)
    return {};
  const LONG source = ReadItemNumber(devmode, printer_data, kPaperSource);
  const LONG tray = ReadItemNumber(devmode, printer_data, kTray);
  const bool source_first =
      loaded && TestCapabilityBit(&bits, 0xFFFF0010) && (ReadItemNumber(devmode, printer_data, kTraySourceLink) & 0xFF) != 2;
  const bool named = source_first ? source != kFormSource : tray == 258 || tray == 0;
  if (!named) return {};
  SettingTakes takes;
  const bool known = FindSettingTakes(database.get(), kPaperSource, &takes);
  std::string text = "the banner page is not printed: the paper source, setting 13" +
                     (known && !takes.name.empty() ? " (" + takes.name + ")" : std::string()) + ", names tray " +
                     std::to_string(source) + ", which leaves no tray for the banner page";
  if (source_first && known && std::find(takes.values.begin(), takes.values.end(), kFormSource) != takes.values.end())
    text += "; setting 13 = 15 takes the tray setting 265 names and keeps the banner page";
  else if (!source_first)
    text += "; setting 265 naming a tray keeps the banner page";
  return text;
}

// What a setting takes when `value` is not among it ("setting 264 (Page
// Order) takes 3 (Across), ..."), else empty: the device database's list or
// range where it describes the setting, else the driver's own table; the
// same check the driver makes when it takes a DEVMODE. A setting that
// counts only while another is on (the scale, while the fixed scale is on)
// is not refused while that one is off.
std::string refused_value(const PrinterDatabase& database, WORD id, void* devmode, void* printer_data,
                          long long value) {
  SettingTakes takes;
  if (std::string own = driver_table_refusal(id, value, ReadItemNumber(devmode, printer_data, 321)); !own.empty())
    return own;
  if (!job_takes(database.get(), id, &takes)) return {};
  if (takes.only_when_set && ReadItemNumber(devmode, printer_data, takes.only_when_set) == 0) return {};
  // The job checks such a setting itself and names the value; one its
  // 16-bit field cannot hold as given (-1 would reach it as 65535) is
  // refused here.
  if (takes.refused_by_job && value >= 0 && value <= 0xFFFF) return {};
  return SettingTakesValue(takes, value) ? std::string() : SettingTakesSentence(takes);
}

// The public DEVMODE fields a document gives that the driver's merge would
// drop unsaid (it keeps the default's value), checked as the driver checks
// them: what the field takes when `value` is not among it, else empty.
std::string refused_field(const std::u16string& printer, const DevmodeField& field, long long value) {
  static constexpr std::pair<DWORD, WORD> kChecked[] = {
      {DM_PRINTQUALITY, 20}, {DM_COLOR, 15}, {DM_DEFAULTSOURCE, 13}, {DM_TTOPTION, 17}};
  for (const auto& [bit, id] : kChecked) {
    if (field.bit != bit) continue;
    const auto held = printer_database(printer);
    const PrinterDatabase& database = *held;
    SettingTakes takes;
    if (!job_takes(database.get(), id, &takes) || SettingTakesValue(takes, value)) return {};
    return "DEVMODE field " + std::string(field.name) + " is setting " + std::to_string(id) +
           (takes.name.empty() ? "" : " (" + takes.name + ")") + ", which takes " + SettingTakesText(takes);
  }
  return {};
}

// The settings of `devmode` (the document's or a page's, as the driver
// will be handed it) that the driver replaces because they are none it
// takes: a warning each, naming the value and the one used, and that value
// set in the DEVMODE, so that the driver is handed what the user is told.
// A setting told of once (in `told`) is not told of again for a page.
void note_values_replaced(const std::u16string& printer, std::vector<BYTE>* devmode, std::vector<Notice>* warnings,
                          std::set<std::pair<WORD, LONG>>* told, const std::string& where = {}) {
  // Only the driver's own form: another's DEVMODE gives its public fields
  // alone, which the driver's merge checks by dmFields.
  if (devmode->size() < kShortDevmodeSize) return;
  const auto held = printer_database(printer);
  const PrinterDatabase& database = *held;
  if (!database.get()) return;
  std::vector<BYTE> full(std::max<size_t>(devmode->size(), kDriverDevmodeSize), 0);
  std::memcpy(full.data(), devmode->data(), devmode->size());
  std::vector<SettingMend> mends;
  MendSettingValues(database.get(), full.data(), nullptr, &mends, static_cast<DWORD>(devmode->size()));
  for (const SettingMend& m : mends) {
    if (!told->insert({m.ddmid, m.was}).second) continue;
    warnings->push_back(where + SettingMendSentence(database.get(), m));
  }
  std::memcpy(devmode->data(), full.data(), devmode->size());
}

// The numbers of the user's stored record of the printer (kept per user,
// outside any DEVMODE) that the driver replaces when the job reads them,
// because their settings do not take them: a warning each, naming the
// value and the one used.
void note_user_values_replaced(const std::u16string& printer, std::vector<Notice>* warnings) {
  const auto held = printer_database(printer);
  if (!held->get()) return;
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return;
  // The record's settings alone, as stored.
  std::vector<BYTE> record(kUserRecordSize, 0), block(kPrinterDataSize, 0);
  const bool read = ReadUserSettingInfo(handle, held->get(), record.data(), kUserSectionsAll, FALSE) == 1;
  ClosePrinter(handle);
  if (!read || !ApplyUserSettingInfo(block.data(), record.data(), kUserSectionsAll)) return;
  std::vector<SettingMend> mends;
  MendUserRecordValues(held->get(), block.data(), &mends);
  for (const SettingMend& m : mends) warnings->push_back("the user's stored " + SettingMendSentence(held->get(), m));
}

// Why the printer's job header cannot carry the text of a setting it
// sends as a job attribute (a locked print's identifier and code, a stored
// job's user box), else empty: a quotation mark, a brace or a control of
// the job stream (IsJobStreamControl) would end the attribute, so the
// driver leaves it out and the job could never be released at the printer.
std::string header_refusal(WORD id, const std::u16string& text) {
  static constexpr std::pair<WORD, const char*> kCarried[] = {
      {5129, "identifier"}, {5130, "code"}, {5159, "code"}, {1831, "user box"}};
  for (const auto& [carried, name] : kCarried) {
    if (carried != id) continue;
    for (char16_t c : text) {
      const bool control = IsJobStreamControl(c);
      if (c != u'"' && c != u'{' && c != u'}' && !control) continue;
      const std::string shown = control ? "a control character" : std::string(1, static_cast<char>(c));
      return "setting " + std::to_string(id) + " (" + name + ") \"" + u16_to_utf8(text) + "\" holds " + shown +
             ", which the printer's job header cannot carry (a job with it could never be released at the "
             "printer)";
    }
  }
  return {};
}

// The user's own settings a document gives (user names, codes: kept per
// user and printer, not in a DEVMODE) are stored in the user's record of
// the printer, as the document sheet stores them on OK; the driver reads
// them from there when the job starts. A locked print (setting 334 = 1)
// is held at the printer until its identifier and code are entered there:
// one without them (given, or stored before) could never be released, and
// is refused, nothing stored. False with the reason.
bool store_user_settings(const std::u16string& printer, const std::map<WORD, std::string>& users,
                         std::vector<BYTE>* devmode, std::string* error, WORD* bad_id) {
  constexpr WORD kJobType = 334, kIdentifier = 5129, kCode = 5130, kProtectedCode = 5159, kUserBox = 1831;
  constexpr LONG kLockedPrint = 1;
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) {
    *error = printer_open_error(printer);
    return false;
  }
  DddHandle* database = DddOpen(handle);
  std::vector<BYTE> block(kPrinterDataSize, 0);
  bool ok = database && ReadPrinterSettings(handle, block.data(), database) == 1;
  if (!ok) *error = "the printer's settings cannot be read";
  for (const auto& [id, value] : users) {
    if (!ok) break;
    const std::u16string text = utf8_to_u16(value);
    const char16_t* pointer = text.c_str();
    WORD type = 0;
    DWORD size = 0;
    ItemValue current{};
    ddm::DdmidLocation where;
    const std::string uncarried = header_refusal(id, text);
    if (!uncarried.empty()) {
      *error = uncarried;
    } else if (GetItemValue(id, devmode->data(), block.data(), &type, &size, &current) != 0 || type != kTypeString ||
        ddm::dma_FindDescriptor(id, devmode->data(), block.data(), &where) != ddm::kDdmOk) {
      *error = "setting " + std::to_string(id) + " does not take " + value;
    } else if ((text.size() + 1) * 2 > where.maxSize) {
      *error = "setting " + std::to_string(id) + " takes a text of at most " + std::to_string(where.maxSize / 2 - 1) +
               " characters, not \"" + value + "\"";
    } else if (SetItemValueRaw(id, devmode->data(), block.data(), kTypeString,
                               static_cast<DWORD>((text.size() + 1) * 2), &pointer) != 0) {
      *error = "setting " + std::to_string(id) + " does not take " + value;
    } else {
      continue;
    }
    if (bad_id) *bad_id = id;
    ok = false;
  }
  auto text_of = [&](WORD id) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue value{};
    return GetItemValue(id, devmode->data(), block.data(), &type, &size, &value) == 0 && type == kTypeString
               ? ItemText(value, size)
               : std::u16string();
  };
  // A value stored before that the header cannot carry strands the job
  // as one given now would.
  constexpr LONG kStoredJob = 3;
  const LONG job_type = ok ? ReadItemNumber(devmode->data(), block.data(), kJobType) : 0;
  const std::vector<WORD> carried = job_type == kLockedPrint ? std::vector<WORD>{kIdentifier, kCode}
                                    : job_type == kStoredJob && ReadItemNumber(devmode->data(), block.data(), 335) == 0
                                        ? std::vector<WORD>{kUserBox}
                                                              : std::vector<WORD>{};
  for (WORD id : carried) {
    if (!ok) break;
    const std::string uncarried = header_refusal(id, text_of(id));
    if (uncarried.empty()) continue;
    *error = uncarried + " (stored for the user before)";
    if (bad_id) *bad_id = users.count(id) ? id : kJobType;
    ok = false;
  }
  if (ok && job_type == kStoredJob && ReadItemNumber(devmode->data(), block.data(), 335) == 0 &&
      text_of(kUserBox).empty()) {
    *error = "setting 334 (job type) 3, a stored job, is kept at the printer in the user box setting 1831 "
             "names: give setting 1831 (user box) too";
    if (bad_id) *bad_id = kJobType;
    ok = false;
  }
  if (ok && job_type == kLockedPrint) {
    const bool identified = !text_of(kIdentifier).empty();
    const bool coded = !text_of(kCode).empty() || !text_of(kProtectedCode).empty();
    if (!identified || !coded) {
      *error = std::string("setting 334 (job type) 1, a locked print, is held at the printer until its identifier "
                           "and code are entered there: give ") +
               (!identified && !coded ? "setting 5129 (identifier) and setting 5130 (code)"
                : !identified        ? "setting 5129 (identifier)"
                                     : "setting 5130 (code)") +
               " too";
      const auto it = users.find(!identified ? kIdentifier : kCode);
      if (bad_id) *bad_id = it != users.end() ? it->first : kJobType;
      ok = false;
    }
  }
  if (ok && !users.empty()) {
    std::vector<BYTE> record(kUserRecordSize, 0);
    ok = FillUserSettingInfoFromSettings(handle, database, block.data(), record.data()) == 1 &&
         WriteUserSettingInfo(handle, database, record.data(), kUserSectionsAll) == 1;
    if (!ok) *error = "the user's settings of the printer cannot be stored";
  }
  if (database) DddClose(database);
  ClosePrinter(handle);
  return ok;
}

// Whether a DEVMODE (the driver's short or full form) names a job held at
// the printer until it is released there: a locked print or a stored job.
bool held_job_type(const std::vector<BYTE>& devmode) {
  constexpr WORD kJobType = 334;
  if (devmode.size() < kShortDevmodeSize) return false;
  std::vector<BYTE> full(std::max(devmode.size(), kDriverDevmodeSize), 0), data(kPrinterDataSize, 0);
  std::copy(devmode.begin(), devmode.end(), full.begin());
  const LONG type = ReadItemNumber(full.data(), data.data(), kJobType);
  return type == 1 || type == 3;
}

// The paper fields of dmFields: a document that names its paper by some of
// them means that paper, so the default's others are not handed on (the
// driver would otherwise choose by the default's paper code before the
// document's form name).
constexpr DWORD kPaperFieldBits = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;

bool build(const std::u16string& printer, const std::map<std::string, std::string>& fields,
           const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error, WORD* bad_id,
           bool through_driver, std::vector<std::string>* notes = nullptr) {
  const DriverLibraries libraries(printer);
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
  DWORD given_bits = 0;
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
      // A value the driver's merge would drop for the default's, unsaid.
      if (through_driver) {
        const std::string refusal = refused_field(printer, *f, number);
        if (!refusal.empty()) {
          *error = refusal + ", not " + value;
          return false;
        }
      }
      const SHORT v = static_cast<SHORT>(number);
      std::memcpy(out->data() + f->offset, &v, sizeof(v));
    }
    dm->dmFields |= f->bit;
    given_bits |= f->bit;
  }
  // A paper given by its width and length alone is a size of its own: the
  // driver's merge chooses the paper by its code, which says so.
  if (through_driver && fields.count("dmPaperWidth") && fields.count("dmPaperLength") && !fields.count("dmPaperSize")) {
    constexpr SHORT kOwnSize = 256;
    dm->dmPaperSize = kOwnSize;
    dm->dmFields |= DM_PAPERSIZE;
  }
  if (through_driver && !fields.empty() && !merge_in_driver(printer, out, error)) return false;
  // The fields the document gives stay named as given: the driver's merge
  // may leave a field's bit out of what it hands back (dmCollate on a model
  // that collates in the printer), and the DC made with it would then take
  // the driver's default for the user's value.
  reinterpret_cast<DEVMODEW*>(out->data())->dmFields |= given_bits;
  // A job held at the printer (a locked print, a stored job) is checked
  // wherever its job type comes from: the stored default may name one the
  // document does not.
  if (ddmid.empty()) {
    if (!held_job_type(*out)) return true;
    // Checked on the settings the driver will hold (a short form completed
    // by the driver itself, as a DC made with it is).
    std::vector<BYTE> full = *out;
    if (full.size() < kDriverDevmodeSize) {
      auto dc = PrinterDc::create(printer, reinterpret_cast<const DEVMODEW*>(out->data()), error);
      if (!dc) return false;
      full = dc->devmode();
    }
    return full.size() < kDriverDevmodeSize || store_user_settings(printer, {}, &full, error, bad_id);
  }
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
  // The driver's own data manager, held for the job.
  const HMODULE dat = libraries.data_manager();
  auto get = dat ? morva_proc_as<GetValue>(GetProcAddress(dat, "dma_GetValue")) : nullptr;
  auto set = dat ? morva_proc_as<SetValue>(GetProcAddress(dat, "dma_SetValue")) : nullptr;
  if (!get || !set) {
    *error = "settings by DDMID need the driver's data manager (morvadat.dll beside its graphics library)";
    return false;
  }
  std::vector<BYTE> printer_data(kPrinterDataSize, 0);
  const auto job_database = printer_database(printer);
  const PrinterDatabase& database = *job_database;
  const std::vector<BYTE> extension_before(out->begin() + kExtensionOffset,
                                           out->begin() + kExtensionOffset + kExtensionSize);
  std::map<WORD, std::string> users;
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
    // A setting kept in the printer's own data, not in a document's
    // DEVMODE, is the printer's to change, not a job's; the user's own
    // settings among them (a locked print's identifier and code) are
    // stored for the user below, as the document sheet does.
    if (IsUserSettingItem(id) == 1) {
      users[id] = value;
      continue;
    }
    WORD own_type = 0, own_selector = 0;
    DWORD own_size = 0, own_slot = 0;
    if (get(id, out->data(), nullptr, &own_type, &own_size, &own_slot, &own_selector) != 0) {
      *error = "setting " + std::to_string(id) +
               " is a printer setting, kept with the printer rather than in a document's settings: change it in "
               "the printer's properties";
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
    WORD rc;
    if (type == kTypeString && !header_refusal(id, utf8_to_u16(value)).empty()) {
      *error = header_refusal(id, utf8_to_u16(value));
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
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
        // What the setting takes, where known; else what its field holds.
        SettingTakes takes;
        *error = FindSettingTakes(database.get(), id, &takes)
                     ? SettingTakesSentence(takes) + ", not " + value
                     : "setting " + std::to_string(id) + " is a number from " + std::to_string(lowest) + " to " +
                           std::to_string(highest) + ", not \"" + value + "\"";
        if (bad_id) *bad_id = id;
        ok = false;
        break;
      }
      const DWORD v = static_cast<DWORD>(number);
      rc = set(id, out->data(), printer_data.data(), type, width, &v);
    }
    ddm::DdmidLocation field;
    if (rc != 0 && type == kTypeString &&
        ddm::dma_FindDescriptor(id, out->data(), printer_data.data(), &field) == ddm::kDdmOk && field.maxSize >= 2 &&
        utf8_to_u16(value).size() + 1 > field.maxSize / 2) {
      // A text longer than its field: the limit, and the text's length.
      *error = "setting " + std::to_string(id) + " takes a text of at most " + std::to_string(field.maxSize / 2 - 1) +
               " characters, not \"" + value + "\" (" + std::to_string(utf8_to_u16(value).size()) + ")";
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
    if (rc != 0) {
      // The value engine refuses it: what the setting takes, where known.
      SettingTakes takes;
      *error = FindSettingTakes(database.get(), id, &takes) ? SettingTakesSentence(takes) + ", not " + value
                                                            : "setting " + std::to_string(id) + " does not take " + value;
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
  }
  // Setting 292 (TrueType fonts as device fonts off) and dmTTOption are one
  // choice, and the driver's merge takes it from dmTTOption: a 292 given
  // alone sets dmTTOption as the document sheet does (1 for 292 = 1, else 3).
  if (const auto tt = ddmid.find(292); ok && tt != ddmid.end() && !fields.count("dmTTOption")) {
    long long number = 0;
    auto* devmode = reinterpret_cast<DEVMODEW*>(out->data());
    if (parse_integer(tt->second, 0, &number)) {
      devmode->dmTTOption = static_cast<SHORT>(number == 1 ? 1 : 3);
      devmode->dmFields |= DM_TTOPTION;
    }
  }
  // A number the driver does not take is replaced by its merge (copies
  // beyond the model's maximum become 1): refused here, naming what the
  // setting takes, instead of printing with another value unsaid.
  // Only a number outside its setting's known list can be refused so: with
  // none such the merge (the driver's whole settings check) is left out.
  const auto outside_list = [&](WORD id, const std::string& value) {
    WORD type = 0, selector = 0;
    DWORD size = 0, slot = 0;
    long long number = 0;
    SettingTakes takes;
    return get(id, out->data(), printer_data.data(), &type, &size, &slot, &selector) == 0 && type != kTypeString &&
           type != kTypeLogFont && parse_integer(value, 0, &number) && job_takes(database.get(), id, &takes) &&
           !SettingTakesValue(takes, number);
  };
  std::vector<BYTE> merged;
  const bool any_outside = std::any_of(ddmid.begin(), ddmid.end(),
                                      [&](const auto& given) { return outside_list(given.first, given.second); });
  if (ok && any_outside && driver_merge(printer, *out, &merged)) {
    for (const auto& [id, value] : ddmid) {
      WORD type = 0, selector = 0, merged_type = 0, merged_selector = 0;
      DWORD size = 0, slot = 0, merged_size = 0, merged_slot = 0;
      long long number = 0;
      // Only settings of the DEVMODE's part the merge gives back (the
      // driver's short form) are compared; the others reach the driver
      // through the document-property file.
      ddm::DdmidLocation where;
      if (ddm::dma_FindDescriptor(id, merged.data(), printer_data.data(), &where) != ddm::kDdmOk ||
          where.address < merged.data() || where.address + std::max<DWORD>(where.typeSize, 1) > merged.data() + merged.size())
        continue;
      if (get(id, out->data(), printer_data.data(), &type, &size, &slot, &selector) != 0 || type == kTypeString ||
          type == kTypeLogFont || !parse_integer(value, 0, &number) ||
          get(id, merged.data(), printer_data.data(), &merged_type, &merged_size, &merged_slot, &merged_selector) != 0)
        continue;
      const DWORD width = size && size < 4 ? size : 4;
      const DWORD mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
      if ((merged_slot & mask) == (slot & mask)) continue;
      // A value the setting takes (the database's list, else the driver's
      // table) stands even where the merge would choose otherwise.
      SettingTakes takes;
      if (!job_takes(database.get(), id, &takes) || SettingTakesValue(takes, number)) continue;
      const std::string described = SettingTakesSentence(takes);
      // What the driver prints with: a setting it checks only while
      // another is on (the scale, by 1324) it keeps unchecked while that is
      // off, and replaces by its own value otherwise (the merge's 0 is none).
      const bool unchecked =
          takes.only_when_set && ReadItemNumber(out->data(), printer_data.data(), takes.only_when_set) == 0;
      const LONG used = takes.only_when_set ? takes.replacement : static_cast<LONG>(merged_slot & mask);
      *error = described + ", not " + value +
               (unchecked ? " (the printer's driver would keep it: setting " + std::to_string(takes.only_when_set) +
                                " is off)"
                          : " (the printer's driver would use " + std::to_string(used) + ")");
      if (bad_id) *bad_id = id;
      ok = false;
      break;
    }
  }
  // Every number given is one the setting takes, else nothing is spooled:
  // a value outside the list would be mended by the driver unsaid, or
  // print as another.
  for (auto it = ddmid.begin(); ok && it != ddmid.end(); ++it) {
    const auto& [id, value] = *it;
    WORD type = 0, selector = 0;
    DWORD size = 0, slot = 0;
    long long number = 0;
    if (get(id, out->data(), printer_data.data(), &type, &size, &slot, &selector) != 0 || type == kTypeString ||
        type == kTypeLogFont || !parse_integer(value, 0, &number))
      continue;
    const std::string refusal = refused_value(database, id, out->data(), printer_data.data(), number);
    if (refusal.empty()) continue;
    *error = refusal + ", not " + value;
    if (bad_id) *bad_id = id;
    ok = false;
  }
  // Collation given by DDMID is named in dmFields as an application names
  // dmCollate: the driver's own DEVMODE leaves the bit out on a model that
  // collates in the printer, and the DC would take its default for it.
  constexpr WORD kCollate = 18;
  if (ok && ddmid.count(kCollate)) reinterpret_cast<DEVMODEW*>(out->data())->dmFields |= DM_COLLATE;
  if (ok && notes)
    if (std::string left_out = banner_left_out(database, out->data(), printer_data.data()); !left_out.empty())
      notes->push_back(left_out);
  constexpr WORD kJobType = 334;
  if (ok && (!users.empty() || ddmid.count(kJobType) || held_job_type(*out)))
    ok = store_user_settings(printer, users, out, error, bad_id);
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
  if (ok && short_form) {
    out->resize(kShortDevmodeSize);
    auto* head = reinterpret_cast<DEVMODEW*>(out->data());
    head->dmDriverExtra = static_cast<WORD>(kShortDevmodeSize - head->dmSize);
  }
  return ok;
}

}  // namespace

double call_unit(const Document& doc, LONG dpi) { return document_unit(doc, dpi); }

bool play_call(PrinterDc& dc, const Op& op, double unit, std::string* why) { return play(dc, op, unit, why); }

bool build_devmode(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                   const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error,
                   WORD* bad_id) {
  return build(printer, fields, ddmid, out, error, bad_id, false);
}

bool build_document_devmode(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                            const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error,
                            WORD* bad_id, std::vector<std::string>* notes) {
  return build(printer, fields, ddmid, out, error, bad_id, true, notes);
}

bool store_default_devmode(const std::u16string& printer, const DEVMODEW* devmode, std::string* error,
                           std::vector<std::string>* replaced) {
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
    // The default is checked as an application's DEVMODE is: a value a
    // setting does not take is stored as the one the driver uses, named.
    std::vector<Notice> notes;
    std::set<std::pair<WORD, LONG>> told;
    note_values_replaced(printer, &copy, &notes, &told);
    if (replaced)
      for (const Notice& n : notes) replaced->push_back(n.text);
    reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode = reinterpret_cast<DEVMODEW*>(copy.data());
    ok = SetPrinterW(handle, 2, info.data(), 0) != FALSE;
  }
  ClosePrinter(handle);
  if (!ok) *error = "the printer's default DEVMODE cannot be stored (error " + std::to_string(GetLastError()) + ")";
  return ok;
}

namespace {

bool g_unattended = false;

// A print on a fax device goes to the destinations of the address file its
// settings name (setting 375, the document's or the printer's default's). A
// file that is not there, or none, makes the driver open its fax sheet to
// ask for destinations, which nobody answers in an unattended print: there
// it is refused first, naming the file. Empty when there is nothing to say.
std::string missing_fax_address_file(const Document& doc, const std::vector<BYTE>& devmode) {
  constexpr WORD kAddressFile = 375;
  constexpr INT kFaxDevice = 2;
  if (!g_unattended) return {};
  {
    const auto database = printer_database(doc.printer);
    if (!database->get() || GetDeviceClass(database->get()) != kFaxDevice) return {};
  }
  // The setting as the built DEVMODE holds it (the short form holds it too).
  std::vector<BYTE> full(std::max(devmode.size(), kDriverDevmodeSize), 0);
  std::copy(devmode.begin(), devmode.end(), full.begin());
  std::vector<BYTE> data(kPrinterDataSize, 0);
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(kAddressFile, full.data(), data.data(), &type, &size, &value) != 0 || type != kTypeString) return {};
  const std::u16string file = ItemText(value, size);
  if (!file.empty() && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  // The driver takes the machine's shared address file, when there is one,
  // before the file the settings name.
  if (GetFileAttributesW(u"C:\\qzfaxaddress.tmp") != INVALID_FILE_ATTRIBUTES) return {};
  const auto line = doc.ddmid_line.find(kAddressFile);
  std::string where = doc.file + (line != doc.ddmid_line.end() ? ":" + std::to_string(line->second) : std::string());
  if (file.empty())
    return where + ": a fax is sent to the destinations of its address file, and setting 375 names none: write the "
                   "file with morva-fax-addresses and name it in setting 375";
  std::string native;
  platform::native_path(file, &native);
  return where + ": the fax address file " + u16_to_utf8(file) + " (setting 375) was not found" +
         (native.empty() ? std::string() : " (" + native + ")") +
         ": write it with morva-fax-addresses before the fax is sent";
}

// Plays the pages `pages` hands over, one at a time, on a DC made for the
// document's settings. `pages` calls its argument with each page and stops
// when it returns false; it answers false with a reason of its own when the
// pages cannot be read.
using PagePlayer = std::function<bool(const Page&)>;
// A paper of its own size (dmPaperWidth and dmPaperLength, tenths of a
// millimetre, with no paper code or the custom one) that the printer's
// driver does not take prints on another paper, most of the page lost: a
// warning names the size asked and the paper used (the output paper where
// one is set, else the merge's, its size as the DC has it).
constexpr SHORT kCustomPaperCode = 256;

// The output paper (setting 262) of a merged DEVMODE when it is a paper of
// its own: the driver prints every sheet on it, whatever the page's paper.
// Its name and upright size (tenths of a millimetre) as the driver lists
// them; false when the sheets are the pages' own paper (0, or 267 "same as
// each page") or the driver lists no such paper.
bool output_paper_used(const std::u16string& printer, const std::vector<BYTE>& merged, std::string* name,
                       LONG* width, LONG* length) {
  constexpr WORD kOutputPaper = 262;
  constexpr LONG kSameAsPage = 267;
  constexpr size_t kNameLength = 64;  // a DC_PAPERNAMES entry
  std::vector<BYTE> full(std::max(merged.size(), kDriverDevmodeSize), 0), data(kPrinterDataSize, 0);
  std::copy(merged.begin(), merged.end(), full.begin());
  const LONG code = ReadItemNumber(full.data(), data.data(), kOutputPaper);
  if (code <= 0 || code == kSameAsPage) return false;
  const int count = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  if (count <= 0) return false;
  std::vector<WORD> papers(static_cast<size_t>(count));
  std::vector<WCHAR> names(static_cast<size_t>(count) * kNameLength);
  std::vector<POINT> sizes(static_cast<size_t>(count));
  auto ask = [&](WORD what, void* out) {
    return DeviceCapabilitiesW(printer.c_str(), nullptr, what, static_cast<LPWSTR>(out), nullptr) == count;
  };
  if (!ask(DC_PAPERS, papers.data()) || !ask(DC_PAPERNAMES, names.data()) || !ask(DC_PAPERSIZE, sizes.data()))
    return false;
  const auto at = std::find(papers.begin(), papers.end(), code);
  if (at == papers.end()) return false;
  const size_t i = static_cast<size_t>(at - papers.begin());
  const WCHAR* first = names.data() + i * kNameLength;
  *name = u16_to_utf8(std::u16string(first, std::find(first, first + kNameLength, u'\0')));
  *width = std::min(sizes[i].x, sizes[i].y), *length = std::max(sizes[i].x, sizes[i].y);
  return true;
}

void note_paper_not_taken(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                          const std::vector<BYTE>& devmode, const PrinterDc& dc, std::vector<Notice>* warnings,
                          const std::string& where = {}) {
  const auto width = fields.find("dmPaperWidth"), length = fields.find("dmPaperLength");
  const auto code = fields.find("dmPaperSize");
  if (width == fields.end() || length == fields.end()) return;
  if (code != fields.end() && std::strtol(code->second.c_str(), nullptr, 0) != 0 &&
      std::strtol(code->second.c_str(), nullptr, 0) != kCustomPaperCode)
    return;
  const long w = std::strtol(width->second.c_str(), nullptr, 0), l = std::strtol(length->second.c_str(), nullptr, 0);
  std::vector<BYTE> merged;
  if (!driver_merge(printer, devmode, &merged) || merged.size() < sizeof(DEVMODEW)) return;
  const auto* m = reinterpret_cast<const DEVMODEW*>(merged.data());
  if ((m->dmPaperSize == 0 || m->dmPaperSize == kCustomPaperCode) && m->dmPaperWidth == w && m->dmPaperLength == l) return;
  // A size within a millimetre of one of the printer's papers is that
  // paper, either way round.
  const auto near = [](long a, long b) { return std::labs(a - b) <= 10; };
  if ((near(m->dmPaperWidth, w) && near(m->dmPaperLength, l)) || (near(m->dmPaperWidth, l) && near(m->dmPaperLength, w)))
    return;
  auto mm = [](double tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::round(tenths) / 10.0);
    return std::string(text);
  };
  std::string taken;
  LONG sheet_w = 0, sheet_l = 0;
  if (output_paper_used(printer, merged, &taken, &sheet_w, &sheet_l)) {
    taken += " (" + mm(sheet_w) + " x " + mm(sheet_l) + " mm), the output paper (setting 262)";
  } else {
    taken = u16_to_utf8(std::u16string(m->dmFormName, std::char_traits<char16_t>::length(m->dmFormName)));
  }
  // The size of the paper used, upright, as the DC has it.
  const GDIINFO& g = dc.gdi_info();
  if (sheet_w == 0 && dc.dpi_x() > 0 && dc.dpi_y() > 0) {
    double pw = g.szlPhysSize.cx * 254.0 / dc.dpi_x(), ph = g.szlPhysSize.cy * 254.0 / dc.dpi_y();
    if (pw > ph) std::swap(pw, ph);
    taken += std::string(taken.empty() ? "" : " ") + "(" + mm(pw) + " x " + mm(ph) + " mm)";
  }
  warnings->push_back(where + "the paper asked for, " + mm(static_cast<double>(w)) + " x " +
                      mm(static_cast<double>(l)) + " mm (dmPaperWidth " + width->second + ", dmPaperLength " +
                      length->second + "), is not one the printer takes; " +
                      (where.empty() ? "the document" : "the page") + " prints on " +
                      (taken.empty() ? "the printer's default paper" : taken));
}

PrintResult print_pages(const Document& doc, const std::function<bool(const PagePlayer&, std::string*)>& pages,
                        size_t page_total, const PageProgress& progress) {
  const DriverLibraries libraries(doc.printer);
  const JobSettingsFiles settings_files;
  // One device database for the job: its settings, the fax check and the
  // settings of its pages.
  const auto database = printer_database(doc.printer);
  PrintResult result;
  DriverMessages messages;
  platform::fonts::take_unprintable_characters();  // another print's
  std::vector<BYTE> devmode;
  WORD bad_id = 0;
  std::vector<std::string> notes;
  if (!build_document_devmode(doc.printer, doc.devmode, doc.ddmid, &devmode, &result.error, &bad_id, &notes)) {
    messages.take(&result.warnings);
    const auto line = doc.ddmid_line.find(bad_id);
    result.error = doc.file + (line != doc.ddmid_line.end() ? ":" + std::to_string(line->second) : std::string()) +
                   ": " + result.error;
    return result;
  }
  result.error = missing_fax_address_file(doc, devmode);
  if (!result.error.empty()) {
    messages.take(&result.warnings);
    return result;
  }
  messages.take(&result.warnings);
  for (const std::string& note : notes) result.warnings.push_back(note);
  note_fields_not_taken(doc.printer, doc.devmode, &devmode, &result.warnings);
  std::set<std::pair<WORD, LONG>> replaced;
  note_values_replaced(doc.printer, &devmode, &result.warnings, &replaced);
  note_user_values_replaced(doc.printer, &result.warnings);
  auto dc = PrinterDc::create(doc.printer, reinterpret_cast<const DEVMODEW*>(devmode.data()), &result.error);
  if (!dc) {
    messages.take(&result.warnings);
    result.error = doc.file + ": " + result.error;
    return result;
  }
  note_colour_not_taken(doc.devmode, dc->devmode(), &result.warnings);
  for (const std::string& w : dc_fields_not_taken(doc.printer, doc.devmode, *dc)) result.warnings.push_back(w);
  note_paper_not_taken(doc.printer, doc.devmode, devmode, *dc, &result.warnings);
  dc->set_batches(doc.path_batch, doc.glyph_batch);
  const double unit = document_unit(doc, dc->dpi_y());
  messages.begin_step();
  if (!dc->start_doc(doc.name)) return failed(*dc, doc.file, std::move(result), messages);
  size_t page = 0;
  // The bitmaps of the page played last, by their file: a page drawing the
  // same images takes them as they are, and the others are freed before
  // its own are made, so that no more than one page's images are held.
  std::vector<std::pair<const ImageFile*, std::shared_ptr<const ImageBitmap>>> images;
  // The same for the page's pattern brushes' pixels.
  std::vector<std::pair<const ImageFile*, std::shared_ptr<const Image>>> patterns;
  bool page_own_devmode = false;
  const PagePlayer play_page = [&](const Page& p) {
    messages.begin_step();
    if (p.devmode.empty() && page_own_devmode) {
      // A page's own settings were that page's: the next page without any
      // goes back to the document's.
      if (!dc->reset_dc(devmode)) {
        result = failed(*dc, doc.file + ":" + std::to_string(p.line), std::move(result), messages);
        return false;
      }
    }
    page_own_devmode = !p.devmode.empty();
    if (!p.devmode.empty()) {
      // The page's own settings: the document's with the page's fields over them.
      std::map<std::string, std::string> fields = doc.devmode;
      for (const auto& [key, value] : p.devmode) fields[key] = value;
      std::vector<BYTE> page_devmode;
      if (!build_document_devmode(doc.printer, fields, doc.ddmid, &page_devmode, &result.error)) {
        dc->abort_doc();
        result.error = doc.file + ":" + std::to_string(p.line) + ": " + result.error;
        return false;
      }
      messages.take(&result.warnings);
      note_fields_not_taken(doc.printer, p.devmode, &page_devmode, &result.warnings,
                            doc.file + ":" + std::to_string(p.line) + ": ");
      note_values_replaced(doc.printer, &page_devmode, &result.warnings, &replaced,
                           doc.file + ":" + std::to_string(p.line) + ": ");
      if (!dc->reset_dc(page_devmode)) {
        result = failed(*dc, doc.file + ":" + std::to_string(p.line), std::move(result), messages);
        return false;
      }
      note_colour_not_taken(p.devmode, dc->devmode(), &result.warnings, doc.file + ":" + std::to_string(p.line) + ": ");
      // (A page's paper the printer lacks is the driver's own message.)
      if (const auto y = p.devmode.find("dmYResolution"); y != p.devmode.end())
        for (const std::string& w : dc_fields_not_taken(doc.printer, {*y}, *dc))
          result.warnings.push_back(doc.file + ":" + std::to_string(p.line) + ": " + w);
      // The page's own paper: one the document's warning named already is
      // not named again.
      if (p.devmode.count("dmPaperWidth") || p.devmode.count("dmPaperLength") || p.devmode.count("dmPaperSize"))
        note_paper_not_taken(doc.printer, fields, page_devmode, *dc, &result.warnings,
                             doc.file + ":" + std::to_string(p.line) + ": ");
    }
    // The page's images, made once for all their uses on it.
    std::erase_if(images, [&](const auto& kept) {
      return std::none_of(p.ops.begin(), p.ops.end(),
                          [&](const Op& op) { return op.kind == Op::kImage && op.image.get() == kept.first; });
    });
    std::erase_if(patterns, [&](const auto& kept) {
      return std::none_of(p.ops.begin(), p.ops.end(),
                          [&](const Op& op) { return op.kind == Op::kBrush && op.image.get() == kept.first; });
    });
    for (const Op& op : p.ops) {
      if (op.kind != Op::kBrush || !op.image) continue;
      std::string error;
      auto pixels = op.image->decoded(&error);
      if (!pixels) {
        dc->abort_doc();
        result.error = doc.file + ":" + std::to_string(op.line) + ": " + error;
        return false;
      }
      if (std::none_of(patterns.begin(), patterns.end(), [&](const auto& kept) { return kept.second == pixels; }))
        patterns.emplace_back(op.image.get(), std::move(pixels));
    }
    for (const Op& op : p.ops) {
      if (op.kind != Op::kImage || op.image->banded(op.bpp, op.mask, op.rop)) continue;
      std::string error;
      auto bitmap = op.image->bitmap(op.bpp, op.mask, &error);
      if (!bitmap) {
        dc->abort_doc();
        result.error = doc.file + ":" + std::to_string(op.line) + ": " + error;
        return false;
      }
      if (std::none_of(images.begin(), images.end(), [&](const auto& kept) { return kept.second == bitmap; }))
        images.emplace_back(op.image.get(), std::move(bitmap));
    }
    if (!dc->start_page()) {
      result = failed(*dc, doc.file + ": page " + std::to_string(page + 1), std::move(result), messages);
      return false;
    }
    for (const Op& op : p.ops) {
      std::string why;
      if (g_cancel_signal) {
        result = failed(*dc, doc.file + ":" + std::to_string(op.line), std::move(result), messages);
        return false;
      }
      if (SetLastError(NO_ERROR), !play(*dc, op, unit, &why)) {
        if (why.empty()) {
          result = failed(*dc, doc.file + ":" + std::to_string(op.line), std::move(result), messages);
        } else {
          dc->abort_doc();
          result.error = doc.file + ":" + std::to_string(op.line) + ": " + why;
        }
        return false;
      }
    }
    if (g_cancel_signal || !dc->end_page()) {
      result = failed(*dc, doc.file + ": page " + std::to_string(page + 1), std::move(result), messages);
      return false;
    }
    ++page;
    if (progress) progress(page, page_total);
    return true;
  };
  std::string read_error;
  if (!pages(play_page, &read_error)) {
    if (!read_error.empty()) {
      dc->abort_doc();
      result.error = read_error;
    }
    messages.take(&result.warnings);
    return result;
  }
  messages.begin_step();
  if (g_cancel_signal || !dc->end_doc()) return failed(*dc, doc.file, std::move(result), messages);
  messages.take(&result.warnings);
  note_boxes(doc.file, dc->boxed_characters(), &result.warnings);
  note_unprintable(doc.file, &result.warnings);
  result.ok = true;
  result.job_id = dc->job_id();
  return result;
}

}  // namespace

void set_unattended(bool unattended) { g_unattended = unattended; }

void request_cancel(int signal) { g_cancel_signal = signal; }

PrintResult print_document(const Document& doc) {
  const auto pages = [&](const PagePlayer& play, std::string*) {
    for (const Page& page : doc.pages)
      if (!play(page)) return false;
    return true;
  };
  return print_pages(doc, pages, doc.pages.size(), {});
}

PrintResult print_document_file(const Document& doc, const PageProgress& progress) {
  const auto pages = [&](const PagePlayer& play, std::string* error) {
    return read_document_pages(doc, [&](Page& page) { return play(page); }, error);
  };
  return print_pages(doc, pages, doc.page_count, progress);
}

namespace {

// The text of a text file's bytes: UTF-16 by its byte-order mark or its
// zero bytes, else UTF-8 (its mark skipped). False with "line N: reason".
bool decode_text(const std::string& raw, std::u16string* out, std::string* error) {
  auto utf16 = [&](size_t from, bool big_endian) {
    if ((raw.size() - from) % 2) {
      *error = "UTF-16 text that ends in the middle of a character";
      return false;
    }
    out->clear();
    out->reserve((raw.size() - from) / 2);
    for (size_t i = from; i + 1 < raw.size(); i += 2) {
      const auto a = static_cast<unsigned char>(raw[i]), b = static_cast<unsigned char>(raw[i + 1]);
      out->push_back(static_cast<char16_t>(big_endian ? a << 8 | b : b << 8 | a));
    }
    return true;
  };
  if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE') return utf16(2, false);
  if (raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF') return utf16(2, true);
  // Without a mark: UTF-16 when the high bytes of the first characters are
  // zero (text in Latin letters), which UTF-8 text never has.
  size_t zero_even = 0, zero_odd = 0;
  const size_t probe = std::min<size_t>(raw.size() & ~size_t{1}, 512);
  for (size_t i = 0; i < probe; ++i)
    if (raw[i] == 0) ++(i % 2 ? zero_odd : zero_even);
  if (probe >= 2 && zero_odd * 4 >= probe && zero_even == 0) return utf16(0, false);
  if (probe >= 2 && zero_even * 4 >= probe && zero_odd == 0) return utf16(0, true);
  // A file of another kind (a picture, a document of a program) is no
  // text in any encoding: told as such rather than as text to convert.
  static const struct {
    std::string_view magic;
    const char* kind;
  } kKinds[] = {{"\xFF\xD8\xFF", "a JPEG image"},  {"\x89PNG\r\n\x1A\n", "a PNG image"}, {"GIF8", "a GIF image"},
                {"%PDF-", "a PDF document"},      {"PK\x03\x04", "a ZIP archive"},   {"\x7F" "ELF", "a program"}};
  for (const auto& k : kKinds)
    if (std::string_view(raw).substr(0, k.magic.size()) == k.magic) {
      *error = std::string("not a text file: it is ") + k.kind + " (--text prints plain text)";
      return false;
    }
  for (size_t i = 0; i < std::min<size_t>(raw.size(), 4096); ++i)
    if (raw[i] == 0) {
      *error = "not a text file: it holds binary data (a zero byte at offset " + std::to_string(i) +
               "; --text prints plain text)";
      return false;
    }
  const size_t from = raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // UTF-8, checked byte by byte: no overlong forms, surrogates or values
  // beyond U+10FFFF.
  int line = 1;
  size_t line_start = from;
  for (size_t i = from; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    size_t n = 0;
    char32_t v = 0, lowest = 0;
    if (c < 0x80) n = 1, v = c;
    else if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F, lowest = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, lowest = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, lowest = 0x10000;
    bool ok = n > 0 && i + n <= raw.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto d = static_cast<unsigned char>(raw[i + k]);
      ok = (d & 0xC0) == 0x80;
      v = v << 6 | (d & 0x3F);
    }
    if (ok && n > 1) ok = v >= lowest && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
    if (!ok) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", c);
      *error = "line " + std::to_string(line) + ": byte " + byte + " at column " + std::to_string(i - line_start + 1) +
               " is not UTF-8 (the file may be in another encoding, such as Latin-1: convert it to UTF-8)";
      return false;
    }
    if (c == '\n') ++line, line_start = i + 1;
    i += n;
  }
  *out = utf8_to_u16(std::string_view(raw).substr(from));
  return true;
}

// Faces for the characters of a text: the chosen face where it has the
// character, else the first installed face fontconfig offers that has it.
class FaceChooser {
 public:
  explicit FaceChooser(const std::u16string& face) { faces_.push_back(face); }

  // Finds faces for every character the chosen face lacks; the characters
  // no face has are in *missing.
  void cover(const std::u16string& text, std::u16string* missing) {
    std::set<char16_t> wanted;
    for (char16_t c : text)
      if (c >= 0x20 && c != 0x7F && !(c >= 0xD800 && c <= 0xDFFF)) wanted.insert(c);
    auto chosen = open(faces_[0]);
    std::vector<char16_t> lacking;
    for (char16_t c : wanted)
      if (!chosen || chosen->glyph_index(c) == 0) lacking.push_back(c);
    if (lacking.empty()) return;
    for (const std::u16string& family : fontconfig_families(lacking)) {
      auto font = open(family);
      if (!font) continue;
      size_t index = faces_.size();
      std::vector<char16_t> still;
      for (char16_t c : lacking) {
        if (font->glyph_index(c) != 0) face_of_[c] = index;
        else still.push_back(c);
      }
      if (still.size() < lacking.size()) faces_.push_back(family);
      lacking.swap(still);
      if (lacking.empty()) break;
    }
    missing->assign(lacking.begin(), lacking.end());
  }
  size_t face_of(char16_t c) const {
    auto it = face_of_.find(c);
    return it == face_of_.end() ? 0 : it->second;
  }
  const std::u16string& face(size_t index) const { return faces_[index]; }

 private:
  std::shared_ptr<platform::fonts::FontInstance> open(const std::u16string& face) const {
    LOGFONTW lf{};
    lf.lfHeight = -100;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    const auto match = platform::fonts::match_font(lf);
    if (!match.face) return nullptr;
    return platform::fonts::open_font(match, {100, 0, 0});
  }
  // The fontconfig calls the fallback search makes, from the library loaded
  // when a text first lacks characters: most jobs never need it, and a
  // library linked to the program would load (with its XML parser) in
  // every process.
  struct Fontconfig {
#define MORVA_FC_CALLS(X)                                                                                          \
  X(FcInit) X(FcCharSetCreate) X(FcCharSetAddChar) X(FcPatternCreate) X(FcPatternAddCharSet) X(FcPatternAddBool) \
  X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontSort) X(FcPatternGetCharSet) X(FcPatternGetString)      \
  X(FcCharSetHasChar) X(FcFontSetDestroy) X(FcPatternDestroy) X(FcCharSetDestroy) X(FcFini)
#define MORVA_FC_POINTER(name) decltype(&::name) name = nullptr;
    MORVA_FC_CALLS(MORVA_FC_POINTER)
#undef MORVA_FC_POINTER
    bool loaded = false;
    // Null when the library or one of its calls is missing.
    static const Fontconfig* get() {
      static const Fontconfig fc = [] {
        Fontconfig f;
        void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return f;
        bool all = true;
#define MORVA_FC_LOAD(name)                                                   \
  f.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && f.name;
        MORVA_FC_CALLS(MORVA_FC_LOAD)
#undef MORVA_FC_LOAD
        f.loaded = all;
        return f;
      }();
      return fc.loaded ? &fc : nullptr;
    }
#undef MORVA_FC_CALLS
  };

  // The families fontconfig sorts best for the characters, best first.
  static std::vector<std::u16string> fontconfig_families(const std::vector<char16_t>& chars) {
    std::vector<std::u16string> out;
    const Fontconfig* fc = Fontconfig::get();
    if (!fc) return out;
    if (!fc->FcInit()) return out;
    FcCharSet* set = fc->FcCharSetCreate();
    for (char16_t c : chars) fc->FcCharSetAddChar(set, c);
    FcPattern* pattern = fc->FcPatternCreate();
    fc->FcPatternAddCharSet(pattern, FC_CHARSET, set);
    fc->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    fc->FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    fc->FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* fonts = fc->FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    std::set<std::u16string> seen;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcCharSet* has = nullptr;
      FcChar8* family = nullptr;
      if (fc->FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          fc->FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
        continue;
      bool useful = false;
      for (char16_t c : chars) useful = useful || fc->FcCharSetHasChar(has, c);
      const std::u16string name = utf8_to_u16(reinterpret_cast<const char*>(family));
      if (useful && seen.insert(name).second) out.push_back(name);
    }
    if (fonts) fc->FcFontSetDestroy(fonts);
    fc->FcPatternDestroy(pattern);
    fc->FcCharSetDestroy(set);
    fc->FcFini();  // the configuration and its caches are not needed again
    return out;
  }

  std::vector<std::u16string> faces_;
  std::map<char16_t, size_t> face_of_;
};

std::string code_points(const std::u16string& chars) {
  std::string out;
  for (size_t i = 0; i < chars.size() && i < 12; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(chars[i]));
    out += std::string(i ? ", " : "") + buf + " (" + u16_to_utf8(chars.substr(i, 1)) + ")";
  }
  if (chars.size() > 12) out += " and " + std::to_string(chars.size() - 12) + " more";
  return out;
}

}  // namespace

PrintResult print_text_file(const std::string& path, const TextOptions& options) {
  const DriverLibraries libraries(options.printer);
  platform::fonts::take_unprintable_characters();  // another print's
  PrintResult result;
  DriverMessages messages;
  std::string raw;
  if (!read_file_text(path, &raw, &result.error)) return result;
  // A job of no text would be an empty page or none at all: refused.
  if (raw.empty()) {
    result.error = path + ": the file is empty";
    return result;
  }
  std::u16string text;
  std::string why;
  if (!decode_text(raw, &text, &why)) {
    result.error = path + ": " + why;
    return result;
  }
  raw.clear();
  raw.shrink_to_fit();
  if (text.find_first_not_of(u" \t\r\n\f\v") == std::u16string::npos) {
    result.error = path + ": the file holds only blanks";
    return result;
  }
  FaceChooser faces(options.face);
  std::u16string missing;
  faces.cover(text, &missing);
  if (!missing.empty()) result.warnings.push_back(path + ": no installed font has " + code_points(missing));
  std::vector<BYTE> devmode;
  WORD bad_id = 0;
  std::vector<std::string> notes;
  const bool built = build_document_devmode(options.printer, options.devmode, options.ddmid, &devmode, &result.error,
                                            &bad_id, &notes);
  messages.take(&result.warnings);
  for (const std::string& note : notes) result.warnings.push_back(note);
  if (!built) {
    if (const auto it = options.ddmid.find(bad_id); it != options.ddmid.end())
      result.error = "--ddmid " + std::to_string(bad_id) + "=" + it->second + ": " + result.error;
    return result;
  }
  note_user_values_replaced(options.printer, &result.warnings);
  auto dc = PrinterDc::create(options.printer, reinterpret_cast<const DEVMODEW*>(devmode.data()), &result.error);
  messages.take(&result.warnings);
  if (!dc) return result;
  Font font;
  font.face = options.face;
  font.size_pt = options.size_pt;
  dc->select_font(font);
  const double margin = options.margin_mm * dc->dpi_x() / 25.4;
  const SIZEL page = dc->page_size();
  const double width = page.cx - 2 * margin, bottom = page.cy - margin;
  const double line_height = dc->line_height();
  // A line of at least four characters, and at least one line a page.
  const auto fits = [&](double points, double height) {
    return width >= 4 * points * dc->dpi_x() / 72 && margin + height <= bottom;
  };
  if (!fits(options.size_pt, line_height)) {
    char area[96];
    std::snprintf(area, sizeof area, "%.0f x %.0f mm", page.cx * 25.4 / dc->dpi_x(), page.cy * 25.4 / dc->dpi_y());
    const std::string given = "--margin " + std::to_string(static_cast<int>(std::lround(options.margin_mm))) + " mm";
    // The largest whole size that fits, tried as it would print.
    int largest = static_cast<int>(std::min(width * 72 / (4 * dc->dpi_x()),
                                            options.size_pt * (bottom - margin) / std::max(line_height, 1.0)));
    for (; largest >= 2; --largest) {
      font.size_pt = largest;
      dc->select_font(font);
      if (fits(largest, dc->line_height())) break;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%g", options.size_pt);
    result.error = largest < 2 ? given + " leaves no room for lines on the printable area of " + area
                               : "--size " + std::string(size) +
                                     " is too large for a line of four characters on the printable area of " + area +
                                     " with " + given + ": up to " + std::to_string(largest) + " points fit";
    return result;
  }
  const size_t slash = path.find_last_of('/');
  std::u16string name = options.document.empty() ? utf8_to_u16(slash == std::string::npos ? path : path.substr(slash + 1))
                                                 : options.document;
  // Each character's advance in its face, measured once.
  std::map<char16_t, double> advances;
  auto advance = [&](char16_t c) {
    auto it = advances.find(c);
    if (it != advances.end()) return it->second;
    font.face = faces.face(faces.face_of(c));
    dc->select_font(font);
    const double w = dc->text_width(std::u16string(1, c));
    advances.emplace(c, w);
    return w;
  };
  messages.begin_step();
  if (!dc->start_doc(name)) return failed(*dc, path, std::move(result), messages);
  double y = margin;
  bool page_has_text = false;
  size_t pages_done = 0;
  auto new_page = [&]() {
    if (!dc->end_page()) return false;
    ++pages_done;
    if (options.progress) options.progress(pages_done, 0);
    y = margin;
    page_has_text = false;
    return true;
  };
  // A line in runs of one face each.
  auto put_line = [&](const std::u16string& line) {
    if (g_cancel_signal) return false;
    if (y + line_height > bottom && page_has_text && !new_page()) return false;
    double x = margin;
    for (size_t start = 0; start < line.size();) {
      const size_t face = faces.face_of(line[start]);
      size_t end = start;
      double run = 0;
      while (end < line.size() && faces.face_of(line[end]) == face) run += advance(line[end++]);
      font.face = faces.face(face);
      dc->select_font(font);
      if (!dc->text_out({x, y}, line.substr(start, end - start))) return false;
      x += run;
      start = end;
    }
    y += line_height;
    page_has_text = true;
    return true;
  };
  // Split into paragraphs at newlines and pages at form feeds; wrap words.
  std::u16string line;
  auto flush_paragraph = [&](const std::u16string& paragraph) {
    // Tabs to the next multiple of 8 columns.
    std::u16string expanded;
    for (char16_t c : paragraph) {
      if (c == u'\t') expanded.append(8 - expanded.size() % 8, u' ');
      else if (c != u'\r') expanded.push_back(c);
    }
    if (expanded.empty()) return put_line(u"");
    size_t start = 0;
    while (start < expanded.size()) {
      // The longest run that fits, then back to its last space.
      size_t end = start;
      double used = 0;
      while (end < expanded.size() && used + advance(expanded[end]) <= width) used += advance(expanded[end++]);
      if (end < expanded.size()) {
        const size_t space = expanded.rfind(u' ', end);
        if (space != std::u16string::npos && space > start) end = space;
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
      if (!flush_paragraph(line)) return failed(*dc, path, std::move(result), messages);
      line.clear();
      if (c == u'\f' && !new_page()) return failed(*dc, path, std::move(result), messages);
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty() && !flush_paragraph(line)) return failed(*dc, path, std::move(result), messages);
  messages.begin_step();
  if (g_cancel_signal || !dc->end_doc()) return failed(*dc, path, std::move(result), messages);
  messages.take(&result.warnings);
  // The text's own characters no face has were named before the print;
  // any others (a stamp, a print header) are named now.
  std::set<char32_t> boxed = dc->boxed_characters();
  for (char16_t c : missing) boxed.erase(c);
  note_boxes(path, boxed, &result.warnings);
  note_unprintable(path, &result.warnings);
  if (options.progress) options.progress(pages_done + 1, 0);
  result.ok = true;
  result.job_id = dc->job_id();
  return result;
}

}  // namespace morva::print_host
