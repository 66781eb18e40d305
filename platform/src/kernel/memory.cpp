/*
 * Emulates Windows memory, last-error, critical-section, TLS, interlocked and thread-id calls on
 * POSIX. Every Global, Local and Heap block comes from block_alloc, which mallocs a header plus
 * the data and records the data address in one process-wide address set under g_blocks_lock.
 * block_free refuses any pointer that is not in that set or lacks the live magic, so foreign
 * buffers are rejected without their memory being read. Heaps keep a second per-heap set of their
 * blocks, so a block must be in both to be reallocated or freed through a heap, and HeapDestroy
 * can free them all. inject_allocation_failure makes block_alloc fail on chosen calls, and so
 * every allocation routed through it.
 */
#include "win/memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>
#include <thread>
#include <pthread.h>
#include <unistd.h>

#include "win/errors.h"

namespace {

// Failing paths set this before returning; successes leave it alone, except GlobalUnlock and
// TlsGetValue, which reset it to NO_ERROR.
thread_local DWORD t_last_error = 0;

// Header in front of every global/local block: lets GlobalSize answer and
// GlobalFree refuse what it did not hand out.
struct alignas(16) BlockHeader {
  // kBlockMagic while the block is live; kFreedMagic is written just before the memory is freed.
  std::uint64_t magic;
  // The size as asked, zero included, though malloc then gets one data byte;
  // HEAP_REALLOC_IN_PLACE_ONLY may lower it.
  std::size_t size;
};
constexpr std::uint64_t kBlockMagic = 0x4d4f5256414d454dull;  // "MORVAMEM"
constexpr std::uint64_t kFreedMagic = 0x4652454544424c4bull;

std::atomic<int> g_fail_skip{0};
std::atomic<int> g_fail_count{0};

// The first `skip` calls pass, then the next `count` fail. With skip 2 and count 1, calls one and
// two pass, call three fails and call four passes again.
bool allocation_should_fail() {
  if (g_fail_count.load() <= 0) return false;
  if (g_fail_skip.load() > 0) {
    g_fail_skip.fetch_sub(1);
    return false;
  }
  // Tested on the value before the decrement, so a thread that lost the race to the last failure
  // still passes.
  return g_fail_count.fetch_sub(1) > 0;
}

// A set of addresses in one open-addressed table (linear probing, the
// table at most half full): no allocation per address, as a node set
// would make on every block handed out.
class AddressSet {
 public:
  bool contains(const void* p) const { return !slots_.empty() && slots_[find(p)] == p; }

  void insert(const void* p) {
    // Keeps at most half the slots used: with 1024 slots, adding the 513th address doubles the
    // table first. Finding an empty slot therefore always ends a probe.
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::size_t i = find(p);
    // A duplicate address leaves the count unchanged.
    if (slots_[i] == p) return;
    slots_[i] = p;
    ++count_;
  }

  bool erase(const void* p) {
    if (slots_.empty()) return false;
    std::size_t hole = find(p);
    if (slots_[hole] != p) return false;
    // The addresses after it in its run move back into the hole where
    // their home slot allows, so that every run stays unbroken.
    for (std::size_t j = next(hole); slots_[j]; j = next(j)) {
      // An entry whose home lies in (hole, j] must stay, or it would sit before its home. With 8
      // slots and hole 3, an entry at 5 with home 2 moves to 3 and the hole becomes 5.
      if (!cyclically_within(hole, j, home(slots_[j]))) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = nullptr;
    --count_;
    return true;
  }

 private:
  std::size_t home(const void* p) const {
    // Keeps the top bits of the product; shift_ is 64 minus log2 of the size, so 1024 slots give
    // shift 54 and indexes 0 to 1023.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // The size is always a power of two (1024, then doubled), so the mask wraps round the table.
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }
  // Whether x lies in (a, b], going round the table.
  static bool cyclically_within(std::size_t a, std::size_t b, std::size_t x) {
    // When the range wraps, for example a 6 and b 1 in 8 slots, x may be 7, 0 or 1.
    return a < b ? a < x && x <= b : a < x || x <= b;
  }
  // The slot holding p, or the empty slot where it would go.
  std::size_t find(const void* p) const {
    std::size_t i = home(p);
    while (slots_[i] && slots_[i] != p) i = next(i);
    return i;
  }
  void grow() {
    // The homes change with shift_, so each old address is inserted again; these inserts never
    // grow, since the count stays under half.
    std::vector<const void*> old(std::max<std::size_t>(1024, 2 * slots_.size()), nullptr);
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
    count_ = 0;
    for (const void* p : old)
      if (p) insert(p);
  }

  std::vector<const void*> slots_;
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};

// The blocks handed out and not yet freed: a pointer that is not one of
// them (a caller's own buffer) is refused without reading memory around it.
std::mutex g_blocks_lock;
// Allocated and never destroyed, so blocks freed during static destruction still find the set.
AddressSet& live_blocks() {
  static auto* blocks = new AddressSet;
  return *blocks;
}

// Reads the header only for an address found live in the set; the magic is then checked again.
BlockHeader* header_of(const void* mem) {
  if (!mem) return nullptr;
  {
    std::lock_guard<std::mutex> guard(g_blocks_lock);
    if (!live_blocks().contains(mem)) return nullptr;
  }
  auto* h = reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(mem)) - sizeof(BlockHeader));
  return h->magic == kBlockMagic ? h : nullptr;
}

void* block_alloc(UINT flags, SIZE_T bytes, UINT zero_flag) {
  if (allocation_should_fail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-byte request still gets a distinct address to record and free.
  void* raw = std::malloc(sizeof(BlockHeader) + (bytes ? bytes : 1));
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = static_cast<BlockHeader*>(raw);
  h->magic = kBlockMagic;
  h->size = bytes;
  void* data = h + 1;
  // The zero flag differs per API: GMEM_ZEROINIT, LMEM_ZEROINIT or HEAP_ZERO_MEMORY.
  if (flags & zero_flag) std::memset(data, 0, bytes);
  std::lock_guard<std::mutex> guard(g_blocks_lock);
  // Recorded only after the header is written, so header_of never reads a half-made header.
  live_blocks().insert(data);
  return data;
}

// Returns null when freed and `mem` itself when refused, the convention GlobalFree and LocalFree
// return.
void* block_free(void* mem) {
  if (!mem) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(mem) - sizeof(BlockHeader));
  bool live = false;
  {
    // One look: a block handed out leaves the set as it is freed.
    std::lock_guard<std::mutex> guard(g_blocks_lock);
    auto& blocks = live_blocks();
    live = blocks.contains(mem) && h->magic == kBlockMagic;
    if (live) blocks.erase(mem);
  }
  if (!live) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  h->magic = kFreedMagic;
  std::free(h);
  return nullptr;
}

// A private heap remembers its blocks so HeapDestroy frees them all.
struct Heap {
  std::mutex lock;
  // The data addresses this heap handed out, guarded by `lock`.
  std::set<void*> blocks;
};
// Static and never deleted; HeapDestroy refuses it.
Heap g_process_heap_storage;
Heap* const g_process_heap = &g_process_heap_storage;

constexpr DWORD kTlsSlots = 1088;
std::mutex g_tls_lock;
bool g_tls_used[kTlsSlots];
// Each thread's values start null.
thread_local void* t_tls[kTlsSlots];

}  // namespace

extern "C" {

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return block_alloc(flags, bytes, GMEM_ZEROINIT); }

// Always moves to a new block and copies the smaller size; resizing 10 to 16 bytes with
// GMEM_ZEROINIT copies 10 and zeroes 6. If the new block fails, the old one stays valid.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  BlockHeader* h = header_of(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* fresh = block_alloc(flags, bytes, GMEM_ZEROINIT);
  if (!fresh) return nullptr;
  std::memcpy(fresh, mem, h->size < bytes ? h->size : bytes);
  if ((flags & GMEM_ZEROINIT) && bytes > h->size)
    std::memset(static_cast<char*>(fresh) + h->size, 0, bytes - h->size);
  block_free(mem);
  return fresh;
}

HGLOBAL GlobalFree(HGLOBAL mem) { return block_free(mem); }
LPVOID GlobalLock(HGLOBAL mem) {
  if (!header_of(mem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return mem;
}
BOOL GlobalUnlock(HGLOBAL mem) {
  // Fixed blocks have no lock count: Windows answers FALSE with no error.
  (void)mem;
  SetLastError(NO_ERROR);
  return FALSE;
}
SIZE_T GlobalSize(HGLOBAL mem) {
  BlockHeader* h = header_of(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return h->size;
}
// A fixed block's handle is its own address.
HGLOBAL GlobalHandle(LPCVOID mem) { return header_of(mem) ? const_cast<void*>(mem) : nullptr; }
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return block_alloc(flags, bytes, LMEM_ZEROINIT); }
HLOCAL LocalFree(HLOCAL mem) { return block_free(mem); }
// Local and global blocks share one header, so one size lookup serves both.
SIZE_T LocalSize(HLOCAL mem) { return GlobalSize(mem); }

// The options are ignored; null when the allocation fails.
HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) { return new (std::nothrow) Heap; }

BOOL HeapDestroy(HANDLE heap) {
  auto* h = static_cast<Heap*>(heap);
  if (!h || h == g_process_heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // block_free removes each block from the live set too.
  for (void* b : h->blocks) block_free(b);
  delete h;
  return TRUE;
}

HANDLE GetProcessHeap() { return g_process_heap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  auto* h = static_cast<Heap*>(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The block enters the global set here and the heap's set next, in that order.
  void* p = block_alloc(flags, bytes, HEAP_ZERO_MEMORY);
  if (!p) return nullptr;
  std::lock_guard<std::mutex> g(h->lock);
  h->blocks.insert(p);
  return p;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
  auto* h = static_cast<Heap*>(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(h->lock);
    if (!h->blocks.count(mem)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  BlockHeader* bh = header_of(mem);
  // Only shrinking succeeds, by lowering the recorded size: 32 to 16 bytes returns the same
  // pointer, 32 to 40 fails.
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (bytes <= bh->size) {
      bh->size = bytes;
      return mem;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* fresh = block_alloc(flags, bytes, HEAP_ZERO_MEMORY);
  if (!fresh) return nullptr;
  std::memcpy(fresh, mem, bh->size < bytes ? bh->size : bytes);
  if ((flags & HEAP_ZERO_MEMORY) && bytes > bh->size)
    std::memset(static_cast<char*>(fresh) + bh->size, 0, bytes - bh->size);
  // The old and new block are swapped in the heap's set under one lock.
  std::lock_guard<std::mutex> g(h->lock);
  h->blocks.erase(mem);
  block_free(mem);
  h->blocks.insert(fresh);
  return fresh;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID mem) {
  auto* h = static_cast<Heap*>(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Freeing null succeeds, as on Windows.
  if (!mem) return TRUE;
  std::lock_guard<std::mutex> g(h->lock);
  if (!h->blocks.erase(mem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  block_free(mem);
  return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID mem) {
  auto* h = static_cast<Heap*>(heap);
  // Errors answer (SIZE_T)-1 without setting the last error.
  if (!h) return static_cast<SIZE_T>(-1);
  std::lock_guard<std::mutex> g(h->lock);
  if (!h->blocks.count(const_cast<void*>(mem))) return static_cast<SIZE_T>(-1);
  return header_of(mem)->size;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin) {
  if (!cs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so the owning thread may enter again as Windows critical sections allow; each enter
  // needs its leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  cs->spin_count = spin;
  cs->initialized = 1;
  return TRUE;
}

// Each spin is one trylock with no pause between tries.
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  // Spinning first, as the spin count asks, before blocking.
  for (DWORD i = 0; i < cs->spin_count; ++i)
    if (pthread_mutex_trylock(&cs->mutex) == 0) return;
  pthread_mutex_lock(&cs->mutex);
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs && cs->initialized) {
    pthread_mutex_destroy(&cs->mutex);
    cs->initialized = 0;
  }
}

DWORD TlsAlloc() {
  std::lock_guard<std::mutex> g(g_tls_lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!g_tls_used[i]) {
      g_tls_used[i] = true;
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}
BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> g(g_tls_lock);
  if (index >= kTlsSlots || !g_tls_used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_tls_used[index] = false;
  return TRUE;
}
LPVOID TlsGetValue(DWORD index) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(NO_ERROR);
  return t_tls[index];
}
BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_tls[index] = value;
  return TRUE;
}

LONG InterlockedIncrement(LONG volatile* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* t, LONG x, LONG c) {
  // On failure the builtin writes the current value into c; on success c already equals it, so the
  // old value is returned in both cases.
  __atomic_compare_exchange_n(t, &c, x, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return c;
}

// The thread's id, asked of the kernel once per thread: drivers ask for it
// on every call of a page. A forked child's thread gets a new id, so the
// fork forgets the copied one.
namespace {
thread_local DWORD t_thread_id = 0;
// The child's single thread runs this after fork and asks the kernel again on its next call.
const int g_forget_thread_id_on_fork = pthread_atfork(nullptr, nullptr, [] { t_thread_id = 0; });
}  // namespace

DWORD GetCurrentThreadId() {
  (void)g_forget_thread_id_on_fork;
  // gettid never answers 0, so 0 marks an id not yet asked.
  if (!t_thread_id) t_thread_id = static_cast<DWORD>(gettid());
  return t_thread_id;
}
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // extern "C"

namespace morva::platform {
// allocation_should_fail looks at the count first, so a count of 0 turns injection off whatever
// the skip.
void inject_allocation_failure(int skip, int count) {
  g_fail_skip = skip;
  g_fail_count = count;
}
}  // namespace morva::platform
