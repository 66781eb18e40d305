// The fax sheets on a fax device, through the print host and the graphics
// driver: the cover-sheet dialog's test print, and a document whose
// destinations the user enters in the fax sheet that its STARTDOC opens.
// The jobs are read back by the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "fax_device_printer.h"
#include "gfx_demo.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "printer_settings_store.h"
#include "temp_root.h"
#include "win/commdlg.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/registry.h"
#include "win/spooler.h"
#include "win/strings.h"
#include "win/ui_driver.h"
#include "win/win.h"

namespace {

namespace ui = morva::platform::ui;
using morva::gfx_demo::kDemoPrinter;

constexpr INT kKind = 4016, kNumber = 4018, kName = 4019, kAdd = 4003, kList = 4002;
constexpr INT kCover = 4023, kCoverButton = 4024, kSubject = 4107, kSenders = 4106, kCoverSender = 4116;
constexpr INT kTestPrint = 4101, kOk = 1092;
constexpr INT kSenderName = 4302, kSenderCompany = 4303, kRegisterSender = 4320, kNewSender = 4319;
constexpr INT kCompany = 4021, kEdit = 4004, kAddToPhonebook = 4046, kBookButton = 4049, kFileBook = 4911,
              kBookFiles = 4008, kRunBook = 4005, kConfirmNumber = 1096;

struct Job {
  std::u16string document;
  std::string bytes;
  std::vector<std::string> ops;
  bool decoded = false;
};

std::vector<Job> jobs() {
  std::vector<Job> out;
  for (const auto& j : morva::platform::spool_jobs(kDemoPrinter)) {
    Job job;
    job.document = j.document;
    job.bytes = morva::test::read_file(j.spool_file);
    auto decoded = morva::tools::DecodeSpoolFilePath(j.spool_file);
    job.decoded = decoded.ok && decoded.summary.jobs == 1;
    for (const auto& i : decoded.items)
      if (i.kind == morva::tools::PdlItem::Operator) job.ops.push_back(i.text);
    out.push_back(job);
  }
  return out;
}

int count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Whether the job's bytes hold the text as 16-bit character codes (the
// cover page's device-font texts), in either byte order.
bool holds_codes(const std::string& bytes, const std::string& text) {
  std::string little, big;
  for (char c : text) {
    little += c, little += '\0';
    big += '\0', big += c;
  }
  return bytes.find(little) != std::string::npos || bytes.find(big) != std::string::npos;
}

// The temporary files of the sample page ("QZF...") in the temp folder.
int sample_files() {
  WCHAR folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::string native = morva::platform::native_path(folder);
  int n = 0;
  if (std::filesystem::exists(native))
    for (const auto& e : std::filesystem::directory_iterator(native))
      if (e.path().filename().string().rfind("QZF", 0) == 0) ++n;
  return n;
}

void add(HWND sheet, INT kind, const std::u16string& number, const std::u16string& name) {
  ASSERT_TRUE(ui::select(ui::find(sheet, kKind), kind));
  ASSERT_TRUE(ui::enter_text(ui::find(sheet, kNumber), number));
  ASSERT_TRUE(ui::enter_text(ui::find(sheet, kName), name));
  EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
}

// A sender registered in the sender dialog, chosen for the cover sheet.
void register_sender(HWND cover) {
  ui::script_modal([](HWND senders) {
    EXPECT_TRUE(ui::click(ui::find(senders, kNewSender)));
    EXPECT_TRUE(ui::enter_text(ui::find(senders, kSenderName), u"Erin Sender"));
    EXPECT_TRUE(ui::enter_text(ui::find(senders, kSenderCompany), u"Morva Works"));
    EXPECT_TRUE(ui::click(ui::find(senders, kRegisterSender)));
    EXPECT_TRUE(ui::press_ok(senders));
  });
  EXPECT_TRUE(ui::click(ui::find(cover, kSenders)));
  EXPECT_EQ(ui::text(ui::find(cover, kCoverSender)), u"Erin Sender");
}

class FaxSheetPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fax device with the standard cover sheet's file (empty: the
    // cover is its texts alone), direct fax switched on.
    std::string error;
    ASSERT_TRUE(morva::test::install_fax_device_printer(root_.path(), cover_file(), &error,
                                                        [this](nlohmann::json& d, const std::string& folder) {
                                                          change_database(d, folder);
                                                        }))
        << error;
    store_printer_settings({{5177, 1}, {4369, 2}});
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed));
    ClosePrinter(printer);
    std::u16string data_file = reinterpret_cast<const DRIVER_INFO_3W*>(info.data())->pDataFile;
    const std::u16string cover = data_file.substr(0, data_file.rfind(u'\\') + 1) + u"FAXCOVER.BIN";
    morva::test::write_file(morva::platform::native_path(cover.c_str()), "");
    ui::reset();
    morva::platform::reset_message_boxes();
    morva::print_host::install_printer_dc_maker();
  }
  // What a test changes in the fax device's database and puts beside its
  // driver.
  virtual void change_database(nlohmann::json&, const std::string&) {}
  // Whether the model names a file for its standard cover sheet.
  virtual bool cover_file() const { return true; }
  void TearDown() override {
    morva::platform::set_printer_dc_maker(nullptr);
    ui::reset();
    morva::platform::reset_message_boxes();
  }

  morva::test::TempRoot root_;
};

// The test print of the cover-sheet dialog: after the question naming the
// port and the destination, one cover-only job (the cover page of the first
// destination, without fax attribute lines) goes through the graphics
// driver; the sample's temporary files are gone. Cancel prints nothing.
TEST_F(FaxSheetPrint, TestPrintSendsTheCoverPageToTheFirstDestination) {
  HMODULE ui_dll = LoadLibraryW(u"morvaui.dll");
  ASSERT_NE(ui_dll, nullptr) << morva::platform::last_load_error();
  auto document = morva_proc_as<PFNPROPSHEETUI>(GetProcAddress(ui_dll, "DrvDocumentPropertySheets"));
  ASSERT_NE(document, nullptr);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kDemoPrinter), &printer, nullptr));
  const int files_before = sample_files();
  std::vector<BYTE> devmode(1604, 0);
  DOCUMENTPROPERTYHEADER header{sizeof header, 0, printer, const_cast<LPWSTR>(kDemoPrinter), nullptr,
                                reinterpret_cast<PDEVMODEW>(devmode.data()), 1604, DM_COPY | DM_PROMPT};
  for (INT answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    morva::platform::reset_message_boxes();
    ui::script_modal([&](HWND sheet) {
      ASSERT_NE(ui::find(sheet, kList), nullptr);
      add(sheet, 0, u"0123456789", u"Alice");
      EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
      ui::script_modal([&](HWND cover) {
        EXPECT_TRUE(ui::enter_text(ui::find(cover, kSubject), u"Line test"));
        morva::platform::script_message_box_answers({answer});
        EXPECT_TRUE(ui::click(ui::find(cover, kTestPrint)));
      });
      EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
      EXPECT_TRUE(ui::press_cancel(sheet));
    });
    DWORD result = 0;
    CommonPropertySheetUIW(nullptr, document, reinterpret_cast<LPARAM>(&header), &result);
    const auto log = morva::platform::message_box_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].text.find(u"0123456789"), std::u16string::npos) << "the destination is named";
    EXPECT_NE(log[0].text.find(u"Alice"), std::u16string::npos);
    EXPECT_EQ(log[0].style, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
    EXPECT_EQ(sample_files(), files_before) << "the sample's temporary files are deleted";
  }
  // Only the answer OK printed.
  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].document, u"SamplePrint");
  ASSERT_TRUE(all[0].decoded);
  EXPECT_EQ(count(all[0].ops, "Ec"), 1) << "the cover page alone";
  EXPECT_GT(count(all[0].ops, "Dd"), 0) << "the cover's texts";
  ClosePrinter(printer);
  FreeLibrary(ui_dll);
}

// A document printed on the fax device without destinations: its STARTDOC
// opens the fax sheet; three destinations are entered (a speed-dial number
// of two digits is refused), a cover sheet with a registered sender is
// chosen and previewed, and OK sends one job per destination, each with its
// cover page and the fax attribute line of its destination. The sender
// records stay for the next process.
TEST_F(FaxSheetPrint, DestinationsEnteredAtTheDocumentStartGetOneJobEach) {
  const std::string png = root_.path() + "/fax-sheet-cover.png";
  ui::script_modal([&](HWND sheet) {
    ASSERT_NE(ui::find(sheet, kList), nullptr);
    // The fax sheet's buttons send or cancel the fax.
    EXPECT_EQ(ui::text(ui::find(sheet, IDOK)), u"Send");
    EXPECT_EQ(ui::text(ui::find(sheet, IDCANCEL)), u"Cancel Fax");
    add(sheet, 0, u"0301234567", u"Ann");
    add(sheet, 1, u"12", u"Carol");
    add(sheet, 0, u"0302345678", u"Ben");
    add(sheet, 0, u"0303456789", u"Cid");
    EXPECT_EQ(ui::state(ui::find(sheet, kList)).count, 3);
    EXPECT_EQ(ui::state(ui::find(sheet, kCover)).check, BST_CHECKED) << "the document asks for a cover sheet";
    ui::script_modal([&](HWND cover) {
      EXPECT_TRUE(ui::enter_text(ui::find(cover, kSubject), u"Quarterly figures"));
      register_sender(cover);
      EXPECT_TRUE(ui::write_png(cover, png));
      EXPECT_TRUE(ui::click(ui::find(cover, kOk)));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "Fax", "units": "px",
      "ddmid": {"376": 1, "377": 0, "379": 0},
      "pages": [{"ops": [{"op": "rectangle", "rect": [100, 100, 900, 900]}]}]})";
  morva::print_host::Document doc;
  std::string error;
  ASSERT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error)) << error;
  auto r = morva::print_host::print_document(doc);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  const auto log = morva::platform::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, u"Type a speed-dial number of three digits.");
  EXPECT_TRUE(std::filesystem::exists(png));
  auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  const char* numbers[] = {"0301234567", "0302345678", "0303456789"};
  const char* names[] = {"Ann", "Ben", "Cid"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(all[i].decoded);
    // The cover page carries the sender's company, the subject and this
    // destination's name alone.
    EXPECT_TRUE(holds_codes(all[i].bytes, "Morva Works"));
    EXPECT_TRUE(holds_codes(all[i].bytes, "Quarterly figures"));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(holds_codes(all[i].bytes, names[k]), k == i) << names[k];
    EXPECT_EQ(count(all[i].ops, "Ec"), 2) << "the cover page and the document's page";
    EXPECT_GT(count(all[i].ops, "Dd"), 0);
    EXPECT_EQ(occurrences(all[i].bytes, "@FANU="), 1);
    EXPECT_NE(all[i].bytes.find(std::string("@FANU=") + numbers[i]), std::string::npos);
  }
  EXPECT_EQ(morva::test::run_child_tests("FaxSheetChild.*", root_.path(), "senders"), 0);
}

// The outside phonebook tool (the stand-in program) registered where the
// fax page looks for it.
void install_phonebook_tool() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Morva\\Fax Phonebook Tool", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string dir = morva::platform::windows_path(MORVA_BIN_DIR);
  const std::u16string version = u"60100";
  RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                 static_cast<DWORD>((dir.size() + 1) * 2));
  RegSetValueExW(key, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * 2));
  RegCloseKey(key);
}

// Prints the one-page fax document whose start opens the fax sheet.
void print_fax_document(const std::string& root) {
  const std::string json = R"({"printer": "Morva Demo Printer", "document": "Fax", "units": "px",
      "ddmid": {"376": 1, "377": 0, "379": 0},
      "pages": [{"ops": [{"op": "rectangle", "rect": [100, 100, 900, 900]}]}]})";
  morva::print_host::Document doc;
  std::string error;
  ASSERT_TRUE(morva::print_host::parse_document(json, "doc.json", root, &doc, &error)) << error;
  auto r = morva::print_host::print_document(doc);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
}

// The whole road of a fax from the sheet its document's start opens: an
// empty sheet is not sent (5015); with confirmation asked for, each number
// is typed again (dialog 3910) and a cancelled confirmation adds nothing;
// a duplicate is asked about (5000) and Cancel keeps the list; a row taken
// back is edited and added again; the entry being typed goes into a
// phonebook file through the phonebook tool; a number typed but not added
// is asked about when the fax is sent (5005) and OK adds it; sending with
// the cover sheet on and no sender brings the notice, the sender dialog and
// the cover-sheet dialog, and the sheet stays. Sent again, each destination
// gets its own job whose cover page carries the sender's company, the
// subject and that destination's name.
TEST_F(FaxSheetPrint, TheWholeRoadFromTheFaxSheetToOneJobPerDestination) {
  store_printer_settings({{5210, 1}});
  install_phonebook_tool();
  std::filesystem::create_directories(root_.file("drive_c/books"));
  setenv("PBTOOL_MODE", "merge", 1);
  const std::string png = root_.path() + "/fax-sheet-road.png";
  auto type_entry = [](HWND sheet, const std::u16string& number, const std::u16string& name,
                       const std::u16string& company) {
    ASSERT_TRUE(ui::select(ui::find(sheet, kKind), 0));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kNumber), number));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kName), name));
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kCompany), company));
  };
  // The confirmation dialog: the number typed again, or Cancel.
  auto confirm = [](const std::u16string& number) {
    ui::script_modal([number](HWND dialog) {
      if (number.empty()) {
        EXPECT_TRUE(ui::press_cancel(dialog));
        return;
      }
      EXPECT_TRUE(ui::enter_text(ui::find(dialog, kConfirmNumber), number));
      EXPECT_TRUE(ui::click(ui::find(dialog, kOk)));
    });
  };
  bool refused_empty = false, refused_without_sender = false;
  ui::script_modal([&](HWND sheet) {
    HWND list = ui::find(sheet, kList);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(ui::press_ok(sheet));
    ui::pump();
    refused_empty = IsWindow(sheet) != FALSE;
    type_entry(sheet, u"0301234567", u"Ann", u"Ann Trading");
    confirm(u"");
    EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
    EXPECT_EQ(ui::state(list).count, 0) << "the confirmation was cancelled";
    EXPECT_EQ(ui::text(ui::find(sheet, kNumber)), u"0301234567") << "the entry stays as typed";
    confirm(u"0301234567");
    EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
    type_entry(sheet, u"0302345678", u"Ben", u"Ben Freight");
    confirm(u"0302345678");
    EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
    ASSERT_EQ(ui::state(list).count, 2);
    // The same destination again: Cancel keeps the list.
    type_entry(sheet, u"0302345678", u"Ben", u"Ben Freight");
    morva::platform::script_message_box_answers({IDCANCEL});
    EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
    EXPECT_EQ(ui::state(list).count, 2);
    // Ben's row taken back, renamed and added again.
    ASSERT_TRUE(ui::select(list, 1));
    EXPECT_TRUE(ui::click(ui::find(sheet, kEdit)));
    EXPECT_EQ(ui::state(list).count, 1);
    EXPECT_EQ(ui::text(ui::find(sheet, kName)), u"Ben");
    ASSERT_TRUE(ui::enter_text(ui::find(sheet, kName), u"Bea"));
    confirm(u"0302345678");
    EXPECT_TRUE(ui::click(ui::find(sheet, kAdd)));
    ASSERT_EQ(ui::state(list).count, 2);
    // The entry being typed goes into a new phonebook file.
    type_entry(sheet, u"0303456789", u"Cid", u"Cid Mills");
    morva::platform::script_common_dialog_answers({{true, u"C:\\books\\office.fab"}});
    morva::platform::script_message_box_answers({IDYES});
    ui::script_modal([](HWND) {
      for (int i = 0; i < 20; ++i) ui::advance_time(500);  // the wait dialog polls the tool
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kAddToPhonebook)));
    // The cover sheet names a sender registered in the sender dialog.
    ui::script_modal([&](HWND cover) {
      EXPECT_TRUE(ui::enter_text(ui::find(cover, kSubject), u"Quarterly figures"));
      register_sender(cover);
      EXPECT_TRUE(ui::click(ui::find(cover, kOk)));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
    // The sender's record is gone when the fax is sent (another program
    // removed it): Cid, typed but not added, is asked about, confirmed and
    // added, then the notice, the sender dialog and the cover-sheet dialog
    // ask for a sender again, and the sheet stays.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Morva\\Demo Printer\\DirectFax\\SenderInfo"),
              ERROR_SUCCESS);
    morva::platform::script_message_box_answers({IDOK});
    confirm(u"0303456789");
    ui::script_modal([](HWND notice) { EXPECT_TRUE(ui::press_ok(notice)); });
    ui::script_modal([](HWND senders) {
      EXPECT_TRUE(ui::click(ui::find(senders, kNewSender)));
      EXPECT_TRUE(ui::enter_text(ui::find(senders, kSenderName), u"Erin Sender"));
      EXPECT_TRUE(ui::enter_text(ui::find(senders, kSenderCompany), u"Morva Works"));
      EXPECT_TRUE(ui::click(ui::find(senders, kRegisterSender)));
      EXPECT_TRUE(ui::press_ok(senders));
    });
    ui::script_modal([&](HWND cover) {
      EXPECT_EQ(ui::text(ui::find(cover, kCoverSender)), u"Erin Sender");
      EXPECT_EQ(ui::text(ui::find(cover, kSubject)), u"Quarterly figures");
      EXPECT_TRUE(ui::click(ui::find(cover, kOk)));
    });
    EXPECT_TRUE(ui::press_ok(sheet));
    ui::pump();
    refused_without_sender = IsWindow(sheet) != FALSE;
    EXPECT_EQ(ui::state(list).count, 3);
    EXPECT_TRUE(ui::write_png(ui::current_page(sheet), png));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  print_fax_document(root_.path());
  unsetenv("PBTOOL_MODE");
  EXPECT_TRUE(refused_empty) << "an empty fax sheet is not sent";
  EXPECT_TRUE(refused_without_sender) << "the cover sheet's sender is asked for first";
  std::vector<std::u16string> texts;
  for (const auto& m : morva::platform::message_box_log()) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{
                       u"Enter the fax number of at least one destination.",
                       u"This destination is in the list already. Add it again?",
                       u"The phonebook file does not exist. Create a new phonebook?",
                       u"The number typed has not been added to the destination list. Add it now?"}));
  const std::string book = morva::test::read_file(root_.file("drive_c/books/office.fab"));
  EXPECT_NE(book.find("Cid"), std::string::npos) << book;
  EXPECT_NE(book.find("Cid Mills"), std::string::npos) << book;
  EXPECT_NE(book.find("[None]0303456789"), std::string::npos) << book;
  auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  const char* numbers[] = {"0301234567", "0302345678", "0303456789"};
  const char* names[] = {"Ann", "Bea", "Cid"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(all[i].decoded);
    EXPECT_TRUE(holds_codes(all[i].bytes, "Morva Works"));
    EXPECT_TRUE(holds_codes(all[i].bytes, "Quarterly figures"));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(holds_codes(all[i].bytes, names[k]), k == i) << names[k];
    EXPECT_EQ(count(all[i].ops, "Ec"), 2) << "the cover page and the document's page";
    EXPECT_NE(all[i].bytes.find(std::string("@FANU=") + numbers[i]), std::string::npos);
  }
}

// The fax device naming the outside port helper and address validator
// (the stand-ins) in its database, installed beside its driver.
class FaxSheetValidation : public FaxSheetPrint {
 protected:
  void change_database(nlohmann::json& d, const std::string& folder) override {
    d["main"]["fields"]["36"] = nlohmann::json::array({"", "mvporthelp.dll", "", "", "mvfaxval.dll"});
    d["main"]["fields"]["37"] = "SELECT;FAX";
    for (const char* library : {"libmvporthelp.so", "libmvfaxval.so"})
      std::filesystem::copy_file(std::string(MORVA_BIN_DIR) + "/" + library, folder + "/" + library,
                                 std::filesystem::copy_options::overwrite_existing);
  }
};

// Destinations of the device's own address book go only once the outside
// validator, given the printer's address, confirmed them: one it rejects
// is named and the fax sheet stays; confirmed, each goes in a job of its
// own.
TEST_F(FaxSheetValidation, DeviceAddressBookDestinationsAreConfirmedBeforeTheFaxGoes) {
  const std::string log_file = root_.file("faxval.log");
  setenv("FAXVAL_LOG", log_file.c_str(), 1);
  setenv("FAXBOOK_MODE", "device", 1);
  setenv("FAXVAL_MODE", "reject-r", 1);
  bool kept = false;
  ui::script_modal([&](HWND sheet) {
    HWND list = ui::find(sheet, kList);
    ui::script_modal([](HWND book) {
      EXPECT_TRUE(ui::click(ui::find(book, kFileBook)));
      ASSERT_TRUE(ui::enter_text(ui::find(book, kBookFiles), u"C:\\books\\team.fab"));
      EXPECT_TRUE(ui::click(ui::find(book, kRunBook)));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kBookButton)));
    ASSERT_EQ(ui::state(list).count, 2);
    EXPECT_TRUE(ui::press_ok(sheet));
    ui::pump();
    kept = IsWindow(sheet) != FALSE;
    setenv("FAXVAL_MODE", "accept", 1);
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  print_fax_document(root_.path());
  unsetenv("FAXVAL_LOG");
  unsetenv("FAXBOOK_MODE");
  unsetenv("FAXVAL_MODE");
  EXPECT_TRUE(kept) << "a rejected destination keeps the sheet";
  const auto boxes = morva::platform::message_box_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"0622222222"), std::u16string::npos) << "the rejected number is named";
  const std::string log = morva::test::read_file(log_file);
  EXPECT_EQ(occurrences(log, "count=2 address=127.0.0.1"), 2) << log;
  auto all = jobs();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].bytes.find("@FANU=0611111111"), std::string::npos);
  EXPECT_NE(all[1].bytes.find("@FANU=0622222222"), std::string::npos);
}

// The fax device without a file for its standard cover sheet.
class FaxSheetWithoutCoverFile : public FaxSheetPrint {
 protected:
  bool cover_file() const override { return false; }
};

// A model that names no standard cover sheet cannot send one: the cover
// dialog does not offer it and opens on a form file; OK asks for the form
// until one is chosen with Browse, and the fax then goes with its cover.
TEST_F(FaxSheetWithoutCoverFile, TheCoverDialogOffersOnlyWhatTheModelSends) {
  constexpr INT kCoverKind = 4103, kFormsButton = 4105, kFormList = 4202, kBrowseForm = 4209;
  // A form is a saved job: its header, page data and job end.
  morva::test::write_file(morva::platform::native_path(u"C:\\forms\\memo.frm"),
                          "\x1B%-12345X@PJL JOB NAME=\"memo\"\n@PJL ENTER LANGUAGE=VANTIQ\n"
                          "\x1B%-12345X@PJL EOJ\n\x1B%-12345X");
  std::vector<std::u16string> offered;
  std::u16string opened_on;
  std::vector<std::u16string> told_before_form;
  ui::script_modal([&](HWND sheet) {
    add(sheet, 0, u"0301234567", u"Ann");
    if (ui::state(ui::find(sheet, kCover)).check != BST_CHECKED) EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
    ui::script_modal([&](HWND cover) {
      offered = ui::items(ui::find(cover, kCoverKind));
      opened_on = ui::text(ui::find(cover, kCoverKind));
      EXPECT_TRUE(ui::click(ui::find(cover, kOk)));
      for (const auto& m : morva::platform::message_box_log()) told_before_form.push_back(m.text);
      morva::platform::reset_message_boxes();
      ASSERT_TRUE(IsWindow(cover)) << "OK without a form keeps the dialog";
      ui::script_modal([](HWND forms) {
        morva::platform::script_common_dialog_answers({{true, u"C:\\forms\\memo.frm"}});
        EXPECT_TRUE(ui::click(ui::find(forms, kBrowseForm)));
        EXPECT_EQ(ui::state(ui::find(forms, kFormList)).selection, 0);
        EXPECT_TRUE(ui::click(ui::find(forms, kOk)));
      });
      EXPECT_TRUE(ui::click(ui::find(cover, kFormsButton)));
      EXPECT_TRUE(ui::click(ui::find(cover, kOk)));
    });
    EXPECT_TRUE(ui::click(ui::find(sheet, kCoverButton)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  print_fax_document(root_.path());
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Form file", u"Form file with standard texts"}));
  EXPECT_EQ(opened_on, u"Form file");
  ASSERT_EQ(told_before_form.size(), 1u) << "OK asks for the form";
  for (const auto& m : morva::platform::message_box_log()) ADD_FAILURE() << "told: " << morva::u16_to_utf8(m.text);
  // The form goes ahead of the fax, a job of its own.
  auto all = jobs();
  ASSERT_EQ(all.size(), 2u);
  ASSERT_TRUE(all[1].decoded);
  EXPECT_EQ(count(all[1].ops, "Ec"), 2) << "the cover page and the document's page";
  EXPECT_NE(all[1].bytes.find("@FANU=0301234567"), std::string::npos);
  EXPECT_EQ(all[0].bytes.find("@FANU="), std::string::npos);
}

// Sent from the fax sheet with the cover on and its dialog never opened,
// the cover is one the model can send: its texts alone.
TEST_F(FaxSheetWithoutCoverFile, ACoverSentWithoutItsDialogGoes) {
  ui::script_modal([&](HWND sheet) {
    add(sheet, 0, u"0301234567", u"Ann");
    if (ui::state(ui::find(sheet, kCover)).check != BST_CHECKED) EXPECT_TRUE(ui::click(ui::find(sheet, kCover)));
    EXPECT_TRUE(ui::press_ok(sheet));
  });
  print_fax_document(root_.path());
  for (const auto& m : morva::platform::message_box_log()) ADD_FAILURE() << "told: " << morva::u16_to_utf8(m.text);
  auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(all[0].decoded);
  EXPECT_EQ(count(all[0].ops, "Ec"), 2) << "the cover page and the document's page";
  EXPECT_TRUE(holds_codes(all[0].bytes, "Ann"));
}

// The second process finds the sender registered in the fax sheet.
TEST(FaxSheetChild, SenderRecordsAreKept) {
  if (morva::test::child_role() != "senders") GTEST_SKIP() << "runs as the second process of the fax sheet test";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Morva\\Demo Printer\\DirectFax\\SenderInfo", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_GE(values, 1u);
  RegCloseKey(key);
}

}  // namespace
