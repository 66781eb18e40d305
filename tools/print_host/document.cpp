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
#include <fstream>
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
    unsigned r, g, b;
    if (s.size() == 7 && s[0] == '#' && std::sscanf(s.c_str() + 1, "%2x%2x%2x", &r, &g, &b) == 3)
      return r | (g << 8) | (b << 16);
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
using ImageFiles = std::map<std::string, std::shared_ptr<ImageFile>>;

// An image drawn by the document: checked now, decoded when its page is played.
std::shared_ptr<ImageFile> drawn_image(const json& j, int line, const std::string& base, ImageFiles& files) {
  const std::string path = image_path(j, line, base);
  auto& file = files[path];
  if (!file) {
    auto fresh = std::make_shared<ImageFile>(path);
    std::string error;
    if (!fresh->check(&error)) bad(line, error);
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
        long long v = 0;
        if (!parse_integer(r.get<std::string>(), 16, &v) || v < 0 || v > 0xFFFF)
          bad(line, "a raster operation is 16 bits, as a number or in hexadecimal");
        o.rop = static_cast<ROP4>(v);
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
      if (!d.is_string() || d.get<std::string>().size() % 2) bad(line, "\"data\" is hexadecimal bytes");
      const std::string hex = d.get<std::string>();
      for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned b;
        if (std::sscanf(hex.c_str() + i, "%2x", &b) != 1) bad(line, "\"data\" is hexadecimal bytes");
        o.data.push_back(static_cast<BYTE>(b));
      }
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

// The line of every '{' outside strings, and of every string followed by
// ':' (an object's key), in order: the parser's object and key events come
// in the same order.
struct SourceLines {
  std::vector<int> objects, keys;
};
SourceLines source_lines(const std::string& text) {
  SourceLines out;
  int line = 1, string_line = 0;
  bool in_string = false, escaped = false, after_string = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false, after_string = true;
    } else if (c == '"') {
      in_string = true;
      string_line = line;
    } else if (after_string && c == ':') {
      out.keys.push_back(string_line);
      after_string = false;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      after_string = false;
      if (c == '{') out.objects.push_back(line);
    }
    if (c == '\n') ++line;
  }
  return out;
}

}  // namespace

bool parse_document(const std::string& source, const std::string& file, const std::string& base_folder,
                    Document* out, std::string* error) {
  const SourceLines lines = source_lines(source);
  size_t next_object = 0, next_key = 0;
  struct Open {
    int line;
    json keys;
  };
  std::vector<Open> open;
  json root;
  try {
    root = json::parse(source, [&](int, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::object_start) {
        open.push_back({next_object < lines.objects.size() ? lines.objects[next_object] : 0, json::object()});
        ++next_object;
      } else if (event == json::parse_event_t::key) {
        const int at = next_key < lines.keys.size() ? lines.keys[next_key] : 0;
        ++next_key;
        if (!open.empty() && parsed.is_string()) open.back().keys[parsed.get<std::string>()] = at;
      } else if (event == json::parse_event_t::object_end) {
        if (parsed.is_object() && !open.empty()) {
          parsed[kLineKey] = open.back().line;
          parsed[kKeyLinesKey] = std::move(open.back().keys);
        }
        if (!open.empty()) open.pop_back();
      }
      return true;
    });
  } catch (const json::parse_error& e) {
    int line = 1;
    for (size_t i = 0; i < e.byte && i < source.size(); ++i)
      if (source[i] == '\n') ++line;
    std::string what = e.what();
    const size_t colon = what.find("parse error");
    *error = file + ":" + std::to_string(line) + ": " + (colon == std::string::npos ? what : what.substr(colon));
    return false;
  } catch (const json::out_of_range& e) {
    // A number beyond a double (1e400): the parser names only its text, so
    // the line is that of the text's first place in the source.
    std::string what = e.what();
    const size_t tag = what.find("] ");
    if (tag != std::string::npos) what.erase(0, tag + 2);
    const size_t open_quote = what.find('\''), close_quote = what.rfind('\'');
    size_t at = std::string::npos;
    if (open_quote != std::string::npos && close_quote > open_quote)
      at = source.find(what.substr(open_quote + 1, close_quote - open_quote - 1));
    int line = 1;
    for (size_t i = 0; at != std::string::npos && i < at; ++i)
      if (source[i] == '\n') ++line;
    *error = file + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  try {
    Document doc;
    ImageFiles images;
    doc.file = file;
    if (!root.is_object()) bad(1, "a document is an object");
    const int top = line_of(root, 1);
    known_keys(root, top, {"printer", "document", "units", "devmode", "ddmid", "batches", "pages"});
    doc.printer = text(root, "printer", top);
    doc.name = root.contains("document") ? text(root, "document", top) : u"Print host document";
    if (root.contains("units")) {
      const int u = choice(root["units"], top, "the units", {{"pt", 0}, {"px", 1}, {"mm", 2}});
      doc.units = u == 0 ? "pt" : u == 1 ? "px" : "mm";
    }
    if (root.contains("devmode")) doc.devmode = devmode_fields(root["devmode"], top);
    if (root.contains("ddmid")) {
      const json& ids = root["ddmid"];
      if (!ids.is_object()) bad(top, "\"ddmid\" is an object of setting ids");
      for (const auto& [key, value] : ids.items()) {
        if (hidden_key(key)) continue;
        const int at = key_line(ids, key, top);
        long long id = 0;
        if (!parse_integer(key, 10, &id) || id <= 0 || id > 0xFFFF) bad(at, "\"" + key + "\" is not a setting id");
        // Numbers are taken at 32 bits here; the setting's own width is
        // checked when the DEVMODE is built.
        if (!value.is_string())
          doc.ddmid[static_cast<WORD>(id)] =
              std::to_string(integer(value, ("setting " + key).c_str(), at, -2147483648LL, 4294967295LL));
        else
          doc.ddmid[static_cast<WORD>(id)] = value.get<std::string>();
        doc.ddmid_line[static_cast<WORD>(id)] = at;
      }
    }
    if (root.contains("batches")) {
      const json& b = root["batches"];
      const int at = line_of(b, top);
      if (!b.is_object()) bad(at, "\"batches\" is an object");
      known_keys(b, at, {"path", "glyphs"});
      if (b.contains("path")) doc.path_batch = static_cast<ULONG>(integer(b["path"], "\"path\"", at, 0, 1000000));
      if (b.contains("glyphs"))
        doc.glyph_batch = static_cast<ULONG>(integer(b["glyphs"], "\"glyphs\"", at, 0, 1000000));
    }
    const json& pages = field(root, "pages", top);
    if (!pages.is_array() || pages.empty()) bad(top, "\"pages\" is a list of at least one page");
    for (const json& page : pages) {
      const int page_line = line_of(page, top);
      if (!page.is_object()) bad(page_line, "a page is an object with \"ops\"");
      known_keys(page, page_line, {"ops", "devmode"});
      Page p;
      p.line = page_line;
      auto it = page.find("ops");
      if (it != page.end()) {
        if (!it->is_array()) bad(page_line, "\"ops\" is a list of drawing calls");
        for (const json& op : *it) p.ops.push_back(read_op(op, page_line, base_folder, images));
      }
      if (page.contains("devmode")) p.devmode = devmode_fields(page["devmode"], page_line);
      doc.pages.push_back(std::move(p));
    }
    *out = std::move(doc);
    return true;
  } catch (const BadDocument& e) {
    *error = file + ":" + std::to_string(e.line) + ": " + e.reason;
    return false;
  }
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
  std::string text;
  if (!read_file_text(path, &text, error)) return false;
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    *error = path + ": the document is empty";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? "." : path.substr(0, slash);
  return parse_document(text, path, base, out, error);
}

}  // namespace morva::print_host
