// The phonebook export and the phonebook tool: the CSV rules, an export
// with non-ASCII names read back by Python's csv module, and whole runs of
// a stand-in tool that merges, fails or is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "fax/fax_phonebook.h"
#include "settings/common/module_state.h"
#include "fax_test_util.h"
#include "temp_root.h"
#include "win/win.h"

using namespace morva::fax;
namespace fs = std::filesystem;

namespace {

using morva::test::put;
using morva::test::bin_native;

// Converts the native binaries folder to a Windows-style path. That form is what SetUp gives the
// settings module and what install_tool stores as InstallDir.
std::u16string bin_directory() { return morva::platform::windows_path(bin_native()); }

// Only the number and line are set and every other field is zero, so Kind and BoxMode take their
// zero meaning unless a test sets them.
FaxDestination number(const std::u16string& n, WORD line = 0) {
  FaxDestination d{};
  put(d.Number, n);
  d.Line = line;
  return d;
}

// Reads the CSV file with Python's csv module and checks its rows.
constexpr char kCsvCheck[] = R"(
import csv, os, sys
rows = list(csv.reader(open(sys.argv[1], encoding=sys.argv[2], newline='')))
assert rows[0] == ['SELMAR_QUILLAN_FAX_PHONEBOOK_TOOL', '0060000'], rows[0]
assert len(rows[1]) == 38 and rows[1][0] == 'FPBID' and rows[1][37] == 'FPBRLYNUM20', rows[1]
assert rows[2] == ['FPBGID', 'FPBGCN', 'FPBGNICKNAME', 'FPBGMEMCOUNT', 'FPBGMEMID'], rows[2]
assert len(rows) == 5, rows
e = rows[4]
assert e[1] == os.environ['PB_NAME'], e
assert e[3] == os.environ['PB_COMPANY'], e
assert e[5] == os.environ['PB_FAX'], e
assert e[13] == os.environ['PB_PCODE'], e
assert len(e) == 18, e
)";

// TearDown also clears the message-box log and the scripted answers, and unsets PBTOOL_MODE.
// Without this, a "fail" or "hang" mode set by one test would reach the tool runs of later tests.
class Phonebook : public ::testing::Test {
 protected:
  morva::test::TempRoot root;

  void SetUp() override { morva::settings::set_module_directory_for_test(bin_directory().c_str()); }
  void TearDown() override {
    morva::settings::set_module_directory_for_test(nullptr);
    morva::platform::reset_message_boxes();
    unsetenv("PBTOOL_MODE");
  }

  // Writes the key the phonebook functions read: InstallDir is the test binaries' folder and
  // Version is the given text. The byte counts are (size + 1) × 2 because each UTF-16 unit is 2
  // bytes and the terminating NUL is included. The tests treat 60099 as too old and 60100 and
  // 70000 as usable.
  void install_tool(const std::u16string& version) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Morva\\Fax Phonebook Tool", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string dir = bin_directory();
    RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   static_cast<DWORD>((dir.size() + 1) * 2));
    RegSetValueExW(key, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * 2));
    RegCloseKey(key);
  }
  // The native temporary folder the runs use.
  std::string temp_native() {
    // The buffer holds MAX_PATH + 1 wide characters; the result is turned into a native path so
    // std::filesystem can list it.
    WCHAR dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, dir);
    return morva::platform::native_path(dir);
  }
  // Counts entries in the temporary folder whose names begin with "CSV". The tests expect 0 after
  // every success, failure, timeout and cancel, so each run must remove its working files. With
  // the error_code, a folder that cannot be listed counts as 0 rather than throwing.
  int runs_left() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp_native(), ec))
      if (e.path().filename().string().rfind("CSV", 0) == 0) ++n;
    return n;
  }
  // The first three fields are null and the tool gets 20000 ms; tests lower toolTimeoutMs to force
  // a timeout.
  PhonebookRequest request(const std::u16string& phonebook) {
    return PhonebookRequest{nullptr, nullptr, nullptr, phonebook, 20000};
  }
};

TEST(PhonebookCsv, ValuesAreQuotedAndPasswordsEncoded) {
  struct Quote {
    std::u16string in, out;
  };
  // Only values containing a comma, a quote or a line break are wrapped in quotes, with each inner
  // quote doubled; an empty value stays empty.
  for (const Quote& q : {Quote{u"plain", u"plain"}, Quote{u"", u""}, Quote{u"a,b", u"\"a,b\""},
                         Quote{u"say \"hi\"", u"\"say \"\"hi\"\"\""}, Quote{u"two\r\nlines", u"\"two\r\nlines\""}})
    EXPECT_EQ(EscapeCsvValue(q.in), q.out);
  struct Password {
    std::u16string in, out;
  };
  for (const Password& p : {Password{u"", u""}, Password{u"pw", u"pUp="}, Password{u"\u3042", u"ZRV="},
                            Password{u"1234", u"ZGVmAN=="}})
    EXPECT_EQ(EncodePhonebookPassword(p.in), p.out) << morva::u16_to_utf8(p.in);
  // Only letters rotate; digits and punctuation pass through unchanged.
  EXPECT_EQ(RotateLetters13(u"Hello, World+/=9"), u"Uryyb, Jbeyq+/=9");
  // The ideographic space U+3000 counts as blank, and so does the empty text.
  EXPECT_EQ(IsBlankText(u" \u3000 "), 1);
  EXPECT_EQ(IsBlankText(u""), 1);
  EXPECT_EQ(IsBlankText(u" x"), 0);
}

TEST(PhonebookCsv, TheDestinationLineFollowsTheToolsColumns) {
  std::u16string line;
  FaxDestination outside = number(u"0312345678", 2);
  put(outside.FCode, u"77");
  ASSERT_TRUE(WritePhonebookCsvEntry(&outside, &line));
  EXPECT_EQ(line, u",,,,0,[Outside Line]0312345678,,,,,,0,77,,,,,0");  // no F-code password: empty column
  // A number that needs quoting is quoted with its line prefix, so the
  // column starts with the quote.
  put(outside.Number, u"03,\"1\"");
  ASSERT_TRUE(WritePhonebookCsvEntry(&outside, &line));
  EXPECT_EQ(line, u",,,,0,\"[Outside Line]03,\"\"1\"\"\",,,,,,0,77,,,,,0");

  // A relay entry puts its id at 16 and its print flag at 17, then one stored relay number per
  // column from index 18 on.
  FaxDestination relay = number(u"5", 1);
  relay.BoxMode = 2;
  relay.RelayId = 12;
  relay.RelayPrint = 1;
  put(relay.RelayNumbers, u"1,2");
  ASSERT_TRUE(WritePhonebookCsvEntry(&relay, &line));
  EXPECT_EQ(line, u",,,,0,[Extension]5,,,,,,0,,,,,12,1,1,2");
  // A stored list is whatever the registry held: a quote or line break
  // stays inside its column, and no list fills more than the 20 columns.
  put(relay.RelayNumbers, u"1,\"2\r\n3,4");
  // The list is split at commas before quoting: `"2\r\n3` becomes one quoted column with its quote
  // doubled, and 4 becomes the next column.
  ASSERT_TRUE(WritePhonebookCsvEntry(&relay, &line));
  EXPECT_EQ(line, u",,,,0,[Extension]5,,,,,,0,,,,,12,1,1,\"\"\"2\r\n3\",4");
  put(relay.RelayNumbers, u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22");
  // The 20 relay columns run from index 18 to 37, which matches the 38-column header the CSV check
  // expects, so 21 and 22 are dropped.
  ASSERT_TRUE(WritePhonebookCsvEntry(&relay, &line));
  EXPECT_EQ(line, u",,,,0,[Extension]5,,,,,,0,,,,,12,1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");

  FaxDestination mailbox = number(u"fax@example.org");
  // An IP-address destination sets the kind flag to 1, leaves column 5 empty and puts the address
  // in column 6. Its mailbox id goes to column 14 and the encoded mailbox password to column 15.
  mailbox.Kind = kFaxKindIpAddress;
  mailbox.BoxMode = 1;
  mailbox.MailboxId = 3;
  mailbox.CommMode = 2;
  put(mailbox.MailboxPassword, u"pw");
  ASSERT_TRUE(WritePhonebookCsvEntry(&mailbox, &line));
  EXPECT_EQ(line, u",,,,1,,fax@example.org,,,,,2,,,3,pUp=,,0");

  FaxDestination speed = number(u"12");
  speed.Kind = kFaxKindSpeedDial;
  // A speed-dial entry and a line number of 3 are both rejected, and neither writes a line.
  EXPECT_FALSE(WritePhonebookCsvEntry(&speed, &line));
  FaxDestination bad_line = number(u"1", 3);
  EXPECT_FALSE(WritePhonebookCsvEntry(&bad_line, &line));
}

TEST_F(Phonebook, AnExportWithNonAsciiNamesReadsBackAsCsv) {
  struct Case {
    const char* code_page;
    const char* python_encoding;
    std::u16string name, company;
  };
  // The name holds a comma and the company holds quotes and a CRLF, so quoting is tested in a
  // single-byte and a double-byte code page. Python's csv module reads the file in the matching
  // encoding and compares each field with the UTF-8 values passed in the environment.
  const Case cases[] = {
      {"1252", "cp1252", u"Zo\u00eb M\u00fcller, Jr.", u"Caf\u00e9 \"Sol\"\r\nParis"},
      {"932", "cp932", u"\u5c71\u7530 \u592a\u90ce", u"\u682a\u5f0f\u4f1a\u793e, \u6771\u4eac"},
  };
  for (const Case& c : cases) {
    morva::platform::set_machine_setting("acp", c.code_page);
    FaxDestination d = number(u"0312345678", 2);
    put(d.Name, c.name);
    put(d.Company, c.company);
    put(d.FCodePassword, u"pw");
    PhonebookExport run;
    ASSERT_TRUE(ExportPhonebookCsv(nullptr, &d, &run)) << c.code_page;
    PhonebookExport other;
    ASSERT_TRUE(ExportPhonebookCsv(nullptr, &d, &other));
    EXPECT_NE(run.Folder, other.Folder);  // every run has its own folder
    RemovePhonebookExport(&other);
    const std::string csv = morva::platform::native_path(run.CsvPath);
    // Python exits non-zero on a failed assert, so 0 means every row check held. The entry is row
    // 4, the fifth and last row.
    EXPECT_EQ(morva::test::run_program({"/usr/bin/python3", "-c", kCsvCheck, csv, c.python_encoding},
                                       {{"PB_NAME", morva::u16_to_utf8(c.name)},
                                        {"PB_COMPANY", morva::u16_to_utf8(c.company)},
                                        {"PB_FAX", "[Outside Line]0312345678"},
                                        {"PB_PCODE", "pUp="}}),
              0)
        << c.code_page;
    // Removing the export deletes both the CSV file and its own folder, and runs_left then
    // confirms that no run's files remain.
    RemovePhonebookExport(&run);
    EXPECT_FALSE(fs::exists(csv));
    EXPECT_FALSE(fs::exists(fs::path(csv).parent_path()));
  }
  EXPECT_EQ(runs_left(), 0);
}

TEST_F(Phonebook, TheToolMergesOrItsFailureRestoresThePhonebook) {
  const FaxDestination d = number(u"0399999999");
  // With no registry key the tool counts as missing; with version 60099 it is too old. Each of
  // these shows one message box, which is why the log holds exactly two entries.
  EXPECT_EQ(AddToPhonebook(request(u"C:\\books\\office.pb"), &d), PhonebookResult::kToolMissing);
  std::u16string exe;
  EXPECT_FALSE(CheckPhonebookTool(nullptr, nullptr, &exe));
  install_tool(u"60099");
  EXPECT_EQ(AddToPhonebook(request(u"C:\\books\\office.pb"), &d), PhonebookResult::kToolTooOld);
  EXPECT_FALSE(CheckPhonebookTool(nullptr, nullptr, &exe));
  auto log = morva::platform::message_box_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, u"The phonebook tool is not installed.");
  EXPECT_EQ(log[1].text, u"The installed phonebook tool is too old. Install a newer version.");
  install_tool(u"60100");
  ASSERT_TRUE(CheckPhonebookTool(nullptr, nullptr, &exe));

  const std::string book = root.file("drive_c/books/office.pb");
  morva::test::write_file(book, "existing entries\r\n");
  EXPECT_EQ(AddToPhonebook(request(u"C:\\books\\office.pb"), &d), PhonebookResult::kAdded);
  const std::string merged = morva::test::read_file(book);
  // The file must begin with its old content followed by the quoted tool header, so the new text
  // is appended after the existing entries.
  EXPECT_EQ(merged.rfind("existing entries\r\n\"SELMAR_QUILLAN_FAX_PHONEBOOK_TOOL\"", 0), 0u);
  EXPECT_NE(merged.find("[None]0399999999"), std::string::npos);

  setenv("PBTOOL_MODE", "fail", 1);  // exits 3 after spoiling the phonebook
  // In "fail" mode the tool exits with 3 after changing the phonebook; the file must read back
  // byte for byte as it did after the merge.
  EXPECT_EQ(AddToPhonebook(request(u"C:\\books\\office.pb"), &d), PhonebookResult::kToolFailed);
  EXPECT_EQ(morva::test::read_file(book), merged);

  setenv("PBTOOL_MODE", "hang", 1);  // does not end in time
  PhonebookRequest quick = request(u"C:\\books\\office.pb");
  // With 200 ms the hanging tool runs out of time, which is reported as a failure and leaves the
  // phonebook as it was.
  quick.toolTimeoutMs = 200;
  EXPECT_EQ(AddToPhonebook(quick, &d), PhonebookResult::kToolFailed);
  EXPECT_EQ(morva::test::read_file(book), merged);
  EXPECT_EQ(runs_left(), 0);
}

TEST_F(Phonebook, ANewPhonebookIsMadeOnlyWhenTheUserAgrees) {
  install_tool(u"70000");
  fs::create_directories(root.file("drive_c/books"));
  const FaxDestination d = number(u"0311112222");
  // The first question, whether to create the missing phonebook, is answered No and gives
  // kCancelled with no file made. The second is answered Yes and the book is created with the
  // entry.
  morva::platform::script_message_box_answers({IDNO, IDYES});
  EXPECT_EQ(AddToPhonebook(request(u"C:\\books\\new.pb"), &d), PhonebookResult::kCancelled);
  EXPECT_EQ(runs_left(), 0);  // no CSV file left behind
  EXPECT_FALSE(fs::exists(root.file("drive_c/books/new.pb")));
  EXPECT_EQ(AddToPhonebook(request(u"C:\\books\\new.pb"), &d), PhonebookResult::kAdded);
  EXPECT_NE(morva::test::read_file(root.file("drive_c/books/new.pb")).find("[None]0311112222"), std::string::npos);
  const auto log = morva::platform::message_box_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].style & MB_TYPEMASK, MB_YESNO);
  // A folder that does not exist: no question, nothing done.
  EXPECT_EQ(AddToPhonebook(request(u"C:\\nowhere\\new.pb"), &d), PhonebookResult::kCancelled);
  // The log size stays at 2, which proves that no question was shown for the missing folder.
  EXPECT_EQ(morva::platform::message_box_log().size(), 2u);
  EXPECT_EQ(runs_left(), 0);
}

}  // namespace
