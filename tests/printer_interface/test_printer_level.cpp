// The printer-level entries of libmorvaui.so as the spooler and GDI call
// them: the library loaded by file name and its exports found by name, the
// demo printer installed with the build's libraries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ddm/ddmid.h"
#include "ddd_builder.h"
#include "gfx_demo.h"
#include "printer_install.h"
#include "settings/database/ddd_file.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/stores/font_substitution.h"
#include "settings/stores/printer_data_kinds.h"
#include "settings/stores/printer_identity.h"
#include "settings/stores/printer_settings.h"
#include "settings/stores/private_blobs.h"
#include "settings/stores/user_registry_values.h"
#include "temp_root.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/paths.h"
#include "win/printer_ui.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

using morva::gfx_demo::kDemoPrinter;
// The DWORD the capability entry returns when it has no answer. It is expected for indexes the
// driver does not know and for a database file cut short.
constexpr DWORD kNoAnswer = 0xFFFFFFFFu;
// The byte count DrvConvertDevMode reports for its output. It is used as the buffer and size for
// every conversion here, so a result longer than this fails the call instead of overrunning.
constexpr LONG kShort = static_cast<LONG>(morva::ddm::kShortDevmodeSize);

// Before each test the fixture installs the demo printer, loads the UI library, resolves its six
// exports and opens the printer. The test body then calls the exports directly, the way the
// spooler would. When an ASSERT in SetUp fails, gtest skips the test body but still runs TearDown.
class PrinterLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The printer is installed before the library is loaded, so the printer exists before
    // OpenPrinterW and any export is called.
    ASSERT_TRUE(morva::gfx_demo::install_demo_printer(MORVA_BIN_DIR, &error)) << error;
    ui_ = LoadLibraryW(u"morvaui.dll");
    // The failure message carries the platform layer's reason for the failed load rather than only
    // a null handle.
    ASSERT_NE(ui_, nullptr) << morva::platform::last_load_error();
    caps_ = proc<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
    convert_ = proc<PFN_DrvConvertDevMode>("DrvConvertDevMode");
    event_ = proc<PFN_DrvPrinterEvent>("DrvPrinterEvent");
    upgrade_ = proc<PFN_DrvUpgradePrinter>("DrvUpgradePrinter");
    profile_ = proc<PFN_DrvQueryColorProfile>("DrvQueryColorProfile");
    query_ = proc<PFN_DevQueryPrintEx>("DevQueryPrintEx");
    // The six pointers are checked together. An ASSERT inside this loop returns from SetUp at the
    // first export not found, leaving the printer unopened.
    for (void* p : {reinterpret_cast<void*>(caps_), reinterpret_cast<void*>(convert_), reinterpret_cast<void*>(event_),
                    reinterpret_cast<void*>(upgrade_), reinterpret_cast<void*>(profile_),
                    reinterpret_cast<void*>(query_)})
      ASSERT_NE(p, nullptr);
    // The printer is opened with PRINTER_ALL_ACCESS because later tests delete and rewrite its
    // printer data through this handle.
    printer_ = open_printer();
    ASSERT_NE(printer_, nullptr);
  }
  // TearDown also runs after SetUp stopped early, so each handle is checked before release. The
  // printer is closed before the library is freed.
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    if (ui_) FreeLibrary(ui_);
  }

  // Looks up an export of the loaded library by name and converts it to the function-pointer type
  // F. SetUp compares each result against nullptr.
  template <typename F>
  F proc(const char* name) {
    return morva_proc_as<F>(GetProcAddress(ui_, name));
  }
  // The name is copied into a mutable string because OpenPrinterW takes a non-const pointer. A
  // failed open yields nullptr, which SetUp asserts against.
  static HANDLE open_printer() {
    std::u16string name = kDemoPrinter;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    return OpenPrinterW(name.data(), &h, &all) ? h : nullptr;
  }
  // Wraps DrvDeviceCapabilities for the demo printer. With no output buffer it asks only for the
  // count. With no DEVMODE the answer comes from the printer's own settings.
  DWORD caps(WORD index, void* output = nullptr, DEVMODEW* devmode = nullptr) {
    std::u16string name = kDemoPrinter;
    return caps_(printer_, name.data(), index, output, devmode);
  }
  // The printer's defaults as DrvConvertDevMode hands them out.
  std::vector<BYTE> driver_default() {
    // The buffer is zeroed and sized kShort, and the size is passed in and out. If the conversion
    // fails, the EXPECT records it and the caller gets all zeros rather than an aborted test.
    std::vector<BYTE> out(kShort, 0);
    LONG size = kShort;
    std::u16string name = kDemoPrinter;
    EXPECT_TRUE(convert_(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &size, CDM_DRIVER_DEFAULT));
    return out;
  }

  // A per-test temporary root. RicherModel builds its database folder inside it.
  morva::test::TempRoot root_;
  HMODULE ui_ = nullptr;
  HANDLE printer_ = nullptr;
  PFN_DrvDeviceCapabilities caps_ = nullptr;
  PFN_DrvConvertDevMode convert_ = nullptr;
  PFN_DrvPrinterEvent event_ = nullptr;
  PFN_DrvUpgradePrinter upgrade_ = nullptr;
  PFN_DrvQueryColorProfile profile_ = nullptr;
  PFN_DevQueryPrintEx query_ = nullptr;
};

// Turns a fixed-width name slot into a string cut at the first NUL. For a 64-character slot
// holding "A4" followed by NULs, the result is "A4". A slot with no NUL keeps all its characters,
// since find gives npos and substr then takes the whole string.
std::u16string slot_text(const WCHAR* slot, size_t chars) {
  std::u16string s(slot, chars);
  return s.substr(0, s.find(u'\0'));
}

// ---- device capabilities -----------------------------------------------------

TEST_F(PrinterLevel, EveryCapabilityIndexHasItsAnswerForTheDemoPrinter) {
  // The demo printer: A4 and Letter, three trays, one resolution, 999
  // copies, a duplex unit, a colour device, no print rate in its database.
  struct Case {
    WORD index;
    DWORD answer;
  } cases[] = {
      {DC_PAPERS, 2},           {DC_PAPERSIZE, 2},    {DC_PAPERNAMES, 2},    {DC_BINS, 3},
      {DC_BINNAMES, 3},         {DC_MEDIAREADY, 2},   {DC_ENUMRESOLUTIONS, 1},
      {DC_TRUETYPE, DCTT_DOWNLOAD | DCTT_SUBDEV},     {DC_VERSION, DM_SPECVERSION},
      {DC_DRIVER, kPrinterDataCurrentLayout},         {DC_SIZE, 220},        {DC_EXTRA, 1384},
      {DC_COPIES, 999},         {DC_DUPLEX, 1},       {DC_ORIENTATION, 90},  {DC_FILEDEPENDENCIES, 0},
      {DC_MINEXTENT, static_cast<DWORD>(MAKELONG(2100, 2794))},
      {DC_MAXEXTENT, static_cast<DWORD>(MAKELONG(2159, 2970))},
      {DC_COLLATE, 1},          {DC_COLORDEVICE, 1},  {DC_PRINTRATE, 0},     {DC_PRINTRATEPPM, 0},
      {DC_PRINTRATEUNIT, PRINTRATEUNIT_PPM},          {DC_STAPLE, 0},
      // Indexes the driver does not know.
      {0, kNoAnswer},           {19, kNoAnswer},      {28, kNoAnswer},       {33, kNoAnswer},
  };
  // Every index is asked with no output buffer, so this checks the counts and scalar answers only.
  // The failure message names the index.
  for (const Case& c : cases) EXPECT_EQ(caps(c.index), c.answer) << "index " << c.index;
  // dmFields of the printer's own DEVMODE.
  std::vector<BYTE> dm = driver_default();
  // DC_FIELDS must equal dmFields of the DEVMODE the printer hands out. The following check rules
  // out both sides being zero.
  EXPECT_EQ(caps(DC_FIELDS), reinterpret_cast<DEVMODEW*>(dm.data())->dmFields);
  EXPECT_NE(caps(DC_FIELDS) & DM_PAPERSIZE, 0u);
}

// For each list index, the count-only call fixes the buffer size. The fill call must return the
// same count and write no byte past count times the entry size. The entry sizes are 2 for WORD
// codes, 8 for a POINT, 128 for a 64-character paper name and 48 for a 24-character bin name.
TEST_F(PrinterLevel, ListAnswersFillExactlyWhatTheCountOnlyCallAnnounced) {
  struct Case {
    WORD index;
    size_t element;  // bytes per entry
  } cases[] = {{DC_PAPERS, 2},  {DC_PAPERSIZE, 8}, {DC_PAPERNAMES, 128},
               {DC_BINS, 2},    {DC_BINNAMES, 48}, {DC_MEDIAREADY, 128}};
  for (const Case& c : cases) {
    const DWORD count = caps(c.index);
    ASSERT_NE(count, kNoAnswer) << c.index;
    ASSERT_GT(count, 0u) << c.index;
    // 32 guard bytes of 0xEE follow the announced size. For DC_PAPERS, a count of 2 at 2 bytes
    // each leaves the guard at bytes 4 through 35.
    std::vector<BYTE> out(count * c.element + 32, 0xEE);
    EXPECT_EQ(caps(c.index, out.data()), count) << c.index;
    // ASSERT stops at the first overwritten guard byte, and the message names it.
    for (size_t i = count * c.element; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.index << " byte " << i;
  }
}

TEST_F(PrinterLevel, PapersAndTraysNameTheDatabaseEntries) {
  WORD papers[2] = {};
  ASSERT_EQ(caps(DC_PAPERS, papers), 2u);
  EXPECT_EQ(papers[0], 9);  // the A4 form's position, which is its paper code
  // Paper code 1 is Letter, matching the second name below.
  EXPECT_EQ(papers[1], 1);
  POINT sizes[2] = {};
  ASSERT_EQ(caps(DC_PAPERSIZE, sizes), 2u);
  // Sizes are in tenths of a millimetre: 2100 x 2970 is A4 at 210 x 297 mm, and 2159 x 2794 is
  // Letter.
  EXPECT_EQ(sizes[0].x, 2100);
  EXPECT_EQ(sizes[0].y, 2970);
  EXPECT_EQ(sizes[1].x, 2159);
  EXPECT_EQ(sizes[1].y, 2794);
  // DC_PAPERNAMES and DC_MEDIAREADY must give the same two names in the same 64-character slots.
  for (WORD index : {WORD{DC_PAPERNAMES}, WORD{DC_MEDIAREADY}}) {
    WCHAR names[2][CCHPAPERNAME] = {};
    ASSERT_EQ(caps(index, names), 2u);
    EXPECT_EQ(slot_text(names[0], CCHPAPERNAME), u"A4") << index;
    EXPECT_EQ(slot_text(names[1], CCHPAPERNAME), u"Letter") << index;
  }
  WORD bins[3] = {};
  WCHAR bin_names[3][CCHBINNAME] = {};
  ASSERT_EQ(caps(DC_BINS, bins), 3u);
  ASSERT_EQ(caps(DC_BINNAMES, bin_names), 3u);
  // Bin codes 7, 1 and 4 are the standard DMBIN automatic, upper/only-one and manual values. They
  // line up with the three names checked below.
  EXPECT_EQ(bins[0], 7);
  EXPECT_EQ(bins[1], 1);
  EXPECT_EQ(bins[2], 4);
  EXPECT_EQ(slot_text(bin_names[0], CCHBINNAME), u"Automatic");
  EXPECT_EQ(slot_text(bin_names[1], CCHBINNAME), u"Tray 1");
  EXPECT_EQ(slot_text(bin_names[2], CCHBINNAME), u"Manual Feed");
  // The file dependencies are an empty list.
  WCHAR deps[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(caps(DC_FILEDEPENDENCIES, deps), 0u);
  EXPECT_EQ(deps[0], 0);
}

// The printer's database file as the driver reads it: opens of an
// unchanged file share one copy of its bytes and their index; a file cut
// short fails the opens and the capability calls, as it did when every open
// read the file; a file rewritten in place (same size, new bytes) is read
// anew. An open made before keeps the bytes it read.
TEST_F(PrinterLevel, DatabaseOpensShareTheBytesOfAnUnchangedFile) {
  // This first open only learns the database file's path and is closed before the bytes are read.
  DddHandle* first = DddOpen(printer_);
  ASSERT_NE(first, nullptr);
  const std::string file = morva::platform::native_path(first->main_path);
  DddClose(first);
  // A copy stands for the file only when read well after its last change.
  auto settle = [&] {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    while (std::time(nullptr) <= std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  // Truncates and rewrites the same path, so the file's size follows the new content.
  auto rewrite = [&](const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  };
  // Copies the bytes a handle holds, for comparison with the file's content.
  auto bytes_of = [](const DddFile& f) { return std::string(reinterpret_cast<const char*>(f.image), f.size); };
  std::ifstream in(file, std::ios::binary);
  // The untouched file content is read once. It serves as the expected image and for restoring the
  // file later.
  const std::string bytes(std::istreambuf_iterator<char>(in), {});

  settle();
  DddHandle* a = DddOpen(printer_);
  DddHandle* b = DddOpen(printer_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A capability call made while both handles are open must still answer from the same database.
  EXPECT_EQ(caps(DC_PAPERS), 2u);
  // Both handles pointing at one image and one non-null index show the two opens share a single
  // copy.
  EXPECT_EQ(a->main.image, b->main.image);
  EXPECT_NE(a->main.index, nullptr);
  EXPECT_EQ(a->main.index, b->main.index);
  EXPECT_TRUE(bytes_of(a->main) == bytes);
  DddClose(b);
  // Half a header is too short to parse, so new opens and capability calls must fail. Handle a,
  // opened before, must still hold the full original bytes.
  rewrite(bytes.substr(0, DDD_HEADER_SIZE / 2));
  EXPECT_EQ(DddOpen(printer_), nullptr);
  EXPECT_EQ(caps(DC_PAPERS), kNoAnswer);
  EXPECT_TRUE(bytes_of(a->main) == bytes);
  DddClose(a);

  // The file is restored and left to settle so the next open holds a shared copy again.
  rewrite(bytes);
  settle();
  a = DddOpen(printer_);
  ASSERT_NE(a, nullptr);
  // The model name in the header, changed in place.
  std::string renamed = bytes;
  // If the byte were already 'Z', the rewrite would leave the content unchanged and prove nothing.
  ASSERT_NE(renamed[DDD_HEADER_MODEL], 'Z');
  renamed[DDD_HEADER_MODEL] = 'Z';
  // The rewrite keeps the file's size and is not followed by settle. Open c must see the new bytes
  // while a keeps the old ones.
  rewrite(renamed);
  DddHandle* c = DddOpen(printer_);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(bytes_of(c->main) == renamed);
  EXPECT_TRUE(bytes_of(a->main) == bytes);
  EXPECT_EQ(caps(DC_PAPERS), 2u);
  DddClose(c);
  DddClose(a);
}

TEST_F(PrinterLevel, TheCallersDevmodeIsMergedWithinItsOwnSize) {
  // The printer's own DEVMODE, and a header too short to carry settings:
  // both leave the answers as the printer's settings give them.
  std::vector<BYTE> dm = driver_default();
  // 72 bytes end just before dmFields in the DEVMODEW layout. The stub therefore carries the
  // device name and the four header words but no settings field at all.
  std::vector<BYTE> stub(dm.begin(), dm.begin() + 72);
  reinterpret_cast<DEVMODEW*>(stub.data())->dmSize = 72;
  reinterpret_cast<DEVMODEW*>(stub.data())->dmDriverExtra = 0;
  // Both the full DEVMODE and the stub must give the same answers as a call with no DEVMODE.
  for (std::vector<BYTE>* caller : {&dm, &stub}) {
    auto* d = reinterpret_cast<DEVMODEW*>(caller->data());
    EXPECT_EQ(caps(DC_PAPERS, nullptr, d), 2u);
    EXPECT_EQ(caps(DC_BINS, nullptr, d), 3u);
    EXPECT_EQ(caps(DC_SIZE, nullptr, d), 220u);
    EXPECT_EQ(caps(DC_MAXEXTENT, nullptr, d), static_cast<DWORD>(MAKELONG(2159, 2970)));
  }
}

TEST_F(PrinterLevel, GdisDeviceCapabilitiesReachesTheDriver) {
  std::u16string name = kDemoPrinter;
  // A port string is passed here and null below, and both calls reach the same answers.
  EXPECT_EQ(DeviceCapabilitiesW(name.c_str(), u"IP_127.0.0.1", DC_PAPERS, nullptr, nullptr), 2);
  WCHAR names[2][CCHPAPERNAME] = {};
  EXPECT_EQ(DeviceCapabilitiesW(name.c_str(), nullptr, DC_PAPERNAMES, names[0], nullptr), 2);
  EXPECT_EQ(slot_text(names[1], CCHPAPERNAME), u"Letter");
  EXPECT_EQ(DeviceCapabilitiesW(name.c_str(), nullptr, DC_COPIES, nullptr, nullptr), 999);
  // The demo printer prints two-sided, at 600 x 600 dpi.
  EXPECT_EQ(DeviceCapabilitiesW(name.c_str(), nullptr, DC_DUPLEX, nullptr, nullptr), 1);
  // The -1 sentinels show that exactly one x, y pair of LONGs is written and the third slot is
  // left alone.
  LONG resolutions[3] = {-1, -1, -1};
  EXPECT_EQ(DeviceCapabilitiesW(name.c_str(), nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(resolutions),
                                nullptr),
            1);
  EXPECT_EQ(resolutions[0], 600);
  EXPECT_EQ(resolutions[1], 600);
  EXPECT_EQ(resolutions[2], -1);
  // A printer name that does not exist gives -1.
  EXPECT_EQ(DeviceCapabilitiesW(u"No Such Printer", nullptr, DC_PAPERS, nullptr, nullptr), -1);
  // Index 19 is one the driver does not know. Its DWORD kNoAnswer reaches the GDI caller as the
  // int -1.
  EXPECT_EQ(DeviceCapabilitiesW(name.c_str(), nullptr, 19, nullptr, nullptr), -1);
}

TEST_F(PrinterLevel, ColourProfileQueryWithoutAProfileAnswersNone) {
  std::vector<BYTE> dm = driver_default();
  WCHAR buffer[64] = {};
  ULONG size = sizeof buffer, flags = 0;
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  // The device database names no profile; the source profile is never
  // offered and missing arguments are refused.
  EXPECT_FALSE(profile_(printer_, d, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_FALSE(profile_(printer_, d, QCP_SOURCEPROFILE, buffer, &size, &flags));
  EXPECT_FALSE(profile_(printer_, d, QCP_DEVICEPROFILE, buffer, nullptr, &flags));
  EXPECT_FALSE(profile_(nullptr, d, QCP_DEVICEPROFILE, buffer, &size, &flags));
  // Across all four refused calls, the flags are left at zero.
  EXPECT_EQ(flags, 0u);
}

// ---- DEVMODE conversion ---------------------------------------------------------

TEST_F(PrinterLevel, ConvertRefusesBadCallsWithTheirErrors) {
  std::vector<BYTE> in = driver_default(), out(kShort);
  auto* i = reinterpret_cast<DEVMODEW*>(in.data());
  auto* o = reinterpret_cast<DEVMODEW*>(out.data());
  std::u16string name = kDemoPrinter, other = u"No Such Printer";
  struct Case {
    const char* what;
    LPWSTR printer;
    // When false, the size pointer passed is null. The local size is then never written, which is
    // why that case expects 0 after the call.
    bool with_size;
    LONG size;
    DWORD mode;
    DWORD error;
    // The size the call leaves behind. A buffer that is too small is told the kShort it needs; for
    // example, kShort - 1 comes back as kShort.
    LONG size_after;
  } cases[] = {
      {"no printer name", nullptr, true, kShort, CDM_CONVERT, ERROR_INVALID_PARAMETER, kShort},
      {"no size", name.data(), false, 0, CDM_CONVERT, ERROR_INVALID_PARAMETER, 0},
      {"output one byte short", name.data(), true, kShort - 1, CDM_CONVERT, ERROR_INSUFFICIENT_BUFFER, kShort},
      {"public-sized output", name.data(), true, 220, CDM_DRIVER_DEFAULT, ERROR_INSUFFICIENT_BUFFER, kShort},
      {"unknown printer", other.data(), true, kShort, CDM_CONVERT, ERROR_INVALID_PARAMETER, kShort},
  };
  for (const Case& c : cases) {
    LONG size = c.size;
    // The last error is cleared so a stale code from an earlier call cannot pass as this call's
    // error.
    SetLastError(0);
    EXPECT_FALSE(convert_(c.printer, i, o, c.with_size ? &size : nullptr, c.mode)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(size, c.size_after) << c.what;
  }
  // Modes the driver does not offer, and a conversion without its input.
  for (DWORD mode : {DWORD{CDM_CONVERT351}, DWORD{0}, DWORD{8}}) {
    LONG size = kShort;
    EXPECT_FALSE(convert_(name.data(), i, o, &size, mode)) << mode;
  }
  LONG size = kShort;
  // A conversion needs an input DEVMODE. Only CDM_DRIVER_DEFAULT works from none.
  EXPECT_FALSE(convert_(name.data(), nullptr, o, &size, CDM_CONVERT));
}

TEST_F(PrinterLevel, ConvertBringsEveryVersionIntoTheCurrentForm) {
  std::vector<BYTE> defaults = driver_default();
  const auto* def = reinterpret_cast<const DEVMODEW*>(defaults.data());
  // The default output is 220 public bytes followed by 1384 private bytes, named after the
  // printer.
  EXPECT_EQ(def->dmSize, 220);
  EXPECT_EQ(def->dmDriverExtra, 1384);
  EXPECT_EQ(slot_text(def->dmDeviceName, CCHDEVICENAME), kDemoPrinter);

  // The user's choice of landscape in the current form, and in the same
  // DEVMODE marked as written by an older driver version.
  std::vector<BYTE> current = defaults;
  reinterpret_cast<DEVMODEW*>(current.data())->dmOrientation = DMORIENT_LANDSCAPE;
  // The older form is built in a buffer of kPrivateDevmodeSize bytes, with item 257 stamped with
  // another value, and is then cut back to kShort. The output check on item 257 shows the
  // conversion restores the default's value.
  std::vector<BYTE> older(morva::ddm::kPrivateDevmodeSize, 0);
  std::memcpy(older.data(), current.data(), current.size());
  ASSERT_TRUE(SetItemNumber(older.data(), nullptr, 257, morva::ddm::kTypeWord, 2, 20483) == 0);
  older.resize(kShort);
  // A public DEVMODE alone, and one of another driver.
  std::vector<BYTE> public_only(current.begin(), current.begin() + 220);
  reinterpret_cast<DEVMODEW*>(public_only.data())->dmDriverExtra = 0;
  std::vector<BYTE> foreign = current;
  // Sixty-four bytes from offset 224, inside the private part, are cleared and then take the
  // 12-character UTF-16 text "Other Driver", which is 24 bytes and is followed by the cleared
  // zeros.
  std::memset(foreign.data() + 224, 0, 64);
  std::memcpy(foreign.data() + 224, u"Other Driver", 24);

  struct Case {
    const char* what;
    const std::vector<BYTE>* in;
    SHORT orientation;  // in the output
  } cases[] = {
      {"the current form", &current, DMORIENT_LANDSCAPE},
      {"an older driver version", &older, DMORIENT_LANDSCAPE},
      {"public fields only", &public_only, def->dmOrientation},
      {"another driver's DEVMODE", &foreign, def->dmOrientation},
  };
  std::u16string name = kDemoPrinter;
  for (const Case& c : cases) {
    std::vector<BYTE> in = *c.in;
    // Sixteen guard bytes of 0xEE past kShort show that the conversion writes only the size it
    // reports.
    std::vector<BYTE> out(kShort + 16, 0xEE);
    LONG size = kShort + 16;
    ASSERT_TRUE(convert_(name.data(), reinterpret_cast<DEVMODEW*>(in.data()), reinterpret_cast<DEVMODEW*>(out.data()),
                         &size, CDM_CONVERT))
        << c.what;
    EXPECT_EQ(size, kShort) << c.what;
    const auto* o = reinterpret_cast<const DEVMODEW*>(out.data());
    EXPECT_EQ(o->dmSize, 220) << c.what;
    EXPECT_EQ(o->dmDriverExtra, 1384) << c.what;
    EXPECT_EQ(o->dmOrientation, c.orientation) << c.what;
    // Every output, whatever version its input claimed, carries the default's item 257.
    EXPECT_EQ(GetItemNumber(out.data(), nullptr, 257, morva::ddm::kTypeWord),
              GetItemNumber(defaults.data(), nullptr, 257, morva::ddm::kTypeWord))
        << c.what;
    for (size_t b = kShort; b < out.size(); ++b) ASSERT_EQ(out[b], 0xEE) << c.what;
  }
}

TEST_F(PrinterLevel, QueuedJobsWithABrokenDevmodeAreHeldWithAMessage) {
  std::vector<BYTE> dm = driver_default();
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof info;
  info.Level = 1;
  info.hPrinter = printer_;
  info.pDevMode = reinterpret_cast<DEVMODEW*>(dm.data());
  WCHAR message[64] = {};
  info.pszErrorStr = message;
  info.cchErrorStr = 64;
  // A valid DEVMODE lets the job print, and a null record is refused.
  EXPECT_TRUE(query_(&info));
  EXPECT_FALSE(query_(nullptr));
  // A dmSize of 100 is refused, and the message goes into the caller's buffer.
  info.pDevMode->dmSize = 100;
  EXPECT_FALSE(query_(&info));
  EXPECT_EQ(std::u16string(message), u"Invalid DEVMODE structure.");
  // 27 is the 26 characters of the message plus its terminator.
  EXPECT_EQ(info.cchNeeded, 27u);
  // A short buffer gets what fits and still learns the length needed.
  WCHAR small[8] = {};
  info.pszErrorStr = small;
  info.cchErrorStr = 8;
  info.cchNeeded = 0;
  EXPECT_FALSE(query_(&info));
  // Eight characters hold the first word, "Invalid", as 7 characters plus a NUL. cchNeeded still
  // reports the full 27.
  EXPECT_EQ(std::u16string(small), u"Invalid");
  EXPECT_EQ(info.cchNeeded, 27u);
}

// ---- printer events and upgrade -------------------------------------------------

bool has_printer_value(HANDLE printer, const char16_t* name) {
  std::u16string n = name;
  DWORD type = 0, needed = 0;
  const DWORD rc = GetPrinterDataW(printer, n.data(), &type, nullptr, 0, &needed);
  return rc == ERROR_MORE_DATA || rc == ERROR_SUCCESS;
}

TEST_F(PrinterLevel, InitializeGivesANewPrinterItsIdentityStoresAndForms) {
  // The three values and the printer-data kind are removed first, so the initialize event has to
  // create each of them.
  for (const char16_t* n : {u"PRNID", u"SPLUserModePrinterDriver", u"SupportJobOwnerTool"}) {
    std::u16string v = n;
    DeletePrinterDataW(printer_, v.data());
    ASSERT_FALSE(has_printer_value(printer_, n));
  }
  ASSERT_EQ(DeletePrinterDataKind(printer_, kPrinterDataPrinterData), 1);
  std::u16string name = kDemoPrinter;
  EXPECT_TRUE(event_(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
  BYTE id[16] = {};
  EXPECT_EQ(ReadPrinterId(printer_, id), 1);
  EXPECT_TRUE(has_printer_value(printer_, u"SPLUserModePrinterDriver"));
  DWORD type = 0, needed = 0, prompt = 7;
  std::u16string tool = u"SupportJobOwnerTool";
  EXPECT_EQ(GetPrinterDataW(printer_, tool.data(), &type, reinterpret_cast<LPBYTE>(&prompt), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(prompt, 0u);  // the demo printer has no print-time prompt component
  DWORD stored = 0;
  EXPECT_EQ(ReadPrinterDataKind(printer_, kPrinterDataPrinterData, nullptr, &stored), 1);
  // The stored printer-data block has exactly kPrinterDataBlockSize bytes.
  EXPECT_EQ(stored, kPrinterDataBlockSize);
  WCHAR* table = ReadStoredFontSubstitutionTable(printer_);
  EXPECT_NE(table, nullptr);
  // The returned table is released with GlobalFree here.
  if (table) GlobalFree(table);
  // Every paper of the database has its form now: the user paper slot of
  // the custom range gets a printer form of A4 size under its own name.
  DWORD bytes = 0, count = 0;
  // The first call, with no buffer, only learns the bytes needed. The second fills a buffer of
  // that size.
  EnumFormsW(printer_, 1, nullptr, 0, &bytes, &count);
  std::vector<BYTE> forms(bytes);
  ASSERT_TRUE(EnumFormsW(printer_, 1, forms.data(), bytes, &bytes, &count));
  const auto* form = reinterpret_cast<const FORM_INFO_1W*>(forms.data());
  bool user_form = false;
  // Looks for a printer form of 210000 x 297000 thousandths of a millimetre, which is A4's size,
  // under a name other than "A4".
  for (DWORD i = 0; i < count; ++i)
    user_form = user_form || (form[i].Flags == FORM_PRINTER && form[i].Size.cx == 210000 &&
                              form[i].Size.cy == 297000 && std::u16string(form[i].pName) != u"A4");
  EXPECT_TRUE(user_form);
  // The identity is made once: a second event keeps it.
  BYTE again[16] = {};
  // The second initialize must leave the 16 identity bytes exactly as the first made them.
  EXPECT_TRUE(event_(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
  ASSERT_EQ(ReadPrinterId(printer_, again), 1);
  EXPECT_EQ(std::memcmp(id, again, 16), 0);
}

TEST_F(PrinterLevel, ConnectionAndDeleteEventsRegisterAndCleanUp) {
  std::u16string name = kDemoPrinter, mode_value = u"SPLUserModePrinterDriver";
  // The value is removed so the add-connection event has to write it again.
  DeletePrinterDataW(printer_, mode_value.data());
  EXPECT_TRUE(event_(name.data(), PRINTER_EVENT_ADD_CONNECTION, 0, 0));
  EXPECT_TRUE(has_printer_value(printer_, u"SPLUserModePrinterDriver"));

  // The user's own key of the printer goes with the printer.
  std::unique_ptr<DddHandle, BOOL (*)(DddHandle*)> held(DddOpen(printer_), DddClose);
  DddHandle* database = held.get();
  ASSERT_NE(database, nullptr);
  for (INT event : {PRINTER_EVENT_DELETE, PRINTER_EVENT_DELETE_CONNECTION}) {
    const DWORD one = 1;
    // Probe is written fresh before each event, so the delete and delete-connection events are
    // each tested on their own. The read answers 0 while the value exists and 1 once it is gone.
    ASSERT_EQ(WriteUserRegistryValue(printer_, database, &one, 4, REG_DWORD, nullptr, u"Probe"), 1);
    DWORD read = 0;
    ASSERT_EQ(ReadUserRegistryValue(printer_, database, &read, 4, REG_DWORD, nullptr, u"Probe"), 0);
    EXPECT_TRUE(event_(name.data(), event, 0, 0));
    EXPECT_EQ(ReadUserRegistryValue(printer_, database, &read, 4, REG_DWORD, nullptr, u"Probe"), 1) << event;
  }
  // Events the driver has nothing to do for, and a printer that is not
  // there, are taken without complaint.
  std::u16string other = u"No Such Printer";
  for (INT event : {PRINTER_EVENT_CACHE_REFRESH, PRINTER_EVENT_ATTRIBUTES_CHANGED, 99})
    EXPECT_TRUE(event_(name.data(), event, 0, 0)) << event;
  // Initialize, add-connection and delete for a printer that does not exist are all taken without
  // complaint.
  for (INT event : {PRINTER_EVENT_ADD_CONNECTION, PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_DELETE})
    EXPECT_TRUE(event_(other.data(), event, 0, 0)) << event;
}

TEST_F(PrinterLevel, UpgradeKeepsTheUsersSettings) {
  std::unique_ptr<DddHandle, BOOL (*)(DddHandle*)> held(DddOpen(printer_), DddClose);
  DddHandle* database = held.get();
  ASSERT_NE(database, nullptr);
  // The user installed the duplex unit on the device sheet and changed a
  // private document default.
  std::vector<BYTE> block(kPrinterDataBlockSize);
  ASSERT_EQ(ReadPrinterSettings(printer_, block.data(), database), 1);
  std::vector<BYTE> devmode(morva::ddm::kPrivateDevmodeSize);
  // Item 4103 is set to 1 in the settings block. That block is passed to
  // InitializePrinterSettings, after which DC_DUPLEX answers 1.
  ASSERT_EQ(SetItemNumber(devmode.data(), block.data(), 4103, morva::ddm::kTypeLong, 4, 1), 0);
  ASSERT_EQ(InitializePrinterSettings(printer_, block.data(), database, TRUE), 1);
  std::vector<BYTE> extension(4384);
  ASSERT_TRUE(GetCurrentDevmodeExtension(printer_, extension.data()));
  // Flipping one byte makes the saved private settings differ from the current extension, so an
  // upgrade that reset them would be caught.
  extension[300] ^= 0x5A;
  ASSERT_TRUE(SavePrivateSettings(printer_, database, nullptr, morva::settings::kPrivateStorePrinterData, nullptr, 0,
                                  extension.data(), nullptr, 0, nullptr, 0));
  std::u16string prnid = u"PRNID";
  // PRNID is removed so the upgrade must recreate the printer's identity, which is checked at the
  // end.
  DeletePrinterDataW(printer_, prnid.data());
  ASSERT_EQ(caps(DC_DUPLEX), 1u);

  std::u16string name = kDemoPrinter;
  // Level-1 record with the printer's name and no old-driver directory.
  DRIVER_UPGRADE_INFO_1W info{name.data(), nullptr};
  SetLastError(0);
  // On failure, the message carries the last error the upgrade set.
  ASSERT_TRUE(upgrade_(1, reinterpret_cast<LPBYTE>(&info))) << GetLastError();

  std::vector<BYTE> after(kPrinterDataBlockSize);
  ASSERT_EQ(ReadPrinterSettings(printer_, after.data(), database), 1);
  EXPECT_EQ(GetItemNumber(devmode.data(), after.data(), 4103, morva::ddm::kTypeLong), 1u);
  EXPECT_EQ(caps(DC_DUPLEX), 1u);
  std::vector<BYTE> loaded(4384);
  ASSERT_TRUE(LoadPrivateSettings(printer_, database, nullptr, morva::settings::kPrivateStorePrinterData, nullptr,
                                  loaded.data(), nullptr, nullptr, nullptr, nullptr));
  // The loaded private settings must match the saved extension byte for byte, the flipped byte
  // included.
  EXPECT_EQ(loaded, extension);
  BYTE id[16] = {};
  EXPECT_EQ(ReadPrinterId(printer_, id), 1);
  EXPECT_TRUE(has_printer_value(printer_, u"SupportJobOwnerTool"));
}

TEST_F(PrinterLevel, UpgradeRefusesOtherLevelsAndUnknownPrinters) {
  std::u16string name = kDemoPrinter, other = u"No Such Printer";
  DRIVER_UPGRADE_INFO_1W good{name.data(), nullptr}, unknown{other.data(), nullptr}, unnamed{nullptr, nullptr};
  struct Case {
    const char* what;
    DWORD level;
    DRIVER_UPGRADE_INFO_1W* info;
    DWORD error;
  } cases[] = {
      {"level 2", 2, &good, ERROR_INVALID_PARAMETER},
      {"no record", 1, nullptr, ERROR_INVALID_PARAMETER},
      {"no printer name", 1, &unnamed, ERROR_INVALID_PARAMETER},
      {"unknown printer", 1, &unknown, ERROR_INVALID_PRINTER_NAME},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(upgrade_(c.level, reinterpret_cast<LPBYTE>(c.info))) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // Without administrative rights the printer cannot be opened for the
  // upgrade.
  morva::platform::inject_printer_access_denied(true);
  SetLastError(0);
  EXPECT_FALSE(upgrade_(1, reinterpret_cast<LPBYTE>(&good)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  morva::platform::inject_printer_access_denied(false);
}

}  // namespace

// ---- a model with more to tell ----------------------------------------------------

// The demo printer's database with a resolution list, a print rate, a
// colour profile and a rule that keeps Letter paper out of tray 1, installed as a printer of a
// driver of its own.
class RicherModel : public PrinterLevel {
 protected:
  // The name the second printer is installed under; rich_caps passes it to the capability entry.
  static constexpr char16_t kPrinter[] = u"Richer Model";

  void SetUp() override {
    PrinterLevel::SetUp();
    // The base SetUp's ASSERTs return only from that function, so a fatal failure there must stop
    // this one too.
    if (HasFatalFailure()) return;
    std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/resources/demo_printer/database.json");
    nlohmann::json d = nlohmann::json::parse(in);
    auto& main = d["main"];
    main["file"] = "MVRICH.DDD";
    // Field 16 carries 24, which DC_PRINTRATE and DC_PRINTRATEPPM answer in the test below.
    main["fields"]["16"] = 24;
    main["fields"]["13"] = "MVRICH.ICM";  // the colour profile's file name
    auto& records = main["records"];
    // The sixth choice record is tray 1; the rule appended below comes after
    // the demo printer's rules (numbered from 1 among the kind-7 records).
    int rule_records = 0;
    // The new rule is appended after all existing kind-7 records, so its number is their count
    // plus one. With three rules already present, it would be number 4.
    for (const auto& r : records) rule_records += r.value("kind", 0) == 7 ? 1 : 0;
    records[8]["rules"] = {rule_records + 1};
    // Choices are numbered from 1 among the choice records (kind 14): the two
    // appended below come after those of the demo printer.
    int choice_records = 0;
    // The count is taken before the erase and the appends. The erase removes only kind-4 records,
    // so the two new choices are numbered count + 1 and count + 2.
    for (const auto& r : records) choice_records += r.value("kind", 0) == 14 ? 1 : 0;
    // The resolution list replaces the demo printer's.
    for (auto it = records.begin(); it != records.end();)
      it = it->value("kind", 0) == 4 && it->value("id", 0) == 14 ? records.erase(it) : it + 1;
    records.push_back({{"kind", 4},
                       {"id", 14},
                       {"name", "Resolution"},
                       {"default", 1},
                       {"choices", {choice_records + 1, choice_records + 2}}});
    // Each value packs x in the low 16 bits and y in the high 16. These come back as the pairs
    // 600, 600 and 1200, 600.
    records.push_back({{"kind", 14}, {"name", "600 dpi"}, {"value", {{"type", 5}, {"value", 600 | (600 << 16)}}}});
    records.push_back({{"kind", 14}, {"name", "1200 x 600 dpi"}, {"value", {{"type", 5}, {"value", 1200 | (600 << 16)}}}});
    // The rule's one condition compares item 8 with 1, the value the Letter case of the bin test
    // writes into dmPaperSize.
    records.push_back({{"kind", 7},
                       {"head", {{"op", 0}, {"value", {{"type", 3}, {"hex", ""}}}}},
                       {"flags", 1},
                       {"text", "Letter paper does not fit tray 1"},
                       {"conditions", {{{"ddmid", 8}, {"op", 1}, {"value", {{"type", 2}, {"value", 1}}}, {"connector", 4}}}},
                       {"actions", {{{"ddmid", 13}, {"value", {{"type", 2}, {"value", 7}}}}}}});
    const std::string folder = root_.file("rich");
    // The database images are built from the edited JSON and written into the temporary folder.
    morva::ddd_build::write_images(morva::ddd_build::build_images(d), folder);
    morva::install::PrinterSetup s;
    s.name = kPrinter;
    s.driver_name = u"Morva Richer Driver";
    s.interface_driver = std::string(MORVA_BIN_DIR) + "/libmorvaui.so";
    s.resource_module = std::string(MORVA_BIN_DIR) + "/morvares.xrs";
    s.database = folder + "/MVRICH.DDD";
    // Every file in the folder except the main database is installed as a dependent file.
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename() != "MVRICH.DDD") s.files.push_back(e.path().string());
    const auto r = morva::install::install_printer(s);
    ASSERT_TRUE(r.ok) << r.message;
    std::u16string name = kPrinter;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // On failure rich_ stays null, which TearDown checks.
    ASSERT_TRUE(OpenPrinterW(name.data(), &rich_, &all));
  }
  // The second printer is closed before the base tears down and frees the library.
  void TearDown() override {
    if (rich_) ClosePrinter(rich_);
    PrinterLevel::TearDown();
  }
  // Uses the same loaded library's capability entry, since the second printer's interface driver
  // is that library, with the second printer's handle and name.
  DWORD rich_caps(WORD index, void* output = nullptr, DEVMODEW* devmode = nullptr) {
    std::u16string name = kPrinter;
    return caps_(rich_, name.data(), index, output, devmode);
  }
  HANDLE rich_ = nullptr;
};

// The device profile is the file the database names; a buffer too small
// for it is told the size it needs.
TEST_F(RicherModel, TheColourProfileIsTheOneTheDatabaseNames) {
  // The DEVMODE passed is the demo printer's default.
  std::vector<BYTE> dm = driver_default();
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  WCHAR buffer[64] = {};
  // Four bytes cannot hold the name. The size is rewritten to 22, the eleven 2-byte characters of
  // "MVRICH.ICM" including its terminator.
  ULONG size = 4, flags = 0;
  EXPECT_FALSE(profile_(rich_, d, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, sizeof u"MVRICH.ICM");
  EXPECT_EQ(flags, 0u);
  size = sizeof buffer;
  ASSERT_TRUE(profile_(rich_, d, QCP_DEVICEPROFILE, buffer, &size, &flags));
  EXPECT_EQ(std::u16string(buffer), u"MVRICH.ICM");
  // QCP_PROFILEDISK marks the answer as a file name rather than profile data in memory.
  EXPECT_EQ(flags, static_cast<ULONG>(QCP_PROFILEDISK));
}

TEST_F(RicherModel, ResolutionsAndPrintRateComeFromTheDatabase) {
  ASSERT_EQ(rich_caps(DC_ENUMRESOLUTIONS), 2u);
  // Two pairs fill four LONGs, and the fifth sentinel must stay -1.
  LONG pairs[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(rich_caps(DC_ENUMRESOLUTIONS, pairs), 2u);
  EXPECT_EQ(pairs[0], 600);
  EXPECT_EQ(pairs[1], 600);
  EXPECT_EQ(pairs[2], 1200);
  EXPECT_EQ(pairs[3], 600);
  EXPECT_EQ(pairs[4], -1);
  for (WORD index : {WORD{DC_PRINTRATE}, WORD{DC_PRINTRATEPPM}}) EXPECT_EQ(rich_caps(index), 24u) << index;
  EXPECT_EQ(rich_caps(DC_PRINTRATEUNIT), static_cast<DWORD>(PRINTRATEUNIT_PPM));
}

TEST_F(RicherModel, TraysTheRulesForbidAreLeftOutOfBothBinAnswers) {
  std::vector<BYTE> letter = driver_default();
  // Paper code 1 is Letter, the value the appended rule's condition matches.
  reinterpret_cast<DEVMODEW*>(letter.data())->dmPaperSize = 1;
  std::vector<BYTE> a4 = driver_default();
  struct Case {
    const char* what;
    DEVMODEW* devmode;
    std::vector<WORD> bins;
  } cases[] = {
      {"the printer's settings", nullptr, {7, 1, 4}},
      {"A4 paper", reinterpret_cast<DEVMODEW*>(a4.data()), {7, 1, 4}},
      {"Letter paper", reinterpret_cast<DEVMODEW*>(letter.data()), {7, 4}},
  };
  for (const Case& c : cases) {
    const DWORD count = rich_caps(DC_BINS, nullptr, c.devmode);
    ASSERT_EQ(count, c.bins.size()) << c.what;
    // DC_BINS and DC_BINNAMES must announce the same count for each DEVMODE.
    EXPECT_EQ(rich_caps(DC_BINNAMES, nullptr, c.devmode), count) << c.what;
    std::vector<WORD> bins(count);
    std::vector<WCHAR> names(count * CCHBINNAME);
    ASSERT_EQ(rich_caps(DC_BINS, bins.data(), c.devmode), count) << c.what;
    ASSERT_EQ(rich_caps(DC_BINNAMES, names.data(), c.devmode), count) << c.what;
    EXPECT_EQ(bins, c.bins) << c.what;
    const bool tray1 = std::find(bins.begin(), bins.end(), WORD{1}) != bins.end();
    bool named = false;
    // "Tray 1" must appear among the names exactly when code 1 is among the bins, so the two lists
    // stay in step.
    for (DWORD i = 0; i < count; ++i) named = named || slot_text(&names[i * CCHBINNAME], CCHBINNAME) == u"Tray 1";
    EXPECT_EQ(named, tray1) << c.what;
  }
}
