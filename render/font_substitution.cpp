// Which device font stands in for a TrueType face: the printer's
// substitution list first, then a scoring of every device font record by
// character set, name, pitch and family, weight and italics. Scores only
// ever grow; each step adds to the records that are best so far.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "render/device_fonts.h"
#include "win/fonts.h"

namespace morva::gfx {

namespace {

using Name = std::u16string_view;

// Face names that stand for one another; names beginning with "@" are the
// vertical-writing faces. The first table has all 15 groups; the second,
// for printers without the Japanese faces, only the last 7 (the Latin
// faces).
const std::vector<std::vector<Name>>& all_name_groups() {
  // Built once on first use; the views point into string literals that live for the whole run, so
  // groups returned by reference or copied out stay valid.
  static const std::vector<std::vector<Name>> groups = {
      {u"QZ リョービ 本明朝-L", u"平成明朝", u"ＭＳ 明朝"},
      {u"QZ リョービ P本明朝-L", u"ＭＳ Ｐ明朝"},
      {u"@QZ リョービ 本明朝-L", u"@平成明朝", u"@ＭＳ 明朝"},
      {u"@QZ リョービ P本明朝-L", u"@ＭＳ Ｐ明朝"},
      {u"QZ リョービ ゴシック-B", u"平成角ゴシック", u"ＭＳ ゴシック"},
      {u"QZ リョービ Pゴシック-B", u"ＭＳ Ｐゴシック"},
      {u"@QZ リョービ ゴシック-B", u"@平成角ゴシック", u"@ＭＳ ゴシック"},
      {u"@QZ リョービ Pゴシック-B", u"@ＭＳ Ｐゴシック"},
      {u"Arial", u"CS Triumvirate", u"Helv", u"Helvetica", u"Swiss"},
      {u"Courier New", u"CS Courier", u"Courier"},
      {u"Times New Roman", u"CS Times Roman", u"Tms Rmn", u"Times Roman", u"TimesRoman", u"Times", u"TmsRmn",
       u"Varitimes", u"Dutch", u"TimesNewRomanPS"},
      {u"Bookman Old Style", u"ITC Bookman", u"Bookman"},
      {u"Century", u"Classic"},
      {u"Century Schoolbook", u"NewCenturySchlbk", u"NewCenturySchoolBook", u"New Century SchoolBook",
       u"CenturySchoolBook"},
      {u"Book Antiqua", u"Modern", u"Bookman Antiqua", u"Zapf Calligraphic", u"ZapfCalligraphic", u"Paratino"},
  };
  return groups;
}

constexpr std::size_t kLatinGroups = 7;

// The groups of the table the request names.
std::pair<const std::vector<Name>*, const std::vector<Name>*> name_groups(UINT table) {
  const auto& all = all_name_groups();
  // With 15 groups the Latin table starts at index 8 (15 - 7); any other table value starts at 0
  // and sees every group.
  const std::size_t first = table == kSubstTableLatin ? all.size() - kLatinGroups : 0;
  return {all.data() + first, all.data() + all.size()};
}

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool equal_ignoring_case(Name a, Name b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool prefix_equal(Name a, Name b) {
  // Only the shorter length is compared, so a name matches any longer name it begins, case aside:
  // "abc" matches "ABCdef".
  const std::size_t n = std::min(a.size(), b.size());
  return equal_ignoring_case(a.substr(0, n), b.substr(0, n));
}

// One byte per device font record plus the highest score so far; every record starts at 0, so
// before any step all records tie as best.
struct Scores {
  std::vector<BYTE> score;
  BYTE best = 0;
  explicit Scores(std::size_t n) : score(n, 0) {}
  // Adds to the records that hold the best score at the step's start.
  template <typename F>
  bool add_to_best(F points) {
    // The snapshot matters because best rises during the loop: with scores {0, 0} and 5 points
    // each, the first record reaches 5 and best becomes 5, yet the second is still compared with 0
    // and also gets 5. A record raised in this pass no longer equals start, so it is never raised
    // twice.
    const BYTE start = best;
    bool gained = false;
    for (std::size_t i = 0; i < score.size(); ++i) {
      if (score[i] != start) continue;
      const int add = points(i);
      // Zero or negative points leave a record as it is; the return value tells callers whether
      // any best record gained.
      if (add <= 0) continue;
      score[i] = static_cast<BYTE>(score[i] + add);
      best = std::max(best, score[i]);
      gained = true;
    }
    return gained;
  }
  std::size_t first_best() const {
    for (std::size_t i = 0; i < score.size(); ++i)
      if (score[i] == best) return i;
    return 0;
  }
};

Name record_name(const DeviceFontNameRecord& r) { return Name(r.face); }

// The list is key and value strings, each null-terminated, one after another, ended by an empty
// key; keys compare case-sensitively. For "a\0b\0c\0d\0\0" and face "c", key "a" misses, the walk
// skips value "b" to key "c", and "d" is returned.
const WCHAR* lookup_list(const WCHAR* list, Name face) {
  while (list && *list) {
    const Name key(list);
    const WCHAR* value = list + key.size() + 1;
    if (key == face) return value;
    list = value + Name(value).size() + 1;
  }
  return nullptr;
}

BYTE weight_italic_score(const SubstituteRequest& r, const DeviceFontNameRecord& rec) {
  const bool want_italic = r.simulated_italic || (r.ifi->fsSelection & FM_SEL_ITALIC);
  const bool italic = rec.flag != 0;
  int base;
  if (want_italic) base = italic ? 57 : 45;
  else base = italic ? 0 : 57;
  // One point is lost per full 100 of weight difference and 30 more when the record is heavier.
  // Wanting upright weight 400: an upright 700 record scores 57 + 40 - 3 - 30 = 64, an upright 400
  // record 97, an italic 400 record 40.
  int score = base + 40 - std::abs(static_cast<int>(r.ifi->usWinWeight) - static_cast<int>(rec.weight)) / 100;
  if (rec.weight > r.ifi->usWinWeight) score -= 30;
  return static_cast<BYTE>(score);
}

void score_weight_italic(const SubstituteRequest& r, Scores* s) {
  s->add_to_best([&](std::size_t i) { return static_cast<int>(weight_italic_score(r, r.records[i])); });
}

bool in_list(Name face, std::initializer_list<Name> names) {
  for (Name n : names)
    if (equal_ignoring_case(face, n)) return true;
  return false;
}

}  // namespace

bool NamePrefixCompare(const WCHAR* a, const WCHAR* b) { return a && b && prefix_equal(Name(a), Name(b)); }

// Looks through every group, whatever the table, for an exact case-insensitive member and returns
// that whole group, the name itself included; the first group holding it wins, and no match gives
// an empty result.
std::vector<std::u16string_view> EquivalentFaceNames(std::u16string_view name) {
  for (const std::vector<Name>& group : all_name_groups())
    for (Name member : group)
      if (equal_ignoring_case(member, name)) return group;
  return {};
}

int FindSubstituteFont(const SubstituteRequest& r, std::size_t* index) {
  if (!index || !r.list) return kSubstBadArgument;
  if (!r.records || r.count == 0 || !r.face || !r.face[0]) return kSubstNotApplicable;
  if (!r.ifi) return kSubstNoMetrics;
  const WCHAR* substitute = lookup_list(r.list, Name(r.face));
  if (!substitute) return kSubstNotApplicable;
  Scores s(r.count);
  // Two points go to records whose name equals the listed substitute exactly, case included; if
  // none does, best stays 0.
  s.add_to_best([&](std::size_t i) { return record_name(r.records[i]) == Name(substitute) ? 2 : 0; });
  if (s.best == 0) return kSubstNotApplicable;
  const BYTE cs = r.ifi->jWinCharSet;
  const bool gained = s.add_to_best([&](std::size_t i) {
    const BYTE rc = r.records[i].charset;
    // Character sets below 3 count as one interchangeable class, while 3 and above must be equal:
    // face 1 with record 0 earns 16, face 128 with record 129 earns nothing.
    return ((rc < 3 && cs < 3) || (rc >= 3 && cs >= 3 && rc == cs)) ? 16 : 0;
  });
  if (!gained) return kSubstNotApplicable;
  score_weight_italic(r, &s);
  *index = s.first_best();
  return kSubstFound;
}

int SelectSubstituteFont(const SubstituteRequest& r, std::size_t* index) {
  const int found = FindSubstituteFont(r, index);
  if (found == kSubstFound || found == kSubstBadArgument || found == kSubstNoMetrics || found == kSubstNoMemory)
    return found;
  if (!r.records || r.count == 0) return kSubstNotApplicable;
  Scores s(r.count);
  s.add_to_best([&](std::size_t i) { return r.records[i].charset == r.ifi->jWinCharSet ? 16 : 0; });
  const Name face = r.face ? Name(r.face) : Name();
  bool name_matched = false;
  if (!face.empty()) {
    const std::vector<Name>* group = nullptr;
    const auto [begin, end] = name_groups(r.table);
    for (const std::vector<Name>* g = begin; g != end && !group; ++g)
      for (Name n : *g)
        if (prefix_equal(n, face)) group = g;
    // The name step adds to every record, not only the best, but its at most 4 points cannot close
    // the 16-point gap the character set step may have opened.
    const BYTE before = s.best;
    for (std::size_t i = 0; i < r.count; ++i) {
      const Name rec = record_name(r.records[i]);
      int points = 0;
      // A record earns points only if it and the face agree on a leading "@": 1 for that, 4 for
      // the same name, 2 for a prefix match with a member of the face's group.
      if (!rec.empty() && (rec[0] == u'@') == (face[0] == u'@')) {
        points = 1;
        if (equal_ignoring_case(rec, face)) points = 4;
        else if (group)
          for (Name n : *group)
            if (prefix_equal(n, rec)) points = 2;
      }
      s.score[i] = static_cast<BYTE>(s.score[i] + points);
      s.best = std::max(s.best, s.score[i]);
    }
    // Some record rose at least 2 above the prior best: with a prior best of 16, a record at 18 or
    // 20 counts as a name match, while 17 from orientation alone lets pitch and family decide.
    name_matched = s.best >= before + 2;
  }
  if (!name_matched) {
    const BYTE pf = r.ifi->jWinPitchAndFamily;
    const BYTE family = pf & 0xF0;
    s.add_to_best([&](std::size_t i) {
      const BYTE rec = r.records[i].pitch_family;
      int points = 0;
      // A record with bit 0 set counts as variable pitch; 16 points when that agrees with the
      // face's pitch nibble, 8 more when the family nibbles are equal.
      if (((rec & 1) && (pf & 0x0F) == VARIABLE_PITCH) || (!(rec & 1) && (pf & 0x0F) == FIXED_PITCH)) points += 16;
      if ((rec & 0xF0) == family) points += 8;
      // A Swiss-family face whose name is in one of these lists also earns 4 for a record of the
      // family named with that list.
      if (family == FF_SWISS) {
        if ((rec & 0xF0) == FF_ROMAN &&
            in_list(face, {u"Century", u"Century Gothic", u"Colonna MT", u"Footlight MT Light", u"Garamond"}))
          points += 4;
        if ((rec & 0xF0) == FF_MODERN &&
            in_list(face, {u"Arial", u"Arial Black", u"Arial Narrow", u"Arial Rounded MT Bold", u"Kino MT"}))
          points += 4;
      }
      return points;
    });
  }
  // Weight and italics settle what earlier steps left tied; the lowest index wins any tie that
  // remains.
  score_weight_italic(r, &s);
  *index = s.first_best();
  return kSubstFound;
}

}  // namespace morva::gfx
