// Whole-settings validation on the demo printer: broken pairs are repaired
// into pairs that the rules accept, the changed items are reported, and
// validating a repaired pair changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demo_printer_fixture.h"
#include "settings/common/module_state.h"
#include "settings/constraints/conflict_check.h"
#include "settings/constraints/entry_checks.h"
#include "settings/constraints/settings_validation.h"
#include "settings/items/item_access.h"
#include "win/win.h"

namespace morva::settings {
// Points the settings module at a directory on the test drive. SetUp calls it before the resource
// module is loaded, and TearDown calls it with nullptr only after that module is released.
void set_module_directory_for_test(LPCWSTR directory);
}

namespace {

using namespace morva::ddm;

// Replaces only the first "%1s" and leaves text without one unchanged. For example, u"a%1sb" with
// u"X\n" gives u"aX\nb".
std::u16string fill(std::u16string text, const std::u16string& lines) {
  const size_t at = text.find(u"%1s");
  if (at != std::u16string::npos) text.replace(at, 3, lines);
  return text;
}

// SetUp copies morvares.xrs into C:\driver on the test drive and points the module directory
// there. It then opens the resource module and fills both stores with defaults. TearDown undoes
// these steps in reverse order.
class Validation : public morva::test::DemoPrinterTest {
 protected:
  // These are the two stores that every item read, item write and validation call takes as a pair.
  // fill_defaults refills both together.
  std::vector<BYTE> dm, pd;
  std::optional<ResourceModuleRef> resources;

  void SetUp() override {
    DemoPrinterTest::SetUp();
    std::filesystem::create_directories(root.file("drive_c/driver"));
    std::filesystem::copy_file(std::string(MORVA_BIN_DIR) + "/morvares.xrs", root.file("drive_c/driver/morvares.xrs"));
    morva::settings::set_module_directory_for_test(u"C:\\driver\\");
    resources.emplace();
    ASSERT_NE(GetResourceModule(), nullptr);
    fill_defaults(dm, pd);
  }
  void TearDown() override {
    resources.reset();
    morva::settings::set_module_directory_for_test(nullptr);
    DemoPrinterTest::TearDown();
  }
  // Writes the value using the item's own type and the size that dma_TypeSize gives for that type.
  // An id with no descriptor fails the test at once.
  void set(WORD ddmid, DWORD value) {
    const DdmidDescriptor* d = dma_Descriptor(ddmid);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(SetItemValueRaw(ddmid, dm.data(), pd.data(), d->type, dma_TypeSize(d->type), &value), kDdmOk);
  }
  // Reads into a zeroed ItemValue and converts it to LONG with the type the read reports, so items
  // of any width compare as plain numbers.
  LONG get(WORD ddmid) {
    WORD type = 0;
    DWORD size = 0;
    ItemValue v{};
    EXPECT_EQ(GetItemValue(ddmid, dm.data(), pd.data(), &type, &size, &v), kDdmOk);
    return GetTypedValue(type, &v);
  }
  // Uses string 714 from the resource module for the report. The returned text is copied and then
  // released with GlobalFree. With no text the report is left empty. The tests expect 3 when
  // nothing changed, 4 after a repair, and 1 when the printer or pd is null.
  INT validate(std::u16string* report) {
    LPWSTR text = nullptr;
    const INT r = ValidateSettings(FALSE, GetResourceModule(), printer, database, dm.data(), pd.data(), 714, nullptr,
                                   &text);
    report->clear();
    if (text) {
      *report = text;
      GlobalFree(text);
    }
    return r;
  }
  // A failed load returns 0, which gives an empty string rather than reading the buffer.
  std::u16string resource(UINT id) {
    WCHAR text[1024] = {};
    const INT n = LoadStringW(GetResourceModule(), id, text, 1024);
    return std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0);
  }
  // A validated pair validates to itself and passes the check of every item.
  void expect_fixed_point() {
    // The copies are byte snapshots, so any change made by a second validation is caught, not just
    // changes to the items checked below.
    const std::vector<BYTE> dm_before = dm, pd_before = pd;
    std::u16string report;
    EXPECT_EQ(validate(&report), 3) << std::string(report.begin(), report.end());
    EXPECT_TRUE(report.empty());
    EXPECT_TRUE(dm == dm_before);
    EXPECT_TRUE(pd == pd_before);
    ConflictReport* r = NewConflictReport();
    // The report is reset before each item, so a kind left over from one item is not charged to
    // the next. Kind 0 means no conflict.
    for (WORD ddmid : {8, 16, 13, 7, 18, 270}) {
      ResetConflictReport(r);
      ASSERT_EQ(CheckSettingChange(kCheckModeView, printer, database, dm.data(), pd.data(), nullptr, ddmid, 2, nullptr,
                                   r, nullptr, 0),
                0);
      EXPECT_EQ(r->kind, 0) << ddmid;
    }
    FreeConflictReport(r);
  }
};

// Defaults come back with code 3, no report text and an unchanged dm. A null printer or a null pd
// is refused with 1.
TEST_F(Validation, DefaultsNeedNothing) {
  std::u16string report;
  const std::vector<BYTE> before = dm;
  EXPECT_EQ(validate(&report), 3);
  EXPECT_TRUE(report.empty());
  EXPECT_TRUE(dm == before);
  LPWSTR text = nullptr;
  EXPECT_EQ(ValidateSettings(FALSE, GetResourceModule(), nullptr, database, dm.data(), pd.data(), 714, nullptr, &text),
            1);
  EXPECT_EQ(ValidateSettings(FALSE, GetResourceModule(), printer, database, dm.data(), nullptr, 714, nullptr, &text),
            1);
}

// Each case starts from defaults, applies its settings, and expects code 4 with the listed values
// read back. Only a non-empty lines field is compared against string 714 filled with it. For
// example, item 8 set to 77 reads back as 9 and reports "Paper Size: A4".
TEST_F(Validation, BrokenPairsAreRepairedAndReported) {
  struct Case {
    const char* what;
    std::vector<std::pair<WORD, DWORD>> settings;
    std::vector<std::pair<WORD, LONG>> expected;
    std::u16string lines;
  } const cases[] = {
      {"unknown paper", {{8, 77}}, {{8, 9}}, u"Paper Size: A4\n"},
      {"landscape on the manual feed: the rule's portrait stays", {{13, 4}, {7, 2}}, {{7, 1}, {13, 4}},
       u"Orientation: Portrait\n"},
      {"letter on the manual feed, in colour", {{8, 1}, {13, 4}, {270, 2}}, {{13, 7}, {270, 1}, {8, 1}}, u""},
      {"short edge in portrait, collated", {{16, 3}, {18, 1}}, {{16, 2}, {18, 0}},
       u"Two-Sided: Long Edge\nCollate: Off\n"},
      {"long edge on the manual feed", {{16, 2}, {13, 4}}, {{13, 7}, {16, 2}}, u"Paper Source: Automatic\n"},
  };
  for (const Case& c : cases) {
    // The defaults are reset so that no case inherits the previous case's settings.
    fill_defaults(dm, pd);
    for (const auto& [ddmid, value] : c.settings) set(ddmid, value);
    std::u16string report;
    EXPECT_EQ(validate(&report), 4) << c.what;
    for (const auto& [ddmid, value] : c.expected) EXPECT_EQ(get(ddmid), value) << c.what << " " << ddmid;
    if (!c.lines.empty()) {
      EXPECT_EQ(report, fill(resource(714), c.lines)) << c.what;
    }
    expect_fixed_point();
  }
}

TEST_F(Validation, UnusableJobTypeIsCleared) {
  set(334, 2);  // a job type that needs the text 5129, which is empty
  std::u16string report;
  // Cleared, and reported by the item's name.
  EXPECT_EQ(validate(&report), 4);
  EXPECT_NE(report.find(u"Job Type"), std::u16string::npos);
  // Cleared means that the item now reads back as 0.
  EXPECT_EQ(get(334), 0);
  expect_fixed_point();
}


// The placed image against the printable area of A4 (2016 x 2886 tenths of
// a millimetre), one cell (296 = 0x0101), at scale 263.
TEST_F(Validation, ImagePlacementCheck) {
  // placing, flag and scale go to items 321, 1281 and 263. expected is the code that
  // CheckImageFitsPaper returns.
  struct Case {
    DWORD placing, flag;
    DWORD scale;
    INT expected;
  } const cases[] = {
      {1, 1, 100, 0}, {1, 1, 101, 13}, {1, 1, 0, 14}, {0, 1, 101, 0}, {1, 0, 101, 0},
  };
  // The check reads the settings through this view of the database and both stores, which are
  // refreshed by the set calls in each pass.
  const SettingsTarget t{database, dm.data(), pd.data()};
  for (const Case& c : cases) {
    set(8, 9);
    set(262, 267);  // the output paper follows the input paper
    set(296, 0x0101);
    set(321, c.placing);
    set(1281, c.flag);
    set(263, c.scale);
    WORD* list = nullptr;
    EXPECT_EQ(CheckImageFitsPaper(&t, nullptr, &list), c.expected) << c.scale;
    // With both placing and flag on, scale 100 fits, 101 gives 13 and 0 gives 14. If either is
    // off, the result is 0. On failure the items involved come back as a zero-terminated list that
    // the caller frees with GlobalFree.
    if (c.expected) {
      ASSERT_NE(list, nullptr);
      std::vector<WORD> items;
      for (WORD* p = list; *p; ++p) items.push_back(*p);
      EXPECT_EQ(items, (std::vector<WORD>{8, 262, 296, 1281, 263}));
      GlobalFree(list);
    } else {
      EXPECT_EQ(list, nullptr);
    }
  }
  // A change of the scale is judged by its new value, and is left out of the list.
  set(1281, 1);
  set(263, 150);  // the stored scale does not fit; the new one does
  // The change supplies item 263 with its value through a WORD pointer, and the check uses that
  // value instead of the stored one.
  const WORD fits = 100;
  const SettingChange change{263, 2, &fits};
  WORD* list = nullptr;
  EXPECT_EQ(CheckImageFitsPaper(&t, &change, &list), 0);
  set(263, 100);  // the stored scale fits; the new one does not
  const WORD too_big = 150;
  const SettingChange bigger{263, 2, &too_big};
  // The list names only the stored items involved and leaves out 263, the item being changed.
  ASSERT_EQ(CheckImageFitsPaper(&t, &bigger, &list), 13);
  std::vector<WORD> items;
  for (WORD* p = list; *p; ++p) items.push_back(*p);
  EXPECT_EQ(items, (std::vector<WORD>{8, 262, 296, 1281}));
  GlobalFree(list);
}

}  // namespace
