/*
 * Checks the shared settings helpers against fixed tables: number parsing from UTF-16 text, metric
 * and inch conversion with rounding, capability bit tests, the legacy id map, country defaults,
 * Base64 buffer sizes, global block sizes and the unit conversion of shown values. Each table test
 * feeds every row to the helper and streams the row's input on failure, so a broken row names
 * itself. The tests share no state, and the one global block allocated here is freed in its own
 * test.
 */
#include <gtest/gtest.h>

#include <climits>

#include "settings/common/common_utils.h"
#include "win/memory.h"

// Only plain decimal or 0x/0X hex that fits a DWORD is accepted. A leading space, a sign, trailing
// junk, a bare prefix, the empty string and one past 0xFFFFFFFF all fail.
TEST(ParseNumberString, DecimalAndHexOnly) {
  struct Case {
    const char16_t* text;
    BOOL ok;
    DWORD value;
  } cases[] = {
      {u"0x1F", TRUE, 31},          {u"0X1f", TRUE, 31},       {u"12", TRUE, 12},
      {u"0", TRUE, 0},              {u"0xFFFFFFFF", TRUE, 0xFFFFFFFFu},
      {u"4294967295", TRUE, 0xFFFFFFFFu},
      {u"0X", FALSE, 0},            {u"12a", FALSE, 0},        {u"", FALSE, 0},
      {u"-1", FALSE, 0},            {u" 1", FALSE, 0},         {u"0x1G", FALSE, 0},
      {u"4294967296", FALSE, 0},    {u"0x100000000", FALSE, 0},
  };
  for (const Case& c : cases) {
    // The output is seeded with 12345 so a success that never writes shows up. On failure the
    // value is not checked at all.
    DWORD v = 12345;
    // The UTF-16 text is narrowed unit by unit for the failure message, which is enough for these
    // ASCII rows.
    EXPECT_EQ(ParseNumberString(c.text, &v), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  DWORD v;
  EXPECT_FALSE(ParseNumberString(nullptr, &v));
}

// Leading spaces are skipped and one sign is taken. Reading stops at the first non-digit. No
// digits or a null text gives 0. Out-of-range text clamps to INT_MIN or INT_MAX instead of
// wrapping.
TEST(WStrToInt, BehavesLikeTheRuntimeRoutine) {
  EXPECT_EQ(WStrToInt(u"  -42x"), -42);
  EXPECT_EQ(WStrToInt(u"+7"), 7);
  EXPECT_EQ(WStrToInt(u"abc"), 0);
  EXPECT_EQ(WStrToInt(nullptr), 0);
  EXPECT_EQ(WStrToInt(u"99999999999"), INT_MAX);
  EXPECT_EQ(WStrToInt(u"-99999999999"), INT_MIN);
  EXPECT_EQ(WStrToInt(u"-2147483648"), INT_MIN);
}

TEST(UnitConversion, MetricAndInchRoundBothSigns) {
  struct Case {
    LONG metric;
    LONG inch;
    // Each row fits this: the magnitude times 1000 / 254, truncated, plus 5, then split into tens
    // and a last digit. For example, 2970 gives 11692 + 5 = 11697, which is 1169 and 7. The sign
    // goes only on the result, so -2970 also leaves 7, and 0 leaves 5.
    LONG remainder;
  } cases[] = {
      {2970, 1169, 7},   // A4 length: 297 mm
      {-2970, -1169, 7},
      {2100, 827, 2},    // A4 width
      {0, 0, 5},
      {254, 100, 5},
      {1, 0, 8},
  };
  for (const Case& c : cases) {
    LONG rem = -1;
    EXPECT_EQ(MetricToInch(c.metric, &rem), c.inch) << c.metric;
    EXPECT_EQ(rem, c.remainder) << c.metric;
  }
  EXPECT_EQ(MetricToInch(2970, nullptr), 1169);
  // Large values are computed without overflow.
  EXPECT_EQ(MetricToInch(INT_MIN, nullptr), -845466003);
  EXPECT_EQ(InchToMetric(850), 2159);   // letter width 8.5 in
  EXPECT_EQ(InchToMetric(1100), 2794);  // letter length 11 in
  EXPECT_EQ(InchToMetric(-850), -2159);
  EXPECT_EQ(InchToMetric(1), 3);  // 0.254 mm rounds to 0.3
  // 100000000 × 254 does not fit in 32 bits, so this row shows the product is formed wider before
  // scaling.
  EXPECT_EQ(InchToMetric(100000000), 254000000);
  EXPECT_EQ(InchToMetric(INT_MAX), INT_MAX);  // saturates instead of wrapping
  EXPECT_EQ(InchToMetric(INT_MIN), INT_MIN);

  WORD whole = 0, fraction = 0;
  SplitHundredths(FALSE, 1169, &whole, &fraction);
  EXPECT_EQ(whole, 11);
  EXPECT_EQ(fraction, 69);
  // With TRUE the fraction keeps one digit and is truncated: 69 gives 6, not 7.
  SplitHundredths(TRUE, 1169, &whole, &fraction);
  EXPECT_EQ(fraction, 6);
  SplitHundredths(FALSE, 65535, &whole, &fraction);
  EXPECT_EQ(whole, 655);
  EXPECT_EQ(fraction, 35);
}

// A value whose high word is 0xFFFF names bit n of the three 32-bit words, where word = n / 32 and
// bit = n % 32. So 0x3F = 63 is word 1, bit 31, and 0x60 = 96 is past the end. Any other value is
// a mask tested against word 0 only.
TEST(CapabilityBits, NamedBitsAndMasks) {
  DeviceCapabilityBits bits{{0x00400001u, 0x80000000u, 0x00000002u}};
  EXPECT_TRUE(TestCapabilityBit(&bits, 0xFFFF0000u));   // bit 0 of word 0
  EXPECT_TRUE(TestCapabilityBit(&bits, 0xFFFF0016u));   // bit 22
  EXPECT_FALSE(TestCapabilityBit(&bits, 0xFFFF0001u));
  EXPECT_TRUE(TestCapabilityBit(&bits, 0xFFFF003Fu));   // bit 63 = bit 31 of word 1
  EXPECT_TRUE(TestCapabilityBit(&bits, 0xFFFF0041u));   // bit 65 = bit 1 of word 2
  EXPECT_FALSE(TestCapabilityBit(&bits, 0xFFFF0060u));  // beyond the three words
  EXPECT_FALSE(TestCapabilityBit(&bits, 0xFFFF00FFu));
  EXPECT_TRUE(TestCapabilityBit(&bits, 0x00400000u));   // mask on word 0
  EXPECT_FALSE(TestCapabilityBit(&bits, 0x80000000u));  // word 1's bit is not in word 0
  EXPECT_FALSE(TestCapabilityBit(nullptr, 0xFFFF0000u));
}

// Rows test both edges of each run, ids inside gaps (which fail), ids that map to themselves, and
// id 0. The version can flip the answer: 448 fails at version 0 but is kept at 20482.
TEST(LegacyDdmidMap, RunsGapsAndTheIdentityFormat) {
  struct Case {
    WORD old_id;
    DWORD version;
    BOOL ok;
    WORD ddmid;
  } cases[] = {
      {1, 0, TRUE, 1},          {25, 0, TRUE, 25},        {26, 0, FALSE, 0},
      {289, 0, TRUE, 1832},     {290, 0, TRUE, 1833},     {291, 0, TRUE, 291},
      {337, 0, TRUE, 1829},     {347, 0, TRUE, 1831},     {378, 0, TRUE, 1830},
      {415, 0, TRUE, 1834},     {434, 0, TRUE, 1853},     {435, 0, TRUE, 435},
      {448, 0, FALSE, 0},       {4097, 0, TRUE, 448},     {4104, 0, TRUE, 455},
      {4105, 0, TRUE, 458},     {4129, 0, TRUE, 482},     {449, 0, TRUE, 1281},
      {463, 0, TRUE, 4129},     {512, 0, TRUE, 1347},     {980, 0, TRUE, 1367},
      {981, 0, FALSE, 0},       {983, 0, FALSE, 0},       {985, 0, TRUE, 1372},
      {569, 0, TRUE, 1878},     {570, 0, FALSE, 0},       {586, 0, FALSE, 0},
      {587, 0, TRUE, 1896},     {2560, 0, TRUE, 2560},    {831, 0, TRUE, 4371},
      {928, 0, TRUE, 4640},     {1037, 0, TRUE, 456},     {1119, 0, TRUE, 5215},
      {1281, 0, TRUE, 8201},    {1282, 0, FALSE, 0},      {1298, 0, TRUE, 8203},
      {1330, 0, TRUE, 5918},    {1675, 0, FALSE, 0},      {1679, 0, TRUE, 8225},
      {8235, 0, TRUE, 1370},    {8236, 0, FALSE, 0},      {0, 0, FALSE, 0},
      // Format 20482 kept these ids; others still map.
      {448, 20482, TRUE, 448},  {450, 20482, TRUE, 450},  {1281, 20482, TRUE, 1281},
      {1330, 20482, TRUE, 1330}, {1331, 20482, TRUE, 5929}, {451, 20482, TRUE, 1283},
  };
  for (const Case& c : cases) {
    WORD out = 0;
    EXPECT_EQ(MapLegacyCode(c.old_id, &out, c.version), c.ok) << c.old_id << " v" << c.version;
    if (c.ok) {
      EXPECT_EQ(out, c.ddmid) << c.old_id << " v" << c.version;
    }
  }
}

// Listed codes fill both bytes and return TRUE; unlisted codes such as 53 and 0 return FALSE.
TEST(CountryDefaults, TableRowsAndPaperFamily) {
  BYTE a = 9, b = 9;
  EXPECT_TRUE(LookupCountryDefaults(1, &a, &b));
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(LookupCountryDefaults(86, &a, &b));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(LookupCountryDefaults(81, &a, &b));
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(LookupCountryDefaults(593, &a, &b));
  EXPECT_EQ(a, 3);
  EXPECT_FALSE(LookupCountryDefaults(53, &a, &b));
  EXPECT_FALSE(LookupCountryDefaults(0, &a, &b));

  // The lists probe the range edges: 49/50, 59/60, 499/500 and 599/600. Inside those ranges, 55
  // and 593 are holes that fall back to family 1.
  for (INT letter : {1, 2, 50, 54, 56, 59, 500, 592, 594, 599}) EXPECT_EQ(PaperFamilyOfCountry(letter), 0) << letter;
  for (INT other : {0, 3, 49, 55, 60, 81, 499, 593, 600, -1}) EXPECT_EQ(PaperFamilyOfCountry(other), 1) << other;
}

TEST(ProtectedStringSizes, DecodeBufferHoldsWhatTheDecoderAsksFor) {
  // Four characters per started group of three bytes, plus a terminator: 0 gives 1, 1 and 3 give
  // 5, and 4 gives 9.
  EXPECT_EQ(Base64EncodedLength(0), 1);
  EXPECT_EQ(Base64EncodedLength(1), 5);
  EXPECT_EQ(Base64EncodedLength(3), 5);
  EXPECT_EQ(Base64EncodedLength(4), 9);
  EXPECT_EQ(Base64EncodedLength(-1), -10);
  EXPECT_EQ(Base64DecodedLength(-1), -10);
  // The decoder wants 3 x ((n + 3) / 4) bytes of room; the buffer must hold
  // that plus a terminator for every length, including partial groups.
  for (INT n = 0; n < 64; ++n) EXPECT_GE(Base64DecodedLength(n), 3 * ((n + 3) / 4) + 1) << n;
}

TEST(GlobalBlockSize, AnswersTheRealSize) {
  HGLOBAL block = GlobalAlloc(GPTR, 100);
  ASSERT_NE(block, nullptr);
  // A GPTR block is fixed, so the locked pointer is the block's own address, and the size reported
  // is the 100 bytes asked for.
  EXPECT_EQ(GetGlobalBlockSize(GlobalLock(block)), 100u);
  GlobalUnlock(block);
  GlobalFree(block);
  EXPECT_EQ(GetGlobalBlockSize(nullptr), 0u);
}

// Values shown in another unit than they are stored in: the shifts and
// sizes in tenths, the colour balance steps as powers of two of their
// group's base. Mode 1 turns the shown value into the stored one, any
// other mode back.
TEST(ConvertSettingUnits, EachGroupBothWays) {
  // `converted` says whether the item belongs to a converting group. Rows with 0 (items 8 and 404)
  // pass the value through unchanged.
  struct Case {
    INT mode;
    WORD ddmid, type;
    LONG value;
    INT converted;
    LONG out;
  } const cases[] = {
      {1, 268, 3, 19, 1, 190},        {2, 268, 3, 190, 1, 19},       {2, 324, 3, -195, 1, -19},
      {1, 1856, 5, 7, 1, 70},         {2, 311, 3, 9, 1, 0},          {1, 392, 3, 0, 1, 8},
      {1, 392, 3, -4, 1, 0},          {2, 392, 3, 8, 1, 0},          {2, 392, 3, 9, 1, 1},
      {1, 393, 3, -3, 1, 256},        {2, 393, 3, 255, 1, -4},       {2, 396, 3, 2048, 1, 0},
      {1, 394, 5, 1, 1, 65536 * 16},  {2, 400, 5, 65536 * 16, 1, 1}, {1, 403, 5, -5, 1, 32768},
      {1, 8, 3, 5, 0, 5},             {2, 404, 3, 5, 0, 5},
  };
  for (const Case& c : cases) {
    LONG out = 12345;
    // Type 5 items are handed over as a LONG and all others as a SHORT, so the pointer must match
    // the width the helper reads.
    const SHORT narrow = static_cast<SHORT>(c.value);
    const void* value = c.type == 5 ? static_cast<const void*>(&c.value) : &narrow;
    EXPECT_EQ(ConvertSettingUnits(c.mode, c.ddmid, c.type, value, &out), c.converted)
        << c.mode << " " << c.ddmid << " " << c.value;
    // The tenths groups truncate toward zero: -195 gives -19, and 9 gives 0.
    EXPECT_EQ(out, c.out) << c.mode << " " << c.ddmid << " " << c.value;
  }
}
