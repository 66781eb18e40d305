/*
 * Exercises the memory and threading services: global and private heap blocks, refusal of handles
 * they did not hand out, injected allocation failure, critical sections, TLS slots, the per-thread
 * last error and byte-order helpers. Each test checks results through the same API's size, free
 * and get calls rather than by inspecting internals.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win/win.h"

TEST(GlobalMemory, ZeroInitSizeAndFree) {
  HGLOBAL h = GlobalAlloc(GPTR, 100);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(GlobalSize(h), 100u);
  h = GlobalReAlloc(h, 200, GMEM_ZEROINIT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 200u);
  // GPTR memory is fixed, so the handle is used directly as a pointer; GMEM_ZEROINIT zeroed the
  // grown bytes 100–199.
  EXPECT_EQ(static_cast<BYTE*>(h)[150], 0);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ForeignPointerIsRefused) {
  alignas(16) char buffer[64] = {};
  // A caller's own heap block, asked about at its start: nothing in front
  // of it is read (the sanitizers would tell).
  auto* own = new char[220];
  HGLOBAL freed = GlobalAlloc(GPTR, 16);
  GlobalFree(freed);
  // A stack buffer, a block from new[], and a freed handle must all report size 0 with
  // ERROR_INVALID_HANDLE.
  for (void* p : {static_cast<void*>(buffer + 32), static_cast<void*>(own), freed}) {
    SetLastError(0);
    EXPECT_EQ(GlobalSize(p), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  delete[] own;
}

TEST(GlobalMemory, InjectedFailureReportsOutOfMemory) {
  // As the three calls below show, with (1, 1) one allocation succeeds, the next fails with
  // ERROR_NOT_ENOUGH_MEMORY, and later ones succeed again.
  morva::platform::inject_allocation_failure(1, 1);
  HGLOBAL ok = GlobalAlloc(GPTR, 8);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HGLOBAL again = GlobalAlloc(GPTR, 8);
  EXPECT_NE(again, nullptr);
  GlobalFree(ok);
  GlobalFree(again);
}

TEST(PrivateHeap, DestroyFreesEverything) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  void* a = HeapAlloc(heap, HEAP_ZERO_MEMORY, 32);
  void* b = HeapAlloc(heap, 0, 64);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(HeapSize(heap, 0, a), 32u);
  a = HeapReAlloc(heap, HEAP_ZERO_MEMORY, a, 48);
  // The resize zeroed the grown bytes 32–47, so byte 40 is 0.
  EXPECT_EQ(static_cast<BYTE*>(a)[40], 0);
  EXPECT_TRUE(HeapFree(heap, 0, b));
  EXPECT_FALSE(HeapFree(heap, 0, b));  // freed twice: refused, no crash
  EXPECT_TRUE(HeapDestroy(heap));      // frees `a` (the sanitizer would report a leak)
}

TEST(CriticalSection, RecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // same thread enters again
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  // Four threads of 10000 increments each; any unguarded increment lost in a race would leave the
  // count below 40000.
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST(ThreadLocalStorage, SlotsArePerThread) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  TlsSetValue(slot, &mine);
  std::thread([&] {
    // A new thread sees null in the slot even though the main thread set it.
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    TlsSetValue(slot, &theirs);
    EXPECT_EQ(TlsGetValue(slot), &theirs);
  }).join();
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  // A new thread starts with last error 0, untouched by the main thread's 42.
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); }).join();
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(Endian, LoadStoreRoundTrip) {
  BYTE b[8];
  morva::store_be32(b, 0x01020304u);
  // Big-endian stores the most significant byte first (b[0] = 1); little-endian stores the least
  // first (b[0] = 4).
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(morva::load_be32(b), 0x01020304u);
  morva::store_le32(b, 0x01020304u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(morva::load_le32(b), 0x01020304u);
  morva::store_le64(b, 0x1122334455667788ull);
  EXPECT_EQ(morva::load_le64(b), 0x1122334455667788ull);
  morva::store_be16(b, 0xABCD);
  EXPECT_EQ(morva::load_be16(b), 0xABCD);
}
