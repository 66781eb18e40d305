/*
 * Implements the Windows clock calls on top of FILETIME values, which count 100 ns ticks since
 * 1601-01-01 UTC. Wall time and tick counts come from clock_gettime until set_test_clock installs
 * a fixed test clock. From then on both come from that test clock, advance_test_clock moves them
 * together, and clear_test_clock returns to the real clocks. Local time adds an offset taken from
 * the "utc_offset_minutes" machine setting, or from the system zone when the setting is absent or
 * out of range. Dates are converted with proleptic Gregorian arithmetic, skipping whole 400-year
 * cycles first.
 */
#include "win/clock.h"

#include <time.h>

#include <climits>
#include <mutex>
#include <optional>

#include "win/errors.h"
#include "win/machine_settings.h"

namespace morva::platform {
namespace {

constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 as FILETIME
// FILETIME ticks per millisecond and per day: 100 ns units, so a day is 86400 s × 10^7 =
// 864000000000.
constexpr ULONGLONG kPerMs = 10000;
constexpr ULONGLONG kPerDay = 864000000000ULL;

// The test clock's wall time in FILETIME ticks and its tick count in milliseconds; both are moved
// only by advance_test_clock.
struct TestClock {
  ULONGLONG utc;
  ULONGLONG tick;
};
std::mutex g_lock;
std::optional<TestClock> g_test;

// The lock is dropped before clock_gettime, so only the check for a test clock is serialised.
ULONGLONG now_utc() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_test) return g_test->utc;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return filetime_from_unix(ts.tv_sec, ts.tv_nsec);
}

LONGLONG local_offset() {
  // An offset a clock can have (within a day): any other value is no
  // setting, and the system's own offset counts.
  long long minutes = machine_setting_number("utc_offset_minutes", LLONG_MIN);
  // The default LLONG_MIN is outside the range, so an absent setting falls back to tm_gmtoff; that
  // value is in seconds and is truncated to whole minutes.
  if (minutes < -24 * 60 || minutes > 24 * 60) {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    minutes = local.tm_gmtoff / 60;
  }
  // Minutes become FILETIME ticks: +60 minutes gives 60 × 60 × 10^7 = 36000000000.
  return static_cast<LONGLONG>(minutes) * 60 * 10000000LL;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12, since it indexes kDays directly.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 1601-01-01 to the given date (proleptic Gregorian).
long long days_from_1601(int y, int m, int d) {
  long long yy = y - 1601;
  // Leap days are counted over the whole years since 1601; this works because 1600 is a multiple
  // of 400. For y = 2001, yy = 400 gives 146000 + 100 − 4 + 1 = 146097 days, one full cycle.
  long long days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  for (int i = 1; i < m; ++i) days += days_in_month(y, i);
  return days + d - 1;
}

}  // namespace

ULONGLONG filetime_from_unix(long long seconds, long nanoseconds) {
  // Nanoseconds are truncated to 100 ns. A negative seconds value wraps in the unsigned product,
  // but the modular sum still lands on the right tick for any time after 1601.
  return kUnixEpoch + static_cast<ULONGLONG>(seconds) * 10000000ULL + static_cast<ULONGLONG>(nanoseconds / 100);
}

void set_test_clock(ULONGLONG utcFileTime, ULONGLONG tickMilliseconds) {
  std::lock_guard<std::mutex> g(g_lock);
  g_test = TestClock{utcFileTime, tickMilliseconds};
}

// Does nothing unless a test clock is set, so the real clocks are never shifted.
void advance_test_clock(ULONGLONG milliseconds) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_test) {
    g_test->utc += milliseconds * kPerMs;
    g_test->tick += milliseconds;
  }
}

void clear_test_clock() {
  std::lock_guard<std::mutex> g(g_lock);
  g_test.reset();
}

}  // namespace morva::platform

using namespace morva::platform;

extern "C" {

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (time) *time = to_filetime(now_utc());
}

void GetSystemTime(SYSTEMTIME* time) {
  FILETIME f = to_filetime(now_utc());
  if (time) FileTimeToSystemTime(&f, time);
}

void GetLocalTime(SYSTEMTIME* time) {
  FILETIME u = to_filetime(now_utc()), l{};
  FileTimeToLocalFileTime(&u, &l);
  if (time) FileTimeToSystemTime(&l, time);
}

ULONGLONG GetTickCount64() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_test) return g_test->tick;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds of the monotonic clock; sub-millisecond parts are truncated.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

// Keeps the low 32 bits, so the value wraps about every 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  // A null argument compares as equal.
  if (!a || !b) return 0;
  ULONGLONG x = from_filetime(*a), y = from_filetime(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
  if (!fileTime || !st) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG v = from_filetime(*fileTime);
  // Values with the top bit set are rejected instead of being converted.
  if (v >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long long days = static_cast<long long>(v / kPerDay);
  ULONGLONG rest = v % kPerDay;
  // Day 0 gives (0 + 1) % 7 = 1, Monday in a week that starts at Sunday = 0.
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  int y = 1601;
  for (;;) {
    // Whole 400-year cycles first keeps this quick for far dates.
    if (days >= 146097) {
      y += 400;
      days -= 146097;
      continue;
    }
    int len = leap(y) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++y;
  }
  int m = 1;
  while (days >= days_in_month(y, m)) days -= days_in_month(y, m++);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(days + 1);
  // Sub-millisecond ticks are dropped, and the hour comes from the milliseconds left over within
  // the day.
  ULONGLONG ms = rest / kPerMs;
  st->wHour = static_cast<WORD>(ms / 3600000);
  st->wMinute = static_cast<WORD>(ms / 60000 % 60);
  st->wSecond = static_cast<WORD>(ms / 1000 % 60);
  st->wMilliseconds = static_cast<WORD>(ms % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* fileTime) {
  // wDayOfWeek is not checked or used; days_in_month runs only after the month is known to be
  // 1..12.
  if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > days_in_month(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG v = static_cast<ULONGLONG>(days_from_1601(st->wYear, st->wMonth, st->wDay)) * kPerDay +
                (static_cast<ULONGLONG>(st->wHour) * 3600000 + st->wMinute * 60000ULL + st->wSecond * 1000ULL +
                 st->wMilliseconds) *
                    kPerMs;
  *fileTime = to_filetime(v);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *local = to_filetime(from_filetime(*utc) + static_cast<ULONGLONG>(local_offset()));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *utc = to_filetime(from_filetime(*local) - static_cast<ULONGLONG>(local_offset()));
  return TRUE;
}

}  // extern "C"
