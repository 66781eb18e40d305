// What the sheet exports build before a page is shown and what an
// application's DEVMODE query hands back, through morvaui's exports: the
// job-monitor setting offered only with the monitor installed and the
// protected-mode lock, the user paper slots read from the spooler's forms
// and the model's forms added, the program's own defaults and the form of
// the DEVMODE that goes back, the sheet's title and the COM apartment of
// the sheet's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "job_monitor_registry.h"
#include "sheet_picture_host.h"
#include "sheet_ui_fixture.h"
#include "settings/database/ddd_file.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_settings.h"
#include "win/machine_settings.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
namespace pictures = morva::sheet_pictures;
using morva::gfx_demo::kDemoPrinter;

constexpr DWORD kShortDevmode = 1604;
constexpr INT kDetailTab = 3;
constexpr INT kSelector = 3300, kSecureSwitch = 3292;

using DocumentPropertiesFn = LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);

// A native folder in its Windows form (the host's root is drive Z:).
std::u16string windows_form(const std::string& native) {
  std::u16string out = u"Z:";
  for (char ch : native) out += ch == '/' ? u'\\' : static_cast<char16_t>(ch);
  return out;
}

// The browser's answer in a protected-mode process.
HRESULT protected_yes(BOOL* answer) {
  *answer = TRUE;
  return S_OK;
}

// A setting of a DEVMODE (of any of the driver's sizes) or of a settings
// block.
LONG number(const std::vector<BYTE>& devmode, const std::vector<BYTE>& printer_data, WORD ddmid) {
  std::vector<BYTE> dm(devmode), pd(printer_data);
  dm.resize(5988);
  pd.resize(kPrinterDataBlockSize);
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  EXPECT_EQ(GetItemValue(ddmid, dm.data(), pd.data(), &type, &size, &v), 0) << ddmid;
  return GetTypedValue(type, &v);
}

// The demo model with the settings these tests need: the detail page's
// job-monitor and secure-print switches, flag settings of the DEVMODE
// (on by default when listed in `flags_on`) and sets of defaults per
// program (records of kind 24).
nlohmann::json sheet_model(const std::vector<int>& flags_on = {}, const nlohmann::json& program_sets = nullptr) {
  nlohmann::json d = pictures::demo_model();
  auto& records = d["main"]["records"];
  int choices = 0;
  for (const auto& r : records) choices += r.value("kind", 0) == 14 ? 1 : 0;
  auto choice = [&](const std::string& name, int type, long value) {
    records.push_back({{"kind", 14}, {"name", name}, {"value", {{"type", type}, {"value", value}}}});
    return ++choices;
  };
  const int off = choice("Off", 1, 0), on = choice("On", 1, 1);
  records.push_back({{"kind", 4}, {"id", 1321}, {"name", "Job Monitor"}, {"default", 1}, {"choices", {off, on}}});
  records.push_back({{"kind", 4},
                     {"id", 5146},
                     {"name", "Secure Print"},
                     {"default", 2},
                     {"choices", {choice("On", 3, 1), choice("Off", 3, 0)}}});
  records.push_back({{"kind", 4}, {"id", 5147}, {"name", "PIN"}, {"flags", 6}, {"choices", {52}}, {"default", 1}});
  // Two settings of the detail page's selector: one whose choices carry a
  // note after a carriage return, one without.
  records.push_back({{"kind", 4},
                     {"id", 1324},
                     {"name", "Copies by Driver"},
                     {"default", 1},
                     {"choices",
                      {choice("Off\rThe printer makes the copies.", 1, 0),
                       choice("On\rThe driver sends every copy.", 1, 1)}}});
  records.push_back({{"kind", 4},
                     {"id", 469},
                     {"name", "Paper Source"},
                     {"default", 1},
                     {"choices", {choice("Upper Tray", 3, 1), choice("Lower Tray", 3, 2)}}});
  for (int id : flags_on)
    records.push_back({{"kind", 4}, {"id", id}, {"name", "Flag " + std::to_string(id)}, {"default", 2},
                       {"choices", {off, on}}});
  // A paper of the model's own, with the sizes of A4.
  for (const auto& r : nlohmann::json(records))
    if (r.value("kind", 0) == 10 && r.value("name", "") == "A4") {
      nlohmann::json card = r;
      card["id"] = 70;
      card["name"] = "Index Card";
      records.push_back(card);
      break;
    }
  if (program_sets.is_array())
    for (const auto& set : program_sets) records.push_back(set);
  return d;
}

// A set of defaults for the programs `name` matches ("*" + a part of the
// name, or the whole name): dmDuplex := `duplex`.
nlohmann::json duplex_set(const std::string& name, int duplex) {
  return {{"kind", 24},
          {"name", name},
          {"entries", nlohmann::json::array({{{"key", 16}, {"value", {{"type", 3}, {"value", duplex}}}}})}};
}

class SheetExports : public morva::test::SheetUiTest {
 protected:
  std::string database_folder() override {
    const std::string folder = root_.file("sheet_model");
    EXPECT_EQ(pictures::write_model(sheet_model(), folder), "");
    return folder;
  }
  DWORD printer_access() const override { return PRINTER_ALL_ACCESS; }

  void SetUp() override {
    SheetUiTest::SetUp();
    if (HasFatalFailure()) return;
    properties_ = ui_export<DocumentPropertiesFn>("DrvDocumentProperties");
    ASSERT_NE(properties_, nullptr);
  }

  // A printer of its own name on `model`, opened with full access.
  // With `config`, the model's configuration file beside its database.
  HANDLE install_printer(const std::u16string& name, const nlohmann::json& model, const std::string& folder,
                         const std::string& config = "") {
    // Each model's database has a file name of its own: the drivers' data
    // files share one folder.
    const std::string stem = "MVT" + std::to_string(std::hash<std::string>{}(folder) % 100000);
    nlohmann::json own = model;
    own["main"]["file"] = stem + ".DDD";
    EXPECT_EQ(pictures::write_model(own, root_.file(folder)), "");
    if (!config.empty()) std::ofstream(root_.file(folder) + "/" + stem + ".cfg") << config;
    std::string error;
    EXPECT_TRUE(morva::gfx_demo::install_demo_printer_as(MORVA_BIN_DIR, name, "", &error, root_.file(folder),
                                                         stem + ".DDD"))
        << error;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, &all));
    return printer;
  }

  // An application's query of a DEVMODE without a sheet.
  LONG query(HANDLE printer, const std::u16string& name, void* out, const void* in = nullptr) {
    return properties_(nullptr, printer, const_cast<LPWSTR>(name.c_str()), static_cast<PDEVMODEW>(out),
                       static_cast<PDEVMODEW>(const_cast<void*>(in)), in ? DM_COPY | DM_MODIFY : DM_COPY);
  }

  DocumentPropertiesFn properties_ = nullptr;
};

// The detail page offers the job-monitor setting only when the monitor's
// client can be started, and a browser's protected-mode process may not
// switch secure printing.
TEST_F(SheetExports, JobMonitorAndProtectedModeAsTheSheetOpens) {
  struct Case {
    const char* what;
    bool monitor, protected_mode;
  } const cases[] = {
      {"neither", false, false},
      {"job monitor installed", true, false},
      {"protected mode", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::reset();
    morva::test::InstallJobMonitorLibrary(c.monitor ? windows_form(MORVA_BIN_DIR) : u"C:\\absent");
    if (c.protected_mode)
      morva::platform::register_builtin_module(u"ieframe.dll",
                                               {{"IEIsProtectedModeProcess", morva_proc(&protected_yes)}});
    bool listed = false, switch_enabled = false;
    std::vector<BYTE> out(5988, 0);
    run_document_sheet(
        [&](HWND s) {
          pictures::select_tab(s, kDetailTab);
          const auto rows = ui::items(ui::find(s, kSelector));
          listed = std::any_of(rows.begin(), rows.end(),
                               [](const std::u16string& r) { return r.rfind(u"Job Monitor\t", 0) == 0; });
          switch_enabled = ui::state(ui::find(s, kSecureSwitch)).enabled;
          ui::press_cancel(s);
        },
        out.data(), 5988);
    if (c.protected_mode) morva::platform::unregister_builtin_module(u"ieframe.dll");
    EXPECT_EQ(listed, c.monitor);
    EXPECT_EQ(switch_enabled, !c.protected_mode);
  }
}

// The title above the detail page's selector shows the note of the
// selected setting's current choice (the part after its carriage return),
// nothing for a choice without one.
TEST_F(SheetExports, DetailSelectorTitleShowsTheChoicesNote) {
  constexpr INT kTitle = 3310, kSelected = 3303;
  std::vector<BYTE> out(5988, 0);
  run_document_sheet(
      [&](HWND s) {
        pictures::select_tab(s, kDetailTab);
        HWND selector = ui::find(s, kSelector);
        auto select_row = [&](const std::u16string& prefix) {
          const auto rows = ui::items(selector);
          for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(prefix, 0) == 0) return ui::select(selector, static_cast<INT>(i));
          return false;
        };
        struct Step {
          std::u16string row;
          INT choice;  // -1: left as it is
          std::u16string title;
        } const steps[] = {
            {u"Copies by Driver\t", -1, u"The printer makes the copies."},
            {u"Copies by Driver\t", 1, u"The driver sends every copy."},
            {u"Paper Source\t", -1, u""},
        };
        for (const Step& step : steps) {
          ASSERT_TRUE(select_row(step.row)) << morva::u16_to_utf8(step.row);
          if (step.choice >= 0) {
            ASSERT_TRUE(ui::select(ui::find(s, kSelected), step.choice));
          }
          EXPECT_EQ(ui::text(ui::find(s, kTitle)), step.title) << morva::u16_to_utf8(step.row);
        }
        ui::press_cancel(s);
      },
      out.data(), 5988);
}

// An application's query gets the defaults the model keeps for the
// running program (matched without regard to case; this test program's
// name holds "sheet_exports"), once per settings pair.
TEST_F(SheetExports, ProgramDefaultsReachTheApplicationsDevmode) {
  constexpr WORD kAppliedSet = 466, kWanted = 1356;
  struct Case {
    const char* what;
    std::vector<int> flags;
    nlohmann::json sets;
    LONG duplex, applied;
    std::string config = "";
  } const cases[] = {
      {"this program's set, second", {kWanted},
       nlohmann::json::array({duplex_set("OTHER.EXE", 2), duplex_set("*sheet_exports", 3)}), 3, 2},
      {"this program's set, first", {kWanted},
       nlohmann::json::array({duplex_set("*SHEET_EXPORTS", 2), duplex_set("OTHER.EXE", 3)}), 2, 1},
      {"another program's set only", {kWanted}, nlohmann::json::array({duplex_set("OTHER.EXE", 3)}), 1, 0},
      {"the model does not ask for them", {},
       nlohmann::json::array({duplex_set("*sheet_exports", 3)}), 1, 0},
      {"an administrator's enforced setting after the set", {kWanted},
       nlohmann::json::array({duplex_set("*sheet_exports", 3)}), 2, 1, "[default]\nduplex.enforced=1\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"Program Defaults " + std::u16string(1, static_cast<char16_t>(u'A' + n));
    HANDLE printer =
        install_printer(name, sheet_model(c.flags, c.sets), "program_model_" + std::to_string(n++), c.config);
    ASSERT_NE(printer, nullptr);
    std::vector<BYTE> out(kShortDevmode, 0);
    ASSERT_EQ(query(printer, name, out.data()), IDOK);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmDuplex, c.duplex);
    EXPECT_EQ(number(out, {}, kAppliedSet), c.applied);
    // What the program changes afterwards stays: the set was applied to
    // this DEVMODE already.
    if (c.applied) {
      auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
      dm->dmDuplex = DMDUP_SIMPLEX;
      std::vector<BYTE> again(kShortDevmode, 0);
      ASSERT_EQ(query(printer, name, again.data(), out.data()), IDOK);
      EXPECT_EQ(reinterpret_cast<DEVMODEW*>(again.data())->dmDuplex, DMDUP_SIMPLEX);
    }
    ClosePrinter(printer);
  }
}

// The device sheet reads the user paper slots' sizes from the spooler's
// forms as it opens (a form changed outside the driver included) and adds
// the model's forms that are missing; OK stores what it read.
TEST_F(SheetExports, UserPaperSlotsAndFormsAsTheSheetOpens) {
  constexpr WORD kWidth = 5889, kLength = 5909;
  // The first slot's form as another program left it: 150 x 200 mm.
  FORM_INFO_1W form{};
  form.Flags = FORM_USER;
  std::u16string slot_name = u"User Defined 1";
  form.pName = slot_name.data();
  form.Size = {150000, 200000};
  form.ImageableArea = {0, 0, 150000, 200000};
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)) ||
              SetFormW(printer_, slot_name.data(), 1, reinterpret_cast<LPBYTE>(&form)))
      << GetLastError();
  // A paper of the model without its form (deleted, or never added).
  std::u16string model_paper = u"Index Card";
  DeleteFormW(printer_, model_paper.data());
  DWORD needed = 0;
  ASSERT_FALSE(GetFormW(printer_, model_paper.data(), 1, nullptr, 0, &needed));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  DWORD result = 0;
  run_device_sheet([](HWND s) { ui::press_ok(s); }, 0, &result);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  needed = 0;
  GetFormW(printer_, model_paper.data(), 1, nullptr, 0, &needed);
  EXPECT_GT(needed, 0u);
  std::vector<BYTE> stored = stored_block();
  struct Slot {
    WORD slot;
    LONG width, length;
  } const slots[] = {{0, 1500, 2000}, {1, 2100, 2970}, {19, 2100, 2970}};
  for (const Slot& s : slots) {
    EXPECT_EQ(number({}, stored, static_cast<WORD>(kWidth + s.slot)), s.width) << s.slot;
    EXPECT_EQ(number({}, stored, static_cast<WORD>(kLength + s.slot)), s.length) << s.slot;
  }
}

// The DEVMODE an application gets back holds the public fields alone when
// its block is known to be too small for the driver's part (a model that
// asks for that, on a system that can tell a block's size), or when the
// application gave a DEVMODE of the public fields alone.
TEST_F(SheetExports, PublicFormForASmallBlockOrAPublicInput) {
  constexpr WORD kSmallBlockRule = 1341;
  struct Case {
    const char* what;
    const char* os_version;
    bool rule;
    SIZE_T block;
    bool public_input;
    WORD size;
  } const cases[] = {
      {"older system, a small block", "5.1.2600", true, 1000, false, 220},
      {"older system, a block large enough", "5.1.2600", true, kShortDevmode, true, kShortDevmode},
      {"older system, the model does not ask", "5.1.2600", false, kShortDevmode, true, 220},
      {"newer system, public input", "10.0.19045", true, kShortDevmode, true, 220},
      {"newer system, no input", "10.0.19045", true, kShortDevmode, false, kShortDevmode},
  };
  // The library keeps the system's version once asked: each case loads it
  // afresh.
  FreeLibrary(ui_dll_);
  ui_dll_ = nullptr;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(GetModuleHandleW(u"morvaui.dll"), nullptr);
    ASSERT_TRUE(morva::platform::set_machine_setting("os_version", c.os_version));
    const std::u16string name = u"Block Rule " + std::u16string(1, static_cast<char16_t>(u'A' + n));
    HANDLE printer = install_printer(
        name, sheet_model(c.rule ? std::vector<int>{kSmallBlockRule} : std::vector<int>{}), "block_" + std::to_string(n++));
    ASSERT_NE(printer, nullptr);
    HMODULE ui = LoadLibraryW(u"morvaui.dll");
    ASSERT_NE(ui, nullptr);
    properties_ = morva_proc_as<DocumentPropertiesFn>(GetProcAddress(ui, "DrvDocumentProperties"));
    auto* out = static_cast<BYTE*>(GlobalAlloc(GPTR, c.block));
    ASSERT_NE(out, nullptr);
    std::memset(out, 0xEE, c.block);
    std::vector<BYTE> in(220, 0);
    auto* in_dm = reinterpret_cast<DEVMODEW*>(in.data());
    in_dm->dmSpecVersion = DM_SPECVERSION;
    in_dm->dmSize = 220;
    in_dm->dmFields = DM_ORIENTATION;
    in_dm->dmOrientation = DMORIENT_LANDSCAPE;
    EXPECT_EQ(query(printer, name, out, c.public_input ? in.data() : nullptr), IDOK);
    const auto* dm = reinterpret_cast<const DEVMODEW*>(out);
    EXPECT_EQ(dm->dmSize + dm->dmDriverExtra, c.size);
    if (c.size == 220) {
      EXPECT_EQ(out[220], 0xEE);
    }
    GlobalFree(out);
    FreeLibrary(ui);
    ClosePrinter(printer);
  }
}

// The sheet's title is the resource module's prefix (none in ours: the
// sheet frame adds " Properties") and at most 128 characters of the
// caller's printer name; the pages run in a COM
// apartment of the sheet's thread, left again with the sheet.
TEST_F(SheetExports, TitleAndApartmentOfTheSheet) {
  const std::u16string long_name = std::u16string(100, u'N') + std::u16string(100, u'M');
  std::vector<BYTE> out(5988, 0);
  DOCUMENTPROPERTYHEADER header = document_header(out.data(), 5988);
  header.pszPrinterName = const_cast<LPWSTR>(long_name.c_str());
  std::u16string title;
  HRESULT inside = E_FAIL;
  ui::script_modal([&](HWND s) {
    title = ui::text(s);
    inside = CoInitialize(nullptr);
    if (SUCCEEDED(inside)) CoUninitialize();
    ui::press_cancel(s);
  });
  show_document_sheet(header);
  EXPECT_EQ(title, long_name.substr(0, 128) + u" Properties");
  EXPECT_EQ(title.find(long_name.substr(0, 129)), std::u16string::npos);
  EXPECT_EQ(inside, S_FALSE);
  const HRESULT after = CoInitialize(nullptr);
  EXPECT_EQ(after, S_OK);
  if (SUCCEEDED(after)) CoUninitialize();
}

}  // namespace
