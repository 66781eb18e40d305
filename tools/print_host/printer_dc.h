// A printer device context played on the host: GDI's side of a printer
// driver. It opens an installed printer, loads the interface DLL and the
// graphics DLL by the file names the driver registered, sends the document
// events around the DC's life, enables driver, PDEV and surface, queries
// the device fonts, and turns GDI-style drawing calls into the driver's
// DDI calls with the objects GDI builds. Coordinates are device pixels.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "images.h"
#include "win/ddi_engine.h"
#include "win/printer_dc.h"

namespace morva::print_host {

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5

struct Pen {
  int style = PS_SOLID;
  double width = 0;        // 0 or 1 and not geometric: a cosmetic pen
  COLORREF color = 0;      // 0x00BBGGRR
  bool geometric = false;
  ULONG join = JOIN_ROUND;
  ULONG cap = ENDCAP_ROUND;
  // The world-to-device transform (m11, m12, m21, m22) handed to the driver
  // with a geometric pen's strokes, whose width and dashes are in world units.
  std::array<double, 4> world{1, 0, 0, 1};
};

struct Brush {
  enum Kind { kNull, kSolid, kHatch, kPattern } kind = kSolid;
  COLORREF color = 0xFFFFFF;
  int hatch = HS_HORIZONTAL;
  // kPattern: the pattern's pixels, shared by every brush made of them.
  std::shared_ptr<const Image> pattern;
  int pattern_bpp = 24;  // the pattern bitmap's format
};

struct Font {
  std::u16string face = u"DejaVu Sans";
  double size_pt = 12;
  LONG weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  BYTE charset = DEFAULT_CHARSET;
  LONG escapement = 0;  // tenths of a degree
  // The average character width in device pixels (a condensed or widened
  // face); 0 keeps the face's own proportions.
  LONG width = 0;
};

struct Point {
  double x = 0, y = 0;
};

// std::lround (halves away from zero) in line, for the finite values below
// 2^63 of a page's coordinates: the whole part by truncation, then the
// exact remainder decides.
inline long round_half_away(double v) {
  const long long whole = static_cast<long long>(v);
  const double rest = v - static_cast<double>(whole);
  return static_cast<long>(whole + (rest >= 0.5) - (rest <= -0.5));
}

// Steps of a path in GDI terms.
struct PathStep {
  enum Kind { kMove, kLine, kBezier, kClose } kind = kMove;
  std::vector<Point> points;  // one for move and line (several lines allowed), multiples of 3 for Beziers
};

// "printer "NAME" cannot be opened", with the machine root it was looked
// for in, or that no root is set or the root does not exist, or the
// system's reason (a read-only file system, permission denied). Called
// right after the OpenPrinterW that failed, whose error it reads.
std::string printer_open_error(const std::u16string& printer);
// The system's reason for a failed call as a user can act on it, naming
// `place` (whose file system is that of `path`): no space left, a
// read-only file system, permission denied; empty for other errors.
std::string system_reason(DWORD error, const std::string& place, const std::string& path);

// What a setting the device database gives no list for takes, where the
// driver reads any other value as something else unsaid (poster tiles
// outside the driver's table print no poster; a page order above 1 is
// reverse order): the sentence, empty when `value` is taken. `layout` is
// setting 321, the page layout.
std::string driver_table_refusal(WORD id, long long value, long long layout);

class PrinterDc;
// The public DEVMODE fields a document or page gave (`fields`, by name)
// that are chosen with the driver's own settings when the DC is made and
// that the DC did not take as given: a dmYResolution the driver drops, a
// dmPaperSize that is no paper of the printer. A warning's text each.
std::vector<std::string> dc_fields_not_taken(const std::u16string& printer,
                                             const std::map<std::string, std::string>& fields, const PrinterDc& dc);

// Keeps a printer's driver libraries (its interface and graphics DLLs,
// and the data manager the graphics library loads from its folder) loaded
// while it lives. Building and printing a document calls into the driver a
// good many times (document properties, the DC, the conversions of the
// spooler), each of which would otherwise load the libraries and unload
// them again; a printer that cannot be opened holds nothing. Holders live
// on the stack: one made inside another for the same printer takes the
// outer one's libraries.
class DriverLibraries {
 public:
  explicit DriverLibraries(const std::u16string& printer);
  ~DriverLibraries();
  DriverLibraries(const DriverLibraries&) = delete;
  DriverLibraries& operator=(const DriverLibraries&) = delete;
  // The driver's data manager (null when its folder has none).
  HMODULE data_manager() const { return data_manager_; }

 private:
  std::u16string printer_;
  std::vector<HMODULE> held_;
  HMODULE data_manager_ = nullptr;
  // Made inside a holder of the same printer: its libraries, not loaded again.
  bool borrowed_ = false;
  const DriverLibraries* outer_ = nullptr;
};

class PrinterDc final : public platform::PrinterDcTarget {
 public:
  ~PrinterDc() override;

  // Opens the printer and enables the driver for a DC. settings_devmode is
  // applied over the printer's default DEVMODE (null: the default). Null
  // with *error saying what failed.
  // With `event_printer` the document events receive that open printer
  // handle (the caller's, left open, possibly shared by several DCs)
  // instead of the DC's own.
  static std::unique_ptr<PrinterDc> create(const std::u16string& printer, const DEVMODEW* devmode,
                                           std::string* error, HANDLE event_printer = nullptr);

  HDC hdc() const { return hdc_; }
  // The DEVMODE the DC was made with: the driver's own when it gave one.
  const std::vector<BYTE>& devmode() const { return devmode_; }
  LONG dpi_x() const { return static_cast<LONG>(gdi_info_.ulLogPixelsX); }
  LONG dpi_y() const { return static_cast<LONG>(gdi_info_.ulLogPixelsY); }
  SIZEL page_size() const { return {static_cast<LONG>(gdi_info_.ulHorzRes), static_cast<LONG>(gdi_info_.ulVertRes)}; }
  const GDIINFO& gdi_info() const { return gdi_info_; }
  const DEVINFO& dev_info() const { return dev_info_; }
  // The characters drawn as boxes so far (no installed face has them, or
  // they lie outside the Basic Multilingual Plane), whatever drew them:
  // the application's text, a stamp, a print header.
  const std::set<char32_t>& boxed_characters() const { return boxed_; }
  // The device fonts' family names, in the driver's order.
  std::vector<std::u16string> device_fonts() const;
  // The enabled device: the driver's function table and its PDEV.
  const platform::engine::Device* device() const { return device_.get(); }

  // ExtEscape on this DC.
  int escape(int code, int in_size, const void* in, int out_size, void* out) override;
  // StartPage and EndPage called on the DC by the interface DLL itself.
  int start_page_call() override;
  int end_page_call() override;
  // StartDocW, EndDoc and AbortDoc called on the DC.
  int start_doc_call(LPCWSTR name, LPCWSTR output) override;
  int end_doc_call() override;
  int abort_doc_call() override;
  BOOL device_caps(int index, int* value) override;
  BOOL draw_text(POINT at, const LOGFONTW& font, unsigned long long font_id, COLORREF colour, LPCWSTR text,
                 UINT count) override;
  // A text's extent in a device font as draw_text lays it out; FALSE for
  // a face that names no device font.
  BOOL text_extent(const LOGFONTW& font, LPCWSTR text, UINT count, SIZE* size) override;
  BOOL draw_shape(int kind, const POINT* points, int count, const LOGPEN& pen, BOOL hollow, COLORREF fill) override;

  // Document and pages. After a failure the driver entry that failed (or
  // the step) is in failed_entry(), and the document was aborted.
  bool start_doc(const std::u16string& name);
  bool start_page();
  bool end_page();
  bool end_doc();
  void abort_doc();
  // ResetDC between pages: a new PDEV for the DEVMODE takes over the
  // document from the old one (DrvResetPDEV), with its own surface.
  bool reset_dc(const std::vector<BYTE>& devmode);
  bool document_open() const { return doc_open_; }
  DWORD job_id() const { return job_id_; }
  const std::string& failed_entry() const { return failed_entry_; }
  // The system's error when that entry failed (a full spool folder).
  DWORD failed_error() const { return failed_error_; }
  // Why the host itself ended the job, when it did: the driver's resource
  // file cut short in place while the job printed.
  const std::string& failed_reason() const { return failed_reason_; }

  // State.
  void select_pen(const Pen& pen) { pen_ = pen; }
  void select_brush(const Brush& brush);
  void select_font(const Font& font) { font_ = font; }
  void set_text_color(COLORREF color) { text_color_ = color; }
  void set_bk_color(COLORREF color) { bk_color_ = color; }
  void set_bk_mode_opaque(bool opaque) { bk_opaque_ = opaque; }
  void set_rop2(int rop2) { rop2_ = rop2; }
  void set_poly_fill_winding(bool winding) { winding_ = winding; }
  void set_brush_origin(POINTL origin) { brush_origin_ = origin; }
  // How many points one path record and how many glyphs one string batch
  // carry (0: the engine's default, all glyphs at once).
  void set_batches(ULONG path_points, ULONG glyphs) {
    path_batch_ = path_points;
    glyph_batch_ = glyphs;
  }
  // Clips: none, rectangles (their union), or the inside of a path.
  void clip_none();
  void clip_rects(const std::vector<RECTL>& rects);
  void clip_path(const std::vector<PathStep>& steps, bool winding);

  // Drawing; false after a failed driver call (see failed_entry()).
  bool move_to(Point p);
  bool line_to(Point p);
  bool polyline(const std::vector<Point>& points);
  bool poly_bezier(const std::vector<Point>& points);  // start point then 3n points
  bool polygon(const std::vector<Point>& points);
  bool rectangle(const RECTL& rect);
  bool ellipse(const RECTL& rect);
  // Any path, stroked with the pen, filled with the brush, or both.
  bool draw_path(const std::vector<PathStep>& steps, bool stroke, bool fill);
  bool fill_rect(const RECTL& rect);  // PatBlt with the brush
  bool pat_blt(const RECTL& rect, ROP4 rop4);
  // glyph_index: the string goes as glyph indices, without its text.
  bool text_out(Point p, std::u16string_view text, bool glyph_index = false);
  // The text's advance in device pixels in the selected font.
  double text_width(const std::u16string& text);
  double line_height();
  // An image drawn into rect at bpp bits per pixel (1, 4, 8, 16, 24, 32);
  // its alpha becomes a mask when use_mask is set.
  bool draw_image(const Image& image, const RECTL& rect, int bpp, ROP4 rop4, bool use_mask);
  // A bitmap made beforehand (make_bitmap) drawn into rect: the driver's
  // part of draw_image alone.
  bool draw_bitmap(const ImageBitmap& bitmap, const RECTL& rect, ROP4 rop4);

 private:
  PrinterDc() = default;
  bool fail(const std::string& entry);
  bool ensure_page();
  SURFOBJ* surface() const;
  CLIPOBJ* clip_for_call();
  PATHOBJ* build_path(const std::vector<PathStep>& steps) const;
  // A path of one figure: a move to points[0], then lines (or Beziers)
  // through the others, closed when asked.
  PATHOBJ* figure_path(const Point* points, size_t count, bool bezier, bool close) const;
  bool draw_figure(const Point* points, size_t count, bool bezier, bool close, bool fill);
  bool stroke_fill(PATHOBJ* path, bool stroke, bool fill);
  BRUSHOBJ* realize_brush_object();
  int document_event(int event, ULONG in_size, void* in, ULONG out_size, void* out);
  // DrvEnablePDEV and DrvCompletePDEV for a DEVMODE; null when it fails.
  DHPDEV enable_pdev(DEVMODEW* devmode, GDIINFO* gdi, DEVINFO* info);
  void query_device_fonts();
  void disable_pdev();

  HANDLE printer_ = nullptr;
  HANDLE event_printer_ = nullptr;  // what the document events receive
  std::u16string printer_name_;
  HMODULE interface_dll_ = nullptr;
  HMODULE graphics_dll_ = nullptr;
  PFN_DrvDocumentEvent document_event_ = nullptr;
  std::unique_ptr<platform::engine::Device> device_;
  bool driver_enabled_ = false;
  HSURF surface_ = nullptr;
  HDC hdc_ = nullptr;
  std::vector<BYTE> devmode_;
  GDIINFO gdi_info_{};
  DEVINFO dev_info_{};
  HSURF patterns_[HS_DDI_MAX]{};
  struct DeviceFont {
    ULONG face;
    IFIMETRICS* ifi;
    FD_GLYPHSET* glyphs;
    std::u16string family;
  };
  std::vector<DeviceFont> device_fonts_;
  // The device font the last text's face named (nullptr: none), so that
  // repeated text does not compare the face with every device font again.
  std::u16string device_font_face_;
  const DeviceFont* device_font_of_face_ = nullptr;
  bool device_font_looked_up_ = false;
  // TrueType fonts realised for text, kept like GDI keeps a DC's font
  // realisations: the same font asked again is not opened again, and the
  // driver sees the same FONTOBJ for it.
  struct RealizedFont {
    std::u16string face;
    double em;
    LONG width, weight, escapement;
    bool italic;
    BYTE charset;
    FONTOBJ* fo;
    // Each character's glyph and advance in pixels, as the font gave them
    // the first time: text repeats its characters. Kept in pages of 256
    // characters, a page made when one of its characters is first drawn.
    struct Glyph {
      UINT glyph = 0;
      LONG advance = -1;  // -1: not looked up yet
    };
    std::array<std::unique_ptr<std::array<Glyph, 256>>, 256> glyph_pages;
    const Glyph& glyph_of(char16_t ch, platform::fonts::FontInstance* font) {
      if (const auto& page = glyph_pages[ch >> 8]) {
        const Glyph& g = (*page)[ch & 0xFF];
        if (g.advance >= 0) return g;
      }
      return look_up(ch, font);
    }
    // A character's entry, asked of the font the first time.
    const Glyph& look_up(char16_t ch, platform::fonts::FontInstance* font);
    LONG ascent = 0, descent = 0;  // pixels, from the font's text metrics
  };
  std::vector<RealizedFont> realized_fonts_;
  RealizedFont* realize_truetype(const LOGFONTW& lf, double em);
  // The TrueType font of a text's font at `em` pixels.
  RealizedFont* realize_text_font(const Font& font, double em);
  // Font linking, as GDI links a face to others: for a character the
  // text's face lacks, the first installed family (upright, not a symbol
  // face) that has it; empty when none has it. Kept while the installed
  // faces stay the same.
  const std::u16string& linked_family(char32_t ch);
  std::map<char32_t, std::u16string> linked_families_;
  std::map<std::u16string, std::shared_ptr<platform::fonts::FontInstance>> link_probes_;
  unsigned long long link_generation_ = 0;
  // Draws a text whose face lacks some of its characters in runs, each
  // character in its face or a linked one, on the face's baseline; false
  // when no character has a linked face (*drawn false) or a run failed.
  // A device font's text goes the same way: what the device font lacks is
  // drawn, and laid out, in the TrueType face that has it.
  bool text_out_linked(const Font& font, Point p, std::u16string_view text, bool* drawn);
  // Each character's face for text_out_linked (empty: the text's own);
  // false when every character is the text's face's own.
  bool linked_faces(const Font& font, const DeviceFont* device_font, double em, std::u16string_view text,
                    std::vector<std::u16string>* faces);
  // The device font a face names; null when it names none.
  const DeviceFont* device_font_named(std::u16string_view face);
  // A device font's object for a text font at `em` pixels, its glyph
  // handles for `text` (0 where the font lacks the character) and their
  // advances in pixels; null when the driver gives no widths.
  FONTOBJ* device_font_glyphs(const DeviceFont& device_font, const Font& font, double em, std::u16string_view text,
                              std::vector<HGLYPH>* handles, std::vector<LONG>* advances);
  LONG device_ascent(const DeviceFont& device_font, double em) const;
  LONG device_descent(const DeviceFont& device_font, double em) const;
  // Notes the characters of `text` at `missing` (indexes) as drawn as boxes.
  void note_boxes(std::u16string_view text, const std::vector<size_t>& missing);
  std::set<char32_t> boxed_;
  // text_out's glyph positions and device font glyph handles, kept
  // between calls for their storage.
  std::vector<GLYPHPOS> text_glyphs_;
  std::vector<HGLYPH> text_handles_;
  // TrueType strings of recent texts, each with the engine's string object
  // made for it: the same text in the same font at the same place (a stamp
  // drawn over the sheet, a print header on every page) goes to the driver
  // again without being laid out and built again.
  struct KeptText {
    // What the string was made from.
    Font font;
    std::u16string text;
    Point at;
    bool glyph_index = false;
    ULONG batch = 0;
    // What was made: the string (null: the slot is free), its fields as
    // made (put back before each use), and what the call adds around it.
    STROBJ* str = nullptr;
    STROBJ head{};
    FONTOBJ* fo = nullptr;
    LONG ascent = 0;
    double baseline = 0;
    LONG advance = 0;  // along the baseline, the glyphs' advances together
    std::uint64_t used = 0;  // text_clock_ when last drawn
  };
  static constexpr std::size_t kKeptTexts = 8;
  std::array<KeptText, kKeptTexts> kept_texts_;
  std::uint64_t text_clock_ = 0;
  // Moves whenever a kept text's slot is emptied or made again.
  std::uint64_t kept_epoch_ = 0;
  // The kept text text_out_in drew last (null: the last text was not kept).
  KeptText* last_kept_ = nullptr;
  // The last draw_text call that drew a kept text (its text and place are
  // the kept text's): the same call again (a stamp repeated over the sheet)
  // sends that text without working out its font and searching the kept
  // texts.
  struct LastDrawn {
    LOGFONTW lf{};
    unsigned long long font_id = 0;  // the id lf came with (0: none)
    KeptText* kept = nullptr;  // null: none
    std::uint64_t epoch = 0;   // kept_epoch_ when it was drawn
  } last_drawn_;
  // Sends a kept text again, as it was made.
  bool send_kept(const Font& font, KeptText& kept);
  KeptText* kept_text(const Font& font, Point p, std::u16string_view text, bool glyph_index);
  KeptText& free_kept_text();
  void forget_kept_texts();
  // The driver's DrvTextOut of a string with the DC's colours and the
  // font's underline and strikeout.
  bool send_text(const Font& font, STROBJ* str, FONTOBJ* fo, const RECTL& box, LONG ascent, double baseline, double em);
  // text_out in the given font (the DC's, or the one draw_text is given).
  // *advance (when given): how far the text moved the pen along its baseline.
  bool text_out_in(const Font& font, Point p, std::u16string_view text, bool glyph_index = false,
                   LONG* advance = nullptr);
  // draw_text's font, kept for its face's storage.
  Font drawn_font_;

  bool driver_file_cut(bool sizes);

  bool doc_open_ = false;
  bool page_open_ = false;
  DWORD job_id_ = 0;
  std::string failed_entry_;
  DWORD failed_error_ = 0;
  std::string failed_reason_;

  Pen pen_;
  Brush brush_;
  BRUSHOBJ* brush_object_ = nullptr;  // realised once per selected brush
  BRUSHOBJ* text_brush_ = nullptr;    // the text colour's, kept while it stays
  ULONG text_brush_color_ = 0;
  Font font_;
  COLORREF text_color_ = 0;
  COLORREF bk_color_ = 0xFFFFFF;
  bool bk_opaque_ = false;
  int rop2_ = R2_COPYPEN;
  bool winding_ = false;
  POINTL brush_origin_{0, 0};
  ULONG path_batch_ = 0;
  ULONG glyph_batch_ = 0;
  CLIPOBJ* clip_ = nullptr;  // null: no clip
  CLIPOBJ* trivial_clip_ = nullptr;
  Point position_;
  mutable std::vector<POINTFIX> fixed_;  // room for a path's points, reused
  mutable HSURF locked_surface_ = nullptr;  // the device surface surface() looked up last
  mutable SURFOBJ* locked_object_ = nullptr;
};

// Lets CreateDCW(u"WINSPOOL", printer, ...) of any library in this process
// make its printer DCs here, so that an application's own printing (a
// driver's test page) reaches the installed driver.
void install_printer_dc_maker();

// COLORREF (0x00BBGGRR) to the device's 0x00RRGGBB.
inline ULONG device_color(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace morva::print_host
