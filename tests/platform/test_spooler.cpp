/*
 * Exercises the emulated Windows print spooler through its Win32 calls: printers, drivers, printer
 * data, forms, jobs, injected failures and visibility across processes. Each Spooler test starts
 * from an in-memory store that SetUp fills with one driver and one printer; TearDown resets the
 * injected failures and switches the in-memory store off again. Info getters go through fetch,
 * which enforces the two-call size-then-data protocol. The SpoolerAcrossProcesses tests keep their
 * state under a temporary root and rerun this binary as a child chosen by test filter and role.
 * SpoolerChild tests skip themselves unless that role is set, so they do real work only inside
 * such a child.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "win/win.h"

namespace {

using morva::platform::SpoolFault;
using morva::platform::StoreFault;

// Info structures may leave string fields null; mapping null to an empty string lets a comparison
// fail cleanly instead of constructing from a null pointer.
std::u16string s16(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Calls an info getter twice, the Windows way: a size query that must fail
// with ERROR_INSUFFICIENT_BUFFER, then the real call.
template <typename Call>
std::vector<BYTE> fetch(Call call) {
  // The first call passes no buffer, so it must fail and report in needed the bytes for the whole
  // answer: the structure plus the strings it points into.
  DWORD needed = 0;
  EXPECT_FALSE(call(nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The buffer is sized exactly to needed, and the second call must fill it and report the same
  // size. Callers cast the start to the info structure, so the returned vector must outlive every
  // read of the strings it points into.
  std::vector<BYTE> buf(needed);
  DWORD again = 0;
  EXPECT_TRUE(call(buf.data(), needed, &again)) << GetLastError();
  EXPECT_EQ(again, needed);
  return buf;
}

// Registers a version-3 x64 driver with bare file names; DriverInfoNamesItsFiles shows the spooler
// handing these back under its version-3 driver directory.
void add_driver(const char16_t* name) {
  // A list of names: each ends in an explicit null, and the literal's own terminator adds the
  // second null that ends the list.
  WCHAR deps[] = u"morvares.xrs\0morva.cfg\0";
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(name);
  d.pEnvironment = const_cast<LPWSTR>(u"Windows x64");
  d.pDriverPath = const_cast<LPWSTR>(u"morvagfx.dll");
  d.pDataFile = const_cast<LPWSTR>(u"DEMO.DDD");
  d.pConfigFile = const_cast<LPWSTR>(u"morvaui.dll");
  d.pHelpFile = const_cast<LPWSTR>(u"morva.chm");
  d.pDependentFiles = deps;
  d.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
  // A fatal assertion inside a void helper returns only from the helper; the calling test is
  // marked failed but goes on.
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
}

// Returns the new printer's handle, or null with the reason in GetLastError. Tests later change
// the printer through this handle, which a PRINTER_ACCESS_USE handle may not do.
HANDLE add_printer(const char16_t* name, const char16_t* driver = u"Morva Test Driver") {
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(name);
  p.pPortName = const_cast<LPWSTR>(u"IP_127.0.0.1");
  p.pDriverName = const_cast<LPWSTR>(driver);
  p.pComment = const_cast<LPWSTR>(u"test printer");
  p.pLocation = const_cast<LPWSTR>(u"lab");
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
}

// A failed open is recorded as a test failure, but the null handle is still returned to the
// caller.
HANDLE open_printer(const char16_t* name, ACCESS_MASK access) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &defaults)) << GetLastError();
  return h;
}

// The same seed always gives the same bytes, so a mismatch repeats from run to run; each byte
// keeps the low eight bits of one generator output.
std::vector<BYTE> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<BYTE> out(n);
  for (auto& b : out) b = static_cast<BYTE>(rng());
  return out;
}

class Spooler : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the driver and printer are added, so the fixture's state lives only in memory and
    // each test starts without printers left by another.
    morva::platform::use_in_memory_store(true);
    add_driver(u"Morva Test Driver");
    printer_ = add_printer(u"Morva Test");
    ASSERT_NE(printer_, nullptr) << GetLastError();
  }
  // The injection switches are set through free functions rather than on the fixture, so each is
  // reset here or it would carry into the next test.
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    morva::platform::inject_printer_access_denied(false);
    morva::platform::clear_spool_faults();
    morva::platform::clear_store_faults();
    morva::platform::use_in_memory_store(false);
  }
  // A member, so it is built before SetUp and torn down only after TearDown.
  morva::test::TempRoot root_;
  HANDLE printer_ = nullptr;
};

TEST_F(Spooler, PrinterInfoAtEveryLevel) {
  // The name is matched without regard to case and with the ",LocalOnly" suffix; the level-1
  // answer shows the spelling the printer was added with.
  HANDLE h = open_printer(u"morva test,LocalOnly", PRINTER_ACCESS_USE);
  auto b1 = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, 1, b, n, need); });
  EXPECT_EQ(s16(reinterpret_cast<PRINTER_INFO_1W*>(b1.data())->pName), u"Morva Test");
  auto b2 = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, 2, b, n, need); });
  const auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
  EXPECT_EQ(s16(p2->pPrinterName), u"Morva Test");
  EXPECT_EQ(s16(p2->pPortName), u"IP_127.0.0.1");
  EXPECT_EQ(s16(p2->pDriverName), u"Morva Test Driver");
  EXPECT_EQ(s16(p2->pDatatype), u"RAW");
  // A printer just added has no default DEVMODE.
  EXPECT_EQ(p2->pDevMode, nullptr);
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  auto b4 = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, 4, b, n, need); });
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_4W*>(b4.data())->Attributes & PRINTER_ATTRIBUTE_LOCAL, PRINTER_ATTRIBUTE_LOCAL);
  auto b5 = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, 5, b, n, need); });
  EXPECT_EQ(s16(reinterpret_cast<PRINTER_INFO_5W*>(b5.data())->pPortName), u"IP_127.0.0.1");
  // Level 3 is not served: with no buffer and no size pointer the call fails with
  // ERROR_INVALID_LEVEL rather than the size error fetch expects.
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  // SetPrinterW level 2 stores a default DEVMODE that level 2 hands back.
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  // The copy's string pointers still point into b2, which must stay alive until SetPrinterW below
  // has read them; b2 is only reassigned afterwards.
  PRINTER_INFO_2W change = *p2;
  change.pDevMode = &dm;
  // h was opened for use only, so a level-2 change is refused.
  EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&change), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The handle from AddPrinterW is allowed to change the printer.
  ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&change), 0));
  b2 = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, 2, b, n, need); });
  p2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
  ASSERT_NE(p2->pDevMode, nullptr);
  EXPECT_EQ(p2->pDevMode->dmOrientation, DMORIENT_LANDSCAPE);
  ClosePrinter(h);
}

TEST_F(Spooler, PrintersEnumerateAndRefuseBadNames) {
  HANDLE second = add_printer(u"Second");
  ASSERT_NE(second, nullptr);
  ClosePrinter(second);
  // Printer names are compared without regard to case, so the upper-case spelling counts as a
  // duplicate.
  EXPECT_EQ(add_printer(u"MORVA TEST"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  EXPECT_EQ(add_printer(u"Other", u"No Such Driver"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Nobody"), &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  DWORD count = 0;
  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) {
    return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, b, n, need, &count);
  });
  // Both the order of adding and alphabetical order put the fixture's printer first, so this check
  // does not tell those two orders apart.
  ASSERT_EQ(count, 2u);
  const auto* list = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
  EXPECT_EQ(s16(list[0].pPrinterName), u"Morva Test");
  EXPECT_EQ(s16(list[1].pPrinterName), u"Second");
}

TEST_F(Spooler, DriverInfoNamesItsFiles) {
  // DRIVER_INFO_2W is the leading part of DRIVER_INFO_3W, so reading the level-2 buffer through
  // the level-3 layout is valid for the shared fields checked outside the level-3 branch.
  for (DWORD level : {2u, 3u}) {
    auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(printer_, nullptr, level, b, n, need); });
    const auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
    EXPECT_EQ(d->cVersion, 3u);
    EXPECT_EQ(s16(d->pDataFile), u"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\DEMO.DDD");
    EXPECT_EQ(s16(d->pDriverPath), u"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\morvagfx.dll");
    if (level == 3) {
      EXPECT_EQ(s16(d->pHelpFile), u"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\morva.chm");
      // Walks the list of names: each is followed by its null, and an empty entry marks the end.
      const WCHAR* dep = d->pDependentFiles;
      EXPECT_EQ(s16(dep), u"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\morvares.xrs");
      dep += std::char_traits<char16_t>::length(dep) + 1;
      EXPECT_EQ(s16(dep), u"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\morva.cfg");
      dep += std::char_traits<char16_t>::length(dep) + 1;
      EXPECT_EQ(*dep, 0);
    }
  }
}

TEST_F(Spooler, AccessRightsGovernChanges) {
  // Default access is PRINTER_ACCESS_USE: reading works, writing does not.
  HANDLE user = nullptr;
  // Null defaults open the printer with PRINTER_ACCESS_USE.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Morva Test"), &user, nullptr));
  DWORD one = 1;
  // The printer data calls return an error code directly instead of a BOOL with GetLastError.
  EXPECT_EQ(SetPrinterDataW(user, const_cast<LPWSTR>(u"Permission"), REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ClosePrinter(user);

  // Once injected, only the request for full access is refused; the open with default access below
  // still succeeds.
  morva::platform::inject_printer_access_denied(true);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Morva Test"), &h, &all));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Morva Test"), &h, nullptr));
  ClosePrinter(h);
}

TEST_F(Spooler, PrinterDataByKey) {
  // Only the first three bytes are nonzero, but all 768 are compared after reading back.
  const BYTE blob[768] = {1, 2, 3};
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterData0"), REG_BINARY, const_cast<LPBYTE>(blob), 768),
            static_cast<DWORD>(ERROR_SUCCESS));
  DWORD yes = 1;
  ASSERT_EQ(SetPrinterDataExW(printer_, u"DsDriver", u"printDuplexSupported", REG_DWORD, reinterpret_cast<LPBYTE>(&yes), 4),
            static_cast<DWORD>(ERROR_SUCCESS));

  // The data calls report size shortfalls as ERROR_MORE_DATA return codes, so they are sized by
  // hand here rather than through fetch.
  DWORD type = 0, needed = 0;
  BYTE small[16];
  // A 16-byte buffer is too small: the call reports the full 768 bytes needed, and the lower-case
  // value name still matches.
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"printerdata0"), &type, small, sizeof small, &needed),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 768u);
  std::vector<BYTE> back(needed);
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterData0"), &type, back.data(), needed, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(back.data(), blob, 768), 0);
  // The plain functions use "PrinterDriverData"; other keys are apart.
  EXPECT_EQ(GetPrinterDataExW(printer_, u"PrinterDriverData", u"PrinterData0", &type, back.data(), needed, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A value set under another key is invisible to the plain call, which reads only the driver data
  // key.
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"printDuplexSupported"), &type, back.data(), needed, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  DWORD out = 0;
  // Both the key and the value name match regardless of case.
  EXPECT_EQ(GetPrinterDataExW(printer_, u"DSDRIVER", u"printduplexsupported", &type, reinterpret_cast<LPBYTE>(&out), 4, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(out, 1u);

  DWORD returned = 0;
  needed = 0;
  EXPECT_EQ(EnumPrinterDataExW(printer_, u"DsDriver", nullptr, 0, &needed, &returned), static_cast<DWORD>(ERROR_MORE_DATA));
  std::vector<BYTE> values(needed);
  ASSERT_EQ(EnumPrinterDataExW(printer_, u"DsDriver", values.data(), needed, &needed, &returned),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Only the one value set under DsDriver is listed.
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(s16(reinterpret_cast<PRINTER_ENUM_VALUESW*>(values.data())->pValueName), u"printDuplexSupported");

  EXPECT_EQ(DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterData0")), static_cast<DWORD>(ERROR_SUCCESS));
  // Deleting a value that is already gone reports ERROR_FILE_NOT_FOUND rather than success.
  EXPECT_EQ(DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"PrinterData0")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(DeletePrinterDataExW(printer_, u"DsDriver", u"printDuplexSupported"), static_cast<DWORD>(ERROR_SUCCESS));

  // A failing store is reported and leaves nothing behind.
  morva::platform::inject_store_fault(StoreFault::disk_full, 0, 1);
  EXPECT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"Size"), REG_DWORD, reinterpret_cast<LPBYTE>(&yes), 4),
            static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"Size"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Form names in the order EnumFormsW lists them; the names are copied out while fetch's buffer is
// still alive.
std::vector<std::u16string> form_names(HANDLE h) {
  DWORD count = 0;
  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return EnumFormsW(h, 1, b, n, need, &count); });
  std::vector<std::u16string> names;
  for (DWORD i = 0; i < count; ++i) names.push_back(s16(reinterpret_cast<FORM_INFO_1W*>(buf.data())[i].pName));
  return names;
}

// FORM_INFO_1W sizes are in thousandths of a millimetre, so 100000 by 150000 is a 100 mm by 150 mm
// sheet; the printable area is the whole sheet.
FORM_INFO_1W user_form(const char16_t* name, LONG cx, LONG cy) {
  return {FORM_PRINTER, const_cast<LPWSTR>(name), {cx, cy}, {0, 0, cx, cy}};
}

TEST_F(Spooler, FormsKeepTheirOrder) {
  auto names = form_names(printer_);
  // A fresh printer lists the 118 built-in forms and nothing else.
  ASSERT_EQ(names.size(), 118u);
  // A standard form's position is its paper code.
  struct { std::size_t code; const char16_t* name; } standard[] = {
      {1, u"Letter"}, {9, u"A4"}, {11, u"A5"}, {13, u"B5 (JIS)"}, {20, u"Envelope #10"}, {70, u"A6"}, {118, u"PRC Envelope #10 Rotated"}};
  // Positions are one-based paper codes: code 9, A4, sits at index 8.
  for (const auto& s : standard) EXPECT_EQ(names[s.code - 1], s.name);

  FORM_INFO_1W a = user_form(u"User Paper 1", 100000, 150000);
  FORM_INFO_1W b = user_form(u"User Paper 2", 120000, 180000);
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&a)));
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&b)));
  // A name already present is refused with ERROR_FILE_EXISTS.
  EXPECT_FALSE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&a)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // A zero width is refused as an invalid size.
  FORM_INFO_1W bad = user_form(u"Flat", 0, 100);
  EXPECT_FALSE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_SIZE));

  // Changing a form keeps its place; deleting one closes the gap; adding it
  // again puts it last.
  FORM_INFO_1W wider = user_form(u"ignored", 110000, 150000);
  // The form is found by a case-insensitive name; the name inside the structure does not rename
  // it, since index 118 still reads "User Paper 1".
  ASSERT_TRUE(SetFormW(printer_, const_cast<LPWSTR>(u"user paper 1"), 1, reinterpret_cast<LPBYTE>(&wider)));
  names = form_names(printer_);
  // User forms follow the 118 built-in ones, so the first two sit at indices 118 and 119.
  EXPECT_EQ(names[118], u"User Paper 1");
  EXPECT_EQ(names[119], u"User Paper 2");
  ASSERT_TRUE(DeleteFormW(printer_, const_cast<LPWSTR>(u"User Paper 1")));
  // The deleted form's gap closes and the re-added form goes to the end: "User Paper 2" moves to
  // 118 and "User Paper 1" to 119, for 120 in all.
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&a)));
  names = form_names(printer_);
  EXPECT_EQ(names.size(), 120u);
  EXPECT_EQ(names[118], u"User Paper 2");
  EXPECT_EQ(names[119], u"User Paper 1");

  auto buf = fetch([&](LPBYTE b2, DWORD n, LPDWORD need) { return GetFormW(printer_, const_cast<LPWSTR>(u"user paper 2"), 1, b2, n, need); });
  const auto* f = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  // The size comes back as added, 120000, even though the lookup name differs in case.
  EXPECT_EQ(f->Size.cx, 120000);
  EXPECT_EQ(f->Flags, FORM_PRINTER);

  // The standard forms are fixed; changes need administrative rights.
  EXPECT_FALSE(DeleteFormW(printer_, const_cast<LPWSTR>(u"A4")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE user = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Morva Test"), &user, nullptr));
  EXPECT_FALSE(DeleteFormW(user, const_cast<LPWSTR>(u"User Paper 2")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // An unknown form name fails with ERROR_INVALID_FORM_NAME before any question of buffer size.
  EXPECT_FALSE(GetFormW(user, const_cast<LPWSTR>(u"No Such Form"), 1, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  ClosePrinter(user);
}

// Returns the new job's number, or zero on failure with the reason in GetLastError; no output file
// is named.
DWORD start_doc(HANDLE h, const char16_t* name, const char16_t* datatype = u"RAW") {
  DOC_INFO_1W doc{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(datatype)};
  return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
}

TEST_F(Spooler, JobBytesReadBackExactly) {
  const auto data = random_bytes(3'000'000, 7);
  DWORD id = start_doc(printer_, u"Report.doc");
  ASSERT_NE(id, 0u);
  std::size_t pos = 0;
  // Pieces of odd sizes, up to the 1,000,000-byte pieces the driver sends.
  const std::size_t pieces[] = {1, 2048, 999'999, 1'000'000, 7};
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(StartPagePrinter(printer_));
    for (std::size_t piece : pieces) {
      std::size_t n = std::min(piece, data.size() - pos);
      DWORD written = 0;
      ASSERT_TRUE(WritePrinter(printer_, const_cast<BYTE*>(data.data() + pos), static_cast<DWORD>(n), &written));
      ASSERT_EQ(written, n);
      pos += n;
    }
    ASSERT_TRUE(EndPagePrinter(printer_));
  }
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, const_cast<BYTE*>(data.data() + pos), static_cast<DWORD>(data.size() - pos), &written));
  ASSERT_TRUE(EndDocPrinter(printer_));

  // The spool file holds exactly the bytes written, in order, with nothing added at page
  // boundaries.
  std::string file = morva::test::read_file(morva::platform::job_spool_file(id));
  ASSERT_EQ(file.size(), data.size());
  EXPECT_EQ(std::memcmp(file.data(), data.data(), data.size()), 0);

  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetJobW(printer_, id, 1, b, n, need); });
  const auto* job = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(job->JobId, id);
  EXPECT_EQ(s16(job->pDocument), u"Report.doc");
  EXPECT_EQ(s16(job->pPrinterName), u"Morva Test");
  EXPECT_EQ(s16(job->pDatatype), u"RAW");
  // The page count comes from the two StartPagePrinter and EndPagePrinter pairs, not from the
  // bytes.
  EXPECT_EQ(job->TotalPages, 2u);
  EXPECT_TRUE(job->Status & JOB_STATUS_COMPLETE);
  // The printer is named here in a different case from the one it was added with.
  auto jobs = morva::platform::spool_jobs(u"morva test");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].size, data.size());
  // The same job by number, without its file.
  auto after = morva::platform::spool_jobs_after(u"MORVA TEST", id - 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, id);
  EXPECT_EQ(after[0].status, jobs[0].status);
  EXPECT_EQ(after[0].document, u"Report.doc");
  EXPECT_TRUE(morva::platform::spool_jobs_after(u"morva test", id).empty());
  // The queue's highest number, by the printer's name in any case; none for
  // a printer without jobs.
  EXPECT_EQ(morva::platform::spool_last_job(u"MORVA TEST"), id);
  EXPECT_EQ(morva::platform::spool_last_job(u"No Such Printer"), 0u);

  // An unknown job number fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(GetJobW(printer_, id + 100, 1, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Reads the printer's change number through the plain data call; it must be a four-byte REG_DWORD.
DWORD change_id(HANDLE h) {
  DWORD id = 0, type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"ChangeId"), &type, reinterpret_cast<LPBYTE>(&id), sizeof id,
                            &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(needed, sizeof id);
  return id;
}

// The change number stays while nothing is written (a job's pages write
// nothing a driver reads) and moves with every write of settings.
TEST_F(Spooler, ChangeIdMovesWithEveryWrite) {
  const DWORD first = change_id(printer_);
  // Reading alone does not move the number.
  EXPECT_EQ(change_id(printer_), first);
  DWORD id = start_doc(printer_, u"Pages");
  ASSERT_NE(id, 0u);
  // Taken after the job starts, so the test does not say whether starting a job moves the number.
  const DWORD in_job = change_id(printer_);
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(StartPagePrinter(printer_));
    DWORD written = 0;
    BYTE byte = 1;
    ASSERT_TRUE(WritePrinter(printer_, &byte, 1, &written));
    ASSERT_TRUE(EndPagePrinter(printer_));
    EXPECT_EQ(change_id(printer_), in_job) << page;
  }
  ASSERT_TRUE(EndDocPrinter(printer_));
  DWORD last = change_id(printer_);
  const BYTE value[1] = {1};
  // A printer data value, a form, and a registry value outside any printer key each move the
  // number, so it follows writes to the store in general, not only this printer's settings.
  const std::function<void()> writes[] = {
      [&] {
        ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"Any"), REG_BINARY, const_cast<LPBYTE>(value), 1),
                  static_cast<DWORD>(ERROR_SUCCESS));
      },
      [&] {
        FORM_INFO_1W form = user_form(u"Change Form", 90000, 90000);
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));
      },
      [&] {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Change", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  static_cast<LONG>(ERROR_SUCCESS));
        RegSetValueExW(key, u"Value", 0, REG_BINARY, value, 1);
        RegCloseKey(key);
      },
  };
  for (const auto& write : writes) {
    write();
    const DWORD now = change_id(printer_);
    EXPECT_NE(now, last);
    last = now;
  }
  // Only the driver data key answers it; a too small buffer gets the size.
  DWORD type = 0, needed = 0;
  BYTE small[2] = {};
  // The name matches in upper case, and a two-byte buffer gets ERROR_MORE_DATA with the four bytes
  // needed.
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"CHANGEID"), &type, small, 2, &needed),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 4u);
  // Under any other key the value does not exist.
  EXPECT_EQ(GetPrinterDataExW(printer_, u"Other", u"ChangeId", &type, small, 2, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Spooler, JobCallsOutOfOrderAndAbort) {
  DWORD written = 0;
  BYTE byte = 0;
  // Writing before StartDocPrinter fails with ERROR_SPL_NO_STARTDOC.
  EXPECT_FALSE(WritePrinter(printer_, &byte, 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(EndDocPrinter(printer_));
  // Only RAW jobs are accepted here; the EMF datatype is refused.
  EXPECT_EQ(start_doc(printer_, u"x", u"NT EMF 1.008"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));

  DWORD id = start_doc(printer_, u"Cancelled");
  ASSERT_NE(id, 0u);
  // A second start while a job is open fails, and the first job stays open, as the write that
  // follows succeeds.
  EXPECT_EQ(start_doc(printer_, u"Twice"), 0u);
  ASSERT_TRUE(WritePrinter(printer_, &byte, 1, &written));
  // Aborting discards the job: its spool file reads back empty and GetJobW no longer knows its
  // number.
  ASSERT_TRUE(AbortPrinter(printer_));
  EXPECT_TRUE(morva::test::read_file(morva::platform::job_spool_file(id)).empty());
  EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, nullptr));
  EXPECT_TRUE(morva::platform::spool_jobs(u"").empty());
}

// Jobs start and end on one thread while another reads the jobs (and
// with them the pages not yet written): the two never wait for each
// other for good. A reader (or the background writer of the pages) holds
// the store's lock while it takes the pages' lock; a job start that took
// them the other way round would wait for it, and it for the job start.
TEST_F(Spooler, JobStartsBesideJobReadersNeverDeadlock) {
  // stop asks both threads to end; done is set only by the job thread, so it shows that thread got
  // out of its loop.
  std::atomic<bool> stop{false}, done{false};
  std::atomic<int> jobs{0}, reads{0};
  std::thread reader([&] {
    std::vector<BYTE> buf(1 << 16);
    while (!stop) {
      DWORD needed = 0, count = 0;
      // Results are ignored: this thread only has to keep taking the store's and the pages' locks
      // while jobs start and end.
      EnumJobsW(printer_, 0, 100, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count);
      ++reads;
    }
  });
  std::thread printer([&] {
    while (!stop) {
      const DWORD id = start_doc(printer_, u"Beside readers");
      // A failed start ends the loop, so done is still set and the wait below does not time out.
      if (!id) break;
      BYTE byte = 1;
      DWORD written = 0;
      StartPagePrinter(printer_);
      WritePrinter(printer_, &byte, 1, &written);
      EndPagePrinter(printer_);
      EndDocPrinter(printer_);
      ++jobs;
    }
    done = true;
  });
  // Runs for 1.5 s, or less if the job thread stops first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until && !done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  // A deadlock leaves both threads waiting: the test ends the process
  // rather than hang until the suite's timeout.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done) {
    if (std::chrono::steady_clock::now() > limit) {
      std::fprintf(stderr, "job start and job reader deadlocked after %d jobs and %d reads\n", jobs.load(),
                   reads.load());
      // std::_Exit skips destructors and exit handlers, so the still-joinable threads cannot call
      // std::terminate or hang the exit; the nonzero status fails the run.
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  printer.join();
  // The reader checks only stop, which is already set, so joining it after the job thread cannot
  // wait for good.
  reader.join();
  EXPECT_GT(jobs.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

TEST_F(Spooler, FailingDiskKeepsWhatWasAccepted) {
  const auto data = random_bytes(5000, 3);
  struct Case {
    SpoolFault fault;
    BOOL first_result;
    DWORD error;
  } cases[] = {{SpoolFault::short_write, TRUE, ERROR_SUCCESS}, {SpoolFault::disk_full, FALSE, ERROR_DISK_FULL}};
  for (const auto& c : cases) {
    DWORD id = start_doc(printer_, u"Faulty");
    ASSERT_NE(id, 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(printer_, const_cast<BYTE*>(data.data()), 1000, &written));
    // The first write has already put 1000 bytes in the file; after the injection the 3000-byte
    // write is cut at 1500, bringing the file to 2500.
    morva::platform::inject_spool_fault(c.fault, 2500);
    // Cleared so that the short-write case can check GetLastError is ERROR_SUCCESS, not an error
    // left by an earlier call.
    SetLastError(0);
    EXPECT_EQ(WritePrinter(printer_, const_cast<BYTE*>(data.data() + 1000), 3000, &written), c.first_result);
    EXPECT_EQ(written, 1500u);
    EXPECT_EQ(GetLastError(), c.error);
    std::size_t accepted = 2500;
    // A short write is a one-off: the caller sends the rest.
    DWORD more = 0;
    // The remaining 2500 bytes: a short write affects one call only, so this succeeds; with a full
    // disk it fails again.
    BOOL rest = WritePrinter(printer_, const_cast<BYTE*>(data.data() + accepted), 2500, &more);
    EXPECT_EQ(rest, c.fault == SpoolFault::short_write);
    accepted += more;
    ASSERT_TRUE(EndDocPrinter(printer_));
    morva::platform::clear_spool_faults();

    std::string file = morva::test::read_file(morva::platform::job_spool_file(id));
    // The file holds exactly what was accepted, as the leading part of data.
    ASSERT_EQ(file.size(), accepted);
    EXPECT_EQ(std::memcmp(file.data(), data.data(), accepted), 0);
  }
}

// A real limit from the system: a file-size limit stops the spool file.
TEST_F(Spooler, FileSizeLimitStopsTheSpoolFile) {
  const auto data = random_bytes(10000, 11);
  DWORD id = start_doc(printer_, u"Limited");
  ASSERT_NE(id, 0u);
  // The current limit is saved so it can be restored before any check runs.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = old;
  // Only the soft limit is lowered, to 4096 bytes, so raising it back later is allowed.
  low.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  DWORD written = 0;
  BOOL ok = WritePrinter(printer_, const_cast<BYTE*>(data.data()), 10000, &written);
  // Taken at once, before the calls that restore the limit and the signal handler.
  DWORD error = GetLastError();
  // Restored before the assertions, so a failed check cannot leave this process unable to write
  // files.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
  // The spooler keeps what fits under the limit, 4096 of the 10000 bytes, and reports that count
  // along with ERROR_DISK_FULL.
  EXPECT_EQ(written, 4096u);
  ASSERT_TRUE(EndDocPrinter(printer_));
  std::string file = morva::test::read_file(morva::platform::job_spool_file(id));
  ASSERT_EQ(file.size(), 4096u);
  EXPECT_EQ(std::memcmp(file.data(), data.data(), 4096), 0);
}

TEST_F(Spooler, FailingStoreFailsTheJobStart) {
  // With the store refusing access, the job start fails with ERROR_ACCESS_DENIED and leaves no job
  // behind.
  morva::platform::inject_store_fault(StoreFault::access_denied, 0, 1);
  EXPECT_EQ(start_doc(printer_, u"Denied"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(morva::platform::spool_jobs(u"").empty());
}

// Printers, data, forms and jobs written by one process are seen by another.
TEST(SpoolerAcrossProcesses, StateSurvivesTheProcess) {
  // No fixture here: the state lives under this temporary root, whose path the child receives.
  morva::test::TempRoot root;
  add_driver(u"Morva Test Driver");
  HANDLE h = add_printer(u"Shared Printer");
  ASSERT_NE(h, nullptr);
  const BYTE chunk[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), REG_BINARY, const_cast<LPBYTE>(chunk), 5),
            static_cast<DWORD>(ERROR_SUCCESS));
  FORM_INFO_1W form = user_form(u"Shared Form", 90000, 90000);
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form)));
  DWORD id = start_doc(h, u"Shared Job");
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<BYTE*>(chunk), 5, &written));
  ASSERT_TRUE(EndDocPrinter(h));
  // Read here before the child changes it: an answer kept in memory must
  // not hide another process's write.
  BYTE seen[5] = {};
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), &type, seen, 5, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(seen[0], 9);
  const DWORD before = change_id(h);

  // The filter picks every SpoolerChild test, but role "spooler" lets only SeesTheParentsState do
  // its work; the job number goes through the environment, and zero means the child passed.
  ASSERT_EQ(morva::test::run_child_tests("SpoolerChild.*", root.path(), "spooler",
                                         {{"EXPECTED_JOB", std::to_string(id)}}),
            0);
  // The child's chunk and form are here.
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), &type, seen, 5, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The child replaced the five-byte value with two bytes, so the size read back drops to 2.
  EXPECT_EQ(needed, 2u);
  EXPECT_EQ(seen[0], 1);
  EXPECT_NE(change_id(h), before);
  ClosePrinter(h);
  // Reopened for use only; listing forms needs no more rights.
  h = open_printer(u"Shared Printer", PRINTER_ACCESS_USE);
  auto names = form_names(h);
  // The child's form was added after "Shared Form", so it comes last.
  EXPECT_EQ(names.back(), u"Child Form");
  ClosePrinter(h);
}

// A writer that died in the middle of a write leaves the machine's write
// counts apart for good; answers kept in memory must still give way to
// what another process writes afterwards.
TEST(SpoolerAcrossProcesses, AWriterThatDiedLeavesOthersWritesSeen) {
  morva::test::TempRoot root;
  add_driver(u"Morva Test Driver");
  HANDLE h = add_printer(u"Shared Printer");
  ASSERT_NE(h, nullptr);
  auto chunk = [&] {
    BYTE seen[5] = {};
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), &type, seen, 5, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    return std::vector<BYTE>(seen, seen + needed);
  };
  const BYTE mine[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), REG_BINARY, const_cast<LPBYTE>(mine), 5),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The record's third 64-bit number counts the writes started: one more
  // started than finished (which also breaks the record's check sum, as a
  // torn record would).
  {
    // The counts file lives under the root; offset 16 is the third 64-bit number, at bytes 16 to
    // 23.
    std::fstream counts(root.path() + "/machine.db-changes", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(counts.is_open());
    std::uint64_t started = 0;
    counts.seekg(16);
    counts.read(reinterpret_cast<char*>(&started), sizeof started);
    // Incremented in native byte order and written back at the same offset; the fstream closes at
    // the end of the block, before the spooler reads again.
    ++started;
    counts.seekp(16);
    counts.write(reinterpret_cast<const char*>(&started), sizeof started);
  }
  // This process still reads its own value while the counts disagree.
  EXPECT_EQ(chunk().size(), 5u);
  const DWORD before = change_id(h);
  // Only WritesTheChunk runs with role "spooler-chunk"; it writes the two bytes 1 and 2.
  ASSERT_EQ(morva::test::run_child_tests("SpoolerChild.WritesTheChunk", root.path(), "spooler-chunk"), 0);
  // The vector holds the bytes reported as needed, so {1, 2} shows both the child's new value and
  // its new size.
  EXPECT_EQ(chunk(), (std::vector<BYTE>{1, 2}));
  EXPECT_NE(change_id(h), before);
  ClosePrinter(h);
}

// The page count from level 1 of GetJobW, read through fetch.
DWORD job_pages(HANDLE h, DWORD job) {
  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetJobW(h, job, 1, b, n, need); });
  return reinterpret_cast<JOB_INFO_1W*>(buf.data())->TotalPages;
}

// A running job's page count: this process sees every ended page at once;
// another process sees the pages of a long job while it runs, and all of
// them once it ends.
TEST(SpoolerAcrossProcesses, PagesOfARunningJob) {
  morva::test::TempRoot root;
  add_driver(u"Morva Test Driver");
  HANDLE h = add_printer(u"Pages Printer");
  ASSERT_NE(h, nullptr);
  const DWORD id = start_doc(h, u"Long Job");
  ASSERT_NE(id, 0u);
  auto end_page = [&] {
    ASSERT_TRUE(StartPagePrinter(h));
    DWORD written = 0;
    BYTE byte = 1;
    ASSERT_TRUE(WritePrinter(h, &byte, 1, &written));
    ASSERT_TRUE(EndPagePrinter(h));
  };
  auto child_sees = [&](int pages, bool complete) {
    return morva::test::run_child_tests("SpoolerChild.SeesTheJobsPages", root.path(), "spooler-pages",
                                        {{"EXPECTED_JOB", std::to_string(id)},
                                         {"EXPECTED_PAGES", std::to_string(pages)},
                                         {"EXPECTED_COMPLETE", complete ? "1" : "0"}});
  };
  for (int page = 1; page <= 3; ++page) {
    end_page();
    // In the process writing the job, each ended page counts at once.
    EXPECT_EQ(job_pages(h, id), static_cast<DWORD>(page));
  }
  // The job stalls after its pages (the next page is slow to draw): the
  // pages ended reach the record about 100 ms after the first of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(child_sees(3, false), 0);
  // A started but unended page adds nothing: the child still sees 3.
  ASSERT_TRUE(StartPagePrinter(h));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(child_sees(3, false), 0);
  DWORD written = 0;
  BYTE byte = 1;
  ASSERT_TRUE(WritePrinter(h, &byte, 1, &written));
  ASSERT_TRUE(EndPagePrinter(h));
  // The fourth page ended counts here at once; the child sees it after the wait below.
  EXPECT_EQ(job_pages(h, id), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(child_sees(4, false), 0);
  end_page();
  DWORD count = 0, needed = 0;
  std::vector<BYTE> jobs(4096);
  // EnumJobsW in this process also shows the fifth page right after it ends.
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, jobs.data(), static_cast<DWORD>(jobs.size()), &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(jobs.data())->TotalPages, 5u);
  ASSERT_TRUE(EndDocPrinter(h));
  // After EndDocPrinter the child sees all five pages and the job complete without waiting.
  EXPECT_EQ(child_sees(5, true), 0);
  // A process that leaves with pages waiting to be written exits cleanly:
  // the background writer stops before the process's objects go away.
  for (int wait_ms : {0, 95, 100, 105}) {
    SCOPED_TRACE(wait_ms);
    // A crash or hang on exit gives a nonzero status, failing this check.
    EXPECT_EQ(morva::test::run_child_tests("SpoolerChild.LeavesWithPagesPending", root.path(), "spooler-leave",
                                           {{"WAIT_MS", std::to_string(wait_ms)}}),
              0);
  }
  ClosePrinter(h);
}

// Leaves with the job open and two pages ended: no EndDocPrinter or ClosePrinter, so the process
// exits while those pages may still wait to be written.
TEST(SpoolerChild, LeavesWithPagesPending) {
  if (morva::test::child_role() != "spooler-leave") GTEST_SKIP() << "runs in the child process only";
  HANDLE h = open_printer(u"Pages Printer", PRINTER_ACCESS_USE);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(start_doc(h, u"Left"), 0u);
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(StartPagePrinter(h));
    ASSERT_TRUE(EndPagePrinter(h));
  }
  // WAIT_MS is set by the parent and chooses how long the child lingers before leaving.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(std::getenv("WAIT_MS"))));
}

TEST(SpoolerChild, SeesTheJobsPages) {
  if (morva::test::child_role() != "spooler-pages") GTEST_SKIP() << "runs in the child process only";
  HANDLE h = open_printer(u"Pages Printer", PRINTER_ACCESS_USE);
  ASSERT_NE(h, nullptr);
  // The parent passes the job number, the page count and whether the job is complete through the
  // environment.
  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) {
    return GetJobW(h, static_cast<DWORD>(std::stoul(std::getenv("EXPECTED_JOB"))), 1, b, n, need);
  });
  const auto* job = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(job->TotalPages, std::stoul(std::getenv("EXPECTED_PAGES")));
  // Compared as flags: the status must carry JOB_STATUS_COMPLETE exactly when the parent passed
  // "1".
  EXPECT_EQ((job->Status & JOB_STATUS_COMPLETE) != 0, std::string(std::getenv("EXPECTED_COMPLETE")) == "1");
  // A job monitor enumerates the jobs: the same count.
  DWORD count = 0, needed = 0;
  std::vector<BYTE> jobs(4096);
  // One job, with the same page count that GetJobW gave.
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, jobs.data(), static_cast<DWORD>(jobs.size()), &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(jobs.data())->TotalPages, job->TotalPages);
  ClosePrinter(h);
}

TEST(SpoolerChild, WritesTheChunk) {
  if (morva::test::child_role() != "spooler-chunk") GTEST_SKIP() << "runs in the child process only";
  // Changing printer data needs full access, which the parent's role for this test allows.
  HANDLE h = open_printer(u"Shared Printer", PRINTER_ALL_ACCESS);
  ASSERT_NE(h, nullptr);
  const BYTE changed[2] = {1, 2};
  EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), REG_BINARY, const_cast<LPBYTE>(changed), 2),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);
}

TEST(SpoolerChild, SeesTheParentsState) {
  if (morva::test::child_role() != "spooler") GTEST_SKIP() << "runs in the child process only";
  HANDLE h = open_printer(u"Shared Printer", PRINTER_ALL_ACCESS);
  ASSERT_NE(h, nullptr);
  BYTE chunk[5] = {};
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), &type, chunk, 5, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  // The parent wrote 9, 8, 7, 6, 5, so the last byte is 5.
  EXPECT_EQ(chunk[4], 5);
  auto names = form_names(h);
  // The parent's form was the last one added, so it comes last.
  EXPECT_EQ(names.back(), u"Shared Form");
  auto buf = fetch([&](LPBYTE b, DWORD n, LPDWORD need) {
    return GetJobW(h, static_cast<DWORD>(std::stoul(std::getenv("EXPECTED_JOB"))), 1, b, n, need);
  });
  EXPECT_EQ(s16(reinterpret_cast<JOB_INFO_1W*>(buf.data())->pDocument), u"Shared Job");
  // Added here so the parent finds "Child Form" last after this process ends.
  FORM_INFO_1W form = user_form(u"Child Form", 80000, 80000);
  EXPECT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form)));
  const BYTE changed[2] = {1, 2};
  // Two bytes replace the parent's five; the parent checks the new size and contents.
  EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Chunk"), REG_BINARY, const_cast<LPBYTE>(changed), 2),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);
}

}  // namespace
