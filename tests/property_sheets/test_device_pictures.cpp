// The device picture from the database's picture records and their
// conditions, the colour-mode picture and the position icons.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../settings/ddd_fixture.h"
#include "picture_fixture.h"
#include "preview_art.h"
#include "property_sheets/pictures/device_pictures.h"
#include "settings/items/item_access.h"
#include "win/win.h"

namespace {

using morva::test::json;
using morva::test::pixel;
namespace art = morva::preview_art;

// Builds the text form the record builder takes for a bitmap: two uppercase hex digits per byte,
// so {0x0A, 0xFF} becomes "0AFF". The three-byte buffer holds the two digits and snprintf's
// terminator.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (auto c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    s += b;
  }
  return s;
}

// A BMP of one colour with a dark frame, `bits` 8 (a palette picture) or 4.
std::string block(int w, int h, art::Colour colour, int bits) {
  art::Canvas c(w, h, colour);
  c.frame(0, 0, w, h, art::kDark);
  return hex(art::bmp_bytes(c, bits));
}

// One condition of a picture record. op 1 needs the setting to equal one of the values and op 2
// needs it to equal none of them. As the cases below use the connector, 0 joins the next condition
// with "and", 2 with "or", and 3 closes a group.
json cond(WORD ddmid, json value, int connector, int op = 1) {
  return json{{"op", op}, {"ddmid", ddmid}, {"value", value}, {"connector", connector}};
}
// A plain numeric value (type 1) holding a single number, as compared by a condition.
json flag(int v) { return json{{"type", 1}, {"value", v}}; }

// Settings the conditions read: a DEVMODE and PrinterData pair.
struct Settings {
  // Zero-filled buffers, so any setting a test does not set reads as 0.
  std::vector<BYTE> dm = std::vector<BYTE>(5988, 0), pd = std::vector<BYTE>(7972, 0);
  void set(WORD ddmid, WORD type, DWORD v) {
    // Writes v into whichever of the two buffers holds the item; a failed write stops the test and
    // reports the item number.
    ASSERT_TRUE(SetItemValue(ddmid, dm.data(), pd.data(), static_cast<DWORD>(-1), type, &v)) << ddmid;
  }
};

// Adds a five-picture device database and a renderer that reports which of its pictures appear.
class DevicePictureTest : public morva::test::DddTest {
 protected:
  // The printer body, a finisher on option 4114, a duplex unit shown for
  // two-sided printing (16 in {2, 3}, a table), a large tray (4100 = 1 or
  // 4101 = 1) and a cover tray unless 4102 is 1.
  void open_device(json fields = json::object()) {
    // The kind-12 records place each bitmap at (word1, word2) with the canvas size as its extent.
    // For example, picture 2 covers x 70 to 89 and y 20 to 59, and picture 5 sits at y 8 to 19,
    // above the body. No two pictures overlap. The kind-20 table holds {2, 3} and is the table
    // that the condition on 16 names.
    json records = json::array({
        {{"kind", 9}, {"picture", {0, 0, 1}}},
        {{"kind", 9}, {"conditions", {cond(4114, flag(1), 3)}}, {"picture", {0, 0, 2}}},
        {{"kind", 9}, {"conditions", {cond(16, json{{"type", 128}, {"table", 1}}, 3)}}, {"picture", {0, 0, 3}}},
        {{"kind", 9}, {"conditions", {cond(4100, flag(1), 2), cond(4101, flag(1), 3)}}, {"picture", {0, 0, 4}}},
        {{"kind", 9}, {"conditions", {cond(4102, flag(1), 3, 2)}}, {"picture", {0, 0, 5}}},
        {{"kind", 12}, {"id", 1}, {"format", 1}, {"word1", 10}, {"word2", 20}, {"bitmap", block(60, 40, art::kLight, 8)}},
        {{"kind", 12}, {"id", 2}, {"format", 1}, {"word1", 70}, {"word2", 20}, {"bitmap", block(20, 40, art::kBlue, 8)}},
        {{"kind", 12}, {"id", 3}, {"format", 1}, {"word1", 10}, {"word2", 60}, {"bitmap", block(60, 10, art::kGreen, 4)}},
        {{"kind", 12}, {"id", 4}, {"format", 1}, {"word1", 10}, {"word2", 70}, {"bitmap", block(60, 12, art::kOrange, 8)}},
        {{"kind", 12}, {"id", 5}, {"format", 1}, {"word1", 10}, {"word2", 8}, {"bitmap", block(60, 12, art::kPurple, 8)}},
        {{"kind", 20}, {"id", 1}, {"type", 3}, {"element_size", 2}, {"elements", {2, 3}}},
    });
    open(morva::test::one_file(records, 0x2000, fields));
  }

  // The pictures drawn for the control, as the colour at each picture's
  // middle: the body, finisher, duplex unit, large tray, cover tray.
  std::vector<bool> shown(Settings& s, UINT control, INT* result = nullptr, const std::string& png = {}) {
    PreviewImage* list = nullptr;
    HPALETTE palette = nullptr;
    // Any nonzero result means failure, and the list must then stay empty.
    const INT r = BuildDeviceOptionPictureFor(handle, s.dm.data(), s.pd.data(), nullptr, control, &list, &palette);
    if (result) *result = r;
    std::vector<bool> out;
    if (r != 0) {
      EXPECT_EQ(list, nullptr);
      return out;
    }
    // The 100 by 90 canvas holds every picture: the widest reaches x 89 and the lowest reaches y
    // 81.
    HBITMAP b = RenderPictureBitmap(nullptr, list, palette, 100, 90, TRUE);
    // The list and palette are released before the pixels are read, so the rendered bitmap alone
    // carries the result.
    FreePreviewImages(list);
    if (palette) DeleteObject(palette);
    if (!png.empty()) {
      EXPECT_TRUE(morva::platform::write_png(b, png));
    }
    // Each probe lies inside exactly one picture and away from its dark frame. For example, (40,
    // 76) falls in picture 4 at y 70 to 81, below picture 3, which ends at y 69. The expected
    // colour is the fill of that picture.
    const struct {
      int x, y;
      COLORREF c;
    } probes[] = {{40, 40, RGB(215, 215, 215)}, {80, 40, RGB(40, 90, 200)}, {40, 65, RGB(40, 160, 60)},
                  {40, 76, RGB(240, 150, 30)},  {40, 14, RGB(140, 60, 160)}};
    // An exact colour match is required, so a picture that is not drawn leaves the background and
    // reads false.
    for (const auto& p : probes) out.push_back(pixel(b, p.x, p.y) == p.c);
    DeleteObject(b);
    return out;
  }
};

TEST_F(DevicePictureTest, RecordsFollowTheInstalledOptionsAndTheControl) {
  open_device();
  Settings s;
  // A value of 1 is not in the table {2, 3}, so the duplex record's condition fails.
  s.set(16, 2, 1);
  s.set(4114, 1, 1);
  // With 4100 at 0 and 4101 at 1, the first "or" alternative fails and the second one carries the
  // group.
  s.set(4100, 1, 0);
  s.set(4101, 1, 1);
  // The cover-tray condition uses op 2, so a value of 1 hides the cover tray.
  s.set(4102, 1, 1);
  // Finisher shown, duplex off, large tray through the second alternative,
  // cover tray hidden.
  EXPECT_EQ(shown(s, kDevicePictureControl, nullptr, root.file("device.png")),
            (std::vector<bool>{true, true, false, true, false}));
  // Control 1310 ignores the condition on 16 (the duplex record is never
  // drawn there) but follows the installed options.
  s.set(16, 2, 2);
  EXPECT_EQ(shown(s, kDevicePictureControl), (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(shown(s, kInstalledOptionsPictureControl), (std::vector<bool>{true, true, false, true, false}));
  // Every option is now off: the finisher and the large tray disappear. The cover tray appears
  // because 4102 is no longer 1, and the duplex unit stays because 16 is still 2.
  s.set(4101, 1, 0);
  s.set(4102, 1, 0);
  s.set(4114, 1, 0);
  EXPECT_EQ(shown(s, kDevicePictureControl), (std::vector<bool>{true, false, true, false, true}));
}

// The model's capability word (the first element of its field 26) may
// leave the finisher out of the paper page's picture; the installed-options
// picture shows it all the same.
TEST_F(DevicePictureTest, TheCapabilityWordCanLeaveTheFinisherOut) {
  for (const bool hides : {false, true}) {
    // Both passes set 0x40000, so the only difference between them is the bit for 4114.
    open_device(json{{"26", hides ? kCapabilityHides4114 | 0x40000u : 0x40000u}});
    Settings s;
    // 4100 and 4101 are left at 0 and 4102 is set to 1, so the large tray and cover tray stay
    // hidden whatever the capability word holds.
    s.set(16, 2, 1);
    s.set(4114, 1, 1);
    s.set(4102, 1, 1);
    EXPECT_EQ(shown(s, kDevicePictureControl), (std::vector<bool>{true, !hides, false, false, false})) << hides;
    EXPECT_EQ(shown(s, kInstalledOptionsPictureControl), (std::vector<bool>{true, true, false, false, false}))
        << hides;
    // Each pass closes its own database before the next open_device builds a new one.
    DddClose(handle);
    handle = nullptr;
  }
}

TEST_F(DevicePictureTest, AnUnreadableSettingGivesNoPicture) {
  // The first record has no condition, yet the failed read in the second record makes the whole
  // build return 3 and draw nothing.
  json records = json::array({
      {{"kind", 9}, {"picture", {0, 0, 1}}},
      {{"kind", 9}, {"conditions", {cond(65000, flag(1), 3)}}, {"picture", {0, 0, 1}}},
      {{"kind", 12}, {"id", 1}, {"format", 1}, {"bitmap", block(8, 8, art::kLight, 8)}},
  });
  open(morva::test::one_file(records));
  Settings s;
  INT result = 0;
  EXPECT_TRUE(shown(s, kDevicePictureControl, &result).empty());
  EXPECT_EQ(result, 3);
}

// Conditions built in memory, for the evaluation rules alone.
struct Conditions {
  std::vector<DddCondition> list;
  std::vector<std::vector<BYTE>> data;
  void add(WORD ddmid, std::vector<WORD> values, BYTE connector, BYTE op = 1) {
    // Each value is stored as four little-endian bytes to match element_size 4; for example,
    // 0x0102 becomes 02 01 00 00.
    std::vector<BYTE> bytes;
    for (WORD v : values) {
      bytes.push_back(static_cast<BYTE>(v & 0xFF));
      bytes.push_back(static_cast<BYTE>(v >> 8));
      bytes.push_back(0);
      bytes.push_back(0);
    }
    data.push_back(bytes);
    DddCondition c{};
    c.operand.op = op;
    c.operand.ddmid = ddmid;
    c.operand.value.type = 1;
    c.operand.value.element_size = 4;
    c.operand.value.count = static_cast<WORD>(values.size());
    c.connector = connector;
    list.push_back(c);
  }
  const DddCondition* get() {
    // An empty value list is passed as a null pointer rather than as a pointer to no bytes.
    for (size_t k = 0; k < list.size(); ++k) list[k].operand.value.data = data[k].empty() ? nullptr : data[k].data();
    return list.data();
  }
};

TEST(PictureConditions, ConnectorsGroupsAndModes) {
  // Only 4097 (1) and 4098 (0) are set here, and the values in each case are compared against
  // these two.
  Settings s;
  s.set(4097, 1, 1);
  s.set(4098, 1, 0);
  struct Case {
    const char* name;
    std::function<void(Conditions&)> build;
    INT drawn;
  } cases[] = {
      {"satisfied, last of its group", [](Conditions& c) { c.add(4097, {1}, 3); }, 1},
      {"mode 2: none of the values", [](Conditions& c) { c.add(4097, {2, 3}, 3, 2); }, 1},
      {"mode 2 with an equal value", [](Conditions& c) { c.add(4097, {3, 1}, 3, 2); }, 0},
      {"no values: mode 1 fails", [](Conditions& c) { c.add(4097, {}, 3); }, 0},
      {"no values: mode 2 holds", [](Conditions& c) { c.add(4097, {}, 3, 2); }, 1},
      {"and: both must hold", [](Conditions& c) { c.add(4097, {1}, 0); c.add(4098, {1}, 3); }, 0},
      {"a failed group, the next group holds",
       [](Conditions& c) { c.add(4097, {5}, 0); c.add(4098, {0}, 3); c.add(4098, {0}, 4); }, 1},
      {"or: the first alternative skips the rest",
       [](Conditions& c) { c.add(4097, {1}, 2); c.add(9999, {1}, 3); }, 1},
      {"or: the second alternative", [](Conditions& c) { c.add(4097, {7}, 2); c.add(4098, {0}, 3); }, 1},
      {"or, then more of the group", [](Conditions& c) {
         // An "or" run extends through the first entry whose connector is not 2. The true first
         // entry therefore skips the second and third entries, but 4098 = 5 after the run is still
         // required and fails, so the result is 0.
         c.add(4097, {1}, 2); c.add(4098, {9}, 2); c.add(4098, {9}, 0); c.add(4098, {5}, 3); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conditions list;
    c.build(list);
    const DddCondition* conditions = list.get();
    // Capability 0 leaves every condition in play for this control.
    EXPECT_EQ(PictureRecordIsDrawn(conditions, static_cast<WORD>(list.list.size()), kDevicePictureControl, 0,
                                   s.dm.data(), s.pd.data()),
              c.drawn);
  }
}

TEST(PictureConditions, AListThatCannotBeReadFailsTheEvaluation) {
  Settings s;
  s.set(4097, 1, 1);
  Conditions list;
  list.add(4097, {1}, 3);
  // Type 128 names a table. With no table resolved, the condition cannot be read, and
  // PictureRecordIsDrawn passes on the -1.
  list.list[0].operand.value.type = 128;  // the table it names was not resolved
  EXPECT_EQ(EvaluatePictureCondition(list.get(), s.dm.data(), s.pd.data()), -1);
  EXPECT_EQ(PictureRecordIsDrawn(list.get(), 1, kDevicePictureControl, 0, s.dm.data(), s.pd.data()), -1);
  Conditions missing;
  missing.add(4097, {1}, 3);
  missing.data[0].clear();  // entries without data
  EXPECT_EQ(EvaluatePictureCondition(missing.get(), s.dm.data(), s.pd.data()), -1);
  // A null list returns -2, which is distinct from the -1 of an unreadable list.
  EXPECT_EQ(EvaluatePictureCondition(nullptr, s.dm.data(), s.pd.data()), -2);
}

TEST(PictureConditions, WhichConditionsTakePart) {
  const struct {
    WORD ddmid;
    UINT control;
    DWORD capability;
    BOOL applies;
  } cases[] = {
      {4114, 1187, 0, TRUE},      {4114, 1187, 0x100000, FALSE}, {4114, 1310, 0x100000, TRUE},
      {16, 1310, 0, FALSE},       {5123, 1310, 0, TRUE},         {4371, 1310, 0, TRUE},
      {4372, 1310, 0, FALSE},     {16, 1187, 0x100000, TRUE},
  };
  // In these cases, 4114 on control 1187 depends on the 0x100000 capability bit, while control
  // 1310 ignores that bit. Condition 16 is dropped only on 1310, and of 4371 and 4372 only 4371
  // applies on 1310.
  for (const auto& c : cases)
    EXPECT_EQ(PictureConditionApplies(c.ddmid, c.control, c.capability), c.applies) << c.ddmid << "/" << c.control;
}

TEST(ColourModePicture, BitmapByModeAndSettings) {
  const struct {
    LONG v270, v271, v390, v293;
    BOOL offers;
    WORD id;
  } cases[] = {
      {1, 1, 0, 0, FALSE, 903},     {1, 769, 0, 0, FALSE, 902},    {1, 513, 0, 0, FALSE, 901},
      {1, 2, 0, 0, FALSE, 0},       {2, 257, 4, 2, FALSE, 943},    {2, 1032, 6, 2, FALSE, 930},
      {2, 8, 3, 2, FALSE, 0},       {0, 264, 3, 2, FALSE, 1333},   {3, 1288, 9, 2, FALSE, 1014},
      {0, 257, 1, 2, FALSE, 0},     {0, 1032, 2, 2, FALSE, 948},   {0, 1, 0, 3, TRUE, 914},
      {0, 1, 0, 3, FALSE, 915},     {2, 1, 0, 4, TRUE, 917},       {3, 1, 0, 1, TRUE, 895},
      {4, 1, 0, 1, FALSE, 0},       {0, 1, 0, 5, FALSE, 0},
  };
  // An id of 0 means no bitmap. Rows 11 and 12 show that the offers flag alone switches 914 to
  // 915.
  for (const auto& c : cases)
    EXPECT_EQ(ColourModeBitmapId(c.v270, c.v271, c.v390, c.v293, c.offers), c.id)
        << c.v270 << " " << c.v271 << " " << c.v390 << " " << c.v293;
}

TEST(PositionIcons, IconBySideAndPosition) {
  const struct {
    UINT control;
    LONG side, position, v1291, v322;
    WORD id;
  } cases[] = {
      {1199, 0, 0, 0, 0, 363}, {1199, 2, 3, 0, 0, 999}, {1199, 1, 7, 0, 0, 360}, {1205, 1, 8, 0, 0, 372},
      {1205, 2, 6, 0, 0, 367}, {1205, 3, 9, 0, 0, 0},   {1508, 0, 0, 1, 0, 804}, {1531, 0, 0, 1, 1, 802},
      {1508, 0, 0, 0, 1, 805}, {1531, 0, 0, 0, 0, 807}, {1000, 0, 0, 0, 0, 0},
  };
  // Side 3 on control 1205 and any control outside the four shown give 0. In these cases, the last
  // two arguments matter only on controls 1508 and 1531.
  for (const auto& c : cases)
    EXPECT_EQ(PositionIconId(c.control, c.side, c.position, c.v1291, c.v322), c.id) << c.control;
}

}  // namespace

namespace {

// The colour sample painted for the settings: the colour at a point of the
// hue band, of the warm tones and of the grey steps.
struct SampleColours {
  COLORREF hue, warm, grey;
};

// Renders the sample into a 96 by 48 bitmap and reads one point in each of the three bands.
SampleColours sample(const ColourSampleRecord* record, Settings& s, const std::string& png = {}) {
  PreviewImage* list = nullptr;
  HPALETTE palette = nullptr;
  EXPECT_EQ(BuildColourSample(record, s.dm.data(), s.pd.data(), nullptr, &list, &palette), 0);
  // A failed build leaves the list null, and the zeroed colours then fail the checks that follow.
  if (!list) return {};
  HBITMAP b = RenderPictureBitmap(nullptr, list, palette, 96, 48, FALSE);
  FreePreviewImages(list);
  DeleteObject(palette);
  if (!png.empty()) {
    EXPECT_TRUE(morva::platform::write_png(b, png));
  }
  const SampleColours c{pixel(b, 20, 10), pixel(b, 40, 30), pixel(b, 50, 42)};
  DeleteObject(b);
  return c;
}

// True when the three channels are equal.
bool is_grey(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }
// A sum of the three channels, from 0 to 765, used to compare how bright two colours are.
int level(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

TEST(ColourSample, TheSettingsRecolourThePatches) {
  morva::test::ResourceModule res;
  ColourSampleRecord* record = nullptr;
  // The resource module supplies the sample record, which FreeColourSample later releases and
  // resets to null.
  ASSERT_EQ(LoadColourSample(res.get(), &record), 0);
  Settings s;
  const SampleColours plain = sample(record, s);
  // With every setting at 0, the hue and warm bands keep their colour and the grey band stays
  // grey.
  EXPECT_FALSE(is_grey(plain.hue));
  EXPECT_FALSE(is_grey(plain.warm));
  EXPECT_TRUE(is_grey(plain.grey));

  s.set(274, 2, 60);  // brightness of the whole chart
  const SampleColours brighter = sample(record, s);
  EXPECT_GT(level(brighter.grey), level(plain.grey));
  EXPECT_GT(level(brighter.warm), level(plain.warm));

  s.set(274, 2, 0);  // separate patches: only the greys get brighter
  s.set(1314, 1, 1);
  // 276 raises the grey patches' brightness only once 1314 selects separate patches.
  s.set(276, 2, 60);
  const SampleColours greys_only = sample(record, s);
  EXPECT_EQ(greys_only.hue, plain.hue);
  EXPECT_EQ(greys_only.warm, plain.warm);
  EXPECT_GT(level(greys_only.grey), level(plain.grey));

  // 1314 and 276 are still set from the step before, so the grey mode is checked on top of them.
  s.set(270, 8, 1);  // grey mode: every patch grey, saturation ignored
  s.set(280, 2, 100);
  const SampleColours grey = sample(record, s);
  EXPECT_TRUE(is_grey(grey.hue));
  EXPECT_TRUE(is_grey(grey.warm));
  FreeColourSample(&record);
  EXPECT_EQ(record, nullptr);

  HMODULE empty = morva::platform::open_resource_container(std::vector<BYTE>{});
  // An empty container has no sample resource, and loading returns 5 without setting a record.
  EXPECT_EQ(LoadColourSample(empty, &record), 5);
  // The container is closed only if opening it produced a handle.
  if (empty) morva::platform::close_resource_container(empty);
}

}  // namespace
