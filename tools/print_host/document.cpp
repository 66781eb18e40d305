#include "document.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>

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
void known_keys(const json& j, int line, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : j.items()) {
    if (hidden_key(key)) continue;
    bool found = false;
    for (std::string_view a : allowed) found = found || key == a;
    if (!found) bad(key_line(j, key, line), "unknown key \"" + key + "\"");
  }
}

// The quick reader's values: one drawing call (or one top-level member) at a
// time, kept flat in the order the document writes them, with no allocation
// once the first call has sized the tape. Anything the quick reader does not
// take is left to the full parser, which reads the document again and
// writes the message; so this only has to agree with it on what a document
// means.
struct Fallback {};

struct Tape {
  enum Type : unsigned char { kNull, kBool, kInt, kUint, kFloat, kString, kArray, kObject };
  struct Entry {
    Type type = kNull;
    bool b = false;
    int line = 0;      // an object's: of its '{'
    int key_line = 0;  // of its key, in an object
    uint32_t end = 0;  // one past its last descendant
    uint32_t count = 0;
    uint32_t key_off = 0, key_len = 0, str_off = 0, str_len = 0;
    union {  // by the type
      long long i = 0;
      unsigned long long u;
      double d;
    };
  };
  std::vector<Entry> e;
  std::string arena;  // keys and strings
  // Offsets and lengths the builder wrote, always within the arena.
  std::string_view text(uint32_t off, uint32_t len) const { return std::string_view(arena.data() + off, len); }
};

// Whether the key at `key` is `name`: keys are short, so the bytes are
// compared here rather than in a call.
inline bool same_key(const char* key, size_t size, std::string_view name) {
  if (size != name.size()) return false;
  for (size_t k = 0; k < size; ++k)
    if (key[k] != name[k]) return false;
  return true;
}

class Node {
 public:
  Node() = default;
  Node(const Tape* t, uint32_t i) : t_(t), i_(i) {}

  class Iter {
   public:
    Iter(const Tape* t, uint32_t i) : t_(t), i_(i) {}
    Node operator*() const { return Node(t_, i_); }
    Iter& operator++() {
      i_ = t_->e[i_].end;
      return *this;
    }
    bool operator==(const Iter& o) const { return i_ == o.i_; }
    bool operator!=(const Iter& o) const { return i_ != o.i_; }

   private:
    const Tape* t_;
    uint32_t i_;
  };

  bool is_object() const { return entry().type == Tape::kObject; }
  bool is_array() const { return entry().type == Tape::kArray; }
  bool is_string() const { return entry().type == Tape::kString; }
  bool is_boolean() const { return entry().type == Tape::kBool; }
  bool is_number() const { return is_number_integer() || entry().type == Tape::kFloat; }
  bool is_number_integer() const { return entry().type == Tape::kInt || entry().type == Tape::kUint; }
  bool is_number_unsigned() const { return entry().type == Tape::kUint; }
  int line() const { return entry().line; }
  std::string_view key() const { return t_->text(entry().key_off, entry().key_len); }
  // A string's text in place.
  std::string_view text() const { return t_->text(entry().str_off, entry().str_len); }
  int key_line() const { return entry().key_line; }

  template <class T>
  T get() const {
    const Tape::Entry& x = entry();
    if constexpr (std::is_same_v<T, std::string>) {
      if (x.type != Tape::kString) throw Fallback{};
      return std::string(t_->text(x.str_off, x.str_len));
    } else if constexpr (std::is_same_v<T, bool>) {
      if (x.type != Tape::kBool) throw Fallback{};
      return x.b;
    } else {
      switch (x.type) {
        case Tape::kInt: return static_cast<T>(x.i);
        case Tape::kUint: return static_cast<T>(x.u);
        case Tape::kFloat: return static_cast<T>(x.d);
        default: throw Fallback{};
      }
    }
  }

  size_t size() const { return entry().count; }
  bool empty() const { return entry().count == 0; }
  Iter begin() const { return Iter(t_, i_ + 1); }
  Iter end() const { return Iter(t_, entry().end); }
  // A member by its key; of keys given twice, the last, as the full parser keeps.
  Iter find(std::string_view name) const {
    if (!is_object()) return end();
    const uint32_t last = entry().end;
    uint32_t found = last;
    const char* const arena = t_->arena.data();
    for (uint32_t c = i_ + 1; c < last; c = t_->e[c].end) {
      const Tape::Entry& x = t_->e[c];
      if (same_key(arena + x.key_off, x.key_len, name)) found = c;
    }
    return Iter(t_, found);
  }
  bool contains(std::string_view name) const { return find(name) != end(); }
  Node operator[](std::string_view name) const {
    auto it = find(name);
    if (it == end()) throw Fallback{};
    return *it;
  }
  Node operator[](size_t k) const {
    if (k >= size()) throw Fallback{};
    uint32_t c = i_ + 1;
    while (k--) c = t_->e[c].end;
    return Node(t_, c);
  }
  // The members in key order, each key once with its last value.
  std::vector<std::pair<std::string, Node>> items() const {
    std::vector<std::pair<std::string, Node>> out;
    for (auto it = begin(); it != end(); ++it) {
      const Node n = *it;
      auto at = std::find_if(out.begin(), out.end(), [&](const auto& m) { return m.first == n.key(); });
      if (at != out.end()) at->second = n;
      else out.emplace_back(std::string(n.key()), n);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }

 private:
  const Tape::Entry& entry() const { return t_->e[i_]; }
  const Tape* t_ = nullptr;
  uint32_t i_ = 0;
};

int line_of(const Node& j, int fallback) { return j.is_object() ? j.line() : fallback; }

// Messages of the quick reader are never shown: the full parser writes them.
std::string shown(const Node&) { return std::string(); }

int key_line(const Node& j, const std::string& key, int fallback) {
  auto it = j.find(key);
  return it != j.end() ? (*it).key_line() : line_of(j, fallback);
}

void known_keys(const Node& j, int line, std::initializer_list<std::string_view> allowed) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string_view key = (*it).key();
    bool found = false;
    for (std::string_view a : allowed)
      if (same_key(key.data(), key.size(), a)) {
        found = true;
        break;
      }
    if (!found) bad(line, "unknown key");
  }
}

template <class V>
decltype(auto) field(const V& j, const char* name, int line) {
  auto it = j.find(name);
  if (it == j.end()) bad(line, std::string("\"") + name + "\" is missing");
  return *it;
}

template <class V>
double number(const V& j, const char* what, int line) {
  if (!j.is_number()) bad(line, std::string(what) + " is not a number");
  return j.template get<double>();
}

// A number within [lowest, highest]: checked before any conversion.
template <class V>
double number_in(const V& j, const char* what, int line, double lowest, double highest) {
  const double v = number(j, what, line);
  if (!(v >= lowest && v <= highest)) {
    std::ostringstream range;
    range << what << " lies in " << lowest << " to " << highest;
    bad(line, range.str());
  }
  return v;
}

// A whole number within [lowest, highest].
template <class V>
long long integer(const V& j, const char* what, int line, long long lowest, long long highest) {
  if (j.is_number_unsigned() || j.is_number_integer()) {
    const bool above = j.is_number_unsigned() && j.template get<unsigned long long>() > static_cast<unsigned long long>(highest);
    const long long v = above ? highest : j.template get<long long>();
    if (!above && v >= lowest && v <= highest) return v;
  } else if (j.is_number()) {
    const double v = j.template get<double>();
    if (v != std::floor(v) || !std::isfinite(v)) bad(line, std::string(what) + " is a whole number");
    if (v >= static_cast<double>(lowest) && v <= static_cast<double>(highest)) return static_cast<long long>(v);
  } else {
    bad(line, std::string(what) + " is not a number");
  }
  bad(line, std::string(what) + " lies in " + std::to_string(lowest) + " to " + std::to_string(highest));
}

template <class V>
double coordinate(const V& j, const char* what, int line) {
  return number_in(j, what, line, -kMaxCoordinate, kMaxCoordinate);
}

template <class V>
Point point(const V& j, int line) {
  if (!j.is_array() || j.size() != 2) bad(line, "a point is [x, y]");
  return {coordinate(j[0], "x", line), coordinate(j[1], "y", line)};
}

// Into *out, whose room is reused.
template <class V>
void points(const V& j, int line, size_t minimum, std::vector<Point>* out) {
  if (!j.is_array()) bad(line, "points are a list of [x, y]");
  out->clear();
  out->reserve(j.size());
  for (const auto& p : j) out->push_back(point(p, line));
  if (out->size() < minimum) bad(line, "at least " + std::to_string(minimum) + " points are needed");
}

template <class V>
std::vector<Point> points(const V& j, int line, size_t minimum) {
  std::vector<Point> out;
  points(j, line, minimum, &out);
  return out;
}

template <class V>
std::array<double, 4> rect(const V& j, int line) {
  if (!j.is_array() || j.size() != 4) bad(line, "a rectangle is [left, top, right, bottom]");
  return {coordinate(j[0], "left", line), coordinate(j[1], "top", line), coordinate(j[2], "right", line),
          coordinate(j[3], "bottom", line)};
}

template <class V>
COLORREF color(const V& j, int line) {
  if (j.is_string()) {
    const std::string s = j.template get<std::string>();
    if (s.size() == 7 && s[0] == '#') {
      int d[6];
      for (int i = 0; i < 6; ++i) d[i] = hex_digit(s[1 + i]);
      if (*std::min_element(d, d + 6) >= 0)
        return static_cast<COLORREF>((d[0] << 4 | d[1]) | (d[2] << 4 | d[3]) << 8 | (d[4] << 4 | d[5]) << 16);
    }
  } else if (j.is_array() && j.size() == 3) {
    COLORREF c[3];
    for (int i = 0; i < 3; ++i) {
      if (!j[i].is_number()) bad(line, "a colour component is not a number");
      const double v = j[i].template get<double>();
      if (!(v >= 0 && v <= 255) || v != std::floor(v)) bad(line, "colour components lie in 0-255");
      c[i] = static_cast<COLORREF>(v);
    }
    return c[0] | (c[1] << 8) | (c[2] << 16);
  }
  bad(line, "a colour is \"#RRGGBB\" or [r, g, b]");
}

template <class V>
int choice(const V& j, int line, const char* what, std::initializer_list<std::pair<const char*, int>> names) {
  if (j.is_string()) {
    const std::string s = j.template get<std::string>();
    for (const auto& n : names)
      if (s == n.first) return n.second;
  }
  std::string list;
  for (const auto& n : names) list += std::string(list.empty() ? "" : ", ") + n.first;
  bad(line, std::string(what) + " is one of " + list);
}

template <class V>
bool boolean(const V& j, const char* name, bool fallback, int line) {
  auto it = j.find(name);
  if (it == j.end()) return fallback;
  if (!(*it).is_boolean()) bad(line, std::string("\"") + name + "\" is true or false");
  return (*it).template get<bool>();
}

template <class V>
std::u16string text(const V& j, const char* name, int line) {
  const auto& v = field(j, name, line);
  if (!v.is_string()) bad(line, std::string("\"") + name + "\" is not a string");
  return utf8_to_u16(v.template get<std::string>());
}

// The file a call names (relative to the document's folder), and in *key
// what it is known by: its device and inode where it exists, so that every
// name of one file ("a.png", "./a.png") comes to one source.
template <class V>
std::string image_path(const V& j, int line, const std::string& base, std::string* key) {
  const auto& f = field(j, "file", line);
  if (!f.is_string()) bad(line, "\"file\" is not a string");
  std::string path = f.template get<std::string>();
  if (!path.empty() && path[0] != '/') path = base + "/" + path;
  // Only a plain file: a folder or a device (a pipe, a terminal) is no image
  // and could block the reader.
  struct stat st {};
  const bool found = stat(path.c_str(), &st) == 0;
  if (found && !S_ISREG(st.st_mode)) bad(line, path + ": is not a plain file");
  *key = found ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : path;
  return path;
}

// The document's image files: one source for every use of a file. Each is
// read through once when the document is checked; a second reading of a
// checked document leaves that out.
struct ImageFiles {
  std::map<std::string, std::shared_ptr<ImageFile>> files;
  std::set<const ImageFile*> patterns;  // the files whose size was checked for a pattern
  bool check = true;
};

// The source of a file the document names, checked when first named.
std::shared_ptr<ImageFile> image_source(const std::string& path, const std::string& key, int line,
                                        ImageFiles& files) {
  auto& file = files.files[key];
  if (!file) {
    auto fresh = std::make_shared<ImageFile>(path);
    std::string error;
    if (files.check && !fresh->check(&error)) bad(line, error);
    file = fresh;
  }
  return file;
}

// An image drawn by the document: checked now, decoded when its page is played.
template <class V>
std::shared_ptr<ImageFile> drawn_image(const V& j, int line, const std::string& base, ImageFiles& files) {
  std::string key;
  const std::string path = image_path(j, line, base, &key);
  return image_source(path, key, line, files);
}

// A pattern brush tiles a small picture: a larger one is refused when the
// document is read, before its pixels are read through.
constexpr LONG kMaxPatternSide = 256;

// A pattern brush's file: checked as an image, and for its size, when first
// named; decoded when a page that selects it is played, once for all the
// calls that select it there.
template <class V>
std::shared_ptr<ImageFile> pattern_image(const V& j, int line, const std::string& base, ImageFiles& files) {
  std::string key;
  const std::string path = image_path(j, line, base, &key);
  const auto known = files.files.find(key);
  if (files.check && (known == files.files.end() || !files.patterns.count(known->second.get()))) {
    Image header;
    std::string error;
    if (!load_image(path, &header, &error, true)) bad(line, error);
    if (header.width > kMaxPatternSide || header.height > kMaxPatternSide)
      bad(line, path + ": a pattern is at most " + std::to_string(kMaxPatternSide) + " pixels a side, not " +
                    std::to_string(header.width) + " x " + std::to_string(header.height));
  }
  auto file = image_source(path, key, line, files);
  files.patterns.insert(file.get());
  return file;
}

template <class V>
int bits(const V& j, int line, int fallback) {
  auto it = j.find("bpp");
  if (it == j.end()) return fallback;
  const int bpp = static_cast<int>(integer(*it, "\"bpp\"", line, 1, 32));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    bad(line, "\"bpp\" is 1, 4, 8, 16, 24 or 32");
  return bpp;
}

template <class V>
std::vector<PathStep> path_steps(const V& j, int line) {
  if (!j.is_array() || j.empty()) bad(line, "a path is a list of steps");
  std::vector<PathStep> steps;
  bool started = false;
  for (const auto& step : j) {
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

// Reads a drawing call into `o`, which starts afresh; the room its lists
// and texts hold is reused.
template <class V>
void read_op(const V& j, int page_line, const std::string& base, ImageFiles& images, Op& o) {
  static const Op kFresh;
  o = kFresh;
  const int line = line_of(j, page_line);
  if (!j.is_object()) bad(line, "a drawing call is an object with \"op\"");
  const auto& kind = field(j, "op", line);
  if (!kind.is_string()) bad(line, "\"op\" is not a string");
  const std::string op_text = kind.template get<std::string>();
  const std::string_view op = op_text;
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
      const auto& m = j["world"];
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
    o.brush.kind = j.contains("style") ? static_cast<Brush::Kind>(choice(
                                              j["style"], line, "a brush style",
                                              {{"solid", Brush::kSolid}, {"hatch", Brush::kHatch},
                                               {"pattern", Brush::kPattern}, {"null", Brush::kNull}}))
                                        : Brush::kSolid;
    if (j.contains("color")) o.brush.color = color(j["color"], line);
    if (o.brush.kind == Brush::kHatch)
      o.brush.hatch = choice(field(j, "hatch", line), line, "a hatch",
                             {{"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL}, {"fdiagonal", HS_FDIAGONAL},
                              {"bdiagonal", HS_BDIAGONAL}, {"cross", HS_CROSS}, {"diagcross", HS_DIAGCROSS}});
    if (o.brush.kind == Brush::kPattern) {
      o.image = pattern_image(j, line, base, images);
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
    points(field(j, "points", line), line, 2, &o.points);
  } else if (op == "bezier") {
    known_keys(j, line, {"op", "points"});
    o.kind = Op::kBezier;
    points(field(j, "points", line), line, 4, &o.points);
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
      const auto& r = j["rop"];
      if (r.is_string()) {
        std::string hex = r.template get<std::string>();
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
      for (const auto& r : j["rects"]) o.rects.push_back(rect(r, line));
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
      const auto& d = j["data"];
      if (!d.is_string() || !hex_bytes(d.template get<std::string>(), &o.data))
        bad(line, "\"data\" is hexadecimal bytes (pairs of 0-9, A-F), not " + shown(d));
    }
  } else {
    bad(line, "unknown drawing call \"" + op_text + "\"");
  }
}

// Whether `text` is the literal `word`, compared in place.
template <size_t N>
bool is(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

// The parts of a call a reading may have set: a part the call before left
// as a new Op has it needs no making afresh.
enum OpParts : uint32_t {
  kPartPen = 1, kPartBrush = 2, kPartFont = 4, kPartScalars = 8, kPartPoints = 16, kPartRects = 32,
  kPartSteps = 64, kPartText = 128, kPartImage = 256, kPartData = 512, kAllParts = 1023,
};

// A call as a new Op is, keeping the room of its lists and texts; only the
// parts in `set` can differ from a new Op's.
void reset_op(Op& o, uint32_t set) {
  static const Op kFresh;
  o.kind = kFresh.kind;
  o.line = 0;
  if (set & kPartPen) o.pen = kFresh.pen;
  if (set & kPartBrush) {
    o.brush.kind = kFresh.brush.kind;
    o.brush.color = kFresh.brush.color;
    o.brush.hatch = kFresh.brush.hatch;
    o.brush.pattern_bpp = kFresh.brush.pattern_bpp;
    if (o.brush.pattern) o.brush.pattern.reset();
  }
  if (set & kPartFont) {
    if (o.font.face != kFresh.font.face) o.font.face = kFresh.font.face;
    o.font.size_pt = kFresh.font.size_pt;
    o.font.weight = kFresh.font.weight;
    o.font.italic = kFresh.font.italic;
    o.font.underline = kFresh.font.underline;
    o.font.strikeout = kFresh.font.strikeout;
    o.font.charset = kFresh.font.charset;
    o.font.escapement = kFresh.font.escapement;
  }
  if (set & kPartScalars) {
    o.color = kFresh.color;
    o.value = kFresh.value;
    o.flag = kFresh.flag;
    o.stroke = kFresh.stroke;
    o.fill = kFresh.fill;
    o.bpp = kFresh.bpp;
    o.rop = kFresh.rop;
    o.mask = kFresh.mask;
  }
  if (set & kPartPoints) o.points.clear();
  if (set & kPartRects) o.rects.clear();
  if (set & kPartSteps) o.steps.clear();
  if (set & kPartText) o.text.clear();
  if ((set & kPartImage) && o.image) o.image.reset();
  if (set & kPartData) o.data.clear();
}

// The quick reader's drawing calls of the common kinds, read as read_op
// reads them with each member found in one pass over the object. False,
// with nothing decided, for any other call (another kind, a key given twice,
// a key the kind does not take, a rarer member): read_op reads that one.
// `set` holds the parts of `o` that may differ from a new Op's, before and
// after.
bool quick_op(const Node& j, Op& o, uint32_t& set) {
  if (!j.is_object()) return false;
  enum Key { kOp, kStyle, kWidth, kColor, kGeometric, kJoin, kCap, kWorld, kHatch, kFile, kBpp, kMode, kFrom, kTo,
             kPoints, kRect, kRects, kPath, kKeys };
  Node at[kKeys] = {};
  uint32_t have = 0;  // a bit for each key given
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Node m = *it;
    const std::string_view key = m.key();
    int k = -1;
    switch (key.size()) {
      case 2: k = is(key, "op") ? kOp : is(key, "to") ? kTo : -1; break;
      case 3: k = is(key, "cap") ? kCap : is(key, "bpp") ? kBpp : -1; break;
      case 4:
        k = is(key, "join")   ? kJoin
            : is(key, "file") ? kFile
            : is(key, "mode") ? kMode
            : is(key, "from") ? kFrom
            : is(key, "rect") ? kRect
            : is(key, "path") ? kPath
                              : -1;
        break;
      case 5:
        k = is(key, "style")   ? kStyle
            : is(key, "width") ? kWidth
            : is(key, "color") ? kColor
            : is(key, "world") ? kWorld
            : is(key, "hatch") ? kHatch
            : is(key, "rects") ? kRects
                               : -1;
        break;
      case 6: k = is(key, "points") ? kPoints : -1; break;
      case 9: k = is(key, "geometric") ? kGeometric : -1; break;
      default: break;
    }
    if (k < 0 || (have >> k & 1)) return false;
    have |= 1u << k;
    at[k] = m;
  }
  auto given = [&](Key k) { return (have >> k & 1) != 0; };
  if (!given(kOp) || !at[kOp].is_string()) return false;
  const std::string_view op = at[kOp].text();
  // The keys each kind takes; any other present sends the call to read_op.
  auto only = [&](std::initializer_list<Key> keys) {
    uint32_t allowed = 1u << kOp;
    for (Key k : keys) allowed |= 1u << k;
    return (have & ~allowed) == 0;
  };
  const int line = j.line();
  if (is(op, "pen")) {
    if (!only({kStyle, kWidth, kColor, kGeometric, kJoin, kCap}) || given(kWorld)) return false;
    reset_op(o, set);
    set = kPartPen;
    o.line = line;
    o.kind = Op::kPen;
    if (given(kStyle))
      o.pen.style = choice(at[kStyle], line, "a pen style",
                           {{"solid", PS_SOLID}, {"dash", PS_DASH}, {"dot", PS_DOT}, {"dashdot", PS_DASHDOT},
                            {"dashdotdot", PS_DASHDOTDOT}, {"null", PS_NULL}});
    if (given(kWidth)) o.pen.width = number(at[kWidth], "\"width\"", line);
    if (o.pen.width < 0) bad(line, "a pen width is not negative");
    if (o.pen.width > kMaxCoordinate) bad(line, "a pen width lies in 0 to 100000");
    if (given(kColor)) o.pen.color = color(at[kColor], line);
    if (given(kGeometric)) {
      if (!at[kGeometric].is_boolean()) bad(line, "\"geometric\" is true or false");
      o.pen.geometric = at[kGeometric].get<bool>();
    }
    if (given(kJoin))
      o.pen.join = static_cast<ULONG>(
          choice(at[kJoin], line, "a join", {{"round", JOIN_ROUND}, {"bevel", JOIN_BEVEL}, {"miter", JOIN_MITER}}));
    if (given(kCap))
      o.pen.cap = static_cast<ULONG>(
          choice(at[kCap], line, "a cap", {{"round", ENDCAP_ROUND}, {"square", ENDCAP_SQUARE}, {"flat", ENDCAP_BUTT}}));
    return true;
  }
  if (is(op, "brush")) {
    if (!only({kStyle, kColor, kHatch})) return false;
    reset_op(o, set);
    set = kPartBrush;
    o.line = line;
    o.kind = Op::kBrush;
    o.brush.kind = given(kStyle) ? static_cast<Brush::Kind>(choice(
                                      at[kStyle], line, "a brush style",
                                      {{"solid", Brush::kSolid}, {"hatch", Brush::kHatch},
                                       {"pattern", Brush::kPattern}, {"null", Brush::kNull}}))
                                : Brush::kSolid;
    if (o.brush.kind == Brush::kPattern) return false;
    if (given(kColor)) o.brush.color = color(at[kColor], line);
    if (o.brush.kind == Brush::kHatch) {
      if (!given(kHatch)) bad(line, "\"hatch\" is missing");
      o.brush.hatch = choice(at[kHatch], line, "a hatch",
                             {{"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL}, {"fdiagonal", HS_FDIAGONAL},
                              {"bdiagonal", HS_BDIAGONAL}, {"cross", HS_CROSS}, {"diagcross", HS_DIAGCROSS}});
    }
    return true;
  }
  if (is(op, "line")) {
    if (!only({kFrom, kTo}) || !given(kFrom) || !given(kTo)) return false;
    reset_op(o, set);
    set = kPartPoints;
    o.line = line;
    o.kind = Op::kLine;
    o.points = {point(at[kFrom], line), point(at[kTo], line)};
    return true;
  }
  if (is(op, "polyline") || is(op, "polygon") || is(op, "bezier")) {
    if (!only({kPoints}) || !given(kPoints)) return false;
    reset_op(o, set);
    set = kPartPoints;
    o.line = line;
    o.kind = is(op, "polyline") ? Op::kPolyline : is(op, "polygon") ? Op::kPolygon : Op::kBezier;
    points(at[kPoints], line, o.kind == Op::kBezier ? 4 : 2, &o.points);
    if (o.kind == Op::kBezier && (o.points.size() - 1) % 3)
      bad(line, "a Bezier line is a start point and 3 points per curve");
    return true;
  }
  if (is(op, "rectangle") || is(op, "ellipse") || is(op, "fill")) {
    if (!only({kRect}) || !given(kRect)) return false;
    reset_op(o, set);
    set = kPartRects;
    o.line = line;
    o.kind = is(op, "rectangle") ? Op::kRectangle : is(op, "ellipse") ? Op::kEllipse : Op::kFill;
    o.rects = {rect(at[kRect], line)};
    return true;
  }
  if (is(op, "clip")) {
    if (!only({kRect, kRects, kMode}) || given(kPath)) return false;
    reset_op(o, set);
    set = kPartRects;
    o.line = line;
    if (given(kRect)) {
      o.kind = Op::kClipRects;
      o.rects = {rect(at[kRect], line)};
    } else if (given(kRects)) {
      o.kind = Op::kClipRects;
      if (!at[kRects].is_array()) bad(line, "\"rects\" is a list of rectangles");
      for (const auto& r : at[kRects]) o.rects.push_back(rect(r, line));
    } else {
      o.kind = Op::kClipNone;
    }
    return true;
  }
  if (is(op, "text_color") || is(op, "bk_color")) {
    if (!only({kColor}) || !given(kColor)) return false;
    reset_op(o, set);
    set = kPartScalars;
    o.line = line;
    o.kind = is(op, "text_color") ? Op::kTextColor : Op::kBkColor;
    o.color = color(at[kColor], line);
    return true;
  }
  return false;
}

// A drawing call the scanner read whole from its bytes in one step, with no
// values built: its members' keys and values in place, for the common
// kinds written plainly (strings without escapes, numbers, lists of numbers
// and lists of [x, y]). flat_op turns it into an Op as quick_op would, or
// declines, having changed nothing, for anything else; the call is then read
// the usual way.
struct FlatCall {
  enum Kind : unsigned char { kText, kNumber, kNumbers, kPairs };
  struct Member {
    std::string_view key;
    Kind kind;
    std::string_view text;  // kText
    double number;          // kNumber
    uint32_t first, count;  // kNumbers: numbers in nums; kPairs: count [x, y] pairs from nums[first]
  };
  static constexpr int kMaxMembers = 8;
  static constexpr uint32_t kMaxNumbers = 256;
  Member m[kMaxMembers];
  int members = 0;
  double nums[kMaxNumbers];
  uint32_t used = 0;
};

// Names to values, as choice() takes them; false for a name not among them.
template <size_t N>
bool flat_choice(std::string_view text, const std::pair<std::string_view, int> (&names)[N], int* out) {
  for (const auto& n : names)
    if (text == n.first) {
      *out = n.second;
      return true;
    }
  return false;
}

bool flat_coordinate(double v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }

// A colour as color() reads it; false where color() would refuse it.
bool flat_color(const FlatCall::Member& m, const FlatCall& c, COLORREF* out) {
  if (m.kind == FlatCall::kText) {
    const std::string_view s = m.text;
    if (s.size() != 7 || s[0] != '#') return false;
    int d[6];
    for (int i = 0; i < 6; ++i)
      if ((d[i] = hex_digit(s[1 + i])) < 0) return false;
    *out = static_cast<COLORREF>((d[0] << 4 | d[1]) | (d[2] << 4 | d[3]) << 8 | (d[4] << 4 | d[5]) << 16);
    return true;
  }
  if (m.kind != FlatCall::kNumbers || m.count != 3) return false;
  COLORREF v[3];
  for (int i = 0; i < 3; ++i) {
    const double x = c.nums[m.first + i];
    if (!(x >= 0 && x <= 255) || x != std::floor(x)) return false;
    v[i] = static_cast<COLORREF>(x);
  }
  *out = v[0] | (v[1] << 8) | (v[2] << 16);
  return true;
}

// A point ([x, y]) or a rectangle ([l, t, r, b]) within the coordinate range.
bool flat_coordinates(const FlatCall::Member& m, const FlatCall& c, uint32_t count) {
  if (m.kind != FlatCall::kNumbers || m.count != count) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!flat_coordinate(c.nums[m.first + i])) return false;
  return true;
}

// A list of at least `minimum` points within the coordinate range.
bool flat_points(const FlatCall::Member& m, const FlatCall& c, uint32_t minimum) {
  if (m.kind != FlatCall::kPairs || m.count < minimum) return false;
  for (uint32_t i = 0; i < 2 * m.count; ++i)
    if (!flat_coordinate(c.nums[m.first + i])) return false;
  return true;
}

bool flat_op(const FlatCall& c, int line, Op& o, uint32_t& set) {
  enum Key { kOp, kStyle, kWidth, kColor, kJoin, kCap, kHatch, kMode, kFrom, kTo, kPoints, kRect, kKeys };
  const FlatCall::Member* at[kKeys] = {};
  uint32_t have = 0;
  for (int i = 0; i < c.members; ++i) {
    const std::string_view key = c.m[i].key;
    int k = -1;
    switch (key.size()) {
      case 2: k = is(key, "op") ? kOp : is(key, "to") ? kTo : -1; break;
      case 3: k = is(key, "cap") ? kCap : -1; break;
      case 4:
        k = is(key, "join") ? kJoin : is(key, "mode") ? kMode : is(key, "from") ? kFrom : is(key, "rect") ? kRect : -1;
        break;
      case 5:
        k = is(key, "style") ? kStyle : is(key, "width") ? kWidth : is(key, "color") ? kColor
            : is(key, "hatch") ? kHatch : -1;
        break;
      case 6: k = is(key, "points") ? kPoints : -1; break;
      default: break;
    }
    if (k < 0 || (have >> k & 1)) return false;
    have |= 1u << k;
    at[k] = &c.m[i];
  }
  if (!at[kOp] || at[kOp]->kind != FlatCall::kText) return false;
  const std::string_view op = at[kOp]->text;
  auto only = [&](std::initializer_list<Key> keys) {
    uint32_t allowed = 1u << kOp;
    for (Key k : keys) allowed |= 1u << k;
    return (have & ~allowed) == 0;
  };
  auto text_of = [&](Key k) { return at[k]->kind == FlatCall::kText ? at[k]->text : std::string_view(); };
  if (is(op, "pen")) {
    if (!only({kStyle, kWidth, kColor, kJoin, kCap})) return false;
    Pen pen;
    static constexpr std::pair<std::string_view, int> kStyles[] = {
        {"solid", PS_SOLID}, {"dash", PS_DASH}, {"dot", PS_DOT}, {"dashdot", PS_DASHDOT},
        {"dashdotdot", PS_DASHDOTDOT}, {"null", PS_NULL}};
    static constexpr std::pair<std::string_view, int> kJoins[] = {
        {"round", JOIN_ROUND}, {"bevel", JOIN_BEVEL}, {"miter", JOIN_MITER}};
    static constexpr std::pair<std::string_view, int> kCaps[] = {
        {"round", ENDCAP_ROUND}, {"square", ENDCAP_SQUARE}, {"flat", ENDCAP_BUTT}};
    int v = 0;
    if (at[kStyle]) {
      if (!flat_choice(text_of(kStyle), kStyles, &v)) return false;
      pen.style = v;
    }
    if (at[kWidth]) {
      if (at[kWidth]->kind != FlatCall::kNumber) return false;
      pen.width = at[kWidth]->number;
    }
    if (pen.width < 0 || pen.width > kMaxCoordinate) return false;
    if (at[kColor] && !flat_color(*at[kColor], c, &pen.color)) return false;
    if (at[kJoin]) {
      if (!flat_choice(text_of(kJoin), kJoins, &v)) return false;
      pen.join = static_cast<ULONG>(v);
    }
    if (at[kCap]) {
      if (!flat_choice(text_of(kCap), kCaps, &v)) return false;
      pen.cap = static_cast<ULONG>(v);
    }
    reset_op(o, set);
    set = kPartPen;
    o.line = line;
    o.kind = Op::kPen;
    o.pen = pen;
    return true;
  }
  if (is(op, "brush")) {
    if (!only({kStyle, kColor, kHatch})) return false;
    static constexpr std::pair<std::string_view, int> kKinds[] = {
        {"solid", Brush::kSolid}, {"hatch", Brush::kHatch}, {"pattern", Brush::kPattern}, {"null", Brush::kNull}};
    static constexpr std::pair<std::string_view, int> kHatches[] = {
        {"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL}, {"fdiagonal", HS_FDIAGONAL},
        {"bdiagonal", HS_BDIAGONAL},   {"cross", HS_CROSS},       {"diagcross", HS_DIAGCROSS}};
    int kind = Brush::kSolid;
    if (at[kStyle] && !flat_choice(text_of(kStyle), kKinds, &kind)) return false;
    if (kind == Brush::kPattern) return false;
    const Brush fresh;
    COLORREF color = fresh.color;
    if (at[kColor] && !flat_color(*at[kColor], c, &color)) return false;
    int hatch = fresh.hatch;
    if (kind == Brush::kHatch && (!at[kHatch] || !flat_choice(text_of(kHatch), kHatches, &hatch))) return false;
    reset_op(o, set);
    set = kPartBrush;
    o.line = line;
    o.kind = Op::kBrush;
    o.brush.kind = static_cast<Brush::Kind>(kind);
    o.brush.color = color;
    o.brush.hatch = hatch;
    return true;
  }
  if (is(op, "line")) {
    if (!only({kFrom, kTo}) || !at[kFrom] || !at[kTo] || !flat_coordinates(*at[kFrom], c, 2) ||
        !flat_coordinates(*at[kTo], c, 2))
      return false;
    reset_op(o, set);
    set = kPartPoints;
    o.line = line;
    o.kind = Op::kLine;
    const double* from = c.nums + at[kFrom]->first;
    const double* to = c.nums + at[kTo]->first;
    o.points.push_back({from[0], from[1]});
    o.points.push_back({to[0], to[1]});
    return true;
  }
  if (is(op, "polyline") || is(op, "polygon") || is(op, "bezier")) {
    const Op::Kind kind = is(op, "polyline") ? Op::kPolyline : is(op, "polygon") ? Op::kPolygon : Op::kBezier;
    if (!only({kPoints}) || !at[kPoints] || !flat_points(*at[kPoints], c, kind == Op::kBezier ? 4 : 2)) return false;
    const FlatCall::Member& p = *at[kPoints];
    if (kind == Op::kBezier && (p.count - 1) % 3) return false;
    reset_op(o, set);
    set = kPartPoints;
    o.line = line;
    o.kind = kind;
    o.points.resize(p.count);
    for (uint32_t i = 0; i < p.count; ++i) o.points[i] = {c.nums[p.first + 2 * i], c.nums[p.first + 2 * i + 1]};
    return true;
  }
  if (is(op, "rectangle") || is(op, "ellipse") || is(op, "fill") || is(op, "clip")) {
    const bool clip = is(op, "clip");
    if (clip ? !only({kRect, kMode}) : !only({kRect}) || !at[kRect]) return false;
    if (at[kRect] && !flat_coordinates(*at[kRect], c, 4)) return false;
    reset_op(o, set);
    set = kPartRects;
    o.line = line;
    o.kind = clip ? (at[kRect] ? Op::kClipRects : Op::kClipNone)
             : is(op, "rectangle") ? Op::kRectangle
             : is(op, "ellipse")   ? Op::kEllipse
                                   : Op::kFill;
    if (at[kRect]) {
      const double* r = c.nums + at[kRect]->first;
      o.rects.push_back({r[0], r[1], r[2], r[3]});
    }
    return true;
  }
  if (is(op, "text_color") || is(op, "bk_color")) {
    COLORREF color = 0;
    if (!only({kColor}) || !at[kColor] || !flat_color(*at[kColor], c, &color)) return false;
    reset_op(o, set);
    set = kPartScalars;
    o.line = line;
    o.kind = is(op, "text_color") ? Op::kTextColor : Op::kBkColor;
    o.color = color;
    return true;
  }
  return false;
}

// DEVMODE fields by name; each SHORT field a whole number (or its decimal
// text) that fits 16 bits, the form name a text that fits its field.
template <class V>
std::map<std::string, std::string> devmode_fields(const V& dm, int line) {
  if (!dm.is_object()) bad(line, "\"devmode\" is an object of DEVMODE fields");
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : dm.items()) {
    if (hidden_key(key)) continue;
    const int at = key_line(dm, key, line);
    const DevmodeField* f = find_devmode_field(key);
    if (!f) bad(at, "unknown key \"" + key + "\"");
    if (f->text) {
      if (!value.is_string()) bad(at, "DEVMODE field " + key + " is a string");
      if (utf8_to_u16(value.template get<std::string>()).size() >= CCHFORMNAME)
        bad(at, "DEVMODE field " + key + " holds at most " + std::to_string(CCHFORMNAME - 1) + " characters");
      out[key] = value.template get<std::string>();
      continue;
    }
    long long v = 0;
    if (value.is_string()) {
      if (!parse_integer(value.template get<std::string>(), 10, &v) || v < -32768 || v > 32767)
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
  explicit Source(FILE* file) : file_(file), buffer_(new char[kBufferSize]) {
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
  const int& line_ref() const { return line_; }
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
  friend class Scanner;
  char peek() const { return *p_; }
  bool refill() {
    if (!file_) return false;
    const size_t n = std::fread(buffer_.get(), 1, kBufferSize, file_);
    if (n == 0 && std::ferror(file_)) read_error_ = errno ? errno : EIO;
    p_ = buffer_.get();
    end_ = p_ + n;
    return n > 0;
  }
  void keep_prefix() { prefix_.assign(p_, std::min<size_t>(end_ - p_, 512)); }

  const char* p_ = nullptr;
  const char* end_ = nullptr;
  FILE* file_ = nullptr;
  // Left uninitialised: a short document touches only the pages it fills.
  static constexpr size_t kBufferSize = 1 << 16;
  std::unique_ptr<char[]> buffer_;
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

// The checked pages of a document, written as they are checked and read
// back to print: each page its line, its DEVMODE fields and its calls. A
// call is its kind, its line and the parts (OpParts) that may differ from a
// new Op's, then each of those parts: its scalar fields in a fixed record,
// followed by the lengths and contents of its lists and texts. Written and
// read by the same program, in its own byte order.
struct PenPart {
  double width, world[4];
  int32_t style;
  uint32_t color, join, cap, geometric, spare;
};
struct BrushPart {
  uint32_t kind, color;
  int32_t hatch, bpp;  // a pattern's file is the call's image
};
struct FontPart {
  double size;
  int32_t weight, escapement;
  uint32_t italic, underline, strikeout, charset, face, spare;  // face: its characters that follow
};
struct ScalarPart {
  uint32_t color;
  int32_t value;
  uint32_t flag, stroke, fill;
  int32_t bpp;
  uint32_t rop, mask;
};

struct PageHead {
  uint32_t ops, line, fields;
  uint32_t spare;
  uint64_t bytes;  // of the calls after the fields
};

class PageWriter {
 public:
  explicit PageWriter(std::FILE* file) : file_(file) {}
  void begin_page() {
    used_ = 0;
    ops_ = 0;
  }
  // A call whose parts outside `parts` are as a new Op has them.
  void op(const Op& o, uint32_t parts) {
    const uint32_t head[3] = {static_cast<uint32_t>(o.kind), static_cast<uint32_t>(o.line), parts};
    add(head);
    if (parts & kPartPen) {
      const PenPart pen{o.pen.width, {o.pen.world[0], o.pen.world[1], o.pen.world[2], o.pen.world[3]},
                        o.pen.style, o.pen.color, o.pen.join, o.pen.cap, o.pen.geometric, 0};
      add(pen);
    }
    if (parts & kPartBrush) {
      const BrushPart brush{static_cast<uint32_t>(o.brush.kind), o.brush.color, o.brush.hatch, o.brush.pattern_bpp};
      add(brush);
    }
    if (parts & kPartFont) {
      const Font& f = o.font;
      const FontPart font{f.size_pt, f.weight, f.escapement, f.italic, f.underline, f.strikeout, f.charset,
                          static_cast<uint32_t>(f.face.size()), 0};
      add(font);
      add(static_cast<const void*>(f.face.data()), f.face.size() * sizeof(char16_t));
    }
    if (parts & kPartScalars) {
      const ScalarPart scalars{o.color, o.value, o.flag, o.stroke, o.fill, o.bpp, o.rop, o.mask};
      add(scalars);
    }
    if (parts & kPartPoints) list(o.points.data(), o.points.size());
    if (parts & kPartRects) list(o.rects.data(), o.rects.size());
    if (parts & kPartSteps) {
      add(static_cast<uint32_t>(o.steps.size()));
      for (const PathStep& step : o.steps) {
        add(static_cast<uint32_t>(step.kind));
        list(step.points.data(), step.points.size());
      }
    }
    if (parts & kPartText) list(o.text.data(), o.text.size());
    if (parts & kPartImage) {
      static const std::string kNone;
      const std::string& path = o.image ? o.image->path() : kNone;
      list(path.data(), path.size());
    }
    if (parts & kPartData) list(o.data.data(), o.data.size());
    ++ops_;
  }
  // Writes the page with the calls given since it began; false when the
  // file cannot take it.
  bool end_page(const Page& p) {
    if (failed_) return false;
    std::string fields;
    for (const auto& [key, value] : p.devmode) {
      const uint32_t sizes[2] = {static_cast<uint32_t>(key.size()), static_cast<uint32_t>(value.size())};
      fields.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
      fields += key;
      fields += value;
    }
    PageHead h;
    std::memset(&h, 0, sizeof h);
    h.ops = ops_;
    h.line = static_cast<uint32_t>(p.line);
    h.fields = static_cast<uint32_t>(fields.size());
    h.bytes = used_;
    failed_ = std::fwrite(&h, sizeof h, 1, file_) != 1 ||
              (!fields.empty() && std::fwrite(fields.data(), fields.size(), 1, file_) != 1) ||
              (used_ && std::fwrite(page_.data(), used_, 1, file_) != 1);
    return !failed_;
  }
  // Everything written and on its way to the file.
  bool finish() { return !failed_ && std::fflush(file_) == 0; }

 private:
  // Room for `size` more bytes; where they go.
  char* room(size_t size) {
    if (used_ + size > page_.size()) page_.resize(std::max(2 * page_.size(), used_ + size + 4096));
    char* at = page_.data() + used_;
    used_ += size;
    return at;
  }
  void add(const void* bytes, size_t size) {
    if (size) std::memcpy(room(size), bytes, size);
  }
  // A record of fixed size, copied in line.
  template <class T>
  void add(const T& record) {
    std::memcpy(room(sizeof record), &record, sizeof record);
  }
  // A list's length, then its items.
  template <class T>
  void list(const T* items, size_t count) {
    add(static_cast<uint32_t>(count));
    add(static_cast<const void*>(items), count * sizeof(T));
  }
  std::FILE* file_;
  std::vector<char> page_;  // its first used_ bytes: the page's calls
  size_t used_ = 0;
  uint32_t ops_ = 0;
  bool failed_ = false;
};

// A new temporary file that no name leads to, in $TMPDIR or /tmp; null
// when none can be made.
std::shared_ptr<std::FILE> unnamed_temporary_file() {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env && *env ? env : "/tmp";
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/morva-print-host-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) {
    close(fd);
    return nullptr;
  }
  // Large pieces: the C library's own buffer would take a system call
  // every 4 KB.
  constexpr size_t kBuffer = size_t{1} << 18;
  char* buffer = static_cast<char*>(std::malloc(kBuffer));
  if (buffer) std::setvbuf(file, buffer, _IOFBF, kBuffer);
  return std::shared_ptr<std::FILE>(file, [buffer](std::FILE* f) {
    std::fclose(f);
    std::free(buffer);
  });
}

// Reads the pages PageWriter wrote, from the start, handing each to `sink`;
// one page object serves every page, its calls' lists reused. False with
// the reason, or with none when the sink stopped the reading.
bool read_checked_pages(std::FILE* file, const std::string& name, const std::function<bool(Page&)>& sink,
                        std::string* error) {
  auto broken = [&]() {
    *error = name + ": the checked pages cannot be read back from their temporary file";
    return false;
  };
  if (std::fseek(file, 0, SEEK_SET) != 0) return broken();
  std::map<std::string, std::shared_ptr<ImageFile>> images;
  std::string bytes, key, value;
  Page page;
  for (;;) {
    PageHead h;
    const size_t got = std::fread(&h, sizeof h, 1, file);
    if (got != 1) {
      if (std::feof(file) && !std::ferror(file)) break;
      return broken();
    }
    bytes.resize(h.fields + h.bytes);
    if (!bytes.empty() && std::fread(bytes.data(), bytes.size(), 1, file) != 1) return broken();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    auto take = [&](void* to, size_t size) {
      if (static_cast<size_t>(end - p) < size) throw BadDocument{0, std::string()};
      if (size) std::memcpy(to, p, size);
      p += size;
    };
    try {
      page.line = static_cast<int>(h.line);
      page.devmode.clear();
      const char* const fields_end = p + h.fields;
      while (p < fields_end) {
        uint32_t sizes[2];
        take(sizes, sizeof sizes);
        key.resize(sizes[0]);
        take(key.data(), sizes[0]);
        value.resize(sizes[1]);
        take(value.data(), sizes[1]);
        page.devmode[key] = value;
      }
      page.ops.resize(h.ops);
      // A list's length, then its items, into `out` (resized to it).
      auto list = [&](auto& out) {
        uint32_t n = 0;
        take(&n, sizeof n);
        using Item = std::remove_reference_t<decltype(out[0])>;
        if (n > static_cast<size_t>(end - p) / sizeof(Item)) throw BadDocument{0, std::string()};
        out.resize(n);
        take(out.data(), n * sizeof(Item));
      };
      for (Op& o : page.ops) {
        uint32_t head[3];
        take(head, sizeof head);
        reset_op(o, kAllParts);
        o.kind = static_cast<Op::Kind>(head[0]);
        o.line = static_cast<int>(head[1]);
        const uint32_t parts = head[2];
        if (parts & kPartPen) {
          PenPart pen;
          take(&pen, sizeof pen);
          o.pen.width = pen.width;
          for (int i = 0; i < 4; ++i) o.pen.world[i] = pen.world[i];
          o.pen.style = pen.style;
          o.pen.color = pen.color;
          o.pen.join = pen.join;
          o.pen.cap = pen.cap;
          o.pen.geometric = pen.geometric != 0;
        }
        if (parts & kPartBrush) {
          BrushPart brush;
          take(&brush, sizeof brush);
          o.brush.kind = static_cast<Brush::Kind>(brush.kind);
          o.brush.color = brush.color;
          o.brush.hatch = brush.hatch;
          o.brush.pattern_bpp = brush.bpp;
        }
        if (parts & kPartFont) {
          FontPart font;
          take(&font, sizeof font);
          o.font.size_pt = font.size;
          o.font.weight = font.weight;
          o.font.escapement = font.escapement;
          o.font.italic = font.italic != 0;
          o.font.underline = font.underline != 0;
          o.font.strikeout = font.strikeout != 0;
          o.font.charset = static_cast<BYTE>(font.charset);
          if (font.face > static_cast<size_t>(end - p) / sizeof(char16_t)) throw BadDocument{0, std::string()};
          o.font.face.resize(font.face);
          take(o.font.face.data(), font.face * sizeof(char16_t));
        }
        if (parts & kPartScalars) {
          ScalarPart scalars;
          take(&scalars, sizeof scalars);
          o.color = scalars.color;
          o.value = scalars.value;
          o.flag = scalars.flag != 0;
          o.stroke = scalars.stroke != 0;
          o.fill = scalars.fill != 0;
          o.bpp = scalars.bpp;
          o.rop = static_cast<ROP4>(scalars.rop);
          o.mask = scalars.mask != 0;
        }
        if (parts & kPartPoints) list(o.points);
        if (parts & kPartRects) list(o.rects);
        if (parts & kPartSteps) {
          uint32_t steps = 0;
          take(&steps, sizeof steps);
          if (steps > static_cast<size_t>(end - p) / 8) throw BadDocument{0, std::string()};
          o.steps.resize(steps);
          for (PathStep& step : o.steps) {
            uint32_t kind = 0;
            take(&kind, sizeof kind);
            step.kind = static_cast<PathStep::Kind>(kind);
            list(step.points);
          }
        }
        if (parts & kPartText) list(o.text);
        if (parts & kPartImage) {
          list(key);
          if (!key.empty()) {
            auto& file_of = images[key];
            if (!file_of) file_of = std::make_shared<ImageFile>(key);
            o.image = file_of;
          }
        }
        if (parts & kPartData) list(o.data);
      }
      if (p != end) return broken();
    } catch (const BadDocument&) {
      return broken();
    }
    if (!sink(page)) {
      error->clear();
      return false;
    }
  }
  return true;
}

// Deeper nesting than any document needs is refused before it costs memory.
constexpr int kMaxNesting = 64;

// Reads a document as the parser's events come: the top-level members are
// built as small values and checked when each is complete; the pages are
// never built whole: each drawing call is built, checked and turned into an
// Op, and each page is handed on as soon as it ends. `Builder` makes the
// values: nlohmann values for the full parser, a tape for the quick one.
template <class Builder>
class Reader {
 public:
  using V = typename Builder::Value;
  using PageSink = std::function<bool(Page&)>;
  // Without `keep_ops` the drawing calls are read and checked, and the
  // pages handed on without them.
  // With `writer` each call is written to it as soon as it is checked.
  Reader(const int& line, const std::string& base, Document* doc, const PageSink& sink, bool check_images,
         bool keep_ops, PageWriter* writer)
      : line_(line), base_(base), doc_(doc), sink_(sink), build_(check_images), keep_ops_(keep_ops),
        writer_(writer) {
    images_.check = check_images;
  }

  // SAX events.
  bool null() { return value(build_.make_null(line_)); }
  bool boolean(bool v) { return value(build_.make_bool(v, line_)); }
  bool number_integer(json::number_integer_t v) { return value(build_.make_int(v, line_)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(build_.make_uint(v, line_)); }
  bool number_float(json::number_float_t v, const std::string&) { return value(build_.make_float(v, line_)); }
  bool string(std::string& v) { return value(build_.make_string(v, line_)); }
  // The quick reader's text in place, where the builder takes it so.
  bool string(std::string_view v) { return value(build_.make_string(v, line_)); }
  bool binary(json::binary_t&) { return value(build_.make_null(line_)); }
  bool start_object(std::size_t) {
    any_event_ = true;
    const int line = line_;
    if (building()) return build_open(true, line);
    switch (where()) {
      case kTop:
        doc_->line = line;
        context_.push_back(kRoot);
        return true;
      case kPages:
        page_ = Page{};
        page_.ops.reserve(ops_hint_);
        page_.line = line;
        if (writer_) writer_->begin_page();
        context_.push_back(kPage);
        return true;
      default:
        return build_open(true, line);
    }
  }
  bool start_array(std::size_t) {
    any_event_ = true;
    const int line = line_;
    if (building()) return build_open(false, line);
    if (where() == kRoot && key_ == "pages") {
      context_.push_back(kPages);
      return true;
    }
    if (where() == kPage && key_ == "ops") {
      context_.push_back(kOps);
      return true;
    }
    if (where() == kTop) bad(line, "a document is an object");
    return build_open(false, line);
  }
  bool key(std::string& k) {
    if (building()) {
      build_.key(k, line_);
      return true;
    }
    return member(std::move(k));
  }
  bool key(std::string_view k) {
    if (building()) {
      build_.key(k, line_);
      return true;
    }
    return member(std::string(k));
  }
  // A key of the document or of a page.
  bool member(std::string k) {
    const int line = line_;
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
      ops_hint_ = page_.ops.size();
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
    error_line_ = line_;
    error_ = what;
    return false;
  }

  // Whether the next value is a drawing call of a page.
  bool at_call() const { return !building() && where() == kOps; }
  // A drawing call the scanner read whole (see FlatCall), handed on as
  // value() hands on a call; false, with nothing done, when flat_op
  // declines it.
  bool flat_call(const FlatCall& c, int line) {
    if (!flat_op(c, line, op_, op_parts_)) return false;
    any_event_ = true;
    hand_on_op();
    return true;
  }

  bool stopped() const { return stopped_; }
  bool not_json() const { return not_json_; }
  int error_line() const { return error_line_; }
  const std::string& error() const { return error_; }

 private:
  enum Where { kTop, kRoot, kPages, kPage, kOps };

  Where where() const { return context_.empty() ? kTop : context_.back(); }
  bool building() const { return build_.depth() != 0; }

  bool build_open(bool object, int line) {
    any_event_ = true;
    if (static_cast<int>(build_.depth() + context_.size()) >= kMaxNesting)
      bad(line, "values nest deeper than " + std::to_string(kMaxNesting) + " levels");
    build_.open(object, line);
    return true;
  }
  bool build_close() {
    int line = 0;
    V done = build_.close(&line);
    return value(std::move(done), line);
  }
  // A complete value: into the value being built, or to its place in the
  // document.
  bool value(V v, int line = 0) {
    any_event_ = true;
    if (!line) line = line_;
    if (building()) {
      build_.add(std::move(v));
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
      case kOps: {
        bool quick = false;
        if constexpr (std::is_same_v<V, Node>) quick = quick_op(v, op_, op_parts_);
        if (!quick) {
          read_op(v, line_of(v, line), base_, images_, op_);
          op_parts_ = kAllParts;
        }
        hand_on_op();
        break;
      }
    }
    return true;
  }

  void hand_on_op() {
    if (writer_) writer_->op(op_, op_parts_);
    if (keep_ops_) {
      page_.ops.push_back(std::move(op_));
      op_parts_ = kAllParts;  // what a move leaves is no new Op
    }
  }

  // A top-level member other than the pages, checked as soon as it is read.
  void root_member(const V& v) {
    Document& doc = *doc_;
    const int at = key_line_;
    if (key_ == "printer" || key_ == "document") {
      if (!v.is_string()) bad(at, "\"" + key_ + "\" is not a string");
      (key_ == "printer" ? doc.printer : doc.name) = utf8_to_u16(v.template get<std::string>());
    } else if (key_ == "units") {
      const int u = choice(v, at, "\"units\"", {{"pt", 0}, {"px", 1}, {"mm", 2}});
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
          doc.ddmid[static_cast<WORD>(id)] = value.template get<std::string>();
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

  const int& line_;  // the line the parser has reached
  std::string base_;
  Document* doc_;
  const PageSink& sink_;
  ImageFiles images_;
  Builder build_;
  bool keep_ops_;
  PageWriter* writer_;
  size_t ops_hint_ = 0;  // the calls of the page before: room made for as many
  std::vector<Where> context_;
  std::set<std::string> seen_;
  std::string key_;
  int key_line_ = 1;
  Page page_;
  Op op_;  // the call being read
  uint32_t op_parts_ = 0;  // the parts of op_ that may differ from a new Op's
  bool any_event_ = false, stopped_ = false, not_json_ = false;
  int error_line_ = 0;
  std::string error_;
};

// Values as nlohmann values, each object with the line it begins on and
// (when the document is being checked) the line of each of its keys.
class JsonBuilder {
 public:
  using Value = json;
  explicit JsonBuilder(bool key_lines) : key_lines_(key_lines) {}
  size_t depth() const { return open_.size(); }
  json make_null(int) { return json(nullptr); }
  json make_bool(bool v, int) { return json(v); }
  json make_int(json::number_integer_t v, int) { return json(v); }
  json make_uint(json::number_unsigned_t v, int) { return json(v); }
  json make_float(json::number_float_t v, int) { return json(v); }
  json make_string(std::string& v, int) { return json(std::move(v)); }
  void open(bool object, int line) {
    open_.push_back({object ? json::object() : json::array(), line, std::string(), json()});
  }
  void key(std::string& k, int line) {
    Open& o = open_.back();
    if (key_lines_) o.keys[k] = line;
    o.key = std::move(k);
  }
  json close(int* line) {
    Open done = std::move(open_.back());
    open_.pop_back();
    if (done.value.is_object()) {
      done.value[kLineKey] = done.line;
      // The lines of keys serve only the messages of a document being
      // checked; a second reading of a checked one needs none.
      if (key_lines_) done.value[kKeyLinesKey] = std::move(done.keys);
    }
    *line = done.line;
    return std::move(done.value);
  }
  void add(json v) {
    Open& o = open_.back();
    if (o.value.is_object()) o.value[o.key] = std::move(v);
    else o.value.push_back(std::move(v));
  }

 private:
  struct Open {
    json value;
    int line;
    std::string key;  // of the member being read, in an object
    json keys;        // the line of each key, made at the first
  };
  bool key_lines_;
  std::vector<Open> open_;
};

// Values on a tape that each complete top-level value starts afresh.
class TapeBuilder {
 public:
  using Value = Node;
  explicit TapeBuilder(bool) {}
  size_t depth() const { return open_.size(); }
  Node make_null(int line) { return scalar(push(Tape::kNull, line)); }
  Node make_bool(bool v, int line) {
    const uint32_t i = push(Tape::kBool, line);
    tape_.e[i].b = v;
    return scalar(i);
  }
  Node make_int(long long v, int line) {
    const uint32_t i = push(Tape::kInt, line);
    tape_.e[i].i = v;
    return scalar(i);
  }
  Node make_uint(unsigned long long v, int line) {
    const uint32_t i = push(Tape::kUint, line);
    tape_.e[i].u = v;
    return scalar(i);
  }
  Node make_float(double v, int line) {
    const uint32_t i = push(Tape::kFloat, line);
    tape_.e[i].d = v;
    return scalar(i);
  }
  Node make_string(std::string_view v, int line) {
    const uint32_t i = push(Tape::kString, line);
    tape_.e[i].str_off = put_text(v);
    tape_.e[i].str_len = static_cast<uint32_t>(v.size());
    return scalar(i);
  }
  void open(bool object, int line) { open_.push_back({push(object ? Tape::kObject : Tape::kArray, line), object}); }
  void key(std::string_view k, int line) {
    Frame& f = open_.back();
    f.key_off = put_text(k);
    f.key_len = static_cast<uint32_t>(k.size());
    f.key_line = line;
  }
  Node close(int* line) {
    const Frame f = open_.back();
    open_.pop_back();
    tape_.e[f.index].end = static_cast<uint32_t>(tape_.e.size());
    *line = tape_.e[f.index].line;
    return Node(&tape_, f.index);
  }
  void add(Node) {}  // already in its place on the tape

 private:
  struct Frame {
    uint32_t index;
    bool object;
    uint32_t key_off = 0, key_len = 0;
    int key_line = 0;
  };
  uint32_t push(Tape::Type type, int line) {
    if (open_.empty()) {
      tape_.e.clear();
      arena_used_ = 0;
    }
    const uint32_t index = static_cast<uint32_t>(tape_.e.size());
    Tape::Entry& x = tape_.e.emplace_back();
    x.type = type;
    x.line = line;
    if (!open_.empty()) {
      const Frame& f = open_.back();
      ++tape_.e[f.index].count;
      if (f.object) {
        x.key_off = f.key_off;
        x.key_len = f.key_len;
        x.key_line = f.key_line;
      }
    }
    return index;
  }
  Node scalar(uint32_t i) {
    tape_.e[i].end = i + 1;
    return Node(&tape_, i);
  }
  // Text into the arena, which keeps its room (and only grows) from one
  // value to the next; its offset.
  uint32_t put_text(std::string_view text) {
    const size_t at = arena_used_;
    if (at + text.size() > tape_.arena.size())
      tape_.arena.resize(std::max(tape_.arena.size() * 2, at + text.size() + 256));
    if (!text.empty()) std::memcpy(tape_.arena.data() + at, text.data(), text.size());
    arena_used_ = at + text.size();
    return static_cast<uint32_t>(at);
  }
  Tape tape_;
  size_t arena_used_ = 0;  // the arena's bytes in use
  std::vector<Frame> open_;
};

// The quick reader's scanner: JSON as the full parser takes it, each event
// at the line the full parser gives it (a number's event comes after the
// byte that ends it). It gives up (Fallback) on anything rarer than a
// plain document needs: a byte-order mark, \u escapes, any error.
class Scanner {
 public:
  using TapeReader = Reader<TapeBuilder>;
  Scanner(Source& source, TapeReader& reader) : s_(source), r_(reader) {}

  // Reads the document whole; false when the reader stopped the reading.
  bool read() {
    try {
      if (peek() == 0xEF) throw Fallback{};  // a byte-order mark
      skip_blanks();
      value(peek());
      skip_blanks();
      if (peek() != -1) throw Fallback{};
    } catch (const Stopped&) {
      return false;
    }
    return true;
  }

 private:
  struct Stopped {};

  static void event(bool go_on) {
    if (!go_on) throw Stopped{};
  }
  int peek() {
    if (__builtin_expect(s_.p_ != s_.end_, 1)) return static_cast<unsigned char>(*s_.p_);
    return peek_next_piece();
  }
  [[gnu::noinline]] int peek_next_piece() { return s_.refill() ? static_cast<unsigned char>(*s_.p_) : -1; }
  [[gnu::always_inline]] void skip_blanks() {
    if (s_.p_ != s_.end_ && static_cast<unsigned char>(*s_.p_) > ' ') return;
    skip_some_blanks();
  }
  void skip_some_blanks() {
    for (;;) {
      const char* p = s_.p_;
      const char* const end = s_.end_;
      int lines = 0;
      while (p != end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) lines += *p++ == '\n';
      s_.p_ = p;
      s_.line_ += lines;
      if (p != end || !s_.refill()) return;
    }
  }
  void expect(const char* word) {
    for (const char* w = word; *w; ++w) {
      if (peek() != static_cast<unsigned char>(*w)) throw Fallback{};
      ++s_.p_;
    }
  }

  void value(int c) {
    switch (c) {
      case '{': {
        if (r_.at_call() && flat_call()) return;
        ++s_.p_;
        event(r_.start_object(0));
        skip_blanks();
        if (peek() == '}') {
          ++s_.p_;
          event(r_.end_object());
          return;
        }
        for (;;) {
          if (peek() != '"') throw Fallback{};
          ++s_.p_;
          event(r_.key(string()));
          skip_blanks();
          if (peek() != ':') throw Fallback{};
          ++s_.p_;
          skip_blanks();
          value(peek());
          skip_blanks();
          const int next = peek();
          ++s_.p_;
          if (next == '}') break;
          if (next != ',') throw Fallback{};
          skip_blanks();
        }
        event(r_.end_object());
        return;
      }
      case '[': {
        ++s_.p_;
        event(r_.start_array(0));
        skip_blanks();
        if (peek() == ']') {
          ++s_.p_;
          event(r_.end_array());
          return;
        }
        for (;;) {
          value(peek());
          skip_blanks();
          const int next = peek();
          ++s_.p_;
          if (next == ']') break;
          if (next != ',') throw Fallback{};
          skip_blanks();
        }
        event(r_.end_array());
        return;
      }
      case '"':
        ++s_.p_;
        event(r_.string(string()));
        return;
      case 't':
        expect("true");
        event(r_.boolean(true));
        return;
      case 'f':
        expect("false");
        event(r_.boolean(false));
        return;
      case 'n':
        expect("null");
        event(r_.null());
        return;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        throw Fallback{};
    }
  }

  // A drawing call read whole in one step, when it lies whole in the buffer
  // and is written plainly; false, with nothing read, for any other.
  bool flat_call() {
    FlatCall& c = flat_;
    c.members = 0;
    c.used = 0;
    const char* p = s_.p_ + 1;  // past the '{'
    const char* const end = s_.end_;
    int lines = 0;
    // Past blanks; false at the buffer's end. No blank and one space, the
    // usual cases, are taken first.
    auto blanks = [&]() __attribute__((always_inline)) {
      if (p == end) return false;
      if (static_cast<unsigned char>(*p) > ' ') return true;
      if (*p == ' ' && p + 1 != end && static_cast<unsigned char>(p[1]) > ' ') {
        ++p;
        return true;
      }
      while (p != end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) lines += *p++ == '\n';
      return p != end;
    };
    // A string after its opening quote, plain and in place.
    auto plain = [&](std::string_view* out) __attribute__((always_inline)) {
      const char* const start = p;
      while (p != end && kPlain[static_cast<unsigned char>(*p)]) ++p;
      if (p == end || *p != '"') return false;
      *out = std::string_view(start, static_cast<size_t>(p - start));
      ++p;
      return true;
    };
    auto number = [&](double* out) __attribute__((always_inline)) {
      const char* const start = p;
      const bool negative = p != end && *p == '-';
      p += negative;
      const char* const first = p;
      unsigned long long v = 0;
      while (p != end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned>(*p++ - '0');
      const size_t count = static_cast<size_t>(p - first);
      if (p == end || count == 0 || count > 18 || (*first == '0' && count > 1)) return false;
      if (*p != '.' && *p != 'e' && *p != 'E') {
        *out = negative ? static_cast<double>(-static_cast<long long>(v)) : static_cast<double>(v);
        return true;
      }
      if (*p == '.') {
        ++p;
        const char* const digits = p;
        while (p != end && *p >= '0' && *p <= '9') ++p;
        if (p == digits) return false;
      }
      if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        const char* const digits = p;
        while (p != end && *p >= '0' && *p <= '9') ++p;
        if (p == digits) return false;
      }
      char text[40];
      const size_t size = static_cast<size_t>(p - start);
      if (p == end || size >= sizeof text) return false;
      std::memcpy(text, start, size);
      text[size] = 0;
      *out = std::strtod(text, nullptr);
      return std::isfinite(*out);
    };
    // Numbers up to the closing ']' (the '[' read), into c.nums; their count.
    auto numbers = [&](uint32_t* count) {
      *count = 0;
      if (!blanks()) return false;
      if (*p == ']') {
        ++p;
        return true;
      }
      for (;;) {
        if (c.used == FlatCall::kMaxNumbers || !number(&c.nums[c.used])) return false;
        ++c.used;
        ++*count;
        if (!blanks()) return false;
        const char next = *p++;
        if (next == ']') return true;
        if (next != ',' || !blanks()) return false;
      }
    };
    if (!blanks()) return false;
    for (;;) {
      if (*p++ != '"' || c.members == FlatCall::kMaxMembers) return false;
      FlatCall::Member& m = c.m[c.members++];
      if (!plain(&m.key) || !blanks() || *p++ != ':' || !blanks()) return false;
      const char v = *p;
      if (v == '"') {
        ++p;
        m.kind = FlatCall::kText;
        if (!plain(&m.text)) return false;
      } else if (v == '[') {
        ++p;
        m.first = c.used;
        if (!blanks()) return false;
        if (*p != '[') {
          m.kind = FlatCall::kNumbers;
          if (!numbers(&m.count)) return false;
        } else {
          m.kind = FlatCall::kPairs;
          m.count = 0;
          for (;;) {
            ++p;  // the pair's '['
            uint32_t two = 0;
            if (!numbers(&two) || two != 2 || !blanks()) return false;
            ++m.count;
            const char next = *p++;
            if (next == ']') break;
            if (next != ',' || !blanks() || *p != '[') return false;
          }
        }
      } else if (v == '-' || (v >= '0' && v <= '9')) {
        m.kind = FlatCall::kNumber;
        if (!number(&m.number)) return false;
      } else {
        return false;
      }
      if (!blanks()) return false;
      const char next = *p++;
      if (next == '}') break;
      if (next != ',' || !blanks()) return false;
    }
    if (!r_.flat_call(c, s_.line_)) return false;
    s_.p_ = p;
    s_.line_ += lines;
    return true;
  }

  // A string after its opening quote: in place when it lies whole in the
  // buffer with nothing to decode, else decoded into text_.
  std::string_view string() {
    {
      const char* const start = s_.p_;
      const char* p = start;
      const char* const end = s_.end_;
      while (p != end && kPlain[static_cast<unsigned char>(*p)]) ++p;
      if (p != end && *p == '"') {
        s_.p_ = p + 1;
        return std::string_view(start, static_cast<size_t>(p - start));
      }
    }
    decode_string();
    return text_;
  }
  // Printable ASCII other than the quote and the backslash.
  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> a{};
    for (int c = 0x20; c < 0x80; ++c) a[c] = c != '"' && c != '\\';
    return a;
  }();

  void decode_string() {
    text_.clear();
    for (;;) {
      if (s_.p_ == s_.end_ && !s_.refill()) throw Fallback{};
      const char* start = s_.p_;
      const char* p = start;
      while (p < s_.end_) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
          // A whole sequence at hand is taken here; else below, a byte at a time.
          const int n = utf8_length(p, s_.end_);
          if (n == 0) break;
          p += n;
          continue;
        }
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p;
      }
      text_.append(start, p);
      s_.p_ = p;
      if (p == s_.end_) continue;
      const unsigned char c = static_cast<unsigned char>(*p);
      ++s_.p_;
      if (c == '"') return;
      if (c == '\\') {
        const int e = peek();
        ++s_.p_;
        switch (e) {
          case '"': text_ += '"'; break;
          case '\\': text_ += '\\'; break;
          case '/': text_ += '/'; break;
          case 'b': text_ += '\b'; break;
          case 'f': text_ += '\f'; break;
          case 'n': text_ += '\n'; break;
          case 'r': text_ += '\r'; break;
          case 't': text_ += '\t'; break;
          default: throw Fallback{};  // \u and anything else
        }
        continue;
      }
      if (c < 0x80) throw Fallback{};  // a control character
      // UTF-8 as the full parser takes it: no overlong forms, no
      // surrogates, nothing beyond U+10FFFF.
      int more = 0;
      int low = 0x80, high = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) more = 1;
      else if (c == 0xE0) more = 2, low = 0xA0;
      else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) more = 2;
      else if (c == 0xED) more = 2, high = 0x9F;
      else if (c == 0xF0) more = 3, low = 0x90;
      else if (c >= 0xF1 && c <= 0xF3) more = 3;
      else if (c == 0xF4) more = 3, high = 0x8F;
      else throw Fallback{};
      text_ += static_cast<char>(c);
      for (int k = 0; k < more; ++k) {
        const int b = peek();
        if (b < low || b > high) throw Fallback{};
        ++s_.p_;
        text_ += static_cast<char>(b);
        low = 0x80, high = 0xBF;
      }
    }
  }

  // The length of the well-formed UTF-8 sequence at p when it lies whole
  // before end; 0 otherwise.
  static int utf8_length(const char* p, const char* end) {
    const unsigned char c = static_cast<unsigned char>(p[0]);
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c == 0xE0) more = 2, low = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) more = 2;
    else if (c == 0xED) more = 2, high = 0x9F;
    else if (c == 0xF0) more = 3, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) more = 3;
    else if (c == 0xF4) more = 3, high = 0x8F;
    else return 0;
    if (end - p <= more) return 0;
    for (int k = 1; k <= more; ++k) {
      const unsigned char b = static_cast<unsigned char>(p[k]);
      if (b < low || b > high) return 0;
      low = 0x80, high = 0xBF;
    }
    return more + 1;
  }

  void digits(bool at_least_one) {
    bool any = false;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
      number_ += static_cast<char>(c);
      ++s_.p_;
      any = true;
    }
    if (at_least_one && !any) throw Fallback{};
  }

  // A whole number of at most 18 digits that ends before the buffer does,
  // read in place; false (nothing read) for any other number.
  bool short_whole_number() {
    const char* p = s_.p_;
    const char* const end = s_.end_;
    const bool negative = *p == '-';
    p += negative;
    const char* const first = p;
    unsigned long long v = 0;
    while (p != end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned>(*p++ - '0');
    const size_t count = static_cast<size_t>(p - first);
    if (p == end || count == 0 || count > 18 || (*first == '0' && count > 1) || *p == '.' || *p == 'e' ||
        *p == 'E')
      return false;
    s_.p_ = p;
    // The full parser reads the byte after the number before its event.
    const bool newline = *p == '\n';
    s_.line_ += newline;
    const bool go_on = negative ? r_.number_integer(-static_cast<long long>(v)) : r_.number_unsigned(v);
    s_.line_ -= newline;
    event(go_on);
    return true;
  }

  void number() {
    if (short_whole_number()) return;
    number_.clear();
    bool negative = false, whole = true;
    if (peek() == '-') {
      negative = true;
      number_ += '-';
      ++s_.p_;
    }
    const int first = peek();
    if (first == '0') {
      number_ += '0';
      ++s_.p_;
    } else if (first >= '1' && first <= '9') {
      digits(true);
    } else {
      throw Fallback{};
    }
    if (peek() == '.') {
      whole = false;
      number_ += '.';
      ++s_.p_;
      digits(true);
    }
    if (peek() == 'e' || peek() == 'E') {
      whole = false;
      number_ += static_cast<char>(peek());
      ++s_.p_;
      if (peek() == '+' || peek() == '-') {
        number_ += static_cast<char>(peek());
        ++s_.p_;
      }
      digits(true);
    }
    // The full parser reads the byte after the number before its event.
    const bool newline = peek() == '\n';
    s_.line_ += newline;
    bool go_on = true;
    const size_t count = number_.size() - negative;
    if (whole && count <= 18) {
      unsigned long long v = 0;
      for (size_t k = negative; k < number_.size(); ++k) v = v * 10 + static_cast<unsigned>(number_[k] - '0');
      go_on = negative ? r_.number_integer(-static_cast<long long>(v)) : r_.number_unsigned(v);
    } else {
      errno = 0;
      char* end = nullptr;
      bool done = false;
      if (whole && !negative) {
        const unsigned long long v = std::strtoull(number_.c_str(), &end, 10);
        if (errno == 0) go_on = r_.number_unsigned(v), done = true;
      } else if (whole) {
        const long long v = std::strtoll(number_.c_str(), &end, 10);
        if (errno == 0) go_on = r_.number_integer(v), done = true;
      }
      if (!done) {
        const double v = std::strtod(number_.c_str(), &end);
        if (!std::isfinite(v)) throw Fallback{};
        go_on = r_.number_float(v, number_);
      }
    }
    s_.line_ -= newline;
    event(go_on);
  }

  Source& s_;
  TapeReader& r_;
  std::string text_, number_;
  FlatCall flat_;
};

// True when `path` names a plain file; else false with the reason.
bool is_plain_file(const std::string& path, std::string* error) {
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
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The document file opened for reading: a plain file, else null with the reason.
std::unique_ptr<FILE, FileCloser> open_document(const std::string& path, std::string* error) {
  if (!is_plain_file(path, error)) return nullptr;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) *error = path + ": cannot be read (" + std::strerror(errno) + ")";
  return file;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A document's bytes: text in memory, or a file opened afresh for each reading.
struct Input {
  const std::string* text = nullptr;
  std::string path;
};

struct Opened {
  std::unique_ptr<FILE, FileCloser> file;
  std::unique_ptr<Source> source;
};

bool open_input(const Input& input, Opened* opened, std::string* error) {
  if (input.text) {
    opened->source = std::make_unique<Source>(*input.text);
    return true;
  }
  opened->file = open_document(input.path, error);
  if (!opened->file) return false;
  opened->source = std::make_unique<Source>(opened->file.get());
  return true;
}

using PageSink = std::function<bool(Page&)>;

// The full parser's reading, which writes every message; the first `skip`
// pages (handed on by a quick reading that gave up) are not handed on again.
bool read_pages_fully(Source& source, const std::string& file, const std::string& base, Document* out,
                      const PageSink& sink, size_t skip, bool check_images, bool keep_ops, PageWriter* writer,
                      std::string* error) {
  Document doc;
  doc.file = file;
  doc.base_folder = base;
  doc.name = u"Print host document";
  const PageSink rest = [&](Page& page) {
    if (skip > 0) {
      --skip;
      return true;
    }
    return sink(page);
  };
  Reader<JsonBuilder> reader(source.line_ref(), base, &doc, rest, check_images, keep_ops, writer);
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

// Reads a document, handing each page to `sink`. False with
// "file:line: reason" (or "file: reason") in *error; false with no error
// when the sink stopped the reading. The quick reader reads it first; where
// it gives up (a fault, or something it leaves to the full parser), the
// full parser reads it again from the start.
bool read_pages(const Input& input, const std::string& file, const std::string& base, Document* out,
                const PageSink& sink, bool check_images, bool keep_ops, std::string* error,
                PageWriter* writer = nullptr) {
  size_t handed = 0;
  {
    Opened opened;
    if (!open_input(input, &opened, error)) return false;
    Document doc;
    doc.file = file;
    doc.base_folder = base;
    doc.name = u"Print host document";
    const PageSink counted = [&](Page& page) {
      ++handed;
      return sink(page);
    };
    Reader<TapeBuilder> reader(opened.source->line_ref(), base, &doc, counted, check_images, keep_ops, writer);
    Scanner scanner(*opened.source, reader);
    try {
      const bool whole = scanner.read();
      if (!opened.source->read_error()) {
        if (!whole) {
          error->clear();
          return false;
        }
        *out = std::move(doc);
        return true;
      }
    } catch (const BadDocument&) {
    } catch (const Fallback&) {
    }
  }
  Opened opened;
  if (!open_input(input, &opened, error)) return false;
  return read_pages_fully(*opened.source, file, base, out, sink, handed, check_images, keep_ops, writer, error);
}

}  // namespace

bool parse_document(const std::string& text, const std::string& file, const std::string& base_folder,
                    Document* out, std::string* error) {
  std::vector<Page> pages;
  const PageSink keep = [&](Page& page) {
    pages.push_back(std::move(page));
    return true;
  };
  Input input;
  input.text = &text;
  if (!read_pages(input, file, base_folder, out, keep, true, true, error)) return false;
  out->pages = std::move(pages);
  return true;
}

bool parse_document_fully(const std::string& text, const std::string& file, const std::string& base_folder,
                          Document* out, std::string* error) {
  std::vector<Page> pages;
  const PageSink keep = [&](Page& page) {
    pages.push_back(std::move(page));
    return true;
  };
  Source source(text);
  if (!read_pages_fully(source, file, base_folder, out, keep, 0, true, true, nullptr, error)) return false;
  out->pages = std::move(pages);
  return true;
}

bool check_document(const std::string& path, Document* out, std::string* error) {
  // The checked calls are kept for the printing, so that the document is
  // not read and checked a second time; without a file to keep them in,
  // the printing reads the document again.
  std::shared_ptr<std::FILE> kept = unnamed_temporary_file();
  std::optional<PageWriter> writer;
  if (kept) writer.emplace(kept.get());
  const PageSink write = [&](Page& page) {
    if (writer) writer->end_page(page);
    return true;
  };
  Input input;
  input.path = path;
  if (!read_pages(input, path, folder_of(path), out, write, true, false, error, writer ? &*writer : nullptr))
    return false;
  if (writer && writer->finish()) out->checked_pages = std::move(kept);
  return true;
}

bool read_document_pages(const Document& doc, const std::function<bool(Page&)>& page, std::string* error) {
  if (doc.checked_pages) return read_checked_pages(doc.checked_pages.get(), doc.file, page, error);
  Document again;
  Input input;
  input.path = doc.file;
  return read_pages(input, doc.file, doc.base_folder, &again, page, false, true, error);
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
  if (!is_plain_file(path, error)) return false;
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
  std::vector<Page> pages;
  const PageSink keep = [&](Page& page) {
    pages.push_back(std::move(page));
    return true;
  };
  Input input;
  input.path = path;
  if (!read_pages(input, path, folder_of(path), out, keep, true, true, error)) return false;
  out->pages = std::move(pages);
  return true;
}

}  // namespace morva::print_host
