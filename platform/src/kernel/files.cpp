/*
 * Emulates the Windows file calls on a POSIX file system: Windows paths become native ones, errno
 * values become Windows errors, and each open file or directory search becomes a kernel object
 * behind a handle. Sharing modes are enforced twice. Inside this process a table of open records
 * keyed by device and inode is kept under g_open_lock. Across processes, open-file-description
 * byte locks are taken under an exclusive flock. Delete, copy and move consult both before
 * touching names. Whole-file images are shared among readers while the file's state is unchanged,
 * and write failures can be injected into WriteFile and FlushFileBuffers.
 */
#include "win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/file_state.h"
#include "win/clock.h"
#include "win/codepage.h"
#include "win/errors.h"
#include "win/format.h"
#include "win/machine_settings.h"
#include "win/memory.h"
#include "win/paths.h"
#include "win/strings.h"
#include "win/sysinfo.h"

namespace morva::platform {
namespace {

// These sets are tested with a bitwise and, so a mask holding any one member has the right;
// GENERIC_ALL therefore grants all three.
constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kDeleteRights = DELETE | GENERIC_ALL;

// Maps an errno to the nearest Windows error. When writing is set, the write flavour is chosen
// where one exists: EROFS gives ERROR_WRITE_PROTECT, and EIO or an unlisted errno give
// ERROR_WRITE_FAULT instead of the read-side answers.
DWORD error_from_errno(int e, bool writing = false) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return writing ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
    default: return writing ? ERROR_WRITE_FAULT : ERROR_ACCESS_DENIED;
  }
}

// Sets the thread's last error and hands the same code back, so callers can write fail(x), FALSE
// in a single return.
DWORD fail(DWORD error) {
  SetLastError(error);
  return error;
}

// ERROR_FILE_NOT_FOUND when the folder exists, else ERROR_PATH_NOT_FOUND.
DWORD missing_error(const std::string& native) {
  // Example: native /a/b/c.txt checks /a/b. A bare name has an empty parent and counts as lying in
  // an existing folder.
  std::string parent = std::filesystem::path(native).parent_path().string();
  struct stat st {};
  if (parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

// Turns a Windows path into a native one and leaves the last error set on failure; a null name
// reads as a missing path.
bool to_native(LPCWSTR name, std::string* out) {
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  DWORD error = 0;
  if (!native_path(u16view(name), out, &error)) {
    SetLastError(error);
    return false;
  }
  return true;
}

// Read-only means the owner write bit is clear; folders are never read-only here, whatever their
// mode.
bool read_only(const struct stat& st) { return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR); }

// ---- Open files and sharing ----------------------------------------------

struct FileId {
  // Device and inode identify the file itself, so opens through two hard links or two spellings of
  // one path meet under the same key.
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct OpenRecord {
  DWORD access;
  DWORD share;
};

// Guards g_open. CreateFileW, DeleteFileW and MoveFileExW hold it from their check through the
// registration, unlink or rename that follows, so two threads cannot both pass the check.
std::mutex g_open_lock;
// Never destroyed: handles released at exit still unregister here.
std::multimap<FileId, OpenRecord*>& g_open = *new std::multimap<FileId, OpenRecord*>;

// True when a new open with (access, share) conflicts with the opens of
// the file; called with g_open_lock held.
// Opens without read, write or delete rights (attributes only) take no
// part in sharing.
bool share_conflict(const FileId& id, DWORD access, DWORD share) {
  // The test runs both ways: each earlier open must share every right the new one asks for, and
  // the new one must share every right each earlier open holds. Example: an earlier GENERIC_READ
  // open with FILE_SHARE_READ refuses a new GENERIC_WRITE open, because its share lacks
  // FILE_SHARE_WRITE.
  constexpr DWORD kData = kReadRights | kWriteRights | kDeleteRights;
  if (!(access & kData)) return false;
  auto [b, e] = g_open.equal_range(id);
  for (auto it = b; it != e; ++it) {
    const OpenRecord& o = *it->second;
    if (!(o.access & kData)) continue;
    if (((access & kReadRights) && !(o.share & FILE_SHARE_READ)) ||
        ((access & kWriteRights) && !(o.share & FILE_SHARE_WRITE)) ||
        ((access & kDeleteRights) && !(o.share & FILE_SHARE_DELETE)) ||
        ((o.access & kReadRights) && !(share & FILE_SHARE_READ)) ||
        ((o.access & kWriteRights) && !(share & FILE_SHARE_WRITE)) ||
        ((o.access & kDeleteRights) && !(share & FILE_SHARE_DELETE)))
      return true;
  }
  return false;
}

// ---- Sharing across processes ----------------------------------------------
//
// The table above holds this process's opens. Other processes see an open
// by the locks it holds on bytes far past any data a file here holds: a
// shared lock, of the open file description, on one byte for each right
// the open has and on one byte for each right it does not share. A new
// open conflicts with another process's when one of them holds the byte
// of a right the other has not shared. The check and the taking of the
// locks are made while holding an exclusive flock on the file, so that two
// processes opening or deleting it at once take turns; the kernel drops
// both kinds of lock when the file is closed or its process ends.

constexpr off_t kHasByte = 0x7FFFFFFF00000000;  // + right: an open has the right
// Each right k in 0..2 uses kHasByte + k or kDeniesByte + k, and the two ranges are eight apart,
// so the six lock bytes never overlap.
constexpr off_t kDeniesByte = kHasByte + 8;      // + right: an open does not share it
constexpr int kRightCount = 3;                   // read, write, delete

// Folds an access mask into bit 0 for read, bit 1 for write and bit 2 for delete. Example:
// GENERIC_READ | DELETE gives 5, and GENERIC_ALL gives 7.
int rights_bits(DWORD access) {
  return ((access & kReadRights) ? 1 : 0) | ((access & kWriteRights) ? 2 : 0) | ((access & kDeleteRights) ? 4 : 0);
}
// Uses the same layout for a share mode, so a clear bit k means right k is denied to others;
// FILE_SHARE_READ | FILE_SHARE_WRITE gives 3.
int shared_bits(DWORD share) {
  return ((share & FILE_SHARE_READ) ? 1 : 0) | ((share & FILE_SHARE_WRITE) ? 2 : 0) |
         ((share & FILE_SHARE_DELETE) ? 4 : 0);
}

// Whether an open file description other than fd's holds a lock on `at`.
bool held_elsewhere(int fd, off_t at) {
  struct flock l {};
  // Probing with a write lock finds any read lock that another description holds on the byte.
  // Locks of fd's own description never conflict with the probe, so this open's own bytes are not
  // reported.
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = at;
  l.l_len = 1;
  // A file system without such locks shares nothing across processes.
  if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
  return l.l_type != F_UNLCK;
}

// Whether an open with (access, share) conflicts with an open of another
// file description of the file fd refers to; called with the flock held.
bool share_conflict_across(int fd, DWORD access, DWORD share) {
  // Example: a new GENERIC_WRITE open with share 0 conflicts if another description holds
  // kDeniesByte + 1, meaning someone denies writing. It also conflicts if any of kHasByte + 0..2
  // is held, since that is a right this open does not share.
  const int rights = rights_bits(access), shared = shared_bits(share);
  if (!rights) return false;
  for (int k = 0; k < kRightCount; ++k)
    if (((rights >> k & 1) && held_elsewhere(fd, kDeniesByte + k)) ||
        (!(shared >> k & 1) && held_elsewhere(fd, kHasByte + k)))
      return true;
  return false;
}

// Takes the open's locks on fd (readable); called with the flock held.
void take_share_locks(int fd, DWORD access, DWORD share) {
  const int rights = rights_bits(access), shared = shared_bits(share);
  if (!rights) return;
  // For each right k, takes kHasByte + k when the open has the right and kDeniesByte + k when it
  // does not share it; -1 marks a byte not taken. Read locks let any number of opens hold the same
  // byte, and a read lock needs a descriptor open for reading, hence the precondition.
  for (int k = 0; k < kRightCount; ++k)
    for (off_t at : {(rights >> k & 1) ? kHasByte + k : off_t{-1}, !(shared >> k & 1) ? kDeniesByte + k : off_t{-1}}) {
      if (at < 0) continue;
      struct flock l {};
      l.l_type = F_RDLCK;
      l.l_whence = SEEK_SET;
      l.l_start = at;
      l.l_len = 1;
      ::fcntl(fd, F_OFD_SETLK, &l);
    }
}

// Waits for the exclusive flock and retries only when a signal interrupts the wait; any other
// failure returns without the lock.
void hold_flock(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// The sharing state of an existing file held for a delete or a move: while
// the guard lives, no other process opens or deletes the file through
// these calls. A file this process cannot open for reading is checked in
// this process only.
class ShareGuard {
 public:
  // Opens the name read-only and takes its flock. Under O_NOFOLLOW a symbolic link at the name
  // fails the open, and any failed open leaves fd_ at -1, where conflicts() answers false.
  explicit ShareGuard(const std::string& native) {
    fd_ = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ >= 0) hold_flock(fd_);
  }
  ~ShareGuard() {
    if (fd_ >= 0) ::close(fd_);  // drops the flock
  }
  ShareGuard(const ShareGuard&) = delete;
  ShareGuard& operator=(const ShareGuard&) = delete;
  // The guard's own descriptor holds no share bytes, so it never conflicts with itself.
  bool conflicts(DWORD access, DWORD share) const { return fd_ >= 0 && share_conflict_across(fd_, access, share); }

 private:
  int fd_ = -1;
};

// The kernel object behind a file or folder handle. It lives as long as a shared pointer to it,
// and its destructor undoes the open: the record leaves g_open, the descriptors close, and the
// file is unlinked if asked.
class FileObject : public KernelObject {
 public:
  int fd = -1;
  int lock_fd = -1;  // holds the open's sharing locks when fd cannot (opened for writing only)
  // The access and share the open was made with; g_open points at this member, so its address
  // identifies this open.
  OpenRecord record{};
  FileId id{};
  bool registered = false;
  bool directory = false;
  bool delete_on_close = false;
  std::string native;
  std::mutex io_lock;  // keeps seek+read/write of one handle together

  // Several records can share one key, so the erase matches this record's address and removes
  // exactly one entry.
  ~FileObject() override {
    if (registered) {
      std::lock_guard<std::mutex> g(g_open_lock);
      auto [b, e] = g_open.equal_range(id);
      for (auto it = b; it != e; ++it)
        if (it->second == &record) {
          g_open.erase(it);
          break;
        }
    }
    // Closing fd and lock_fd drops their open-file-description locks, which ends this open's part
    // in other processes' checks.
    if (fd >= 0) ::close(fd);
    if (lock_fd >= 0) ::close(lock_fd);
    if (delete_on_close) ::unlink(native.c_str());
  }
  bool can_read() const { return record.access & kReadRights; }
  bool can_write() const { return record.access & kWriteRights; }
};

// A search handle: FindFirstFileW collects the matching entries once, and next is the index of the
// entry FindNextFileW returns.
class FindObject : public KernelObject {
 public:
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

// ---- Injected write failures ----------------------------------------------

std::mutex g_fault_lock;
// The error to inject, the number of calls to let through first, and the number of failures left;
// all are set together under g_fault_lock.
DWORD g_fault_error = 0;
int g_fault_skip = 0;
int g_fault_count = 0;

// Returns 0 for a normal call, or else the injected error. Example: skip 2 and count 1 let two
// calls pass, fail the third, and let every later call pass.
DWORD injected_write_failure() {
  std::lock_guard<std::mutex> g(g_fault_lock);
  if (g_fault_count <= 0) return 0;
  if (g_fault_skip > 0) {
    --g_fault_skip;
    return 0;
  }
  --g_fault_count;
  return g_fault_error;
}

FILETIME filetime_of(const struct timespec& ts) { return to_filetime(filetime_from_unix(ts.tv_sec, ts.tv_nsec)); }

// A folder gets FILE_ATTRIBUTE_DIRECTORY and any other entry FILE_ATTRIBUTE_ARCHIVE; READONLY is
// added for files lacking the owner write bit.
DWORD attributes_of(const struct stat& st) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode))
    a |= FILE_ATTRIBUTE_DIRECTORY;
  else
    a |= FILE_ATTRIBUTE_ARCHIVE;
  if (read_only(st)) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

void fill_attribute_data(const struct stat& st, WIN32_FILE_ATTRIBUTE_DATA* d) {
  d->dwFileAttributes = attributes_of(st);
  // The status-change time is the closest this file system keeps to a
  // creation time.
  d->ftCreationTime = filetime_of(st.st_ctim);
  d->ftLastAccessTime = filetime_of(st.st_atim);
  d->ftLastWriteTime = filetime_of(st.st_mtim);
  // Folders report size 0. The 64-bit size is split into two halves: 0x140000000 bytes gives high
  // 1 and low 0x40000000.
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
}

std::shared_ptr<FileObject> file_of(HANDLE h) { return handle_object<FileObject>(h); }

// Writes until all n bytes are out, retrying on EINTR. done tells how many bytes reached the file
// even on failure, and a write of zero bytes is reported as ERROR_DISK_FULL.
bool write_all(int fd, const BYTE* data, size_t n, size_t* done, DWORD* error) {
  *done = 0;
  while (*done < n) {
    ssize_t w = ::write(fd, data + *done, n - *done);
    if (w < 0) {
      if (errno == EINTR) continue;
      *error = error_from_errno(errno, true);
      return false;
    }
    if (w == 0) {
      *error = ERROR_DISK_FULL;
      return false;
    }
    *done += static_cast<size_t>(w);
  }
  return true;
}

// Windows wildcard match, ignoring case.
bool wild_match(std::u16string_view pat, std::u16string_view name) {
  // A greedy match with one backtrack point: star is the last '*' seen, and mark is the name
  // position it swallows up to. Example: a*c against abbc matches a and records the star. c then
  // fails against b, so the star swallows b, then bb, and c finally matches.
  size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == u'?' || u16_lower(pat[p]) == u16_lower(name[n]))) {
      ++p, ++n;
    } else if (p < pat.size() && pat[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

// Example: readme.* matches readme.txt directly, and it matches the dotless name readme through
// the second try.
bool pattern_matches(std::u16string_view pat, std::u16string_view name) {
  if (pat == u"*" || pat == u"*.*") return true;
  if (wild_match(pat, name)) return true;
  // "x.*" also matches "x", as Windows does.
  if (pat.size() >= 2 && pat.substr(pat.size() - 2) == u".*" && name.find(u'.') == std::u16string_view::npos)
    return wild_match(pat.substr(0, pat.size() - 2), name);
  return false;
}

// Resolves the Windows path to a native one and creates the folder with its parents; the Windows
// path comes back whether or not that succeeded.
std::u16string machine_dir(std::u16string path) {
  // The machine's standard folders exist once they are asked for.
  std::string native;
  if (native_path(path, &native)) {
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
  }
  return path;
}

std::u16string windows_directory() {
  std::u16string dir = utf8_to_u16(machine_setting("windows_dir", "C:\\Windows"));
  while (dir.size() > 3 && dir.back() == u'\\') dir.pop_back();
  return machine_dir(dir);
}

}  // namespace

// Arms the injected failures: after skip calls of WriteFile or FlushFileBuffers pass, the next
// count calls fail with error. A count of 0 turns injection off.
void inject_file_write_failure(DWORD error, int skip, int count) {
  std::lock_guard<std::mutex> g(g_fault_lock);
  g_fault_error = error;
  g_fault_skip = skip;
  g_fault_count = count;
}

// ---- Shared file images --------------------------------------------------

struct FileImage {
  // A later reader reuses the image only if its own stat matches every field that same_file_state
  // compares.
  struct stat id {};  // the file as it was read
  // The file's whole contents, taken from GlobalAlloc, at least one byte long even for an empty
  // file.
  BYTE* bytes = nullptr;
  SIZE_T size = 0;
  // Acquires not yet released; it changes only under g_image_lock, and the image is deleted when
  // it reaches zero.
  int readers = 0;
  bool listed = false;  // in g_images, to be given to further readers
  // Derived blocks keyed by caller-chosen strings. file_image_part makes each one once per key,
  // and they are freed with GlobalFree when the image dies.
  std::vector<std::pair<std::string, void*>> parts;
  ~FileImage() {
    for (auto& part : parts) GlobalFree(part.second);
    GlobalFree(bytes);
  }
};

namespace {

std::mutex g_image_lock;
// The images further readers may be given, one a file at most. Never
// destroyed: images released at exit still leave it.
std::vector<FileImage*>& g_images = *new std::vector<FileImage*>;

// Finds a listed image by device and inode alone; whether its bytes are still current is decided
// separately by same_file_state.
std::vector<FileImage*>::iterator listed_image(const struct stat& id) {
  return std::find_if(g_images.begin(), g_images.end(),
                      [&](const FileImage* i) { return i->id.st_dev == id.st_dev && i->id.st_ino == id.st_ino; });
}

// The bytes of the open file `fd` of `size` bytes; null with the last error.
// The block is not zeroed first: the read fills it, or it is freed.
BYTE* read_whole(int fd, SIZE_T size) {
  // Reads from fd's current position, which is the start for a fresh open. A size of 0 still
  // allocates one byte, so a successful read is never null.
  auto* bytes = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size ? size : 1));
  if (!bytes) return nullptr;
  SIZE_T done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<SIZE_T>(n);
  }
  // A short read frees the block and reports ERROR_READ_FAULT; this happens, for instance, when
  // the file shrank after the fstat.
  if (done == size) return bytes;
  GlobalFree(bytes);
  fail(ERROR_READ_FAULT);
  return nullptr;
}

}  // namespace

// Returns a token for release_file_image with data and size set, or null with the last error set
// and both outputs cleared. The file is opened with GENERIC_READ and only FILE_SHARE_READ, so no
// open with write or delete rights made through these calls can coexist with the read. The handle
// is closed before returning; the bytes outlive it.
const FileImage* acquire_file_image(LPCWSTR name, SIZE_T limit, const BYTE** data, SIZE_T* size) {
  *data = nullptr;
  *size = 0;
  HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const auto file = file_of(h);
  struct stat id {};
  FileImage* image = nullptr;
  if (::fstat(file->fd, &id) != 0) {
    fail(error_from_errno(errno));
  } else if (static_cast<unsigned long long>(id.st_size) > limit) {
    fail(ERROR_FILE_TOO_LARGE);
  } else {
    {
      std::lock_guard<std::mutex> g(g_image_lock);
      const auto at = listed_image(id);
      // An unchanged listed image is shared by counting one more reader. A changed one is
      // unlisted: its current readers keep their bytes, but no new reader gets them.
      if (at != g_images.end() && same_file_state((*at)->id, id)) {
        image = *at;
        ++image->readers;
      } else if (at != g_images.end()) {
        // The file changed: its old bytes stay with their readers only.
        (*at)->listed = false;
        g_images.erase(at);
      }
    }
    if (!image) {
      // The read runs outside g_image_lock, so two readers of one file may both read it. Only the
      // first to list its image wins, and the other image stays private to its reader.
      const auto length = static_cast<SIZE_T>(id.st_size);
      if (BYTE* bytes = read_whole(file->fd, length)) {
        image = new FileImage;
        image->id = id;
        image->bytes = bytes;
        image->size = length;
        image->readers = 1;
        std::lock_guard<std::mutex> g(g_image_lock);
        // Only an image read well after the file's last change is listed. A change within the same
        // tick of the file times would leave the stat looking unchanged.
        if (settled_at_read(id) && listed_image(id) == g_images.end()) {
          image->listed = true;
          g_images.push_back(image);
        }
      }
    }
  }
  CloseHandle(h);
  if (!image) return nullptr;
  *data = image->bytes;
  *size = image->size;
  return image;
}

void release_file_image(const FileImage* image) {
  if (!image) return;
  auto* mine = const_cast<FileImage*>(image);
  {
    std::lock_guard<std::mutex> g(g_image_lock);
    // Only the last release removes the image from g_images, and only if it is still listed; the
    // delete runs after the lock is dropped.
    if (--mine->readers > 0) return;
    if (mine->listed) std::erase(g_images, mine);
  }
  delete mine;
}

// Returns the block stored under key, making it from the image bytes with make on first use, or
// null if make fails. make runs without the lock, so two readers may both make one. The later
// reader frees its block with GlobalFree and takes the stored one.
const void* file_image_part(const FileImage* image, const char* key, void* (*make)(const BYTE* data, SIZE_T size)) {
  auto* mine = const_cast<FileImage*>(image);
  const auto find = [&]() -> void* {
    for (const auto& part : mine->parts)
      if (part.first == key) return part.second;
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> g(g_image_lock);
    if (void* part = find()) return part;
  }
  void* made = make(mine->bytes, mine->size);
  if (!made) return nullptr;
  std::lock_guard<std::mutex> g(g_image_lock);
  if (void* part = find()) {
    GlobalFree(made);  // made meanwhile by another reader
    return part;
  }
  mine->parts.emplace_back(key, made);
  return made;
}

}  // namespace morva::platform

using namespace morva::platform;
using morva::u16view;

extern "C" {

// Checks the arguments, the name's current state and both sharing tables, then opens the native
// file and registers the open. The security attributes and template handle are ignored.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (flagsAndAttributes & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  // TRUNCATE_EXISTING needs a write right in the access mask, and FILE_APPEND_DATA alone does not
  // count.
  if (disposition == TRUNCATE_EXISTING && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string native;
  if (!to_native(name, &native)) return INVALID_HANDLE_VALUE;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder opens as a folder; any error other than
  // ENOENT ends the call.
  bool exists = ::stat(native.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    fail(error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (exists && disposition == CREATE_NEW) {
    fail(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    fail(missing_error(native));
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<FileObject>();
  file->native = native;
  file->record = {access, share};
  // Folders open only with FILE_FLAG_BACKUP_SEMANTICS and without write rights. They return before
  // registration, so they take no part in either sharing table.
  if (exists && S_ISDIR(st.st_mode)) {
    if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || (access & kWriteRights)) {
      fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    file->fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->fd < 0) {
      fail(error_from_errno(errno));
      return INVALID_HANDLE_VALUE;
    }
    file->directory = true;
    SetLastError(ERROR_SUCCESS);
    return insert_handle(file);
  }
  // CREATE_ALWAYS and TRUNCATE_EXISTING empty an existing file, but the ftruncate waits until both
  // sharing checks have passed.
  bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // A read-only file refuses any open that would write, truncate or delete it.
  if (exists && read_only(st) && ((access & kWriteRights) || truncate || (access & kDeleteRights) ||
                                  (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE))) {
    fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  bool wants_write = (access & kWriteRights) || truncate;
  // Examples: GENERIC_READ gives O_RDONLY, GENERIC_WRITE gives O_WRONLY, and GENERIC_READ |
  // GENERIC_WRITE gives O_RDWR; a truncating open with write only also gets O_RDWR.
  int oflags = O_CLOEXEC | (wants_write ? ((access & kReadRights) || truncate ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (!exists) oflags |= O_CREAT | O_EXCL;
  // An open whose only write right is FILE_APPEND_DATA gets O_APPEND, so every write lands at the
  // end whatever the position.
  if ((access & FILE_APPEND_DATA) && !(access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL))) oflags |= O_APPEND;
  if (!wants_write && !exists) oflags = (oflags & ~O_RDONLY) | O_RDWR;  // creating needs a writable open
  // The read-only attribute only shapes a newly created file's mode, and the process umask still
  // applies to it.
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  // Held until the record is in g_open, so this process's check and registration form one step
  // against other threads.
  std::lock_guard<std::mutex> g(g_open_lock);
  if (exists && share_conflict(FileId{st.st_dev, st.st_ino}, access, share)) {
    fail(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // A readable descriptor carries the sharing locks itself; a write-only one needs a separate
  // read-only descriptor.
  const bool readable = (oflags & O_ACCMODE) != O_WRONLY;
  // Each pass opens the name and checks the cross-process locks. It then either breaks out with a
  // good open or retries because the name moved to another file. After eight retries the file held
  // is accepted as it is.
  for (int attempt = 0;; ++attempt) {
    file->fd = ::open(native.c_str(), oflags, mode);
    // Under O_EXCL, EEXIST means the file appeared after the stat. Every disposition but
    // CREATE_NEW then opens it without creating.
    if (file->fd < 0 && errno == EEXIST && disposition != CREATE_NEW) {
      // Created by someone else meanwhile: open what is there.
      exists = true;
      file->fd = ::open(native.c_str(), oflags & ~(O_CREAT | O_EXCL), mode);
    }
    // For ENOENT, missing_error decides whether a folder on the path is missing or only the file
    // is.
    if (file->fd < 0) {
      int e = errno;
      fail(e == ENOENT ? missing_error(native) : error_from_errno(e));
      return INVALID_HANDLE_VALUE;
    }
    if (!rights_bits(access)) break;
    // The opens of other processes: checked and joined under the file's
    // flock, on this open's own file description.
    int lock_fd = readable ? file->fd : ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock_fd < 0) break;  // not readable: this process's rule only
    if (lock_fd != file->fd) file->lock_fd = lock_fd;
    hold_flock(lock_fd);
    // A delete or a replace by another process that came first leaves
    // this open on a file the name no longer gives: open the name again.
    struct stat held {}, named {};
    // Compares the held descriptor's identity with what the name gives now. A failed stat, or a
    // different device or inode, means another process deleted or replaced the file between the
    // open and the flock.
    if (attempt < 8 && ::fstat(lock_fd, &held) == 0 &&
        (::stat(native.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)) {
      ::flock(lock_fd, LOCK_UN);
      if (file->lock_fd >= 0) ::close(file->lock_fd);
      file->lock_fd = -1;
      ::close(file->fd);
      file->fd = -1;
      // The dispositions are judged again against what the name gives now, so a vanished file
      // fails OPEN_EXISTING and one that appeared fails CREATE_NEW.
      exists = ::stat(native.c_str(), &st) == 0;
      if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        fail(missing_error(native));
        return INVALID_HANDLE_VALUE;
      }
      if (exists && disposition == CREATE_NEW) {
        fail(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
      // The creation flags follow the new state: an existing file is opened as it is, and a
      // missing one is created exclusively.
      oflags = exists ? (oflags & ~(O_CREAT | O_EXCL)) : (oflags | O_CREAT | O_EXCL);
      continue;
    }
    // The conflict check and the taking of locks happen under the same flock, so no other
    // process's open can slip between them. The flock is released either way, and the byte locks
    // stay until the descriptor closes.
    const bool conflict = share_conflict_across(lock_fd, access, share);
    if (!conflict) take_share_locks(lock_fd, access, share);
    ::flock(lock_fd, LOCK_UN);
    if (conflict) {
      fail(ERROR_SHARING_VIOLATION);  // the file object closes what it opened
      return INVALID_HANDLE_VALUE;
    }
    break;
  }
  // On failure here the unregistered file object closes its descriptors when it dies.
  if (truncate && ::ftruncate(file->fd, 0) != 0) {
    fail(error_from_errno(errno, true));
    return INVALID_HANDLE_VALUE;
  }
  struct stat now {};
  ::fstat(file->fd, &now);
  // The identity is read from the open descriptor, since after a retry or a creation it can differ
  // from the first stat.
  file->id = FileId{now.st_dev, now.st_ino};
  g_open.emplace(file->id, &file->record);
  file->registered = true;
  file->delete_on_close = flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE h = insert_handle(file);
  // Callers tell an existing file from a created one by this last error after CREATE_ALWAYS or
  // OPEN_ALWAYS.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return h ? h : INVALID_HANDLE_VALUE;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string wide = morva::ansi_to_u16(name);
  return CreateFileW(wide.c_str(), access, share, security, disposition, flagsAndAttributes, templateFile);
}

// Reads until all bytes arrive or the file ends, and a short count with TRUE means end of file. On
// an error, the bytes already read are still reported through read.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  auto file = file_of(h);
  if (!file) return FALSE;
  if (!file->can_read() || file->directory) return fail(ERROR_ACCESS_DENIED), FALSE;
  if (bytes && !buffer) return fail(ERROR_INVALID_PARAMETER), FALSE;
  std::lock_guard<std::mutex> g(file->io_lock);
  // An OVERLAPPED gives an absolute 64-bit offset built from OffsetHigh and Offset. The seek moves
  // the handle's position too, and io_lock keeps another thread's seek out from between it and the
  // read.
  if (overlapped) {
    off_t at = static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    if (::lseek(file->fd, at, SEEK_SET) < 0) return fail(error_from_errno(errno)), FALSE;
  }
  DWORD done = 0;
  while (done < bytes) {
    ssize_t r = ::read(file->fd, static_cast<BYTE*>(buffer) + done, bytes - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (read) *read = done;
      return fail(error_from_errno(errno)), FALSE;
    }
    if (r == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(r);
  }
  if (read) *read = done;
  if (overlapped) overlapped->InternalHigh = done;
  return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto file = file_of(h);
  if (!file) return FALSE;
  if (!file->can_write() || file->directory) return fail(ERROR_ACCESS_DENIED), FALSE;
  if (bytes && !buffer) return fail(ERROR_INVALID_PARAMETER), FALSE;
  // An injected failure fails the call before any byte is written, leaving written at 0.
  if (DWORD injected = injected_write_failure()) return fail(injected), FALSE;
  std::lock_guard<std::mutex> g(file->io_lock);
  if (overlapped) {
    off_t at = static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    if (::lseek(file->fd, at, SEEK_SET) < 0) return fail(error_from_errno(errno)), FALSE;
  }
  size_t done = 0;
  DWORD error = 0;
  bool ok = write_all(file->fd, static_cast<const BYTE*>(buffer), bytes, &done, &error);
  if (written) *written = static_cast<DWORD>(done);
  if (overlapped) overlapped->InternalHigh = done;
  if (!ok) return fail(error), FALSE;
  return TRUE;
}

// Moves the position to base plus distance. Example: at position 10, FILE_CURRENT with -11 gives
// -1, which fails with ERROR_NEGATIVE_SEEK and leaves the position at 10. A sum that overflows 64
// bits fails the same way.
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  auto file = file_of(h);
  if (!file) return FALSE;
  if (method > FILE_END) return fail(ERROR_INVALID_PARAMETER), FALSE;
  std::lock_guard<std::mutex> g(file->io_lock);
  off_t base = 0;
  if (method == FILE_CURRENT) base = ::lseek(file->fd, 0, SEEK_CUR);
  if (method == FILE_END) {
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return fail(error_from_errno(errno)), FALSE;
    base = st.st_size;
  }
  LONGLONG target = 0;
  if (__builtin_add_overflow(static_cast<LONGLONG>(base), distance.QuadPart, &target) || target < 0)
    return fail(ERROR_NEGATIVE_SEEK), FALSE;
  if (::lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) return fail(error_from_errno(errno)), FALSE;
  if (newPosition) newPosition->QuadPart = target;
  return TRUE;
}

// When distanceHigh is given, the 64-bit distance is built from both halves, so high 1 and low 0
// give 0x100000000. Without it, the low part is sign-extended, so -1 moves back one byte.
DWORD SetFilePointer(HANDLE h, LONG distance, LPLONG distanceHigh, DWORD method) {
  LARGE_INTEGER d{}, pos{};
  d.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : static_cast<LONGLONG>(distance);
  if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  // Without distanceHigh, the answer must fit in 32 bits and stay below INVALID_SET_FILE_POINTER.
  if (!distanceHigh && pos.QuadPart > 0xFFFFFFFELL) {
    // The position does not fit the 32-bit answer; Windows refuses it.
    SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_CURRENT);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(pos.QuadPart >> 32);
  SetLastError(ERROR_SUCCESS);  // lets callers tell a real 0xFFFFFFFF apart
  return static_cast<DWORD>(pos.QuadPart);
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
  auto file = file_of(h);
  if (!file) return FALSE;
  if (!size) return fail(ERROR_INVALID_PARAMETER), FALSE;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) return fail(error_from_errno(errno)), FALSE;
  size->QuadPart = file->directory ? 0 : st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  // A file whose low half is 0xFFFFFFFF returns the same value as INVALID_FILE_SIZE, and
  // ERROR_SUCCESS lets the caller tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL SetEndOfFile(HANDLE h) {
  auto file = file_of(h);
  if (!file) return FALSE;
  if (!file->can_write()) return fail(ERROR_ACCESS_DENIED), FALSE;
  std::lock_guard<std::mutex> g(file->io_lock);
  // Cuts or extends the file to the handle's current position.
  off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(file->fd, at) != 0) return fail(error_from_errno(errno, true)), FALSE;
  return TRUE;
}

// Injected failures count here as they do for WriteFile. An fsync that fails with EINVAL or EROFS
// counts as success.
BOOL FlushFileBuffers(HANDLE h) {
  auto file = file_of(h);
  if (!file) return FALSE;
  if (!file->can_write()) return fail(ERROR_ACCESS_DENIED), FALSE;
  if (DWORD injected = injected_write_failure()) return fail(injected), FALSE;
  if (::fsync(file->fd) != 0 && errno != EINVAL && errno != EROFS) return fail(error_from_errno(errno, true)), FALSE;
  return TRUE;
}

// Any handle that resolves to a FileObject reports FILE_TYPE_DISK, folders included.
DWORD GetFileType(HANDLE h) {
  auto file = file_of(h);
  if (!file) return FILE_TYPE_UNKNOWN;
  SetLastError(ERROR_SUCCESS);
  return FILE_TYPE_DISK;
}

// Each time is written only where the caller gave a place for it; the creation time is the
// status-change time that fill_attribute_data reports.
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  auto file = file_of(h);
  if (!file) return FALSE;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) return fail(error_from_errno(errno)), FALSE;
  WIN32_FILE_ATTRIBUTE_DATA d{};
  fill_attribute_data(st, &d);
  if (creation) *creation = d.ftCreationTime;
  if (lastAccess) *lastAccess = d.ftLastAccessTime;
  if (lastWrite) *lastWrite = d.ftLastWriteTime;
  return TRUE;
}

// The creation time cannot be set and is ignored. Either write rights or FILE_WRITE_ATTRIBUTES
// allow the call.
BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto file = file_of(h);
  if (!file) return FALSE;
  if (!file->can_write() && !(file->record.access & FILE_WRITE_ATTRIBUTES)) return fail(ERROR_ACCESS_DENIED), FALSE;
  // Converts a FILETIME into a timespec for futimens, where UTIME_OMIT keeps that time as it is.
  auto to_ts = [](const FILETIME* f) {
    timespec ts{0, UTIME_OMIT};
    // A null time, or one of 0 or all ones, leaves that time unchanged.
    if (!f) return ts;
    ULONGLONG v = from_filetime(*f);
    if (v == 0 || v == ~0ULL) return ts;
    // Splits the count of 100-nanosecond ticks into seconds and nanoseconds. Division rounds
    // toward zero, so a negative remainder is moved into the seconds. Example: since -5 gives
    // tv_sec 0 and tv_nsec -500, adjusted to tv_sec -1 and tv_nsec 999999500.
    LONGLONG since = static_cast<LONGLONG>(v) - 116444736000000000LL;
    ts.tv_sec = since / 10000000;
    ts.tv_nsec = (since % 10000000) * 100;
    if (ts.tv_nsec < 0) ts.tv_sec -= 1, ts.tv_nsec += 1000000000;
    return ts;
  };
  timespec times[2] = {to_ts(lastAccess), to_ts(lastWrite)};
  if (::futimens(file->fd, times) != 0) return fail(error_from_errno(errno, true)), FALSE;
  return TRUE;
}

// lstat examines the name itself, so a symbolic link is deleted rather than its target, and a link
// is never refused as read-only.
BOOL DeleteFileW(LPCWSTR name) {
  std::string native;
  if (!to_native(name, &native)) return FALSE;
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return fail(errno == ENOENT ? missing_error(native) : error_from_errno(errno)), FALSE;
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && read_only(st))) return fail(ERROR_ACCESS_DENIED), FALSE;
  std::lock_guard<std::mutex> g(g_open_lock);
  // A delete is treated as an open with DELETE that shares everything, so it fails only against an
  // open that does not share delete.
  if (share_conflict(FileId{st.st_dev, st.st_ino}, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return fail(ERROR_SHARING_VIOLATION), FALSE;
  // The guard's flock keeps other processes from opening the file through these calls between the
  // check and the unlink; g_open_lock does the same inside this process.
  const ShareGuard guard(native);
  if (guard.conflicts(DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return fail(ERROR_SHARING_VIOLATION), FALSE;
  if (::unlink(native.c_str()) != 0) return fail(error_from_errno(errno)), FALSE;
  return TRUE;
}

// Copies in 64 KiB chunks after checking both names and both sharing tables. It then syncs the
// copy and carries the times and the read-only state across. Any failure removes the destination.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists) {
  std::string from, to;
  if (!to_native(existing, &from) || !to_native(newName, &to)) return FALSE;
  struct stat src {}, dst {};
  if (::stat(from.c_str(), &src) != 0) return fail(errno == ENOENT ? missing_error(from) : error_from_errno(errno)), FALSE;
  if (S_ISDIR(src.st_mode)) return fail(ERROR_ACCESS_DENIED), FALSE;
  bool dst_exists = ::stat(to.c_str(), &dst) == 0;
  // A destination that is the source itself, by device and inode, is refused before the open below
  // could truncate it.
  if (dst_exists && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) return fail(ERROR_SHARING_VIOLATION), FALSE;
  if (dst_exists && failIfExists) return fail(ERROR_FILE_EXISTS), FALSE;
  if (dst_exists && (S_ISDIR(dst.st_mode) || read_only(dst))) return fail(ERROR_ACCESS_DENIED), FALSE;
  {
    // The source is checked as a read that shares reading, and the destination as an exclusive
    // write. The guards close at once, so they cover the check only, not the copy.
    std::lock_guard<std::mutex> g(g_open_lock);
    if (share_conflict(FileId{src.st_dev, src.st_ino}, GENERIC_READ, FILE_SHARE_READ) ||
        (dst_exists && share_conflict(FileId{dst.st_dev, dst.st_ino}, GENERIC_WRITE, 0)))
      return fail(ERROR_SHARING_VIOLATION), FALSE;
    if (ShareGuard(from).conflicts(GENERIC_READ, FILE_SHARE_READ)) return fail(ERROR_SHARING_VIOLATION), FALSE;
    if (dst_exists && ShareGuard(to).conflicts(GENERIC_WRITE, 0)) return fail(ERROR_SHARING_VIOLATION), FALSE;
  }
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(error_from_errno(errno)), FALSE;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(e)), FALSE;
  }
  std::vector<BYTE> buf(1 << 16);
  DWORD error = 0;
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = error_from_errno(errno);
      break;
    }
    if (r == 0) break;
    size_t done = 0;
    if (!write_all(out, buf.data(), static_cast<size_t>(r), &done, &error)) break;
  }
  // An fsync that fails with EINVAL is not counted as an error.
  if (!error && ::fsync(out) != 0 && errno != EINVAL) error = error_from_errno(errno, true);
  timespec times[2] = {src.st_atim, src.st_mtim};  // the copy keeps the last-write time
  if (!error) ::futimens(out, times);
  // A read-only source yields a read-only copy, with the source's mode and every write bit
  // cleared.
  if (!error && read_only(src)) ::fchmod(out, src.st_mode & 0555);
  ::close(in);
  if (::close(out) != 0 && !error) error = error_from_errno(errno, true);
  if (error) {
    ::unlink(to.c_str());  // no half-written copy is left behind
    return fail(error), FALSE;
  }
  return TRUE;
}

// Renames the file while holding both sharing tables. When the rename crosses devices and
// MOVEFILE_COPY_ALLOWED is set, a regular file is copied and its source unlinked instead.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  std::string from, to;
  if (!to_native(existing, &from) || !to_native(newName, &to)) return FALSE;
  struct stat src {}, dst {};
  if (::lstat(from.c_str(), &src) != 0) return fail(errno == ENOENT ? missing_error(from) : error_from_errno(errno)), FALSE;
  bool dst_exists = ::lstat(to.c_str(), &dst) == 0;
  // same covers a move onto another name of the same file, such as a hard link or another
  // spelling, and needs no replace flag.
  bool same = dst_exists && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino;
  if (dst_exists && !same) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS), FALSE;
    if (S_ISDIR(dst.st_mode) || read_only(dst)) return fail(ERROR_ACCESS_DENIED), FALSE;
  }
  std::unique_lock<std::mutex> g(g_open_lock);
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Both the source and a replaced destination are checked as deletes that share everything.
  if (share_conflict(FileId{src.st_dev, src.st_ino}, DELETE, kAll) ||
      (dst_exists && !same && share_conflict(FileId{dst.st_dev, dst.st_ino}, DELETE, kAll)))
    return fail(ERROR_SHARING_VIOLATION), FALSE;
  int e = 0;
  {
    // Both files held while their names change, so that no other process
    // opens either in between; taken in the order of their identities, so
    // that two moves between the same names never wait for each other.
    const bool replaced = dst_exists && !same;
    // Example: with the source at inode 20 and the destination at inode 10 on one device, the
    // destination guard comes first. The reverse move puts it first too, so both movers wait on
    // the same file first.
    const bool to_first = replaced && std::pair(dst.st_dev, dst.st_ino) < std::pair(src.st_dev, src.st_ino);
    std::optional<ShareGuard> first, second;
    first.emplace(to_first ? to : from);
    if (replaced) second.emplace(to_first ? from : to);
    if (first->conflicts(DELETE, kAll) || (second && second->conflicts(DELETE, kAll)))
      return fail(ERROR_SHARING_VIOLATION), FALSE;
    // The rename runs with both guards and g_open_lock held, and the guards release their flocks
    // as the block is left.
    if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
    e = errno;
  }
  // Released before the copy fallback, because CopyFileW takes g_open_lock itself and a std::mutex
  // is not recursive.
  g.unlock();
  // Only regular files that cross devices fall back to a copy. Other errors map directly, with
  // ENOENT becoming ERROR_PATH_NOT_FOUND.
  if (e == EXDEV && S_ISREG(src.st_mode)) {
    if (!(flags & MOVEFILE_COPY_ALLOWED)) return fail(ERROR_NOT_SAME_DEVICE), FALSE;
    if (!CopyFileW(existing, newName, FALSE)) return FALSE;
    ::unlink(from.c_str());
    return TRUE;
  }
  return fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(e)), FALSE;
}

// A plain move may copy across devices but never replaces an existing destination.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) { return MoveFileExW(existing, newName, MOVEFILE_COPY_ALLOWED); }

// Only GetFileExInfoStandard is served. stat follows symbolic links, so a link reports its target.
BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) return fail(ERROR_INVALID_PARAMETER), FALSE;
  std::string native;
  if (!to_native(name, &native)) return FALSE;
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return fail(errno == ENOENT ? missing_error(native) : error_from_errno(errno)), FALSE;
  fill_attribute_data(st, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info));
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(name, GetFileExInfoStandard, &d)) return INVALID_FILE_ATTRIBUTES;
  return d.dwFileAttributes;
}

DWORD GetFileAttributesA(LPCSTR name) {
  if (!name) return fail(ERROR_PATH_NOT_FOUND), INVALID_FILE_ATTRIBUTES;
  std::u16string wide = morva::ansi_to_u16(name);
  return GetFileAttributesW(wide.c_str());
}

// Only FILE_ATTRIBUTE_READONLY has an effect, and only on files; other attributes are accepted and
// dropped.
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  std::string native;
  if (!to_native(name, &native)) return FALSE;
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return fail(errno == ENOENT ? missing_error(native) : error_from_errno(errno)), FALSE;
  if (S_ISDIR(st.st_mode)) return TRUE;  // folders keep their rights
  mode_t mode = st.st_mode & 07777;
  // Setting READONLY clears every write bit, and clearing it restores only the owner's. Example:
  // 0664 becomes 0444, and that becomes 0644 again.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (::chmod(native.c_str(), mode) != 0) return fail(error_from_errno(errno)), FALSE;
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  std::string native;
  if (!to_native(name, &native)) return FALSE;
  // The umask shapes the final mode, and no parents are made: a missing parent gives
  // ERROR_PATH_NOT_FOUND.
  if (::mkdir(native.c_str(), 0777) != 0) {
    int e = errno;
    return fail(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(e)), FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  std::string native;
  if (!to_native(name, &native)) return FALSE;
  if (::rmdir(native.c_str()) != 0) {
    int e = errno;
    // EEXIST is treated like ENOTEMPTY, since POSIX lets rmdir report a non-empty folder either
    // way; a file at the name gives ERROR_DIRECTORY.
    return fail(e == ENOTEMPTY || e == EEXIST ? ERROR_DIR_NOT_EMPTY
                : e == ENOTDIR               ? ERROR_DIRECTORY
                : e == ENOENT                ? missing_error(native)
                                             : error_from_errno(e)),
           FALSE;
  }
  return TRUE;
}

// Collects every matching entry at once, sorts them, and returns the first with a search handle
// for the rest. A pattern matching nothing fails with ERROR_FILE_NOT_FOUND and opens no handle.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string full;
  DWORD error = 0;
  if (!full_windows_path(u16view(pattern), &full, &error)) {
    // Wildcards are not valid in a path; check the folder part alone.
    std::u16string_view p = u16view(pattern);
    size_t cut = p.find_last_of(u"\\/");
    std::u16string dir = cut == std::u16string_view::npos ? u"." : std::u16string(p.substr(0, cut + 1));
    if (!full_windows_path(dir, &full, &error)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    if (full.back() != u'\\') full += u'\\';
    full += p.substr(cut == std::u16string_view::npos ? 0 : cut + 1);
  }
  // Splits at the last backslash. The folder keeps its trailing backslash, and spec is the part to
  // match; spec is empty when the pattern ends in a backslash, and then nothing matches.
  size_t cut = full.rfind(u'\\');
  std::u16string dir = full.substr(0, cut + 1), spec = full.substr(cut + 1);
  std::string native;
  if (!native_path(dir, &native, &error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = ::opendir(native.c_str());
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool drive_root = dir.size() <= 3 || (dir[0] == u'\\' && std::count(dir.begin(), dir.end(), u'\\') <= 4);
  auto find = std::make_shared<FindObject>();
  while (dirent* e = ::readdir(d)) {
    std::u16string name = morva::utf8_to_u16(e->d_name);
    bool dots = name == u"." || name == u"..";
    if ((dots && drive_root) || spec.empty() || !pattern_matches(spec, name)) continue;
    struct stat st {};
    // stat follows links, and an entry that cannot be stat-ed, such as a dangling link, is
    // skipped.
    if (::stat((native + "/" + e->d_name).c_str(), &st) != 0) continue;
    WIN32_FIND_DATAW f{};
    WIN32_FILE_ATTRIBUTE_DATA a{};
    fill_attribute_data(st, &a);
    f.dwFileAttributes = a.dwFileAttributes;
    f.ftCreationTime = a.ftCreationTime;
    f.ftLastAccessTime = a.ftLastAccessTime;
    f.ftLastWriteTime = a.ftLastWriteTime;
    f.nFileSizeHigh = a.nFileSizeHigh;
    f.nFileSizeLow = a.nFileSizeLow;
    // f was zero-filled, so copying the name's units without a terminator still leaves cFileName
    // terminated.
    if (name.size() >= MAX_PATH) continue;  // not reachable through a Windows path
    std::memcpy(f.cFileName, name.data(), name.size() * 2);
    find->entries.push_back(f);
  }
  ::closedir(d);
  // Dots first, then names in case-insensitive order.
  std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAW& x, const WIN32_FIND_DATAW& y) {
    return morva::u16_icompare(u16view(x.cFileName), u16view(y.cFileName)) < 0;
  });
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return insert_handle(find);
}

// Hands out the next entry of the snapshot; changes to the folder after FindFirstFileW are not
// seen.
BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto find = handle_object<FindObject>(h);
  if (!find) return FALSE;
  if (!data) return fail(ERROR_INVALID_PARAMETER), FALSE;
  if (find->next >= find->entries.size()) return fail(ERROR_NO_MORE_FILES), FALSE;
  *data = find->entries[find->next++];
  return TRUE;
}

// Only a search handle is closed here; a file handle passed in fails and stays open.
BOOL FindClose(HANDLE h) {
  if (!handle_object<FindObject>(h)) return FALSE;
  return CloseHandle(h);
}

// The first of TMP, TEMP and USERPROFILE that is set gives the folder, and the Windows folder is
// used otherwise. It is also used when the folder cannot become a full path. The result ends in a
// backslash and is created if missing.
DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::u16string dir;
  if (!environment_variable(u"TMP", &dir) && !environment_variable(u"TEMP", &dir) &&
      !environment_variable(u"USERPROFILE", &dir))
    dir = windows_directory();
  std::u16string full;
  if (!full_windows_path(dir, &full)) full = windows_directory();
  if (full.back() != u'\\') full += u'\\';
  machine_dir(full);
  return copy_out_string(full, buffer, size);
}

// Builds the folder, up to three prefix units, the number in hex and .tmp. A nonzero unique only
// names a file from its low 16 bits and creates nothing. Zero searches numbers from a start value
// and creates the first free name.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!path || !tempFileName) return fail(ERROR_INVALID_PARAMETER), 0;
  std::u16string dir(u16view(path));
  if (dir.empty() || (dir.back() != u'\\' && dir.back() != u'/')) dir += u'\\';
  std::u16string pre(u16view(prefix).substr(0, 3));
  auto make_name = [&](UINT n) { return dir + pre + morva::utf8_to_u16(morva::format_a("%X", n)) + u".tmp"; };
  // The longest name uses number 0xFFFF, written FFFF, and if that would not fit below MAX_PATH
  // the call fails up front.
  if (make_name(0xFFFF).size() >= MAX_PATH) return fail(ERROR_BUFFER_OVERFLOW), 0;
  std::string native;
  struct stat st {};
  if (!native_path(dir, &native) || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(ERROR_DIRECTORY), 0;
  if (unique) {
    unique &= 0xFFFF;
    std::u16string name = make_name(unique);
    std::memcpy(tempFileName, name.c_str(), (name.size() + 1) * 2);
    return unique;
  }
  // The start is the tick count mixed with the process id, cut to 16 bits and never 0. Example:
  // start 0xFFFE tries FFFE and FFFF, then wraps to 1, 2 and on, stopping when it is back at FFFE.
  UINT start = (GetTickCount() ^ static_cast<UINT>(::getpid())) & 0xFFFF;
  if (!start) start = 1;
  UINT n = start;
  do {
    std::u16string name = make_name(n);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      std::memcpy(tempFileName, name.c_str(), (name.size() + 1) * 2);
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    DWORD e = GetLastError();
    // Names already taken, or refused by access or sharing, move on to the next number; any other
    // error stops the search and keeps that error.
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION)
      return 0;
    n = (n & 0xFFFF) == 0xFFFF ? 1 : n + 1;
  } while (n != start);
  return fail(ERROR_FILE_EXISTS), 0;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return copy_out_string(windows_directory(), buffer, size); }
UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }
// The System32 folder under the Windows folder, created on request like the Windows folder itself.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return copy_out_string(machine_dir(windows_directory() + u"\\System32"), buffer, size);
}

}  // extern "C"
