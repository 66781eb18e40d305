// A job through both DLLs of the demo printer: the interface library's
// document events prepare the job and push it through the private escapes
// into the graphics library, whose spool file the decoder reads whole.
// Against the recording graphics DLL, the escapes of STARTDOCPOST are seen
// in their order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "ddm/ddmid.h"
#include "fixtures/recording.h"
#include "gfx_demo.h"
#include "gfx_print_job.h"
#include "placed_image_block.h"
#include "pdl_decode.h"
#include "print_job.h"
#include "printer_dc.h"
#include "settings/stores/font_substitution.h"
#include "temp_root.h"
#include "win/endian.h"
#include "win/files.h"
#include "win/spooler.h"
#include "win/strings.h"

namespace {

using morva::print_host::PrinterDc;
using morva::tools::PdlItem;

std::vector<std::string> header_lines(const morva::tools::PdlDecodeResult& r, PdlItem::Kind kind) {
  std::vector<std::string> out;
  for (const PdlItem& i : r.items)
    if (i.kind == kind) out.push_back(i.text);
  return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Moves the installed printer's interface library away for the life of
// the object: an application's DC then gets no document events, and the
// application drives the private escapes itself.
class InterfaceLibraryAway {
 public:
  InterfaceLibraryAway() {
    std::u16string name = morva::gfx_demo::kDemoPrinter;
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> driver(needed);
    EXPECT_TRUE(needed && GetPrinterDriverW(printer, nullptr, 3, driver.data(), needed, &needed));
    ClosePrinter(printer);
    if (!needed) return;
    // The library as the loader finds it beside the driver.
    std::u16string config = reinterpret_cast<DRIVER_INFO_3W*>(driver.data())->pConfigFile;
    path_ = config.substr(0, config.rfind(u'\\') + 1) + u"libmorvaui.so";
    EXPECT_TRUE(MoveFileW(path_.c_str(), (path_ + u".away").c_str())) << morva::u16_to_utf8(path_);
  }
  ~InterfaceLibraryAway() {
    if (!path_.empty()) MoveFileW((path_ + u".away").c_str(), path_.c_str());
  }

 private:
  std::u16string path_;
};

class DocumentEvents : public ::testing::Test {
 protected:
  void SetUp() override { morva::test::InstallDemoPrinter(); }

  morva::tools::PdlDecodeResult print(const std::string& name, const std::string& ddmids) {
    std::string json = R"({"printer": "Morva Demo Printer", "document": ")" + name + R"(", "units": "px", )" +
                       R"("devmode": {"dmCopies": 2}, "ddmid": {)" + ddmids + R"(}, "pages": [)";
    for (int i = 0; i < 2; ++i) json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [10, 10], "to": [200, 10]}]})";
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    EXPECT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    spool_text_ = morva::test::read_file(morva::platform::job_spool_file(r.job_id));
    return morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
  }

  // The printer's defaults as a DC DEVMODE without its tail: a plain
  // driver DEVMODE as an application passes it.
  static std::vector<BYTE> plain_devmode() {
    std::vector<BYTE> out = morva::test::DcDevmode({});
    if (out.size() < 5988) return {};
    out.resize(5988);
    reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra = 1384;
    return out;
  }

  static DEVMODEW* with_copies(std::vector<BYTE>* devmode, SHORT copies) {
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode->data());
    dm->dmCopies = copies;
    dm->dmFields |= DM_COPIES;
    return dm;
  }

  std::string spool_text_;

  // One document on a DC of its own; the decoded job.
  static morva::tools::PdlDecodeResult print_on_dc(PrinterDc* dc, const std::u16string& name) {
    morva::tools::PdlDecodeResult none;
    if (!dc->start_doc(name) || !dc->start_page() || !dc->line_to({100, 100}) || !dc->end_page() || !dc->end_doc()) {
      none.error = "printing failed in " + dc->failed_entry();
      return none;
    }
    return morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  }

  morva::test::TempRoot root_;
};

// With job headers of the interface library switched on, the job begins
// with the header it built and pushed; without, the graphics library
// builds one of its own. Both carry the document's name and copies.
TEST_F(DocumentEvents, TheJobCarriesThePjlHeaderOfTheInterfaceLibrary) {
  for (const char* switch_value : {"1", "0"}) {
    SCOPED_TRACE(switch_value);
    auto job = print("Header Test", std::string(R"("1333": )") + switch_value);
    ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
    EXPECT_EQ(job.summary.pages, 2u);
    ASSERT_FALSE(job.items.empty());
    EXPECT_EQ(job.items.front().kind, PdlItem::Uel);
    auto lines = header_lines(job, PdlItem::HeaderLine);
    EXPECT_TRUE(has_line(lines, "@PJL SET COPIES=2")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, "@PJL ENTER LANGUAGE=VANTIQ")) << ::testing::PrintToString(lines);
    EXPECT_NE(spool_text_.find("[Header Test]"), std::string::npos);
  }
}

// The job-attribute lines come from the QJCL string library the database
// names: installed beside the driver, its lines reach the header whichever
// library builds it; not installed, the header goes out without them and
// the trace log says so.
TEST_F(DocumentEvents, JobAttributeLinesComeFromAnInstalledQjclLibrary) {
  morva::test::InstallDemoPrinterWith(root_.file("qjcl_db"), [](nlohmann::json& d) {
    d["main"]["fields"]["26"] = 0x40000 | 0x4 | 0x8;  // N-up and host-address lines
    d["main"]["fields"]["20"] = "mvqjcl.dll";
  });
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
  morva::test::write_file(morva::platform::native_path(std::u16string(dir) + u"\\3\\morva.cfg"),
                          "[LOG]\r\nLog=0x1\r\n");
  const std::string trace = root_.file("drive_c/DEBUG_LOG/WIN2000/DDI_FAXUI_TRACE_LOG.txt");
  const std::string note = "no QJCL string library installed";
  for (const char* interface_header : {"1", "0"}) {
    SCOPED_TRACE(std::string("header switch ") + interface_header);
    std::remove(trace.c_str());
    auto job = print("Attrs", std::string(R"("295": 4, "1333": )") + interface_header);
    ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
    auto lines = header_lines(job, PdlItem::HeaderLine);
    EXPECT_TRUE(has_line(lines, "@PJL SET COPIES=2")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has_line(lines, "@NUP=")) << ::testing::PrintToString(lines);
    EXPECT_NE(morva::test::read_file(trace).find(note), std::string::npos);
  }
  morva::test::CopyBesideDriver("libmvqjcl.so");
  for (const char* interface_header : {"1", "0"}) {
    SCOPED_TRACE(std::string("header switch ") + interface_header);
    std::remove(trace.c_str());
    auto job = print("Attrs", std::string(R"("295": 4, "1333": )") + interface_header);
    ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
    auto lines = header_lines(job, PdlItem::HeaderLine);
    EXPECT_TRUE(has_line(lines, "@PJL SET JOBATTR=\"@NUP=2\"")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, "@PJL SET JOBATTR=\"@JOHA=127.0.0.1\"")) << ::testing::PrintToString(lines);
    EXPECT_EQ(morva::test::read_file(trace).find(note), std::string::npos);
  }
}

// A QJCL string library that refuses a line fails the job, and what the
// user is told (the driver's box, the print host's message) names the job
// header, the library and its line, whichever library builds the header:
// the interface library at the document's start, or the graphics library
// at the first drawing (here a text). Nothing stays spooled.
TEST_F(DocumentEvents, AQjclLibraryRefusingALineIsNamedWithTheJobHeader) {
  morva::test::InstallDemoPrinterWith(root_.file("qjcl_db"), [](nlohmann::json& d) {
    d["main"]["fields"]["26"] = 0x40000 | 0x4;  // the N-up line
    d["main"]["fields"]["20"] = "mvqjcl.dll";
  });
  morva::test::CopyBesideDriver("libmvqjcl.so");
  const std::string doc = root_.file("refused.json");
  for (const char* interface_header : {"1", "0"}) {
    SCOPED_TRACE(std::string("header switch ") + interface_header);
    morva::test::write_file(doc, std::string(R"({"printer": "Morva Demo Printer", "document": "Refused",
        "ddmid": {"295": 4, "1333": )") + interface_header + R"(},
        "pages": [{"ops": [{"op": "text", "x": 100, "y": 100, "text": "Hello"}]}]})");
    const std::string command = "MV_QJCL_REFUSE=Nup " + std::string(MORVA_BIN_DIR) + "/morva-print-host --root " +
                                root_.path() + " " + doc + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("The job header cannot be built: the QJCL string library mvqjcl.dll refused the N-up line "
                       "(DHGetQJCLStringOfNup); the job is not printed"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("DrvTextOut"), std::string::npos) << out;
    EXPECT_EQ(out.find("spooled"), std::string::npos) << out;
  }
  EXPECT_TRUE(morva::platform::spool_jobs(morva::gfx_demo::kDemoPrinter).empty());
}

// The job-information block closes the job: one page group per page, the
// job's copies and counts, between the trailer's UEL and its end line.
TEST_F(DocumentEvents, TheJobInformationBlockOfAMultiPageJobIsReadBack) {
  auto job = print("Info", R"("1333": 1)");
  ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
  std::vector<std::string> info;
  for (const std::string& line : header_lines(job, PdlItem::InfoLine))
    info.push_back(line.substr(std::string("@PJL COMMENT QZJOBINFO ").size()));
  // The demo's A4 has no media code of its own: the page gives it by size
  // ("*"); the automatic source is tray 0.
  const std::string page = "PAGEINFO=SIZE[*210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[0]:DUPLEX[SIMPLEX]";
  const std::vector<std::string> expected = {
      "VERSION=1.2.0",    "BEGIN",           "PDLTYPE=PDL[VANTIQ]:VERSION[1.5.1]", "JOBTYPE=PRINT",
      "STOREDJOBTYPE=IMMEDIATE", "JOBCOPIES=2",  "PAGECOPIES=1",  "DUPLEXTYPE=SIMPLEX",
      "NUP=1",            "POSTER=1",        "BOOKLETTYPE=TYPE[NOBOOKLET]", "PAGEORDER=1TON",
      "SLIPSHEET=NOSLIPSHEET", "TONERSAVE=OFF", "PHYSICALPAGES=2", "LOGICALPAGES=2",
      "ESTIMATEDSHEETS=4", "PAGEINFOBEGIN",  page, page, "PAGEINFOEND", "END"};
  EXPECT_EQ(info, expected);
  ASSERT_FALSE(job.items.empty());
  EXPECT_EQ(job.items.back().kind, PdlItem::EojLine);
}

// The trailer follows what the device reads: with job information
// (capability 0x40000, as on the demo) the lines sit between the UEL and
// "@PJL EOJ"; a model without it gets the plain trailer, "@EOJO" after the
// UEL and no job-information line, whichever library built the header.
TEST_F(DocumentEvents, OnlyADeviceThatReadsJobInformationGetsItsLinesInTheTrailer) {
  struct Case {
    long capabilities;
    bool info;
    const char* end;
  };
  for (const Case& c : {Case{262144, true, "@PJL EOJ"}, Case{0, false, "@EOJO"}}) {
    morva::test::InstallDemoPrinterWith(root_.file("db" + std::to_string(c.capabilities)),
                                        [&](nlohmann::json& d) { d["main"]["fields"]["26"] = c.capabilities; });
    for (const char* interface_header : {"1", "0"}) {
      SCOPED_TRACE(std::to_string(c.capabilities) + " header switch " + interface_header);
      auto job = print("Trailer", std::string(R"("1333": )") + interface_header);
      ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
      const auto info = header_lines(job, PdlItem::InfoLine);
      EXPECT_EQ(!info.empty(), c.info) << ::testing::PrintToString(info);
      if (c.info) {
        EXPECT_TRUE(has_line(info, "LOGICALPAGES=2")) << ::testing::PrintToString(info);
      }
      ASSERT_GE(job.items.size(), 2u);
      EXPECT_EQ(job.items.back().kind, PdlItem::EojLine);
      EXPECT_EQ(job.items.back().text, c.end);
      // The trailer opens with its UEL right after the stream's end.
      std::size_t uel = job.items.size() - 1;
      while (uel > 0 && job.items[uel].kind != PdlItem::Uel) --uel;
      for (std::size_t i = uel + 1; i + 1 < job.items.size(); ++i) EXPECT_EQ(job.items[i].kind, PdlItem::InfoLine);
    }
  }
}

// A job's temp files are recorded under the model's own key (global field
// 30 of the demo database), and the document start purges stale records
// there: the built-in key is never written on this model.
TEST_F(DocumentEvents, TempFileRecordsLiveUnderTheModelsKey) {
  auto key_exists = [](const std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  };
  const std::u16string model = u"Software\\Morva\\Demo Printer\\TempFile";
  const std::u16string built_in = u"Software\\Orvanto\\VKM Printer Driver\\TempFile";
  const std::u16string stale = model + u"\\C:/gone/QZP7.tmp";
  HKEY planted = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, stale.c_str(), &planted), ERROR_SUCCESS);
  RegCloseKey(planted);
  // Pages in reverse order are recorded in a temp file and played back.
  auto job = print("Temp", R"("1333": 1, "1312": 1)");
  ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
  EXPECT_FALSE(key_exists(stale)) << "a record of a file that is gone is purged";
  EXPECT_TRUE(key_exists(model));
  EXPECT_FALSE(key_exists(built_in));
  // Every record of the job's own files went with its file.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, model.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR name[300] = {};
  EXPECT_NE(RegEnumKeyW(key, 0, name, 300), ERROR_SUCCESS) << "left: " << morva::u16_to_utf8(name);
  RegCloseKey(key);
}

// The header record (0x5006) names the document by the name its start
// gave, or by a rename (0x5023) sent later; the name among the header
// parts (0x5007) does not stand in for it. An application drives the
// escapes itself here: the printer's interface library is away.
TEST_F(DocumentEvents, TheHeaderRecordNamesTheDocumentByItsStartOrItsRename) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  InterfaceLibraryAway away;
  // The application's DC DEVMODE of its own, with a print header.
  const std::vector<BYTE> devmode = morva::test::DcDevmode({}, {{1298, "1"}, {353, "257"}});
  ASSERT_FALSE(devmode.empty());
  std::string error;
  // A WCHAR text at `at` of a little-endian record.
  auto put = [](BYTE* record, std::size_t at, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      record[at + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
      record[at + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
  };
  auto get = [](const BYTE* record, std::size_t at) {
    std::u16string text;
    for (std::size_t i = at; record[i] || record[i + 1]; i += 2)
      text += static_cast<char16_t>(record[i] | record[i + 1] << 8);
    return text;
  };
  struct Case {
    const char16_t* rename;  // 0x5023 after the start, or none
    const char16_t* named;
  };
  for (const Case& c : {Case{nullptr, u"Started Name"}, Case{u"Renamed", u"Renamed"}}) {
    SCOPED_TRACE(c.rename ? "renamed" : "started");
    auto dc = PrinterDc::create(name, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
    ASSERT_NE(dc, nullptr) << error;
    ASSERT_TRUE(dc->start_doc(u"Started Name")) << dc->failed_entry();
    BYTE parts[768] = {};
    put(parts, 208, u"Parts Name");
    ASSERT_EQ(dc->escape(0x5007, sizeof parts, parts, 0, nullptr), 1);
    if (c.rename) {
      BYTE rename[522] = {};
      put(rename, 0, c.rename);
      ASSERT_EQ(dc->escape(0x5023, sizeof rename, rename, 0, nullptr), 1);
    }
    BYTE header[768] = {};
    ASSERT_EQ(dc->escape(0x5006, 0, nullptr, sizeof header, header), 1);
    EXPECT_EQ(header[8] | header[9] << 8, 257) << "the document name's position";
    EXPECT_EQ(morva::u16_to_utf8(get(header, 208)), morva::u16_to_utf8(c.named));
    dc->abort_doc();
  }
}

// An application that resets its DC before it starts the document (to
// change the settings it was made with) prints on the new PDEV: the
// document starts there as on any fresh DC.
TEST_F(DocumentEvents, ADcResetBeforeTheDocumentStillPrints) {
  std::vector<BYTE> devmode;
  std::string error;
  ASSERT_TRUE(morva::print_host::build_devmode(morva::gfx_demo::kDemoPrinter, {}, {}, &devmode, &error)) << error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->reset_dc(devmode)) << dc->failed_entry();
  auto job = print_on_dc(dc.get(), u"Reset First");
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.summary.pages, 1u);
}

// A DC reset carries the escape state only with the job: after the
// document's start or its announcement (0x5020). Reset before either, the
// new PDEV holds no header parts of the old one, and the document started
// on it afterwards prints.
TEST_F(DocumentEvents, ADcResetBeforeAnyDocumentStartsWithFreshEscapeState) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  InterfaceLibraryAway away;
  // The application's DC DEVMODE of its own, with a print header.
  const std::vector<BYTE> devmode = morva::test::DcDevmode({}, {{1298, "1"}, {353, "257"}});
  ASSERT_FALSE(devmode.empty());
  std::string error;
  enum When { kBeforeAnything, kAfterAnnouncing, kAfterStarting };
  struct Case {
    When when;
    int header_answer;  // 0x5006 after the reset: 1 with the parts, -1 without
  };
  for (const Case& c : {Case{kBeforeAnything, -1}, Case{kAfterAnnouncing, 1}, Case{kAfterStarting, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.when));
    auto dc = PrinterDc::create(name, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
    ASSERT_NE(dc, nullptr) << error;
    if (c.when == kAfterAnnouncing) {
      BYTE one[4] = {1, 0, 0, 0};
      ASSERT_EQ(dc->escape(0x5020, sizeof one, one, 0, nullptr), 1);
    }
    if (c.when == kAfterStarting) {
      ASSERT_TRUE(dc->start_doc(u"Reset"));
    }
    BYTE parts[768] = {};
    parts[16] = 'U';  // a user name
    ASSERT_EQ(dc->escape(0x5007, sizeof parts, parts, 0, nullptr), 1);
    ASSERT_TRUE(dc->reset_dc(devmode)) << dc->failed_entry();
    if (c.when != kAfterStarting) {
      ASSERT_TRUE(dc->start_doc(u"Reset"));
    }
    BYTE header[768] = {};
    EXPECT_EQ(dc->escape(0x5006, 0, nullptr, sizeof header, header), c.header_answer);
    ASSERT_TRUE(dc->start_page() && dc->line_to({10, 10}) && dc->end_page() && dc->end_doc()) << dc->failed_entry();
  }
}

// A DC needs a font substitution list: the one stored in printer data, or
// one built from the database. A database whose device font has no name
// gives none, so with nothing stored the DC is refused; a stored list (as
// the font substitution dialog writes it) lets the same printer print.
TEST_F(DocumentEvents, ADcNeedsAFontSubstitutionListFromPrinterDataOrTheDatabase) {
  struct Case {
    const char* what;
    bool broken_font;
    bool stored_list;
    bool prints;
  } cases[] = {
      {"intact database", false, false, true},
      {"no list anywhere", true, false, false},
      {"list in printer data", true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morva::test::InstallDemoPrinterWith(root_.file("fonts" + std::to_string(n++)), [&](nlohmann::json& d) {
      if (!c.broken_font) return;
      for (auto& r : d["main"]["records"])
        if (r.value("kind", 0) == 11) r["name"] = "";
    });
    if (c.stored_list) {
      std::u16string name = morva::gfx_demo::kDemoPrinter;
      HANDLE printer = nullptr;
      PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &admin));
      static const WCHAR kList[] = u"Courier New\0CS Courier\0\0";
      EXPECT_EQ(WriteFontSubstitutionTable(printer, kList), 1);
      ClosePrinter(printer);
    }
    std::string error;
    auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
    EXPECT_EQ(dc != nullptr, c.prints) << error;
    if (!dc) {
      EXPECT_NE(error.find("DrvEnablePDEV"), std::string::npos) << error;
      continue;
    }
    auto job = print_on_dc(dc.get(), u"Fonts");
    EXPECT_TRUE(job.ok) << job.error;
  }
}

// A stapled booklet's header carries its sheet count, four booklet pages a
// sheet: a booklet page holds one page, or with N-up several. Whichever
// library built the header, the count is the same; a booklet kind other
// than the stapled one has no count.
TEST_F(DocumentEvents, AStapledBookletsHeaderCountsItsSheets) {
  morva::test::InstallDemoPrinterWith(root_.file("booklet_db"), [](nlohmann::json& d) {
    d["main"]["fields"]["26"] = 0x40000 | 0x4000000;  // job information and the booklet count
  });
  struct Case {
    int pages;
    const char* settings;
    const char* count;  // the @BKTP line, or none
  } cases[] = {
      {5, R"("321": 2, "446": 1, "1328": 1)", "@PJL SET JOBATTR=\"@BKTP=2\""},
      {8, R"("321": 2, "446": 1, "1328": 1)", "@PJL SET JOBATTR=\"@BKTP=2\""},
      {9, R"("321": 2, "446": 1, "1328": 1, "295": 2)", "@PJL SET JOBATTR=\"@BKTP=2\""},
      {12, R"("321": 2, "446": 1, "1328": 1, "295": 4)", "@PJL SET JOBATTR=\"@BKTP=1\""},
      {5, R"("321": 2, "446": 1, "1328": 0)", nullptr},
      {5, R"("321": 2, "446": 0, "1328": 1)", nullptr},
      {5, R"("321": 2, "446": 2, "1328": 1, "323": 1)", nullptr},
  };
  for (const Case& c : cases) {
    for (const char* interface_header : {"1", "0"}) {
      SCOPED_TRACE(std::to_string(c.pages) + " " + c.settings + " header switch " + interface_header);
      std::string json = R"({"printer": "Morva Demo Printer", "document": "Booklet", "units": "px", "ddmid": {)" +
                         std::string(c.settings) + R"(, "1333": )" + interface_header + R"(}, "pages": [)";
      for (int i = 0; i < c.pages; ++i)
        json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [10, 10], "to": [200, 10]}]})";
      json += "]}";
      auto r = morva::test::PrintJson(json, root_.path());
      ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
      auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
      ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
      ASSERT_FALSE(job.items.empty());
      EXPECT_EQ(job.items.front().kind, PdlItem::Uel) << "the header opens the job";
      std::vector<std::string> counts;
      for (const std::string& line : header_lines(job, PdlItem::HeaderLine))
        if (line.find("@BKTP") != std::string::npos) counts.push_back(line);
      if (c.count) {
        ASSERT_EQ(counts.size(), 1u) << ::testing::PrintToString(header_lines(job, PdlItem::HeaderLine));
        // The slot keeps its blanks after the number.
        EXPECT_EQ(counts[0].substr(0, counts[0].find_last_not_of(' ') + 1), c.count);
      } else {
        EXPECT_TRUE(counts.empty()) << ::testing::PrintToString(counts);
      }
    }
  }
}

// The job's sheet estimate counts the last sheet once, whether the
// document ends with a full sheet, a part-filled N-up sheet or a booklet.
TEST_F(DocumentEvents, TheSheetEstimateCountsTheLastSheetOnce) {
  struct Case {
    int pages, copies;
    const char* settings;
    const char* estimate;
  } cases[] = {
      {1, 1, R"("1333": 1)", "ESTIMATEDSHEETS=1"},
      {3, 2, R"("1333": 1, "18": 1)", "ESTIMATEDSHEETS=6"},
      {5, 1, R"("1333": 1, "295": 2)", "ESTIMATEDSHEETS=3"},
      {5, 2, R"("1333": 1, "321": 2)", "ESTIMATEDSHEETS=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " " + c.settings);
    std::string json = R"({"printer": "Morva Demo Printer", "document": "Sheets", "units": "px", "devmode": {"dmCopies": )" +
                       std::to_string(c.copies) + R"(}, "ddmid": {)" + c.settings + R"(}, "pages": [)";
    for (int i = 0; i < c.pages; ++i)
      json += std::string(i ? "," : "") + R"({"ops": [{"op": "line", "from": [10, 10], "to": [200, 10]}]})";
    json += "]}";
    auto r = morva::test::PrintJson(json, root_.path());
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
    ASSERT_TRUE(job.ok) << job.error;
    const auto info = header_lines(job, PdlItem::InfoLine);
    EXPECT_TRUE(has_line(info, c.estimate)) << ::testing::PrintToString(info);
  }
}

// The whole path on the demo printer: the interface library's document
// events build the job header (with its job attributes), the header record
// and the stamp settings, push them through the private escapes, and draw
// the page stamp and the print header on the DC at every page end; the
// graphics library writes them onto every page and closes the job with the
// job-information block. Without stamps and header the pages carry only
// the application's line.
TEST_F(DocumentEvents, StampsAndThePrintHeaderReachEveryPageOfTheJob) {
  // Text drawing operators on each page (a page begins with "Ec"); a glyph
  // downloaded on an earlier page is drawn from the printer's memory.
  auto text_per_page = [](const morva::tools::PdlDecodeResult& job) {
    std::vector<int> pages;
    for (const PdlItem& i : job.items) {
      if (i.kind != PdlItem::Operator) continue;
      if (i.text == "Ec") pages.push_back(0);
      else if (!pages.empty() && (i.text == "DC" || i.text == "Dc" || i.text == "DD" || i.text == "Dd" ||
                                  i.text == "DH" || i.text == "DL" || i.text == "DI" || i.text == "DM"))
        ++pages.back();
    }
    return pages;
  };
  const std::string plain = R"("1333": 1)";
  // A page stamp at the page's centre on every page (not the first alone),
  // then also the document name in the print header at the top left.
  const std::string stamped = plain + R"(, "297": "Mark", "299": "DRAFT", "1288": 0, "1286": 0, "303": 514)";
  const std::string headed = stamped + R"(, "1298": 1, "353": 257)";
  std::vector<int> before;
  morva::tools::PdlDecodeResult job;
  for (const std::string* settings : {&plain, &stamped, &headed}) {
    job = print("Marked Job", *settings);
    ASSERT_TRUE(job.ok) << job.error << " at " << job.error_offset;
    EXPECT_EQ(job.summary.pages, 2u);
    const std::vector<int> texts = text_per_page(job);
    ASSERT_EQ(texts.size(), 2u) << *settings;
    for (std::size_t page = 0; page < 2; ++page) {
      if (before.empty()) EXPECT_EQ(texts[page], 0) << "only the application's line";
      else EXPECT_GT(texts[page], before[page]) << *settings << ": more text on page " << page;
    }
    before = texts;
  }
  auto lines = header_lines(job, PdlItem::HeaderLine);
  EXPECT_TRUE(has_line(lines, "@PJL SET JOBATTR=")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has_line(lines, "@PJL SET COPIES=2")) << ::testing::PrintToString(lines);
  auto info = header_lines(job, PdlItem::InfoLine);
  EXPECT_TRUE(has_line(info, "LOGICALPAGES=2")) << ::testing::PrintToString(info);
  ASSERT_FALSE(job.items.empty());
  EXPECT_EQ(job.items.back().kind, PdlItem::EojLine);
}

// A ResetDC between pages sends the whole transfer again to the new PDEV:
// the job goes on with the interface library's header, and the page after
// the reset takes its own orientation.
TEST_F(DocumentEvents, AResetDcBetweenPagesKeepsTheJobWhole) {
  std::string json = R"({"printer": "Morva Demo Printer", "document": "Reset", "units": "px",
    "ddmid": {"1333": 1}, "devmode": {"dmCopies": 2},
    "pages": [{"ops": [{"op": "line", "from": [10, 10], "to": [200, 10]}]},
              {"devmode": {"dmOrientation": 2}, "ops": [{"op": "line", "from": [10, 10], "to": [200, 10]}]}]})";
  morva::print_host::Document doc;
  std::string error;
  ASSERT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error)) << error;
  auto r = morva::print_host::print_document(doc);
  ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
  auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(r.job_id));
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.summary.jobs, 1u);
  EXPECT_EQ(job.summary.pages, 2u);
  auto lines = header_lines(job, PdlItem::HeaderLine);
  EXPECT_TRUE(has_line(lines, "@PJL SET COPIES=2")) << ::testing::PrintToString(lines);
  auto info = header_lines(job, PdlItem::InfoLine);
  EXPECT_TRUE(has_line(info, "LOGICALPAGES=2")) << ::testing::PrintToString(info);
}

// A header set pushed during a transfer replaces the graphics library's
// own header; a set whose head claims more than was sent, whose sizes
// overflow 32 bits or that is shorter than its head is refused and leaves
// the job as it was.
TEST_F(DocumentEvents, APushedHeaderSetIsCheckedBeforeItIsKept) {
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Pushed"));
  const std::string text = "\x1b%-12345X@PJL JOB NAME=\"PUSHED HEADER\"\n@PJL ENTER LANGUAGE=VANTIQ\n";
  auto set_of = [&](DWORD count, DWORD block, std::size_t sent) {
    std::vector<BYTE> set(std::max<std::size_t>(sent, 16 + block + 4), 0);
    morva::store_le32(set.data(), count);
    morva::store_le32(set.data() + 4, block);
    morva::store_le32(set.data() + 16, static_cast<DWORD>(text.size()));
    std::memcpy(set.data() + 20, text.data(), std::min<std::size_t>(text.size(), block - 4));
    set.resize(sent);
    return set;
  };
  const DWORD block = static_cast<DWORD>(text.size()) + 4;
  struct Case {
    const char* what;
    std::vector<BYTE> set;
    int result;
  } cases[] = {
      {"shorter than its head", set_of(1, block, 12), -1},
      {"head claims more than was sent", set_of(2, block, 16 + block + 4), -1},
      {"sizes overflow 32 bits", set_of(0x40000000, 0x10, 64), -1},
      {"text longer than its block", set_of(1, 8, 16 + 8 + 4), -1},
      {"a whole set", set_of(1, block, 16 + block + 4), 1},
  };
  BYTE open[2] = {0, 0}, close[2] = {1, 0};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what == std::string("text longer than its block")) morva::store_le32(c.set.data() + 16, 200);
    EXPECT_EQ(dc->escape(0x5021, 2, open, 0, nullptr), 1);
    EXPECT_EQ(dc->escape(0x5025, static_cast<int>(c.set.size()), c.set.data(), 0, nullptr), c.result);
    EXPECT_EQ(dc->escape(0x5021, 2, close, 0, nullptr), 1);
  }
  ASSERT_TRUE(dc->start_page() && dc->line_to({50, 50}) && dc->end_page() && dc->end_doc()) << dc->failed_entry();
  auto job = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  ASSERT_TRUE(job.ok) << job.error;
  auto lines = header_lines(job, PdlItem::HeaderLine);
  EXPECT_TRUE(has_line(lines, "PUSHED HEADER")) << ::testing::PrintToString(lines);
}

// The escapes of the interface library: exact sizes only, nothing read
// outside what was sent, and pushes during a transfer that began after the
// job output are ignored without failing.
TEST_F(DocumentEvents, PrivateEscapesTakeOnlyTheirExactPayloads) {
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Sizes"));
  std::vector<BYTE> big(13960, 0), devmode(5988, 0), out(13960, 0);
  DWORD asked = 20;  // GETTECHNOLOGY
  BYTE block[12] = {};
  morva::store_le32(block, 0x20000);  // announces more than the block store takes
  BYTE short_block[8] = {};
  morva::store_le32(short_block, 100);  // announces more than was sent
  struct Case {
    const char* what;
    int code;
    int in_size;
    const void* in;
    int out_size;
    void* out;
    int result;
  } cases[] = {
      {"settings pull of the wrong size", 0x5002, 0, nullptr, 13960, out.data(), -1},
      {"settings push of the wrong size", 0x5005, 13960, big.data(), 0, nullptr, -1},
      {"settings pull", 0x5002, 0, nullptr, 5988, devmode.data(), 1},
      {"page paper of the wrong size", 0x5010, 8, big.data(), 0, nullptr, -1},
      {"header record of the wrong size", 0x5007, 767, big.data(), 0, nullptr, -1},
      {"technology query", 8, 4, &asked, 0, nullptr, 0x1071},
      {"block store while the protocol is off", 0x1078, 8, short_block, 0, nullptr, 0},
      {"unknown private code", 0x5011, 0, nullptr, 0, nullptr, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dc->escape(c.code, c.in_size, c.in, c.out_size, c.out), c.result);
  }
  // With the protocol on, a stored block must arrive whole.
  BYTE on[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(dc->escape(0x1071, 8, on, 0, nullptr), 1);
  EXPECT_EQ(dc->escape(0x1078, 8, short_block, 0, nullptr), -4);
  EXPECT_EQ(dc->escape(0x1078, 12, block, 0, nullptr), -4);
  // Once output began, a transfer's pushes are taken and ignored.
  ASSERT_TRUE(dc->start_page() && dc->line_to({50, 50}));
  std::vector<BYTE> changed = devmode;
  changed[200] ^= 0xFF;
  BYTE open[2] = {0, 0}, close[2] = {1, 0};
  EXPECT_EQ(dc->escape(0x5021, 2, open, 0, nullptr), 1);
  EXPECT_EQ(dc->escape(0x5005, 5988, changed.data(), 0, nullptr), 1);
  EXPECT_EQ(dc->escape(0x5032, 4, "abcd", 0, nullptr), -1);
  EXPECT_EQ(dc->escape(0x5021, 2, close, 0, nullptr), 1);
  std::vector<BYTE> now(5988, 0);
  ASSERT_EQ(dc->escape(0x5002, 0, nullptr, 5988, now.data()), 1);
  EXPECT_EQ(now, devmode);
  EXPECT_TRUE(dc->end_page() && dc->end_doc());
}

// An outside program's placed image through the image-transfer escape:
// pieces of one transfer carry its id, a piece out of its place or of
// another transfer is refused and changes nothing, and the job holds each
// image's header once with every byte the pieces brought.
TEST_F(DocumentEvents, PlacedImagesArriveInPiecesThroughTheImageTransferEscape) {
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Placed") && dc->start_page());
  morva::test::Image im;
  auto send = [&](DWORD total, DWORD offset, DWORD length, WORD id, BYTE fill) {
    auto b = morva::test::block(im, total, offset, length, fill);
    morva::store_le16(&b[24], id);
    return dc->escape(0x1072, static_cast<int>(b.size()), b.data(), 0, nullptr);
  };
  EXPECT_EQ(send(300, 0, 200, 0, 1), 0);  // the protocol is off
  BYTE on[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(dc->escape(0x1071, 8, on, 0, nullptr), 1);
  EXPECT_EQ(send(300, 100, 100, 0, 1), -4);  // no transfer open yet
  ASSERT_EQ(send(300, 0, 200, 0, 1), 1);
  EXPECT_EQ(send(300, 150, 100, 1, 2), -4);  // out of its place
  EXPECT_EQ(send(300, 200, 200, 1, 2), -4);  // past the announced total
  ASSERT_EQ(send(300, 200, 100, 1, 2), 1);
  EXPECT_EQ(send(300, 300, 10, 1, 3), -4);  // the transfer is complete
  ASSERT_EQ(send(10, 0, 10, 0, 4), 2);
  ASSERT_TRUE(dc->end_page() && dc->end_doc()) << dc->failed_entry();
  auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  int headers = 0;
  for (const auto& i : decoded.items) headers += i.kind == morva::tools::PdlItem::Operator && i.text == "Cq";
  EXPECT_EQ(headers, 2);
  const std::string spool = morva::test::read_file(morva::platform::job_spool_file(dc->job_id()));
  EXPECT_NE(spool.find(std::string(200, '\x01') + std::string(100, '\x02')), std::string::npos);
  EXPECT_NE(spool.find(std::string(10, '\x04')), std::string::npos);
}

// Every item of an image-transfer block is read within the bytes the
// application sent, whatever the block's own size field claims, and an
// 8-bit image's colour table must lie in the block too. Each block is sent
// in a buffer of exactly its size; a refused first piece leaves its
// transfer open, which the next piece of another id ends.
TEST_F(DocumentEvents, ImageTransferBlocksAreReadOnlyWithinTheBytesSent) {
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Placed") && dc->start_page());
  BYTE on[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(dc->escape(0x1071, 8, on, 0, nullptr), 1);
  auto send = [&](const std::vector<BYTE>& b) {
    std::unique_ptr<BYTE[]> exact(new BYTE[b.size()]);
    std::memcpy(exact.get(), b.data(), b.size());
    return dc->escape(0x1072, static_cast<int>(b.size()), exact.get(), 0, nullptr);
  };
  constexpr DWORD kDesc = 40, kBmi = 72;
  morva::test::Image plain, indexed;
  indexed.bits = 8;
  indexed.compression = 5;
  // The block's size field claims 4 KB more than is sent.
  auto claiming = [](std::vector<BYTE> b) {
    morva::store_le32(&b[0], static_cast<DWORD>(b.size()) + 4096);
    return b;
  };
  // The bitmap header moved to `from_end` bytes before the block's end.
  auto header_at_end = [&](std::vector<BYTE> b, DWORD from_end) {
    const DWORD at = static_cast<DWORD>(b.size()) - from_end;
    std::memmove(&b[at], &b[kBmi], 40);
    morva::store_le32(&b[kDesc + 24], at);
    return b;
  };
  std::vector<BYTE> used_entries = morva::test::block(indexed, 10, 0, 10);
  morva::store_le32(&used_entries[kBmi + 32], 10);
  struct Case {
    const char* what;
    std::vector<BYTE> block;
    bool drawn;
  } cases[] = {
      {"bitmap header past the bytes sent",
       [&] {
         auto b = claiming(morva::test::block(plain, 10, 0, 10));
         morva::store_le32(&b[kDesc + 24], static_cast<DWORD>(b.size()) - 4096 + 64);
         return b;
       }(),
       false},
      {"image data past the bytes sent",
       [&] {
         auto b = claiming(morva::test::block(plain, 10, 0, 10));
         morva::store_le32(&b[kDesc + 20], static_cast<DWORD>(b.size()) - 4096 - 4);
         return b;
       }(),
       false},
      // A clip rectangle that is not in the block is not found: the image
      // is drawn unclipped.
      {"clip rectangle past the bytes sent",
       [&] {
         auto b = claiming(morva::test::block(plain, 10, 0, 10));
         morva::store_le32(&b[36], static_cast<DWORD>(b.size()) - 4096 + 8);
         return b;
       }(),
       true},
      {"256 colour-table entries past the block", header_at_end(morva::test::block(indexed, 10, 0, 10), 48), false},
      {"10 colour-table entries past the block", header_at_end(used_entries, 60), false},
  };
  auto closing = morva::test::block(plain, 10, 0, 10);
  morva::store_le16(&closing[24], 0x3FFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.drawn) {
      EXPECT_GT(send(c.block), 0);
    } else {
      EXPECT_EQ(send(c.block), -5);
    }
    EXPECT_EQ(send(closing), -4);
  }
  // A whole 8-bit image with its table still draws.
  EXPECT_GT(send(header_at_end(used_entries, 80)), 0);
  ASSERT_TRUE(dc->end_page() && dc->end_doc()) << dc->failed_entry();
  auto decoded = morva::tools::DecodeSpoolFilePath(morva::platform::job_spool_file(dc->job_id()));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  int headers = 0;
  for (const auto& i : decoded.items) headers += i.kind == morva::tools::PdlItem::Operator && i.text == "Cq";
  EXPECT_EQ(headers, 2);
}

// A PrinterData block pushed through 0x500B (or a DEVMODE through 0x5005)
// replaces the current one only when every text of it ends within its
// field; a refused block changes nothing, and the header texts answered
// later are read within the block.
TEST_F(DocumentEvents, APushedSettingsBlockWithAnOpenTextIsRefused) {
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, nullptr, &error);
  ASSERT_NE(dc, nullptr) << error;
  ASSERT_TRUE(dc->start_doc(u"Pushed block"));
  std::vector<BYTE> current(morva::ddm::kPrinterDataSize);
  ASSERT_EQ(dc->escape(0x500C, 0, nullptr, static_cast<int>(current.size()), current.data()), 1);
  auto at = [](WORD ddmid) { return morva::ddm::dma_Descriptor(ddmid)->offset; };
  // The job-owner text is the one the header answer uses (setting 5127 or
  // 5178 set to 7).
  auto owner_from_block = [&](std::vector<BYTE>* b) {
    morva::store_le16(&(*b)[at(5127)], 7);
    morva::store_le16(&(*b)[at(5178)], 7);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>*)> change;
  } cases[] = {
      {"owner text running to the block's end",
       [&](std::vector<BYTE>* b) {
         std::memset(b->data() + at(5121), 'A', b->size() - at(5121));
         owner_from_block(b);
       }},
      {"owner text filling its field",
       [&](std::vector<BYTE>* b) {
         std::memset(b->data() + at(5121), 'A', 66);
         owner_from_block(b);
       }},
      {"another text filling its field", [&](std::vector<BYTE>* b) { std::memset(b->data() + at(5174), 'B', 66); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> pushed = current;
    c.change(&pushed);
    EXPECT_EQ(dc->escape(0x500B, static_cast<int>(pushed.size()), pushed.data(), 0, nullptr), -1);
    std::vector<BYTE> now(current.size());
    ASSERT_EQ(dc->escape(0x500C, 0, nullptr, static_cast<int>(now.size()), now.data()), 1);
    EXPECT_EQ(now, current);
  }
  // The same holds for a pushed DEVMODE: an open text of its driver part
  // refuses it.
  std::vector<BYTE> devmode(morva::ddm::kPrivateDevmodeSize);
  ASSERT_EQ(dc->escape(0x5002, 0, nullptr, static_cast<int>(devmode.size()), devmode.data()), 1);
  for (WORD id : {375, 1830}) {
    SCOPED_TRACE(id);
    const morva::ddm::DdmidDescriptor* d = morva::ddm::dma_Descriptor(id);
    const DWORD base = d->offset + (id >= 1793 && id <= 2560 ? morva::ddm::kExtensionOffset : 0);
    std::vector<BYTE> pushed = devmode;
    std::memset(pushed.data() + base, 'C', d->maxSize);
    EXPECT_EQ(dc->escape(0x5005, static_cast<int>(pushed.size()), pushed.data(), 0, nullptr), -1);
    std::vector<BYTE> now(devmode.size());
    ASSERT_EQ(dc->escape(0x5002, 0, nullptr, static_cast<int>(now.size()), now.data()), 1);
    EXPECT_EQ(now, devmode);
  }
  // A block whose texts end in their fields is taken, and the header's
  // owner text is read from it.
  std::vector<BYTE> good = current;
  std::memset(good.data() + at(5121), 0, 66);
  std::memcpy(good.data() + at(5121), u"Block owner", 22);
  std::memset(good.data() + at(5150), 0, 66);
  std::memcpy(good.data() + at(5150), u"Block owner", 22);
  owner_from_block(&good);
  ASSERT_EQ(dc->escape(0x500B, static_cast<int>(good.size()), good.data(), 0, nullptr), 1);
  std::vector<BYTE> header(768, 0);
  std::memcpy(header.data() + 144, u"Application", 22);
  EXPECT_EQ(dc->escape(0x5007, static_cast<int>(header.size()), header.data(), 0, nullptr), 1);
  ASSERT_TRUE(dc->start_page() && dc->line_to({50, 50}) && dc->end_page() && dc->end_doc()) << dc->failed_entry();
}

// With the range dumps of the trace log switched on, CREATEDCPRE dumps the
// application's DEVMODE only as far as its dmSize and dmDriverExtra reach:
// a public DEVMODE alone, in a buffer of exactly 220 bytes, shows its
// public settings and none of the driver's.
TEST_F(DocumentEvents, TraceDumpsReadAnApplicationsDevmodeOnlyAsFarAsItReaches) {
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
  morva::test::write_file(morva::platform::native_path(std::u16string(dir) + u"\\3\\morva.cfg"),
                          "[LOG]\r\nLog=0x30031\r\n");
  std::unique_ptr<BYTE[]> buffer(new BYTE[sizeof(DEVMODEW)]());
  auto* dm = reinterpret_cast<DEVMODEW*>(buffer.get());
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmFields = DM_ORIENTATION;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  std::string error;
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, dm, &error);
  ASSERT_NE(dc, nullptr) << error;
  dc.reset();
  const std::string log = morva::test::read_file(root_.file("drive_c/DEBUG_LOG/WIN2000/DDI_FAXUI_TRACE_LOG.txt"));
  const std::size_t input = log.find("<INPUT  DEVMODE>"), output = log.find("<OUTPUT DEVMODE>", input);
  ASSERT_NE(input, std::string::npos) << log;
  ASSERT_NE(output, std::string::npos) << log;
  const std::string dumped = log.substr(input, output - input);
  EXPECT_NE(dumped.find("[0x0001]"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.find("[0x0101]"), std::string::npos) << dumped;  // setting 257, of the driver part
  EXPECT_NE(log.substr(output).find("[0x0101]"), std::string::npos);  // which the DC DEVMODE has
}

// Two DCs whose document events name the same printer handle, printing at
// once on two threads: each job keeps its own name and copies, and
// deleting one DC leaves the other's job context working.
TEST_F(DocumentEvents, TwoDcsOnOnePrinterHandleKeepTheirOwnJobs) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE shared = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &shared, nullptr));
  auto plain = plain_devmode();
  ASSERT_EQ(plain.size(), 5988u);
  auto plain2 = plain;
  std::string error;
  auto first = PrinterDc::create(name, with_copies(&plain, 2), &error, shared);
  ASSERT_NE(first, nullptr) << error;
  auto second = PrinterDc::create(name, with_copies(&plain2, 3), &error, shared);
  ASSERT_NE(second, nullptr) << error;
  morva::tools::PdlDecodeResult jobs[2];
  std::string texts[2];
  auto run = [&](int i, PrinterDc* dc, const std::u16string& doc) {
    jobs[i] = print_on_dc(dc, doc);
    texts[i] = morva::test::read_file(morva::platform::job_spool_file(dc->job_id()));
  };
  std::thread a(run, 0, first.get(), u"Job of the first DC");
  std::thread b(run, 1, second.get(), u"Job of the second DC");
  a.join();
  b.join();
  const char* names[2] = {"[Job of the first DC]", "[Job of the second DC]"};
  const char* copies[2] = {"@PJL SET COPIES=2", "@PJL SET COPIES=3"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(jobs[i].ok) << jobs[i].error;
    auto lines = header_lines(jobs[i], PdlItem::HeaderLine);
    EXPECT_TRUE(has_line(lines, copies[i])) << ::testing::PrintToString(lines);
    EXPECT_NE(texts[i].find(names[i]), std::string::npos);
    EXPECT_EQ(texts[i].find(names[1 - i]), std::string::npos);
  }
  first.reset();  // DELETEDC of the first DC only
  auto again = print_on_dc(second.get(), u"Second job of the second DC");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(has_line(header_lines(again, PdlItem::HeaderLine), "@PJL SET COPIES=3"));
  second.reset();
  ClosePrinter(shared);
}

// A CREATEDCPRE that cannot build the DC DEVMODE (the device database is
// gone) fails the DC and frees the context it made; once the database is
// back, DCs on the same printer handle print again.
TEST_F(DocumentEvents, AFailedCreateDcLeavesNoContextBehind) {
  std::u16string name = morva::gfx_demo::kDemoPrinter;
  HANDLE shared = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &shared, nullptr));
  DWORD needed = 0;
  GetPrinterDriverW(shared, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterDriverW(shared, nullptr, 3, info.data(), needed, &needed));
  std::u16string data_file = reinterpret_cast<DRIVER_INFO_3W*>(info.data())->pDataFile;
  std::u16string moved = data_file + u".away";
  auto plain = plain_devmode();
  ASSERT_EQ(plain.size(), 5988u);
  ASSERT_TRUE(MoveFileW(data_file.c_str(), moved.c_str()));
  std::string error;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PrinterDc::create(name, reinterpret_cast<DEVMODEW*>(plain.data()), &error, shared), nullptr);
    EXPECT_EQ(error, "DrvDocumentEvent(CREATEDCPRE) failed");
  }
  ASSERT_TRUE(MoveFileW(moved.c_str(), data_file.c_str()));
  auto dc = PrinterDc::create(name, reinterpret_cast<DEVMODEW*>(plain.data()), &error, shared);
  ASSERT_NE(dc, nullptr) << error;
  auto job = print_on_dc(dc.get(), u"After the failures");
  EXPECT_TRUE(job.ok) << job.error;
  dc.reset();
  ClosePrinter(shared);
}

// A DC DEVMODE that lost its tail is merged again at CREATEDCPRE like any
// DEVMODE of this driver: its private settings, the document-property file
// named in them included, reach the graphics library.
TEST_F(DocumentEvents, ADcDevmodeWithoutItsTailKeepsItsPrivateSettings) {
  const std::u16string file = u"C:\\Docs\\job.dpf";
  std::vector<BYTE> devmode =
      morva::test::DcDevmode({{"dmOrientation", "2"}}, {{374, morva::u16_to_utf8(file)}, {1298, "1"}});
  std::string error;
  ASSERT_EQ(devmode.size(), 6012u);
  std::memset(devmode.data() + 5988, 0, 24);  // no tail
  auto dc = PrinterDc::create(morva::gfx_demo::kDemoPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  std::vector<BYTE> seen(5988, 0);
  ASSERT_EQ(dc->escape(0x5002, 0, nullptr, 5988, seen.data()), 1);
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(seen.data())->dmOrientation, 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(seen.data() + 930)), file);
  EXPECT_EQ(std::memcmp(seen.data() + 220, devmode.data() + 220, 1384), 0) << "the first private block as it was";
}

// The STARTDOCPOST transfer in its order; a refused step makes the event
// fail, and every later step, the closing mark included, is still sent.
class TransferOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer_as(
        MORVA_BIN_DIR, kPrinter, std::string(MORVA_BIN_DIR) + "/librecording_driver.so", &error))
        << error;
  }

  // The escapes of the STARTDOCPOST transfer: after the first-start query
  // that opens the event, up to the closing transfer mark.
  std::vector<std::string> transfer() {
    std::ifstream in(root_.file(morva::recording::kEscapesFile));
    std::vector<std::string> out;
    bool in_post = false;
    int marks = 0;
    for (std::string line; std::getline(in, line) && marks < 2;) {
      if (!in_post) {
        in_post = line == "escape 20522 in 0";
        continue;
      }
      out.push_back(line);
      if (line == "escape 20513 in 2") ++marks;
    }
    return out;
  }

  static constexpr const char16_t* kPrinter = u"Order Printer";
  morva::test::TempRoot root_;
};

TEST_F(TransferOrder, EveryStepIsSentEvenAfterOneFails) {
  const std::vector<std::string> order = {
      "escape 20482 in 0",     // settings pull
      "escape 20513 in 2",     // transfer mark 0
      "escape 20736 in 2",     // paper family
      "escape 20515 in 522",   // document name
      "escape 20485 in 5988",  // settings push
      "escape 20491 in 7972",  // settings block
      "escape 20487 in 768",   // print header
      "escape 20521 in 12",    // job block
      "escape 20524 in 2112",  // marking setup
      "escape 20513 in 2",     // transfer mark 1
  };
  struct Case {
    const char* fail;  // escape refused by the graphics DLL, or none
    bool ok;
  } cases[] = {{"", true}, {"Escape 20515", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    std::ofstream(root_.file(morva::recording::kFailFile)) << c.fail << "\n";
    std::remove(root_.file(morva::recording::kEscapesFile).c_str());
    std::string error;
    auto dc = PrinterDc::create(kPrinter, nullptr, &error);
    ASSERT_NE(dc, nullptr) << error;
    EXPECT_EQ(dc->start_doc(u"Order"), c.ok);
    if (!c.ok) {
      EXPECT_EQ(dc->failed_entry(), "DrvDocumentEvent(STARTDOCPOST)");
    }
    EXPECT_EQ(transfer(), order);
    if (c.ok) {
      EXPECT_TRUE(dc->end_doc());
    }
  }
}

// Stamps drawn at each page end on the DC itself: the stamp mode around
// the drawing and the stamp text through DrvTextOut. Over the whole area
// the text repeats, every copy drawn at the first position with its offset
// sent first (0x5004).
TEST_F(TransferOrder, StampsAreDrawnOnTheDcInsideTheStampMode) {
  {
    std::string json = R"({"printer": "Order Printer", "document": "Stamped", "units": "px",
      "ddmid": {"297": "Mark", "299": "DRAFT", "1288": 1},
      "pages": [{"ops": [{"op": "line", "from": [10, 10], "to": [100, 10]}]}]})";
    morva::print_host::Document doc;
    std::string error;
    ASSERT_TRUE(morva::print_host::parse_document(json, "doc.json", root_.path(), &doc, &error)) << error;
    auto r = morva::print_host::print_document(doc);
    ASSERT_TRUE(r.ok) << r.error << " " << r.failed_entry;
    std::ifstream in(morva::platform::job_spool_file(r.job_id));
    std::vector<std::string> page_end;
    bool started = false;
    for (std::string line; std::getline(in, line);) {
      if (line == "Escape 20481 in 4") started = true;  // the page end's question
      if (started) page_end.push_back(line);
      if (line == "SendPage") break;
    }
    ASSERT_FALSE(page_end.empty());
    auto index = [&](const std::string& prefix) {
      for (std::size_t i = 0; i < page_end.size(); ++i)
        if (page_end[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
      return -1;
    };
    auto count = [&](const std::string& prefix) {
      int n = 0;
      for (const auto& l : page_end) n += l.rfind(prefix, 0) == 0;
      return n;
    };
    const int mode_on = index("Escape 20483 in 4");
    const int text = index("TextOut");
    ASSERT_GE(mode_on, 0) << ::testing::PrintToString(page_end);
    ASSERT_GT(text, mode_on) << ::testing::PrintToString(page_end);
    EXPECT_EQ(page_end[page_end.size() - 2], "Escape 20483 in 4");  // the mode off, before the page goes
    EXPECT_GE(count("TextOut"), 1);
    EXPECT_EQ(count("Escape 20484 in 8"), count("TextOut"));
  }
}

// A job's stamps are drawn with the font its first stamp made for as long
// as the stamp font stays the same: a ResetDC to a larger stamp font
// between pages draws the text larger, and a second document on the DC
// draws its stamps again.
TEST_F(TransferOrder, StampTextFollowsAFontChangeAndTheNextDocument) {
  std::vector<BYTE> small_dm;
  std::string error;
  ASSERT_TRUE(morva::print_host::build_devmode(kPrinter, {}, {{297, "Mark"}, {299, "DRAFT"}, {1288, "1"}}, &small_dm,
                                               &error))
      << error;
  // The stamp font (a LOGFONTW whose height is in points) twice as high.
  std::vector<BYTE> large_dm = small_dm;
  BYTE* height = large_dm.data() + morva::ddm::dma_Descriptor(304)->offset;
  const LONG points = static_cast<LONG>(morva::load_le32(height));
  ASSERT_GT(points, 0);
  morva::store_le32(height, static_cast<DWORD>(points * 2));
  auto dc = PrinterDc::create(kPrinter, reinterpret_cast<const DEVMODEW*>(small_dm.data()), &error);
  ASSERT_NE(dc, nullptr) << error;
  auto page = [&] { return dc->start_page() && dc->line_to({50, 50}) && dc->end_page(); };
  // The font scales of each page's stamp texts.
  auto stamp_scales = [&] {
    std::ifstream in(morva::platform::job_spool_file(dc->job_id()));
    std::vector<std::set<std::string>> pages;
    for (std::string line; std::getline(in, line);) {
      if (line == "StartPage") pages.emplace_back();
      const auto at = line.find(" scale ");
      if (!pages.empty() && line.rfind("TextOut", 0) == 0 && line.find(" text DRAFT") != std::string::npos &&
          at != std::string::npos)
        pages.back().insert(line.substr(at + 7, line.find(' ', at + 7) - at - 7));
    }
    return pages;
  };
  ASSERT_TRUE(dc->start_doc(u"Stamped") && page() && page()) << dc->failed_entry();
  ASSERT_TRUE(dc->reset_dc(large_dm) && page() && dc->end_doc()) << dc->failed_entry();
  const auto first = stamp_scales();
  ASSERT_EQ(first.size(), 3u);
  for (const auto& scales : first) ASSERT_EQ(scales.size(), 1u) << ::testing::PrintToString(first);
  EXPECT_EQ(first[1], first[0]);
  EXPECT_NE(first[2], first[0]) << "the stamp after the reset keeps the smaller font";
  ASSERT_TRUE(dc->start_doc(u"Stamped again") && page() && dc->end_doc()) << dc->failed_entry();
  const auto second = stamp_scales();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], first[2]);
}

// A print header due at a page end whose record STARTDOC left empty (a
// ResetDC switched the header on) is drawn from the spooler's record of
// the job when the graphics library holds no header parts of its own; a
// graphics library that answers with its own record is not asked for the
// job or its header number at all.
TEST_F(TransferOrder, AHeaderWithoutPartsComesFromTheSpoolerJobRecord) {
  struct Case {
    bool refuse_parts;  // 0x5006 refused
    int job_record_texts;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.refuse_parts ? "refused" : "answered");
    std::ofstream(root_.file(morva::recording::kFailFile)) << (c.refuse_parts ? "Escape 20486\n" : "\n");
    std::ofstream(root_.file(morva::recording::kHeaderDueFile)) << "1\n";
    std::vector<BYTE> plain, headed;
    std::string error;
    ASSERT_TRUE(morva::print_host::build_devmode(kPrinter, {}, {}, &plain, &error)) << error;
    ASSERT_TRUE(morva::print_host::build_devmode(kPrinter, {}, {{1298, "1"}, {353, "257"}}, &headed, &error)) << error;
    auto dc = PrinterDc::create(kPrinter, reinterpret_cast<const DEVMODEW*>(plain.data()), &error);
    ASSERT_NE(dc, nullptr) << error;
    ASSERT_TRUE(dc->start_doc(u"Spooled Header") && dc->start_page() && dc->line_to({50, 50}) && dc->end_page())
        << dc->failed_entry();
    ASSERT_TRUE(dc->reset_dc(headed) && dc->start_page() && dc->line_to({50, 50}) && dc->end_page() && dc->end_doc())
        << dc->failed_entry();
    std::ifstream in(morva::platform::job_spool_file(dc->job_id()));
    std::vector<int> texts;       // header texts per page
    int job_queries = 0;          // the job id asked at a page end (0x5043)
    bool page_end = false;
    for (std::string line; std::getline(in, line);) {
      if (line == "StartPage") texts.push_back(0);
      else if (!texts.empty() && line.rfind("TextOut", 0) == 0 && line.find("text Spooled Header") != std::string::npos)
        ++texts.back();
      if (line == "Escape 20481 in 4") page_end = true;
      if (line == "SendPage") page_end = false;
      if (page_end && line.rfind("Escape 20547 ", 0) == 0) ++job_queries;
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], 0) << "the header is off on the first page";
    EXPECT_EQ(texts[1], c.job_record_texts) << "the document name of the job record on the second";
    EXPECT_EQ(job_queries > 0, c.refuse_parts);
  }
}

// Header items placed at the same position are drawn as one text, joined
// with " : " in item order; an item that is off keeps out of the line.
TEST_F(TransferOrder, HeaderItemsSharingAPositionAreOneText) {
  std::ofstream(root_.file(morva::recording::kFailFile)) << "Escape 20486\n";  // no header parts of its own
  std::ofstream(root_.file(morva::recording::kHeaderDueFile)) << "1\n";
  struct Case {
    std::map<WORD, std::string> settings;
    std::vector<std::string> lines;  // the header texts drawn, "<user>" for the job's user
  } cases[] = {
      // User, document name and number at the top left.
      {{{1296, "1"}, {351, "257"}, {1298, "1"}, {353, "257"}, {1299, "1"}, {354, "257"}},
       {"<user> : Joined Header : 0"}},
      // The document name alone at the top left, the user at the top right.
      {{{1296, "1"}, {351, "771"}, {1298, "1"}, {353, "257"}}, {"<user>", "Joined Header"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    std::vector<BYTE> devmode;
    std::string error;
    ASSERT_TRUE(morva::print_host::build_devmode(kPrinter, {}, c.settings, &devmode, &error)) << error;
    auto dc = PrinterDc::create(kPrinter, reinterpret_cast<const DEVMODEW*>(devmode.data()), &error);
    ASSERT_NE(dc, nullptr) << error;
    ASSERT_TRUE(dc->start_doc(u"Joined Header") && dc->start_page() && dc->line_to({50, 50}) && dc->end_page() &&
                dc->end_doc())
        << dc->failed_entry();
    std::ifstream in(morva::platform::job_spool_file(dc->job_id()));
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);)
      if (const auto at = line.find(" text "); line.rfind("TextOut", 0) == 0 && at != std::string::npos)
        texts.push_back(line.substr(at + 6));
    ASSERT_EQ(texts.size(), c.lines.size()) << ::testing::PrintToString(texts);
    // The job's user: some name, itself without the separator.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& want = c.lines[i];
      if (want.rfind("<user>", 0) != 0) {
        EXPECT_EQ(texts[i], want);
        continue;
      }
      const std::string rest = want.substr(6);
      ASSERT_GT(texts[i].size(), rest.size()) << texts[i];
      EXPECT_EQ(texts[i].substr(texts[i].size() - rest.size()), rest);
      EXPECT_EQ(texts[i].substr(0, texts[i].size() - rest.size()).find(" : "), std::string::npos) << texts[i];
    }
  }
}

}  // namespace
