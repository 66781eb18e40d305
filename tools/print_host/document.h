// Print documents for the host: a JSON description (the printer, the
// settings to print with, pages of drawing calls in GDI terms) read and
// checked whole before anything is printed, and the calls played on a
// printer DC.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "images.h"
#include "printer_dc.h"

namespace morva::print_host {

struct Op {
  enum Kind {
    kPen, kBrush, kFont, kTextColor, kBkColor, kBkMode, kRop2, kFillMode, kBrushOrigin,
    kText, kLine, kPolyline, kBezier, kPolygon, kRectangle, kEllipse, kFill, kPath, kImage,
    kClipNone, kClipRects, kClipPath, kEscape,
  } kind = kPen;
  int line = 0;  // in the document file
  Pen pen;
  Brush brush;
  Font font;
  COLORREF color = 0;
  int value = 0;
  bool flag = false;  // text: a string of glyph indices without its text
  std::vector<Point> points;  // in document units
  std::vector<std::array<double, 4>> rects;
  std::vector<PathStep> steps;
  bool stroke = true, fill = false;
  std::u16string text;
  // The image drawn, or a pattern brush's file: shared by every use of the
  // file, its pixels decoded when a page that uses it is played.
  std::shared_ptr<ImageFile> image;
  int bpp = 24;
  ROP4 rop = 0xCCCC;
  bool mask = false;
  std::vector<BYTE> data;
};

struct Page {
  std::vector<Op> ops;
  // DEVMODE fields that change before this page (a ResetDC), or none.
  std::map<std::string, std::string> devmode;
  int line = 0;
};

// A DEVMODE field a document may set, with its dmFields bit.
struct DevmodeField {
  const char* name;
  DWORD bit;
  size_t offset;
  bool text;  // dmFormName; every other field is a SHORT
};
// The field of that name, or null.
const DevmodeField* find_devmode_field(const std::string& name);

// A whole integer written in `text` (base as strtoll: 0 also takes a 0x
// prefix), nothing before or after it; false for anything else.
bool parse_integer(const std::string& text, int base, long long* out);

struct Document {
  std::string file;
  std::string base_folder;  // where the document's image files are looked for
  int line = 1;             // of the document's opening brace
  size_t page_count = 0;
  std::u16string printer;
  std::u16string name;
  double unit = 0;  // device pixels per document unit: 0 = points (dpi / 72)
  std::string units = "pt";
  std::map<std::string, std::string> devmode;  // DEVMODE field -> value (text)
  std::map<WORD, std::string> ddmid;           // DDMID -> value (number or text)
  std::map<WORD, int> ddmid_line;              // DDMID -> its line in the file
  ULONG path_batch = 0, glyph_batch = 0;
  // The pages, when the document was read whole (parse_document,
  // read_document); check_document keeps none.
  std::vector<Page> pages;
  // The pages check_document checked, their calls as read, in a compact
  // form in an unlinked temporary file; null when none could be written
  // (the pages are then read from the document again).
  std::shared_ptr<std::FILE> checked_pages;
};

// The whole of a file the host is to print. False with "path: reason" for
// one that cannot be read or is not a plain file (a folder, a device).
bool read_file_text(const std::string& path, std::string* text, std::string* error);

// Reads a document whole, its pages kept. False with "file:line: reason"
// (or "file: reason" for a file that is no document) in *error.
bool read_document(const std::string& path, Document* out, std::string* error);
// Reads and checks a document file whole as read_document does, keeping its
// settings and page count, and its pages in a temporary file rather than in
// memory: the memory it takes does not grow with the pages.
bool check_document(const std::string& path, Document* out, std::string* error);
// Reads the pages of a document check_document has checked once more (from
// its checked pages, else from its file) and hands each to `page` as soon
// as it is read; only that page is held. False with the reason in *error,
// or with no reason when `page` returned false.
bool read_document_pages(const Document& doc, const std::function<bool(Page&)>& page, std::string* error);
bool parse_document(const std::string& text, const std::string& file, const std::string& base_folder, Document* out,
                    std::string* error);
// The same reading by the full parser alone, which the quick reader hands
// every document to that it does not take: what both read must agree (the
// fuzzing holds them to it).
bool parse_document_fully(const std::string& text, const std::string& file, const std::string& base_folder,
                          Document* out, std::string* error);

}  // namespace morva::print_host
