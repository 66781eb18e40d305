#include "document.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <limits>
#include <sstream>

#include "win/strings.h"

namespace morva::print_host {

namespace {

using nlohmann::json;

// The line of a document error; thrown by the readers below.
struct BadDocument {
  int line;
  std::string reason;
};

// Objects carry the line they begin on under this key, and the line of
// each of their keys under the second, set while parsing.
constexpr const char* kLineKey = "\x01line";
constexpr const char* kKeyLinesKey = "\x01keys";

// Coordinates, widths and sizes in document units: far beyond any page,
// and small enough that device units (up to 2400 dpi in millimetres, in
// 28.4 fixed point) still fit 32 bits.
constexpr double kMaxCoordinate = 100000;

bool hidden_key(const std::string& key) { return key == kLineKey || key == kKeyLinesKey; }

int line_of(const json& j, int fallback) {
  if (j.is_object()) {
    auto it = j.find(kLineKey);
    if (it != j.end()) return it->get<int>();
  }
  return fallback;
}

[[noreturn]] void bad(int line, const std::string& reason) { throw BadDocument{line, reason}; }

// A value as the document wrote it, cut short when long.
std::string shown(const json& j) {
  std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes written as pairs of hexadecimal digits and nothing else (no sign,
// blank or prefix); false for anything else.
bool hex_bytes(const std::string& text, std::vector<BYTE>* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<BYTE>(high << 4 | low));
  }
  return true;
}

int key_line(const json& j, const std::string& key, int fallback) {
  if (j.is_object()) {
    auto keys = j.find(kKeyLinesKey);
    if (keys != j.end()) {
      auto it = keys->find(key);
      if (it != keys->end()) return it->get<int>();
    }
  }
  return line_of(j, fallback);
}

// A key the object may not carry (a misspelt one above all) is an error
// naming it, never a call drawn without it.
void known_keys(const json& j, int line, std::initializer_list<const char*> allowed) {
  for (const auto& [key, value] : j.items()) {
    if (hidden_key(key)) continue;
    bool found = false;
    for (const char* a : allowed) found = found || key == a;
    if (!found) bad(key_line(j, key, line), "unknown key \"" + key + "\"");
  }
}

const json& field(const json& j, const char* name, int line) {
  auto it = j.find(name);
  if (it == j.end()) bad(line, std::string("\"") + name + "\" is missing");
  return *it;
}

double number(const json& j, const char* what, int line) {
  if (!j.is_number()) bad(line, std::string(what) + " is not a number");
  return j.get<double>();
}

// A number within [lowest, highest]: checked before any conversion.
double number_in(const json& j, const char* what, int line, double lowest, double highest) {
  const double v = number(j, what, line);
  if (!(v >= lowest && v <= highest)) {
    std::ostringstream range;
    range << what << " lies in " << lowest << " to " << highest;
    bad(line, range.str());
  }
  return v;
}

// A whole number within [lowest, highest].
long long integer(const json& j, const char* what, int line, long long lowest, long long highest) {
  if (j.is_number_unsigned() || j.is_number_integer()) {
    const bool above = j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(highest);
    const long long v = above ? highest : j.get<long long>();
    if (!above && v >= lowest && v <= highest) return v;
  } else if (j.is_number()) {
    const double v = j.get<double>();
    if (v != std::floor(v) || !std::isfinite(v)) bad(line, std::string(what) + " is a whole number");
    if (v >= static_cast<double>(lowest) && v <= static_cast<double>(highest)) return static_cast<long long>(v);
  } else {
    bad(line, std::string(what) + " is not a number");
  }
  bad(line, std::string(what) + " lies in " + std::to_string(lowest) + " to " + std::to_string(highest));
}

double coordinate(const json& j, const char* what, int line) {
  return number_in(j, what, line, -kMaxCoordinate, kMaxCoordinate);
}

Point point(const json& j, int line) {
  if (!j.is_array() || j.size() != 2) bad(line, "a point is [x, y]");
  return {coordinate(j[0], "x", line), coordinate(j[1], "y", line)};
}

std::vector<Point> points(const json& j, int line, size_t minimum) {
  if (!j.is_array()) bad(line, "points are a list of [x, y]");
  std::vector<Point> out;
  for (const json& p : j) out.push_back(point(p, line));
  if (out.size() < minimum) bad(line, "at least " + std::to_string(minimum) + " points are needed");
  return out;
}

std::array<double, 4> rect(const json& j, int line) {
  if (!j.is_array() || j.size() != 4) bad(line, "a rectangle is [left, top, right, bottom]");
  return {coordinate(j[0], "left", line), coordinate(j[1], "top", line), coordinate(j[2], "right", line),
          coordinate(j[3], "bottom", line)};
}

COLORREF color(const json& j, int line) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    std::vector<BYTE> rgb;
    if (s.size() == 7 && s[0] == '#' && hex_bytes(s.substr(1), &rgb))
      return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
  } else if (j.is_array() && j.size() == 3) {
    COLORREF c[3];
    for (int i = 0; i < 3; ++i) {
      if (!j[i].is_number()) bad(line, "a colour component is not a number");
      const double v = j[i].get<double>();
      if (!(v >= 0 && v <= 255) || v != std::floor(v)) bad(line, "colour components lie in 0-255");
      c[i] = static_cast<COLORREF>(v);
    }
    return c[0] | (c[1] << 8) | (c[2] << 16);
  }
  bad(line, "a colour is \"#RRGGBB\" or [r, g, b]");
}

int choice(const json& j, int line, const char* what, std::initializer_list<std::pair<const char*, int>> names) {
  if (j.is_string()) {
    for (const auto& n : names)
      if (j.get<std::string>() == n.first) return n.second;
  }
  std::string list;
  for (const auto& n : names) list += std::string(list.empty() ? "" : ", ") + n.first;
  bad(line, std::string(what) + " is one of " + list);
}

bool boolean(const json& j, const char* name, bool fallback, int line) {
  auto it = j.find(name);
  if (it == j.end()) return fallback;
  if (!it->is_boolean()) bad(line, std::string("\"") + name + "\" is true or false");
  return it->get<bool>();
}

std::u16string text(const json& j, const char* name, int line) {
  const json& v = field(j, name, line);
  if (!v.is_string()) bad(line, std::string("\"") + name + "\" is not a string");
  return utf8_to_u16(v.get<std::string>());
}

std::string image_path(const json& j, int line, const std::string& base) {
  const json& f = field(j, "file", line);
  if (!f.is_string()) bad(line, "\"file\" is not a string");
  std::string path = f.get<std::string>();
  if (!path.empty() && path[0] != '/') path = base + "/" + path;
  // Only a plain file: a folder or a device (a pipe, a terminal) is no image
  // and could block the reader.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) bad(line, path + ": is not a plain file");
  return path;
}

// The document's image files by path: one source for every use of a file.
// Each is read through once when the document is checked; a second reading
// of a checked document leaves that out.
struct ImageFiles {
  std::map<std::string, std::shared_ptr<ImageFile>> files;
  bool check = true;
};

// An image drawn by the document: checked now, decoded when its page is played.
std::shared_ptr<ImageFile> drawn_image(const json& j, int line, const std::string& base, ImageFiles& files) {
  const std::string path = image_path(j, line, base);
  auto& file = files.files[path];
  if (!file) {
    auto fresh = std::make_shared<ImageFile>(path);
    std::string error;
    if (files.check && !fresh->check(&error)) bad(line, error);
    file = fresh;
  }
  return file;
}

std::shared_ptr<Image> image_file(const json& j, int line, const std::string& base) {
  const std::string path = image_path(j, line, base);
  auto image = std::make_shared<Image>();
  std::string error;
  if (!load_image(path, image.get(), &error)) bad(line, error);
  return image;
}

int bits(const json& j, int line, int fallback) {
  auto it = j.find("bpp");
  if (it == j.end()) return fallback;
  const int bpp = static_cast<int>(integer(*it, "\"bpp\"", line, 1, 32));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    bad(line, "\"bpp\" is 1, 4, 8, 16, 24 or 32");
  return bpp;
}

std::vector<PathStep> path_steps(const json& j, int line) {
  if (!j.is_array() || j.empty()) bad(line, "a path is a list of steps");
  std::vector<PathStep> steps;
  bool started = false;
  for (const json& step : j) {
    const int at = line_of(step, line);
    if (!step.is_object()) bad(at, "a path step is {\"move\": ...}, {\"line\": ...}, {\"bezier\": ...} or {\"close\": true}");
    known_keys(step, at, {"move", "line", "bezier", "close"});
    if (step.contains("move") + step.contains("line") + step.contains("bezier") + step.contains("close") > 1)
      bad(at, "a path step is one of move, line, bezier or close");
    if (step.contains("move")) {
      steps.push_back({PathStep::kMove, {point(step["move"], at)}});
      started = true;
    } else if (step.contains("line")) {
      if (!started) bad(at, "a path begins with a move");
      steps.push_back({PathStep::kLine, points(step["line"], at, 1)});
    } else if (step.contains("bezier")) {
      if (!started) bad(at, "a path begins with a move");
      auto pts = points(step["bezier"], at, 3);
      if (pts.size() % 3) bad(at, "Bezier points come in threes");
      steps.push_back({PathStep::kBezier, pts});
    } else if (step.contains("close")) {
      steps.push_back({PathStep::kClose, {}});
    } else {
      bad(at, "unknown path step");
    }
  }
  return steps;
}

Op read_op(const json& j, int page_line, const std::string& base, ImageFiles& images) {
  const int line = line_of(j, page_line);
  if (!j.is_object()) bad(line, "a drawing call is an object with \"op\"");
  const json& kind = field(j, "op", line);
  if (!kind.is_string()) bad(line, "\"op\" is not a string");
  const std::string op = kind.get<std::string>();
  Op o;
  o.line = line;
  if (op == "pen") {
    known_keys(j, line, {"op", "style", "width", "color", "geometric", "join", "cap", "world"});
    o.kind = Op::kPen;
    if (j.contains("style"))
      o.pen.style = choice(j["style"], line, "a pen style",
                           {{"solid", PS_SOLID}, {"dash", PS_DASH}, {"dot", PS_DOT}, {"dashdot", PS_DASHDOT},
                            {"dashdotdot", PS_DASHDOTDOT}, {"null", PS_NULL}});
    if (j.contains("width")) o.pen.width = number(j["width"], "\"width\"", line);
    if (o.pen.width < 0) bad(line, "a pen width is not negative");
    if (o.pen.width > kMaxCoordinate) bad(line, "a pen width lies in 0 to 100000");
    if (j.contains("color")) o.pen.color = color(j["color"], line);
    o.pen.geometric = boolean(j, "geometric", false, line);
    if (j.contains("world")) {
      const json& m = j["world"];
      if (!o.pen.geometric || !m.is_array() || m.size() != 4)
        bad(line, "\"world\" is a geometric pen's transform [m11, m12, m21, m22]");
      for (std::size_t i = 0; i < 4; ++i) {
        o.pen.world[i] = number(m[i], "a transform value", line);
        if (std::fabs(o.pen.world[i]) > 1000) bad(line, "a transform value lies in -1000 to 1000");
      }
    }
    if (j.contains("join"))
      o.pen.join = static_cast<ULONG>(
          choice(j["join"], line, "a join", {{"round", JOIN_ROUND}, {"bevel", JOIN_BEVEL}, {"miter", JOIN_MITER}}));
    if (j.contains("cap"))
      o.pen.cap = static_cast<ULONG>(choice(j["cap"], line, "a cap",
                                            {{"round", ENDCAP_ROUND}, {"square", ENDCAP_SQUARE}, {"flat", ENDCAP_BUTT}}));
  } else if (op == "brush") {
    known_keys(j, line, {"op", "style", "color", "hatch", "file", "bpp"});
    o.kind = Op::kBrush;
    o.brush.kind = static_cast<Brush::Kind>(
        choice(j.contains("style") ? j["style"] : json("solid"), line, "a brush style",
               {{"solid", Brush::kSolid}, {"hatch", Brush::kHatch}, {"pattern", Brush::kPattern}, {"null", Brush::kNull}}));
    if (j.contains("color")) o.brush.color = color(j["color"], line);
    if (o.brush.kind == Brush::kHatch)
      o.brush.hatch = choice(field(j, "hatch", line), line, "a hatch",
                             {{"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL}, {"fdiagonal", HS_FDIAGONAL},
                              {"bdiagonal", HS_BDIAGONAL}, {"cross", HS_CROSS}, {"diagcross", HS_DIAGCROSS}});
    if (o.brush.kind == Brush::kPattern) {
      o.brush.pattern = *image_file(j, line, base);
      o.brush.pattern_bpp = bits(j, line, 24);
    }
  } else if (op == "font") {
    known_keys(j, line, {"op", "face", "size", "weight", "italic", "underline", "strikeout", "charset", "escapement"});
    o.kind = Op::kFont;
    if (j.contains("face")) o.font.face = text(j, "face", line);
    if (j.contains("size")) o.font.size_pt = number(j["size"], "\"size\"", line);
    if (o.font.size_pt <= 0 || o.font.size_pt > 1000) bad(line, "a font size lies above 0 and up to 1000 points");
    if (j.contains("weight")) o.font.weight = static_cast<LONG>(integer(j["weight"], "\"weight\"", line, 0, 1000));
    o.font.italic = boolean(j, "italic", false, line);
    o.font.underline = boolean(j, "underline", false, line);
    o.font.strikeout = boolean(j, "strikeout", false, line);
    if (j.contains("charset")) o.font.charset = static_cast<BYTE>(integer(j["charset"], "\"charset\"", line, 0, 255));
    // Tenths of a degree.
    if (j.contains("escapement"))
      o.font.escapement = static_cast<LONG>(integer(j["escapement"], "\"escapement\"", line, -3600, 3600));
  } else if (op == "text_color" || op == "bk_color") {
    known_keys(j, line, {"op", "color"});
    o.kind = op == "text_color" ? Op::kTextColor : Op::kBkColor;
    o.color = color(field(j, "color", line), line);
  } else if (op == "bk_mode") {
    known_keys(j, line, {"op", "mode"});
    o.kind = Op::kBkMode;
    o.flag = choice(field(j, "mode", line), line, "a background mode", {{"opaque", 1}, {"transparent", 0}}) != 0;
  } else if (op == "rop2") {
    known_keys(j, line, {"op", "mode"});
    o.kind = Op::kRop2;
    o.value = static_cast<int>(integer(field(j, "mode", line), "a mix mode", line, R2_BLACK, R2_WHITE));
  } else if (op == "fill_mode") {
    known_keys(j, line, {"op", "mode"});
    o.kind = Op::kFillMode;
    o.flag = choice(field(j, "mode", line), line, "a fill mode", {{"winding", 1}, {"alternate", 0}}) != 0;
  } else if (op == "brush_origin") {
    known_keys(j, line, {"op", "at"});
    o.kind = Op::kBrushOrigin;
    o.points = {point(field(j, "at", line), line)};
  } else if (op == "text") {
    known_keys(j, line, {"op", "x", "y", "text", "glyph_index"});
    o.kind = Op::kText;
    o.points = {{coordinate(field(j, "x", line), "\"x\"", line), coordinate(field(j, "y", line), "\"y\"", line)}};
    o.text = text(j, "text", line);
    // A string of glyph indices: the engine hands the driver no text.
    o.flag = boolean(j, "glyph_index", false, line);
  } else if (op == "line") {
    known_keys(j, line, {"op", "from", "to"});
    o.kind = Op::kLine;
    o.points = {point(field(j, "from", line), line), point(field(j, "to", line), line)};
  } else if (op == "polyline" || op == "polygon") {
    known_keys(j, line, {"op", "points"});
    o.kind = op == "polyline" ? Op::kPolyline : Op::kPolygon;
    o.points = points(field(j, "points", line), line, 2);
  } else if (op == "bezier") {
    known_keys(j, line, {"op", "points"});
    o.kind = Op::kBezier;
    o.points = points(field(j, "points", line), line, 4);
    if ((o.points.size() - 1) % 3) bad(line, "a Bezier line is a start point and 3 points per curve");
  } else if (op == "rectangle" || op == "ellipse" || op == "fill") {
    known_keys(j, line, {"op", "rect"});
    o.kind = op == "rectangle" ? Op::kRectangle : op == "ellipse" ? Op::kEllipse : Op::kFill;
    o.rects = {rect(field(j, "rect", line), line)};
  } else if (op == "path") {
    known_keys(j, line, {"op", "steps", "stroke", "fill"});
    o.kind = Op::kPath;
    o.steps = path_steps(field(j, "steps", line), line);
    o.stroke = boolean(j, "stroke", true, line);
    o.fill = boolean(j, "fill", false, line);
  } else if (op == "image") {
    known_keys(j, line, {"op", "file", "rect", "bpp", "mask", "rop"});
    o.kind = Op::kImage;
    o.image = drawn_image(j, line, base, images);
    o.rects = {rect(field(j, "rect", line), line)};
    o.bpp = bits(j, line, 24);
    o.mask = boolean(j, "mask", false, line);
    if (j.contains("rop")) {
      // Hexadecimal text ("CCCC") or a number; 16 bits either way.
      const json& r = j["rop"];
      if (r.is_string()) {
        std::string hex = r.get<std::string>();
        if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
        if (hex.size() % 2) hex.insert(0, "0");
        std::vector<BYTE> bytes;
        if (!hex_bytes(hex, &bytes) || bytes.empty() || bytes.size() > 2)
          bad(line, "a raster operation is 16 bits, as a number or in hexadecimal");
        o.rop = static_cast<ROP4>(bytes.size() == 2 ? bytes[0] << 8 | bytes[1] : bytes[0]);
      } else {
        o.rop = static_cast<ROP4>(integer(r, "a raster operation", line, 0, 0xFFFF));
      }
    }
  } else if (op == "clip") {
    known_keys(j, line, {"op", "rect", "rects", "path", "mode"});
    if (j.contains("rect")) {
      o.kind = Op::kClipRects;
      o.rects = {rect(j["rect"], line)};
    } else if (j.contains("rects")) {
      o.kind = Op::kClipRects;
      if (!j["rects"].is_array()) bad(line, "\"rects\" is a list of rectangles");
      for (const json& r : j["rects"]) o.rects.push_back(rect(r, line));
    } else if (j.contains("path")) {
      o.kind = Op::kClipPath;
      o.steps = path_steps(j["path"], line);
      o.flag = j.contains("mode") &&
               choice(j["mode"], line, "a fill mode", {{"winding", 1}, {"alternate", 0}}) != 0;
    } else {
      o.kind = Op::kClipNone;
    }
  } else if (op == "escape") {
    known_keys(j, line, {"op", "code", "data"});
    o.kind = Op::kEscape;
    o.value = static_cast<int>(integer(field(j, "code", line), "\"code\"", line, std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
    if (j.contains("data")) {
      const json& d = j["data"];
      if (!d.is_string() || !hex_bytes(d.get<std::string>(), &o.data))
        bad(line, "\"data\" is hexadecimal bytes (pairs of 0-9, A-F), not " + shown(d));
    }
  } else {
    bad(line, "unknown drawing call \"" + op + "\"");
  }
  return o;
}

// DEVMODE fields by name; each SHORT field a whole number (or its decimal
// text) that fits 16 bits, the form name a text that fits its field.
std::map<std::string, std::string> devmode_fields(const json& dm, int line) {
  if (!dm.is_object()) bad(line, "\"devmode\" is an object of DEVMODE fields");
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : dm.items()) {
    if (hidden_key(key)) continue;
    const int at = key_line(dm, key, line);
    const DevmodeField* f = find_devmode_field(key);
    if (!f) bad(at, "unknown key \"" + key + "\"");
    if (f->text) {
      if (!value.is_string()) bad(at, "DEVMODE field " + key + " is a string");
      if (utf8_to_u16(value.get<std::string>()).size() >= CCHFORMNAME)
        bad(at, "DEVMODE field " + key + " holds at most " + std::to_string(CCHFORMNAME - 1) + " characters");
      out[key] = value.get<std::string>();
      continue;
    }
    long long v = 0;
    if (value.is_string()) {
      if (!parse_integer(value.get<std::string>(), 10, &v) || v < -32768 || v > 32767)
        bad(at, "DEVMODE field " + key + " is a number from -32768 to 32767");
    } else {
      v = integer(value, ("DEVMODE field " + key).c_str(), at, -32768, 32767);
    }
    out[key] = std::to_string(v);
  }
  return out;
}

// The document's bytes, from memory or read from a file in pieces, with
// the line the parser has reached: the parser's events come right after
// the last byte of their token, so an object's event has the line of its
// '{' and a key's the line of its text.
class Source {
 public:
  explicit Source(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) { keep_prefix(); }
  explicit Source(FILE* file) : file_(file), buffer_(1 << 16) {
    refill();
    keep_prefix();
  }
  bool at_end() { return p_ == end_ && !refill(); }
  char get() {
    const char c = *p_++;
    if (c == '\n') ++line_;
    return c;
  }
  int line() const { return line_; }
  // The first bytes, for telling what kind of file a non-document is.
  const std::string& prefix() const { return prefix_; }
  int read_error() const { return read_error_; }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;
    Iterator() = default;
    explicit Iterator(Source* source) : source_(source) {}
    // The parser reads a byte and steps past it: the step is taken here.
    char operator*() const { return source_->peek(); }
    Iterator& operator++() {
      source_->get();
      return *this;
    }
    bool operator==(const Iterator& other) const { return ended() == other.ended(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    bool ended() const { return !source_ || source_->at_end(); }
    Source* source_ = nullptr;
  };

 private:
  char peek() const { return *p_; }
  bool refill() {
    if (!file_) return false;
    const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n == 0 && std::ferror(file_)) read_error_ = errno ? errno : EIO;
    p_ = buffer_.data();
    end_ = p_ + n;
    return n > 0;
  }
  void keep_prefix() { prefix_.assign(p_, std::min<size_t>(end_ - p_, 512)); }

  const char* p_ = nullptr;
  const char* end_ = nullptr;
  FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::string prefix_;
  int line_ = 1;
  int read_error_ = 0;
};

// Text a person would read: valid UTF-8 (or UTF-16 with its byte-order
// mark) without control characters other than blanks.
bool looks_like_text(const std::string& bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return true;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
      ++i;
      continue;
    }
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || c > 0xF4) return false;
    if (i + n > bytes.size()) break;  // cut by the prefix's end
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Deeper nesting than any document needs is refused before it costs memory.
constexpr int kMaxNesting = 64;

// Reads a document as the parser's events come: the top-level members are
// built as small values and checked when each is complete; the pages are
// never built whole: each drawing call is built, checked and turned into an
// Op, and each page is handed on as soon as it ends.
class Reader {
 public:
  using PageSink = std::function<bool(Page&)>;
  Reader(Source& source, const std::string& base, Document* doc, const PageSink& sink, bool check_images)
      : source_(source), base_(base), doc_(doc), sink_(sink) {
    images_.check = check_images;
  }

  // SAX events.
  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(json::number_integer_t v) { return value(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return value(json(v)); }
  bool string(std::string& v) { return value(json(std::move(v))); }
  bool binary(json::binary_t&) { return value(json()); }
  bool start_object(std::size_t) {
    any_event_ = true;
    const int line = source_.line();
    if (building()) return build_open(json::object(), line);
    switch (where()) {
      case kTop:
        doc_->line = line;
        context_.push_back(kRoot);
        return true;
      case kPages:
        page_ = Page{};
        page_.line = line;
        context_.push_back(kPage);
        return true;
      default:
        return build_open(json::object(), line);
    }
  }
  bool start_array(std::size_t) {
    any_event_ = true;
    const int line = source_.line();
    if (building()) return build_open(json::array(), line);
    if (where() == kRoot && key_ == "pages") {
      context_.push_back(kPages);
      return true;
    }
    if (where() == kPage && key_ == "ops") {
      context_.push_back(kOps);
      return true;
    }
    if (where() == kTop) bad(line, "a document is an object");
    return build_open(json::array(), line);
  }
  bool key(std::string& k) {
    const int line = source_.line();
    if (building()) {
      Open& o = open_.back();
      if (images_.check) o.keys[k] = line;
      o.key = std::move(k);
      return true;
    }
    key_line_ = line;
    key_ = std::move(k);
    if (where() == kRoot) {
      static const char* const kRootKeys[] = {"printer", "document", "units", "devmode", "ddmid", "batches", "pages"};
      if (std::find_if(std::begin(kRootKeys), std::end(kRootKeys), [&](const char* a) { return key_ == a; }) ==
          std::end(kRootKeys))
        bad(line, "unknown key \"" + key_ + "\"");
      if (!seen_.insert(key_).second) bad(line, "\"" + key_ + "\" is given twice");
    } else if (where() == kPage && key_ != "ops" && key_ != "devmode") {
      bad(line, "unknown key \"" + key_ + "\"");
    }
    return true;
  }
  bool end_object() {
    if (building()) return build_close();
    if (where() == kRoot) {
      context_.pop_back();
      finish_root();
    } else if (where() == kPage) {
      context_.pop_back();
      ++doc_->page_count;
      if (!sink_(page_)) {
        stopped_ = true;
        return false;
      }
      page_ = Page{};
    }
    return true;
  }
  bool end_array() {
    if (building()) return build_close();
    if (where() == kPages && doc_->page_count == 0) bad(key_line_, "\"pages\" is a list of at least one page");
    context_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    const size_t tag = what.find("] ");
    if (tag != std::string::npos) what.erase(0, tag + 2);
    if (!any_event_) {
      not_json_ = true;
      return false;
    }
    error_line_ = source_.line();
    error_ = what;
    return false;
  }

  bool stopped() const { return stopped_; }
  bool not_json() const { return not_json_; }
  int error_line() const { return error_line_; }
  const std::string& error() const { return error_; }

 private:
  enum Where { kTop, kRoot, kPages, kPage, kOps };
  struct Open {
    json value;
    int line;
    std::string key;  // of the member being read, in an object
    json keys;  // the line of each key, made at the first
  };

  Where where() const { return context_.empty() ? kTop : context_.back(); }
  bool building() const { return !open_.empty(); }

  bool build_open(json v, int line) {
    any_event_ = true;
    if (static_cast<int>(open_.size() + context_.size()) >= kMaxNesting)
      bad(line, "values nest deeper than " + std::to_string(kMaxNesting) + " levels");
    open_.push_back({std::move(v), line, std::string(), json()});
    return true;
  }
  bool build_close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    if (done.value.is_object()) {
      done.value[kLineKey] = done.line;
      // The lines of keys serve only the messages of a document being
      // checked; a second reading of a checked one needs none.
      if (images_.check) done.value[kKeyLinesKey] = std::move(done.keys);
    }
    return value(std::move(done.value), done.line);
  }
  // A complete value: into the value being built, or to its place in the
  // document.
  bool value(json v, int line = 0) {
    any_event_ = true;
    if (!line) line = source_.line();
    if (building()) {
      Open& o = open_.back();
      if (o.value.is_object()) o.value[o.key] = std::move(v);
      else o.value.push_back(std::move(v));
      return true;
    }
    switch (where()) {
      case kTop: bad(1, "a document is an object");
      case kRoot: root_member(v); break;
      case kPages: bad(line_of(v, line), "a page is an object with \"ops\"");
      case kPage:
        if (key_ == "ops") bad(key_line_, "\"ops\" is a list of drawing calls");
        page_.devmode = devmode_fields(v, key_line_);
        break;
      case kOps: page_.ops.push_back(read_op(v, line_of(v, line), base_, images_)); break;
    }
    return true;
  }

  // A top-level member other than the pages, checked as soon as it is read.
  void root_member(const json& v) {
    Document& doc = *doc_;
    const int at = key_line_;
    if (key_ == "printer" || key_ == "document") {
      if (!v.is_string()) bad(at, "\"" + key_ + "\" is not a string");
      (key_ == "printer" ? doc.printer : doc.name) = utf8_to_u16(v.get<std::string>());
    } else if (key_ == "units") {
      const int u = choice(v, at, "the units", {{"pt", 0}, {"px", 1}, {"mm", 2}});
      doc.units = u == 0 ? "pt" : u == 1 ? "px" : "mm";
    } else if (key_ == "devmode") {
      doc.devmode = devmode_fields(v, at);
    } else if (key_ == "ddmid") {
      if (!v.is_object()) bad(at, "\"ddmid\" is an object of setting ids");
      for (const auto& [key, value] : v.items()) {
        if (hidden_key(key)) continue;
        const int line = key_line(v, key, at);
        long long id = 0;
        if (!parse_integer(key, 10, &id) || id <= 0 || id > 0xFFFF) bad(line, "\"" + key + "\" is not a setting id");
        // Numbers are taken at 32 bits here; the setting's own width is
        // checked when the DEVMODE is built.
        if (!value.is_string())
          doc.ddmid[static_cast<WORD>(id)] =
              std::to_string(integer(value, ("setting " + key).c_str(), line, -2147483648LL, 4294967295LL));
        else
          doc.ddmid[static_cast<WORD>(id)] = value.get<std::string>();
        doc.ddmid_line[static_cast<WORD>(id)] = line;
      }
    } else if (key_ == "batches") {
      const int line = line_of(v, at);
      if (!v.is_object()) bad(line, "\"batches\" is an object");
      known_keys(v, line, {"path", "glyphs"});
      if (v.contains("path")) doc.path_batch = static_cast<ULONG>(integer(v["path"], "\"path\"", line, 0, 1000000));
      if (v.contains("glyphs"))
        doc.glyph_batch = static_cast<ULONG>(integer(v["glyphs"], "\"glyphs\"", line, 0, 1000000));
    } else if (key_ == "pages") {
      bad(at, "\"pages\" is a list of at least one page");
    }
  }

  void finish_root() {
    if (!seen_.count("printer")) bad(doc_->line, "\"printer\" is missing");
    if (!seen_.count("pages")) bad(doc_->line, "\"pages\" is missing");
  }

  Source& source_;
  std::string base_;
  Document* doc_;
  const PageSink& sink_;
  ImageFiles images_;
  std::vector<Where> context_;
  std::vector<Open> open_;
  std::set<std::string> seen_;
  std::string key_;
  int key_line_ = 1;
  Page page_;
  bool any_event_ = false, stopped_ = false, not_json_ = false;
  int error_line_ = 0;
  std::string error_;
};

// Reads a document from `source`, handing each page to `sink`. False with
// "file:line: reason" (or "file: reason") in *error; false with no error
// when the sink stopped the reading.
bool read_pages(Source& source, const std::string& file, const std::string& base, Document* out,
                const Reader::PageSink& sink, bool check_images, std::string* error) {
  Document doc;
  doc.file = file;
  doc.base_folder = base;
  doc.name = u"Print host document";
  Reader reader(source, base, &doc, sink, check_images);
  try {
    const bool ok = json::sax_parse(Source::Iterator(&source), Source::Iterator(), &reader);
    if (source.read_error()) {
      *error = file + ": cannot be read (" + std::strerror(source.read_error()) + ")";
      return false;
    }
    if (reader.stopped()) {
      error->clear();
      return false;
    }
    if (reader.not_json()) {
      const std::string& head = source.prefix();
      if (head.size() < 512 && head.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        *error = file + ": the document is empty";
      else if (looks_like_text(head))
        *error = file + ": not a JSON document; it reads as plain text, which --text prints (with --printer NAME)";
      else
        *error = file + ": not a JSON document";
      return false;
    }
    if (!ok) {
      *error = file + ":" + std::to_string(reader.error_line()) + ": " + reader.error();
      return false;
    }
  } catch (const BadDocument& e) {
    *error = file + ":" + std::to_string(e.line) + ": " + e.reason;
    return false;
  }
  *out = std::move(doc);
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The document file opened for reading: a plain file, else null with the reason.
std::unique_ptr<FILE, FileCloser> open_document(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = path + ": is a folder, not a file";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": is not a plain file";
    return nullptr;
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) *error = path + ": cannot be read (" + std::strerror(errno) + ")";
  return file;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool parse_document(const std::string& text, const std::string& file, const std::string& base_folder,
                    Document* out, std::string* error) {
  Source source(text);
  std::vector<Page> pages;
  const Reader::PageSink keep = [&](Page& page) {
    pages.push_back(std::move(page));
    return true;
  };
  if (!read_pages(source, file, base_folder, out, keep, true, error)) return false;
  out->pages = std::move(pages);
  return true;
}

bool check_document(const std::string& path, Document* out, std::string* error) {
  auto file = open_document(path, error);
  if (!file) return false;
  Source source(file.get());
  const Reader::PageSink drop = [](Page&) { return true; };
  return read_pages(source, path, folder_of(path), out, drop, true, error);
}

bool read_document_pages(const Document& doc, const std::function<bool(Page&)>& page, std::string* error) {
  auto file = open_document(doc.file, error);
  if (!file) return false;
  Source source(file.get());
  Document again;
  return read_pages(source, doc.file, doc.base_folder, &again, page, false, error);
}

const DevmodeField* find_devmode_field(const std::string& name) {
  static const DevmodeField kFields[] = {
      {"dmOrientation", DM_ORIENTATION, offsetof(DEVMODEW, dmOrientation), false},
      {"dmPaperSize", DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperSize), false},
      {"dmPaperLength", DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperLength), false},
      {"dmPaperWidth", DM_PAPERWIDTH, offsetof(DEVMODEW, dmPaperWidth), false},
      {"dmScale", DM_SCALE, offsetof(DEVMODEW, dmScale), false},
      {"dmCopies", DM_COPIES, offsetof(DEVMODEW, dmCopies), false},
      {"dmDefaultSource", DM_DEFAULTSOURCE, offsetof(DEVMODEW, dmDefaultSource), false},
      {"dmPrintQuality", DM_PRINTQUALITY, offsetof(DEVMODEW, dmPrintQuality), false},
      {"dmColor", DM_COLOR, offsetof(DEVMODEW, dmColor), false},
      {"dmDuplex", DM_DUPLEX, offsetof(DEVMODEW, dmDuplex), false},
      {"dmYResolution", DM_YRESOLUTION, offsetof(DEVMODEW, dmYResolution), false},
      {"dmTTOption", DM_TTOPTION, offsetof(DEVMODEW, dmTTOption), false},
      {"dmCollate", DM_COLLATE, offsetof(DEVMODEW, dmCollate), false},
      {"dmFormName", DM_FORMNAME, offsetof(DEVMODEW, dmFormName), true},
  };
  for (const DevmodeField& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

bool parse_integer(const std::string& text, int base, long long* out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, base);
  if (errno == ERANGE || end == text.c_str() || *end || end != text.c_str() + text.size()) return false;
  *out = v;
  return true;
}

bool read_file_text(const std::string& path, std::string* text, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = path + ": is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": is not a plain file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  return true;
}

bool read_document(const std::string& path, Document* out, std::string* error) {
  auto file = open_document(path, error);
  if (!file) return false;
  Source source(file.get());
  std::vector<Page> pages;
  const Reader::PageSink keep = [&](Page& page) {
    pages.push_back(std::move(page));
    return true;
  };
  if (!read_pages(source, path, folder_of(path), out, keep, true, error)) return false;
  out->pages = std::move(pages);
  return true;
}

}  // namespace morva::print_host
