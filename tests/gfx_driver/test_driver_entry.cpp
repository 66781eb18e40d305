// The graphics driver's entry as GDI meets it: DrvEnableDriver and its
// function table, the driver-information query, and the argument checks of
// the drawing entries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "win/ddi.h"
#include "win/errors.h"
#include "win/modules.h"

namespace {

// Each test loads the driver module afresh and resolves its two driver-wide entries; SetUp asserts
// both, so test bodies call enable_ and disable_ without further checks.
class DriverEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx_ = LoadLibraryW(u"morvagfx.dll");
    ASSERT_NE(gfx_, nullptr) << morva::platform::last_load_error();
    enable_ = morva_proc_as<PFN_DrvEnableDriver>(GetProcAddress(gfx_, "DrvEnableDriver"));
    disable_ = morva_proc_as<PFN_DrvDisableDriver>(GetProcAddress(gfx_, "DrvDisableDriver"));
    ASSERT_NE(enable_, nullptr);
    ASSERT_NE(disable_, nullptr);
  }
  void TearDown() override {
    // Guarded because TearDown still runs when the load in SetUp failed and left gfx_ null.
    if (gfx_) FreeLibrary(gfx_);
  }
  // Resolves any other export by name and casts it to the caller's function type; a missing export
  // yields null, which the tests that depend on it assert.
  template <typename F>
  F proc(const char* name) {
    return morva_proc_as<F>(GetProcAddress(gfx_, name));
  }
  HMODULE gfx_ = nullptr;
  PFN_DrvEnableDriver enable_ = nullptr;
  PFN_DrvDisableDriver disable_ = nullptr;
};

// Two rounds show that DrvDisableDriver leaves the driver able to hand out the same table on the
// next DrvEnableDriver.
TEST_F(DriverEntry, TableNamesTheTwentyFiveFunctionsInOrderAndSurvivesDisableAndEnable) {
  // Expected function index of each table entry in table order; names lists the same entries in
  // the same order, so entry i is matched to its export by position.
  const std::vector<ULONG> order = {
      INDEX_DrvEnablePDEV,  INDEX_DrvResetPDEV,        INDEX_DrvCompletePDEV,      INDEX_DrvDisablePDEV,
      INDEX_DrvEnableSurface, INDEX_DrvDisableSurface, INDEX_DrvBitBlt,            INDEX_DrvStretchBlt,
      INDEX_DrvCopyBits,    INDEX_DrvTextOut,          INDEX_DrvQueryFont,         INDEX_DrvQueryFontTree,
      INDEX_DrvQueryFontData, INDEX_DrvQueryAdvanceWidths, INDEX_DrvSendPage,      INDEX_DrvStrokePath,
      INDEX_DrvFillPath,    INDEX_DrvStrokeAndFillPath, INDEX_DrvRealizeBrush,     INDEX_DrvStartPage,
      INDEX_DrvStartDoc,    INDEX_DrvEscape,           INDEX_DrvEndDoc,            INDEX_DrvGetGlyphMode,
      INDEX_DrvStretchBltROP};
  const char* names[] = {"DrvEnablePDEV", "DrvResetPDEV", "DrvCompletePDEV", "DrvDisablePDEV", "DrvEnableSurface",
                         "DrvDisableSurface", "DrvBitBlt", "DrvStretchBlt", "DrvCopyBits", "DrvTextOut",
                         "DrvQueryFont", "DrvQueryFontTree", "DrvQueryFontData", "DrvQueryAdvanceWidths",
                         "DrvSendPage", "DrvStrokePath", "DrvFillPath", "DrvStrokeAndFillPath", "DrvRealizeBrush",
                         "DrvStartPage", "DrvStartDoc", "DrvEscape", "DrvEndDoc", "DrvGetGlyphMode",
                         "DrvStretchBltROP"};
  for (int round = 0; round < 2; ++round) {
    DRVENABLEDATA ded{};
    // The record is zero-filled and passed at its full size, so the driver may fill
    // iDriverVersion, c and pdrvfn.
    ASSERT_TRUE(enable_(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    EXPECT_EQ(ded.iDriverVersion, 0x20000u);
    ASSERT_EQ(ded.c, order.size());
    for (ULONG i = 0; i < ded.c; ++i) {
      EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
      // Every entry of the table is the export of the same name.
      EXPECT_EQ(reinterpret_cast<void*>(ded.pdrvfn[i].pfn), reinterpret_cast<void*>(GetProcAddress(gfx_, names[i])))
          << names[i];
    }
    // Disabled at the end of each round, so the second round enables a driver that was just
    // disabled.
    disable_();
  }
}

// One case has an engine version one below the version the driver reports (0x1FFFF against
// 0x20000); the other has a record of only 8 bytes.
TEST_F(DriverEntry, TooOldAnEngineOrTooShortARecordFillsNothing) {
  struct Case {
    ULONG version;
    ULONG size;
  } cases[] = {{0x1FFFF, sizeof(DRVENABLEDATA)}, {DDI_DRIVER_VERSION_NT5, 8}};
  for (const Case& c : cases) {
    DRVENABLEDATA ded{};
    // Preset to a value the driver would not write, so a record left untouched can be told apart
    // from one that was filled.
    ded.c = 77;
    SetLastError(0);
    EXPECT_FALSE(enable_(c.version, c.size, &ded));
    EXPECT_EQ(GetLastError(), 119u);  // ERROR_BAD_DRIVER_LEVEL
    EXPECT_EQ(ded.c, 77u);
    EXPECT_EQ(ded.pdrvfn, nullptr);
  }
}

TEST_F(DriverEntry, DriverInformationAndGlyphMode) {
  auto query = proc<PFN_DrvQueryDriverInfo>("DrvQueryDriverInfo");
  ASSERT_NE(query, nullptr);
  DWORD value = 0, needed = 0;
  SetLastError(0);
  // A three-byte buffer is one byte short of the DWORD answer: the call fails but still reports
  // the four bytes it needs, and the retry with four bytes succeeds.
  EXPECT_FALSE(query(DRVQUERY_USERMODE, &value, 3, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(query(DRVQUERY_USERMODE, &value, 4, &needed));
  EXPECT_EQ(value, 1u);
  // Query index 2 is not answered and fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(query(2, &value, 4, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  auto glyph_mode = proc<PFN_DrvGetGlyphMode>("DrvGetGlyphMode");
  // Both the surface and the font object are null, and the call still returns FO_GLYPHBITS.
  EXPECT_EQ(glyph_mode(nullptr, nullptr), static_cast<ULONG>(FO_GLYPHBITS));
}

TEST_F(DriverEntry, DrawingEntriesRefuseMissingArgumentsAndForeignPdevs) {
  auto stroke = proc<PFN_DrvStrokePath>("DrvStrokePath");
  auto start_page = proc<PFN_DrvStartPage>("DrvStartPage");
  // Surface, path and line attributes start zeroed; only fl is set, to mark the pen geometric.
  SURFOBJ surface{};
  PATHOBJ path{};
  LINEATTRS geometric{};
  geometric.fl = LA_GEOMETRIC;
  SetLastError(0);
  // A geometric pen needs the world transform.
  EXPECT_FALSE(stroke(&surface, &path, nullptr, nullptr, nullptr, nullptr, &geometric, 0x0D0D));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A surface whose PDEV is not the driver's.
  DWORD not_a_pdev[4] = {1, 2, 3, 4};
  // The PDEV handle points at four arbitrary words, so the driver must recognise it as none of its
  // own before acting on it.
  surface.dhpdev = reinterpret_cast<DHPDEV>(not_a_pdev);
  SetLastError(0);
  EXPECT_FALSE(start_page(&surface));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null surface is refused too.
  EXPECT_FALSE(start_page(nullptr));
}

// DrvEnablePDEV takes only a DC DEVMODE of the interface library, and reads
// no byte of the caller's DEVMODE beyond what its dmSize and dmDriverExtra
// cover: each DEVMODE below lies in a buffer of exactly those sizes.
TEST_F(DriverEntry, EnablePdevRefusesADevmodeThatIsNotADcDevmodeWithoutReadingPastIt) {
  auto enable_pdev = proc<PFN_DrvEnablePDEV>("DrvEnablePDEV");
  ASSERT_NE(enable_pdev, nullptr);
  struct Case {
    const char* what;
    WORD size, extra;
    WORD mark;  // written at byte 5988 when the buffer reaches it
  } cases[] = {
      {"a short public part with the DC DEVMODE's driver part", 68, 5792, 24},
      {"a public part longer than DEVMODEW", 240, 5792, 24},
      {"the driver's DEVMODE without the DC tail", 220, 1384, 24},
      {"the DC DEVMODE's sizes without the tail's mark", 220, 5792, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is exactly dmSize plus dmDriverExtra bytes and zero-filled, so any read beyond
    // those sizes falls outside the allocation.
    const std::size_t bytes = std::size_t{c.size} + c.extra;
    std::unique_ptr<BYTE[]> buffer(new BYTE[bytes]());
    auto* dm = reinterpret_cast<DEVMODEW*>(buffer.get());
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmSize = c.size;
    dm->dmDriverExtra = c.extra;
    // The two-byte mark needs at least 5990 bytes, so only the 6032-byte and 6012-byte buffers get
    // it (the latter writes 0); the 5860- and 1604-byte buffers end before offset 5988.
    if (bytes >= 5990) std::memcpy(buffer.get() + 5988, &c.mark, 2);
    // Capability and device-information buffers are passed with their true byte sizes.
    ULONG caps[64] = {};
    DEVINFO info{};
    int device = 0, printer = 0;
    // Every case must be refused with a null PDEV.
    EXPECT_EQ(enable_pdev(dm, nullptr, 0, nullptr, sizeof caps, caps, sizeof info, &info,
                          reinterpret_cast<HDEV>(&device), nullptr, reinterpret_cast<HANDLE>(&printer)),
              nullptr);
  }
}

}  // namespace
