// The list of installed faces: each font file is opened once with FreeType
// and its names and tables are kept in a FaceInfo. What the files gave is
// kept in the machine root's font-list cache, so that a process whose font
// files did not change opens none of them (nor starts FreeType).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/font_cache.h"
#include "fonts/fonts_internal.h"
#include "win/codepage.h"
#include "win/font_files.h"
#include "win/machine_root.h"
#include "win/paths.h"
#include "win/strings.h"

namespace morva::platform::fonts {

namespace {

// The platform's own fonts, from the Debian font packages the project
// installs: a Latin family in three designs and a Japanese one.
constexpr const char* kSystemFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};

// Each entry gives a charset, its code page, the bit of the OS/2 code-page range (fsCsb[0]) that
// marks it, and its name. read_face lists a face's charsets in this table's order, and the lookups
// below return the first entry that matches. For example, bit 17 set adds SHIFTJIS_CHARSET.
constexpr CharsetEntry kCharsets[] = {
    {ANSI_CHARSET, 1252, 0, u"Western"},
    {EASTEUROPE_CHARSET, 1250, 1, u"Central European"},
    {RUSSIAN_CHARSET, 1251, 2, u"Cyrillic"},
    {GREEK_CHARSET, 1253, 3, u"Greek"},
    {TURKISH_CHARSET, 1254, 4, u"Turkish"},
    {HEBREW_CHARSET, 1255, 5, u"Hebrew"},
    {ARABIC_CHARSET, 1256, 6, u"Arabic"},
    {BALTIC_CHARSET, 1257, 7, u"Baltic"},
    {VIETNAMESE_CHARSET, 1258, 8, u"Vietnamese"},
    {THAI_CHARSET, 874, 16, u"Thai"},
    {SHIFTJIS_CHARSET, 932, 17, u"Japanese"},
    {GB2312_CHARSET, 936, 18, u"CHINESE_GB2312"},
    {HANGUL_CHARSET, 949, 19, u"Hangul"},
    {CHINESEBIG5_CHARSET, 950, 20, u"CHINESE_BIG5"},
    {JOHAB_CHARSET, 1361, 21, u"Johab"},
    {SYMBOL_CHARSET, CP_SYMBOL, 31, u"Symbol"},
};

// Decodes a UTF-16BE name record; names of other encodings are skipped.
bool name_text(const FT_SfntName& name, std::u16string* out) {
  // Only Microsoft-platform records in the Unicode, UCS-4 or symbol encodings are read. Their text
  // is taken as big-endian 16-bit units.
  if (name.platform_id != TT_PLATFORM_MICROSOFT) return false;
  if (name.encoding_id != TT_MS_ID_UNICODE_CS && name.encoding_id != TT_MS_ID_UCS_4 &&
      name.encoding_id != TT_MS_ID_SYMBOL_CS)
    return false;
  out->clear();
  // A trailing odd byte is dropped by the i + 1 bound. For example, bytes 00 41 00 42 give u"AB".
  for (FT_UInt i = 0; i + 1 < name.string_len; i += 2)
    out->push_back(static_cast<char16_t>((name.string[i] << 8) | name.string[i + 1]));
  return !out->empty();
}

// A fixed pitch makes the face FF_MODERN whatever its tables say. The caller passes null when OS/2
// is missing or has version 0xFFFF.
BYTE family_class_of(const TT_OS2* os2, bool fixed) {
  if (fixed) return FF_MODERN;
  if (!os2) return FF_DONTCARE;
  const BYTE kind = os2->panose[0], serif = os2->panose[1];
  // PANOSE family kind 2 is split by serif style: 11 to 13 gives FF_SWISS, anything else FF_ROMAN.
  // Kinds outside 2 to 5 fall through to the high byte of sFamilyClass.
  if (kind == 2) return serif >= 11 && serif <= 13 ? FF_SWISS : FF_ROMAN;
  if (kind == 3) return FF_SCRIPT;
  if (kind == 4 || kind == 5) return FF_DECORATIVE;
  switch (os2->sFamilyClass >> 8) {
    case 8: return FF_SWISS;
    case 1: case 2: case 3: case 4: case 5: case 7: return FF_ROMAN;
    case 10: return FF_SCRIPT;
    case 9: case 12: return FF_DECORATIVE;
    default: return FF_DONTCARE;
  }
}

// Returns null when no family name can be found, which keeps the face out of the list. Later
// sources override earlier ones: the post table's underline position replaces FreeType's, and the
// OS/2 weight class replaces the bold style flag.
std::shared_ptr<FaceInfo> read_face(FT_Face face, const std::string& file, int index) {
  auto info = std::make_shared<FaceInfo>();
  info->file = file;
  info->index = index;
  // Names: the English record names the face; the family's other
  // languages become aliases.
  std::u16string text;
  const FT_UInt count = ft().Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (ft().Get_Sfnt_Name(face, i, &name) != 0 || !name_text(name, &text)) continue;
    // An English (US) family record sets the family, and a later one replaces an earlier one.
    // Family records in other languages become aliases, each kept once.
    const bool english = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES;
    if (name.name_id == TT_NAME_ID_FONT_FAMILY) {
      if (english) info->family = text;
      else if (std::find(info->aliases.begin(), info->aliases.end(), text) == info->aliases.end())
        info->aliases.push_back(text);
    } else if (name.name_id == TT_NAME_ID_FONT_SUBFAMILY && english) {
      info->style = text;
    } else if (name.name_id == TT_NAME_ID_FULL_NAME && english) {
      info->full_name = text;
    }
  }
  // FreeType's UTF-8 family name is the fallback. An alias equal to the final family is erased,
  // because a record in another language may repeat the English name.
  if (info->family.empty() && face->family_name) info->family = utf8_to_u16(face->family_name);
  if (info->family.empty()) return nullptr;
  std::erase(info->aliases, info->family);
  if (info->style.empty()) info->style = face->style_name ? utf8_to_u16(face->style_name) : u"Regular";
  // When the font has no full-name record, one is built from the family and style, for example
  // "Foo" and "Bold" give "Foo Bold".
  if (info->full_name.empty()) info->full_name = info->family + u" " + info->style;

  const auto* os2 = static_cast<const TT_OS2*>(ft().Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(ft().Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(ft().Get_Sfnt_Table(face, FT_SFNT_POST));
  // A face that reports 0 units per em gets 2048, so that the defaults derived from it below are
  // not zero.
  info->units_per_em = face->units_per_EM ? face->units_per_EM : 2048;
  info->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  info->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
  // PANOSE proportion 9 marks a monospaced face. It counts only when the OS/2 table is valid.
  info->fixed_pitch = FT_IS_FIXED_WIDTH(face) || (os2 && os2->version != 0xFFFF && os2->panose[3] == 9);
  info->x_min = static_cast<SHORT>(face->bbox.xMin);
  info->y_min = static_cast<SHORT>(face->bbox.yMin);
  info->x_max = static_cast<SHORT>(face->bbox.xMax);
  info->y_max = static_cast<SHORT>(face->bbox.yMax);
  info->max_advance = static_cast<SHORT>(face->max_advance_width);
  info->underline_position = static_cast<SHORT>(face->underline_position);
  info->underline_thickness = static_cast<SHORT>(face->underline_thickness);
  if (hhea) {
    info->hhea_ascender = hhea->Ascender;
    info->hhea_descender = hhea->Descender;
    info->hhea_line_gap = hhea->Line_Gap;
  }
  if (post && post->underlinePosition) info->underline_position = static_cast<SHORT>(post->underlinePosition);
  DWORD code_pages = 0;
  if (os2 && os2->version != 0xFFFF) {
    // Weight classes below 10 are taken on a 1 to 9 scale and multiplied by 100, so 7 becomes 700.
    if (os2->usWeightClass) info->weight = os2->usWeightClass < 10 ? os2->usWeightClass * 100 : os2->usWeightClass;
    info->italic = info->italic || (os2->fsSelection & 1);
    info->win_ascent = static_cast<SHORT>(os2->usWinAscent);
    info->win_descent = static_cast<SHORT>(os2->usWinDescent);
    info->typo_ascender = os2->sTypoAscender;
    info->typo_descender = os2->sTypoDescender;
    info->typo_line_gap = os2->sTypoLineGap;
    info->avg_char_width = os2->xAvgCharWidth;
    info->x_height = os2->version >= 2 ? os2->sxHeight : 0;
    info->cap_height = os2->version >= 2 ? os2->sCapHeight : 0;
    info->strikeout_position = os2->yStrikeoutPosition;
    info->strikeout_size = os2->yStrikeoutSize;
    info->subscript_x_size = os2->ySubscriptXSize;
    info->subscript_y_size = os2->ySubscriptYSize;
    info->subscript_x_offset = os2->ySubscriptXOffset;
    info->subscript_y_offset = os2->ySubscriptYOffset;
    info->superscript_x_size = os2->ySuperscriptXSize;
    info->superscript_y_size = os2->ySuperscriptYSize;
    info->superscript_x_offset = os2->ySuperscriptXOffset;
    info->superscript_y_offset = os2->ySuperscriptYOffset;
    info->fs_selection = os2->fsSelection;
    info->fs_type = os2->fsType;
    std::memcpy(info->panose, os2->panose, sizeof(info->panose));
    std::memcpy(info->vendor, os2->achVendID, sizeof(info->vendor));
    info->first_char = os2->usFirstCharIndex;
    info->last_char = os2->usLastCharIndex;
    info->signature.fsUsb[0] = static_cast<DWORD>(os2->ulUnicodeRange1);
    info->signature.fsUsb[1] = static_cast<DWORD>(os2->ulUnicodeRange2);
    info->signature.fsUsb[2] = static_cast<DWORD>(os2->ulUnicodeRange3);
    info->signature.fsUsb[3] = static_cast<DWORD>(os2->ulUnicodeRange4);
    // Code-page ranges exist only from OS/2 version 1. Before that, fsCsb keeps whatever FaceInfo
    // starts it with, and code_pages reads that value.
    if (os2->version >= 1) {
      info->signature.fsCsb[0] = static_cast<DWORD>(os2->ulCodePageRange1);
      info->signature.fsCsb[1] = static_cast<DWORD>(os2->ulCodePageRange2);
    }
    code_pages = info->signature.fsCsb[0];
  }
  // When both Win metrics are 0, they come from hhea. hhea's descender is negative while the Win
  // descent is positive, so -200 becomes 200.
  if (info->win_ascent == 0 && info->win_descent == 0) {
    info->win_ascent = info->hhea_ascender;
    info->win_descent = static_cast<SHORT>(-info->hhea_descender);
  }
  // With 2048 units per em, the defaults are an average width of 1024 and a strikeout position of
  // 512. The strikeout size defaults to the underline thickness.
  if (info->avg_char_width == 0) info->avg_char_width = static_cast<SHORT>(info->units_per_em / 2);
  if (info->strikeout_size == 0) info->strikeout_size = info->underline_thickness;
  if (info->strikeout_position == 0) info->strikeout_position = static_cast<SHORT>(info->units_per_em / 4);
  // Any MS-symbol charmap marks the face as symbol. Font opening then selects that charmap, and
  // glyph lookup also tries the 0xF000 range.
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) info->symbol = true;
  info->family_class = family_class_of(os2 && os2->version != 0xFFFF ? os2 : nullptr, info->fixed_pitch);

  // For example, bits 0 and 17 give {ANSI, SHIFTJIS}. Symbol faces get SYMBOL_CHARSET first if it
  // is missing, and an empty list becomes ANSI, so charsets is never empty.
  for (const CharsetEntry& entry : kCharsets)
    if (code_pages & (1u << entry.signature_bit)) info->charsets.push_back(entry.charset);
  if (info->symbol && std::find(info->charsets.begin(), info->charsets.end(), SYMBOL_CHARSET) == info->charsets.end())
    info->charsets.insert(info->charsets.begin(), SYMBOL_CHARSET);
  if (info->charsets.empty()) info->charsets.push_back(ANSI_CHARSET);
  return info;
}

// Counts the file reads that reach FreeType, as reported by font_files_read. It stays unchanged
// when every file comes from the cache.
std::atomic<unsigned long long> g_files_read{0};

// The faces of one file, read with FreeType. False when it could not be
// read at all for now (FreeType unavailable, the file not opened), so that
// the answer is not kept.
bool read_file_faces(const std::string& file, std::vector<Face>* out) {
  // The FreeType lock is held for the whole file. The face count is learned from face 0, so the
  // loop starts by assuming one face.
  std::lock_guard lock(freetype_lock());
  FT_Library library = freetype_library();
  if (!library) return false;
  ++g_files_read;
  FT_Long faces = 1;
  for (FT_Long i = 0; i < faces; ++i) {
    FT_Face face = nullptr;
    if (const FT_Error error = ft().New_Face(library, file.c_str(), i, &face)) {
      // A failure on face 0 that is "cannot open" or "out of memory" returns false, so the result
      // is not cached. Any other failure there returns true with no faces, so an unreadable format
      // is cached as faceless. A failure past face 0 keeps the faces already read.
      return i > 0 || (error != FT_Err_Cannot_Open_Resource && error != FT_Err_Out_Of_Memory);
    }
    faces = face->num_faces;
    // Bitmap-only faces are skipped.
    if (FT_IS_SCALABLE(face)) {
      if (auto info = read_face(face, file, static_cast<int>(i))) out->push_back(std::move(info));
    }
    ft().Done_Face(face);
  }
  return true;
}

// Orders faces by family (ignoring case), then upright before italic, then lighter weights first,
// then by file path.
bool face_order(const Face& a, const Face& b) {
  if (int c = u16_icompare(a->family, b->family)) return c < 0;
  if (a->italic != b->italic) return !a->italic;
  if (a->weight != b->weight) return a->weight < b->weight;
  return a->file < b->file;
}

// The faces of the system fonts and of the root's Fonts folder; files whose
// key the root's cache holds are taken from it, and the cache is written
// again when what it should hold changed.
std::vector<Face> scan_faces(const std::string& root) {
  // An empty root means no cache is read or written. If decoding fails, cached stays empty and
  // every file is read again.
  const std::string cache_path = root.empty() ? std::string() : font_cache_path(root);
  const std::string cached_bytes = cache_path.empty() ? std::string() : read_font_cache_file(cache_path);
  std::vector<CachedFontFile> cached;
  if (!cached_bytes.empty()) decode_font_cache(cached_bytes, &cached);
  // The keys are views into the paths held by cached, which is not changed afterwards, so the
  // views stay valid.
  std::unordered_map<std::string_view, const CachedFontFile*> by_path;
  for (const CachedFontFile& file : cached) by_path.emplace(file.path, &file);
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // The time is taken once, before any file key is read. Settledness is therefore judged against
  // the moment the scan began.
  const long long now_ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  std::vector<CachedFontFile> keep;

  // A file without a key is left out entirely. Cached faces are reused only when the whole key
  // matches. A failed read still adds whatever faces it got, but the entry is not kept. An entry
  // is kept only once its key has settled, so a freshly written file is read again on the next
  // scan.
  auto add_file = [&](const std::string& file, std::vector<Face>* out) {
    CachedFontFile entry{file, {}, {}};
    if (!font_file_key(file, &entry.key)) return;  // gone
    const auto hit = by_path.find(file);
    bool known = hit != by_path.end() && hit->second->key == entry.key;
    if (known) entry.faces = hit->second->faces;
    else known = read_file_faces(file, &entry.faces);
    out->insert(out->end(), entry.faces.begin(), entry.faces.end());
    if (known && font_key_settled(entry.key, now_ns)) keep.push_back(std::move(entry));
  };

  // The two lists are sorted separately and then joined, so every system face comes before every
  // face from the Fonts folder, even within the same family.
  std::vector<Face> system, machine;
  for (const char* file : kSystemFontFiles) add_file(file, &system);
  std::string folder;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing. Extensions are
  // compared in lowercase, so ".TTF" is accepted.
  if (native_path(u"C:\\Windows\\Fonts", &folder) && std::filesystem::is_directory(folder, error)) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") files.push_back(entry.path().string());
    }
    // Sorting the paths fixes the order of both the faces and the entries kept. Equal inputs then
    // encode to equal cache bytes.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) add_file(file, &machine);
  }
  std::stable_sort(system.begin(), system.end(), face_order);
  std::stable_sort(machine.begin(), machine.end(), face_order);
  system.insert(system.end(), machine.begin(), machine.end());

  // A root that cannot be written goes without a cache.
  if (!cache_path.empty()) {
    // The cache is rewritten only when its bytes would change. A failed write is ignored.
    std::string bytes = encode_font_cache(keep);
    if (bytes != cached_bytes) write_font_cache_file(cache_path, bytes);
  }
  return system;
}

// State shared by every list query, guarded by lock except for the fields read atomically.
// generation changes only when a scan happens.
struct FaceList {
  std::mutex lock;
  bool loaded = false;
  std::atomic<unsigned long long> generation{0};  // counts the scans
  std::string root;
  // The machine_root_generation() the list was last found current for; 0
  // while it is not loaded. Read without the lock by
  // installed_faces_generation, set after `generation`.
  std::atomic<unsigned long long> current_for{0};
  std::vector<Face> faces;
};

FaceList& face_list() {
  static FaceList* list = new FaceList;  // kept to process exit
  return *list;
}

}  // namespace

// Every FreeType call made by the font code runs under this one lock.
std::mutex& freetype_lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// FreeType is initialized once. If its calls are unavailable or initialization fails, the result
// is null for the rest of the process and is never retried.
FT_Library freetype_library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    const FreeTypeCalls* calls = freetype_calls();
    return calls && calls->Init_FreeType(&lib) == 0 ? lib : nullptr;
  }();
  return library;
}

const CharsetEntry* charset_entries(size_t* count) {
  *count = std::size(kCharsets);
  return kCharsets;
}

// Returns the first entry in table order, or null when no entry matches.
const CharsetEntry* charset_by_value(BYTE charset) {
  for (const CharsetEntry& entry : kCharsets)
    if (entry.charset == charset) return &entry;
  return nullptr;
}

const CharsetEntry* charset_by_code_page(UINT code_page) {
  for (const CharsetEntry& entry : kCharsets)
    if (entry.code_page == code_page) return &entry;
  return nullptr;
}

bool face_has_charset(const FaceInfo& face, BYTE charset) {
  return std::find(face.charsets.begin(), face.charsets.end(), charset) != face.charsets.end();
}

// Prefers the charset of the system ANSI code page, so code page 932 picks SHIFTJIS for a face
// that has it. Otherwise it takes the face's first charset, which read_face guarantees exists.
BYTE default_charset(const FaceInfo& face) {
  const CharsetEntry* system = charset_by_code_page(GetACP());
  if (system && face_has_charset(face, system->charset)) return system->charset;
  return face.charsets.front();
}

namespace {

// Scans the faces when the list was never read, was dropped, or belongs to
// another machine root; the caller holds the list's lock. True when it
// scanned.
bool ensure_scanned(FaceList& list) {
  // When the root generation moves but the root string is the same, only current_for is updated
  // and no scan happens.
  const unsigned long long root_generation = machine_root_generation();
  if (list.loaded && list.current_for == root_generation) return false;
  const std::string root = machine_root();
  const bool scan = !list.loaded || list.root != root;
  if (scan) {
    list.faces = scan_faces(root);
    list.root = root;
    list.loaded = true;
    // generation is raised before current_for is stored, so the unlocked reader that matches
    // current_for finds the new generation.
    ++list.generation;
  }
  list.current_for = root_generation;
  return scan;
}

}  // namespace

// The returned copy holds the same face records. Open instances are dropped after the list lock is
// released, so destroying them does not happen while that lock is held.
std::vector<Face> installed_faces() {
  FaceList& list = face_list();
  std::vector<Face> faces;
  bool scanned = false;
  {
    std::lock_guard lock(list.lock);
    scanned = ensure_scanned(list);
    faces = list.faces;
  }
  // Instances of the faces read before are of no more use.
  if (scanned) forget_open_fonts();
  return faces;
}

// The unlocked check relies on current_for being set only after generation. Otherwise this takes
// the same path as installed_faces.
unsigned long long installed_faces_generation() {
  FaceList& list = face_list();
  // The list current for this root: no lock and no root to compare.
  if (list.current_for == machine_root_generation()) return list.generation;
  bool scanned = false;
  unsigned long long generation = 0;
  {
    std::lock_guard lock(list.lock);
    scanned = ensure_scanned(list);
    generation = list.generation;
  }
  if (scanned) forget_open_fonts();
  return generation;
}

unsigned long long font_files_read() { return g_files_read; }

// Setting current_for to 0 defeats the unlocked check for any nonzero root generation, so the next
// query rescans. Open instances are dropped at once.
void reload_installed_faces() {
  {
    FaceList& list = face_list();
    std::lock_guard lock(list.lock);
    list.loaded = false;
    list.current_for = 0;
  }
  forget_open_fonts();
}

// Matches the family or any alias, ignoring case, and keeps the installed order.
std::vector<Face> family_faces(std::u16string_view family) {
  std::vector<Face> out;
  for (const Face& face : installed_faces()) {
    bool match = u16_iequal(face->family, family);
    for (const auto& alias : face->aliases) match = match || u16_iequal(alias, family);
    if (match) out.push_back(face);
  }
  return out;
}

namespace {
// Characters collected until take_unprintable_characters empties the list.
std::mutex g_unprintable_lock;
std::vector<char32_t> g_unprintable;
}  // namespace

// Once 4096 characters are held, further ones are dropped without notice until the list is taken.
void note_unprintable_characters(const std::vector<char32_t>& chars) {
  // A program that never takes them keeps no more than a few pages' worth.
  constexpr std::size_t kMostKept = 4096;
  std::lock_guard<std::mutex> hold(g_unprintable_lock);
  for (char32_t c : chars)
    if (g_unprintable.size() < kMostKept) g_unprintable.push_back(c);
}

// Hands back everything collected and leaves the list empty, which frees room under the cap.
std::vector<char32_t> take_unprintable_characters() {
  std::lock_guard<std::mutex> hold(g_unprintable_lock);
  return std::exchange(g_unprintable, {});
}

}  // namespace morva::platform::fonts
