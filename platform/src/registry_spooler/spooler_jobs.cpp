// Jobs: a document spooled on a printer handle. Its bytes go straight to a
// file in the spool folder, so that every byte a write accepted is on disk
// (and in the job's size) whatever happens later; the job record keeps the
// document name, user, pages and status in the machine database.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "spooler_internal.h"
#include "win/machine_root.h"
#include "win/machine_settings.h"

using namespace morva::platform::spooler;
namespace st = morva::platform::store;
using morva::platform::store::Stmt;

namespace {

std::mutex g_fault_lock;
struct {
  bool armed = false;
  morva::platform::SpoolFault kind = morva::platform::SpoolFault::disk_full;
  std::uint64_t limit = 0;
} g_fault;

DWORD error_from_errno(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;  // a file-size limit leaves no room either
    case EROFS: return ERROR_WRITE_PROTECT;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_WRITE_FAULT;
  }
}

// User and machine recorded with a job: the machine's settings, as the
// system-information calls report them.
std::u16string job_user() { return st::from_utf8(morva::platform::machine_setting("user_name", "user")); }

std::u16string job_machine() {
  return u"\\\\" + st::from_utf8(morva::platform::machine_setting("computer_name", "MORVA-PC"));
}

SYSTEMTIME to_systemtime(std::int64_t filetime) {
  SYSTEMTIME t{};
  std::time_t secs = static_cast<std::time_t>((filetime - 116444736000000000LL) / 10000000LL);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  t.wYear = static_cast<WORD>(tm.tm_year + 1900);
  t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t.wDay = static_cast<WORD>(tm.tm_mday);
  t.wHour = static_cast<WORD>(tm.tm_hour);
  t.wMinute = static_cast<WORD>(tm.tm_min);
  t.wSecond = static_cast<WORD>(tm.tm_sec);
  t.wMilliseconds = static_cast<WORD>((filetime / 10000) % 1000);
  return t;
}

std::uint64_t file_size(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
}

// Pages ended on this process's jobs that their records do not hold yet.
// A page's end costs a database commit, which is most of a simple page's
// cost, so the count goes to the record in batches: when the job ends (with
// its status, in a synced write), and during the job at most
// kPagesInterval after the first page not yet written, so that other
// processes follow a long job even while it stalls. A page end writes the
// batch itself when the last write is that old; otherwise a background
// thread writes it when it is due. Readers in this process add the pending
// pages to what the records say. Jobs are known by their database and id.
struct PendingPages {
  std::int64_t pages = 0;
  std::chrono::steady_clock::time_point written;  // the last write of the count
  std::chrono::steady_clock::time_point due;      // when the pending pages must be written
};
using JobKey = std::pair<std::string, DWORD>;
// Lock order: the store's lock, then this one. Store calls take the store's
// lock and read or write the pending pages inside (job_from, write_pending),
// so nothing may call into the store, job_key() included, while holding
// this lock: a thread doing so and a reader or the background writer would
// wait for each other for good.
std::mutex g_pages_lock;
std::map<JobKey, PendingPages>& g_pending = *new std::map<JobKey, PendingPages>;
// Never destroyed: the writer thread may still wait on it at exit.
std::condition_variable& g_pages_wake = *new std::condition_variable;
std::thread* g_pages_writer = nullptr;  // the background writer, once started
bool g_exiting = false;  // the process exits, or this module is unloaded: no more writes
constexpr auto kPagesInterval = std::chrono::milliseconds(100);
constexpr auto kNever = std::chrono::steady_clock::time_point::max();

JobKey job_key(DWORD job) { return {st::database_name(), job}; }

// The jobs this process started, so that a program tells its own jobs from
// those other processes spool on the same printer meanwhile.
std::mutex g_started_lock;
std::set<JobKey>& g_started = *new std::set<JobKey>;

bool started_here(const JobKey& key) {
  std::lock_guard<std::mutex> g(g_started_lock);
  return g_started.count(key) != 0;
}

// The pending pages of `job`, taken out of the list.
std::int64_t take_pending(DWORD job) {
  const JobKey key = job_key(job);
  std::lock_guard<std::mutex> g(g_pages_lock);
  auto it = g_pending.find(key);
  if (it == g_pending.end()) return 0;
  const std::int64_t n = it->second.pages;
  g_pending.erase(it);
  return n;
}

std::int64_t pending_pages(const JobKey& key) {
  std::lock_guard<std::mutex> g(g_pages_lock);
  auto it = g_pending.find(key);
  return it == g_pending.end() ? 0 : it->second.pages;
}

void wake_pages_writer();

// Writes the pending pages of the job `key` names (of the open database)
// into its record, without a sync: the job's end commits its status with a
// synced write, which carries it. The pages leave the list inside the
// write, so readers of this process never count them twice or miss them;
// when the write fails they are put back.
DWORD write_pending(const JobKey& key) {
  std::int64_t taken = 0;
  const DWORD err = st::write_lazy([&](sqlite3* db) -> DWORD {
    {
      std::lock_guard<std::mutex> g(g_pages_lock);
      auto it = g_pending.find(key);
      if (it == g_pending.end() || it->second.pages == 0) return ERROR_SUCCESS;
      taken = it->second.pages;
      it->second.pages = 0;
      it->second.written = std::chrono::steady_clock::now();
      it->second.due = kNever;
    }
    Stmt s(db, "UPDATE jobs SET pages = pages + ? WHERE id = ?");
    s.bind(1, taken).bind(2, key.second);
    s.run();
    return st::changes(db) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  });
  if (err != ERROR_SUCCESS && taken) {
    std::lock_guard<std::mutex> g(g_pages_lock);
    auto it = g_pending.find(key);
    if (it != g_pending.end()) {
      it->second.pages += taken;
      if (it->second.due == kNever) it->second.due = std::chrono::steady_clock::now() + kPagesInterval;
      wake_pages_writer();
    }
  }
  return err;
}

// The background writer: sleeps until the earliest due batch, writes every
// batch due by then. Batches of another database than the open one wait
// for their job's next page or end.
void pages_writer() {
  std::unique_lock<std::mutex> g(g_pages_lock);
  for (;;) {
    if (g_exiting) return;
    auto next = kNever;
    for (const auto& [key, p] : g_pending)
      if (p.pages && p.due < next) next = p.due;
    if (next == kNever) {
      g_pages_wake.wait(g);
      continue;
    }
    if (g_pages_wake.wait_until(g, next) == std::cv_status::no_timeout) continue;
    const auto now = std::chrono::steady_clock::now();
    std::vector<JobKey> due;
    for (auto& [key, p] : g_pending)
      if (p.pages && p.due <= now) {
        due.push_back(key);
        p.due = now + kPagesInterval;  // retried then if the write fails or waits
      }
    g.unlock();
    const std::string open = st::database_name();
    for (const auto& key : due) {
      if (key.first == open) {
        write_pending(key);
      } else {
        std::lock_guard<std::mutex> w(g_pages_lock);
        if (auto it = g_pending.find(key); it != g_pending.end()) it->second.due = kNever;
      }
    }
    g.lock();
  }
}

// At exit, or when the module holding this code is unloaded, the writer
// finishes a write under way and ends before the objects it uses (and its
// code) go away. The job's end writes what is pending.
void stop_pages_writer() {
  std::thread* writer = nullptr;
  {
    std::lock_guard<std::mutex> g(g_pages_lock);
    g_exiting = true;
    writer = g_pages_writer;
    g_pages_wake.notify_all();
  }
  if (writer && writer->joinable()) writer->join();
}

// Starts the background writer if needed and tells it of a new batch;
// called with g_pages_lock held.
void wake_pages_writer() {
  if (g_exiting) return;
  if (!g_pages_writer) {
    static const bool handlers = [] {
      // A child process has no writer thread, and the lock must not be held
      // across the fork. The exit handler is registered after the objects
      // the writer uses were made, so it runs before they are destroyed.
      pthread_atfork([] { g_pages_lock.lock(); }, [] { g_pages_lock.unlock(); },
                     [] {
                       g_pages_writer = nullptr;
                       g_pages_lock.unlock();
                     });
      std::atexit(stop_pages_writer);
      return true;
    }();
    (void)handlers;
    g_pages_writer = new std::thread(pages_writer);
  }
  g_pages_wake.notify_one();
}

// A job is being written while the process writing it holds a lock on its
// spool file: taken as the job starts, kept until its end or abort is
// recorded, and dropped by the kernel when that process ends. A job
// recorded as spooling whose file nobody holds was left by a print that
// ended without recording its end (killed, or on a full disk, where the
// record could not be written): it failed.
bool writer_gone(DWORD job) {
  const std::string file = morva::platform::job_spool_file(job);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  const bool gone = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return gone;
}

void hold_spool_file(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// The status a job's record shows: a spooling job whose writer is gone
// failed.
DWORD shown_status(DWORD job, DWORD status) {
  if ((status & JOB_STATUS_SPOOLING) && writer_gone(job)) return (status & ~JOB_STATUS_SPOOLING) | JOB_STATUS_ERROR;
  return status;
}

// Records as failed the jobs left spooling by writers that are gone; part
// of a job's start, the next write of the queue after such a print.
void record_abandoned_jobs(sqlite3* db) {
  std::vector<DWORD> gone;
  {
    Stmt s(db, "SELECT id FROM jobs WHERE status & ? != 0");
    s.bind(1, JOB_STATUS_SPOOLING);
    while (s.step())
      if (writer_gone(static_cast<DWORD>(s.i64(0)))) gone.push_back(static_cast<DWORD>(s.i64(0)));
  }
  for (DWORD id : gone) {
    Stmt u(db, "UPDATE jobs SET status = ? WHERE id = ?");
    u.bind(1, JOB_STATUS_ERROR).bind(2, id);
    u.run();
  }
}

struct JobRow {
  DWORD id = 0;
  std::u16string printer, document, user, machine, datatype;
  DWORD status = 0, pages = 0, position = 0;
  std::int64_t submitted = 0;
  std::string spool_file;
};

constexpr const char* kJobColumns =
    "SELECT jobs.id, printers.name, document, user, machine, jobs.datatype, jobs.status, pages, submitted, "
    "spool_file FROM jobs JOIN printers ON printers.id = jobs.printer ";

JobRow job_from(const Stmt& s) {
  JobRow j;
  j.id = static_cast<DWORD>(s.i64(0));
  j.printer = st::from_utf8(s.text(1));
  j.document = st::from_utf8(s.text(2));
  j.user = st::from_utf8(s.text(3));
  j.machine = st::from_utf8(s.text(4));
  j.datatype = st::from_utf8(s.text(5));
  j.status = shown_status(j.id, static_cast<DWORD>(s.i64(6)));
  j.pages = static_cast<DWORD>(s.i64(7) + pending_pages(job_key(j.id)));
  j.submitted = s.i64(8);
  j.spool_file = s.text(9);
  return j;
}

void fill_job(const JobRow& j, Packer& pk, BYTE* slot) {
  JOB_INFO_1W r{};
  r.JobId = j.id;
  r.pPrinterName = pk.str(j.printer);
  r.pMachineName = pk.str(j.machine);
  r.pUserName = pk.str(j.user);
  r.pDocument = pk.str(j.document);
  r.pDatatype = pk.str(j.datatype);
  r.pStatus = nullptr;
  r.Status = j.status;
  r.Priority = 1;
  r.Position = j.position;
  r.TotalPages = j.pages;
  r.PagesPrinted = (j.status & JOB_STATUS_COMPLETE) ? j.pages : 0;
  r.Submitted = to_systemtime(j.submitted);
  if (slot) std::memcpy(slot, &r, sizeof r);
}

std::shared_ptr<PrinterHandle> printer_handle(HANDLE printer) {
  auto h = find_handle(printer);
  return h && h->printer_id ? h : nullptr;
}

// Writes all of `size` bytes unless the disk or an injected fault stops it;
// returns the bytes that reached the file.
std::size_t write_all(int fd, const BYTE* data, std::size_t size, DWORD& error) {
  std::size_t done = 0;
  error = ERROR_SUCCESS;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = error_from_errno(errno);
      break;
    }
    if (n == 0) {
      error = ERROR_WRITE_FAULT;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

extern "C" {

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE doc_info) {
  auto h = printer_handle(printer);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (!doc_info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (h->job_id) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  const auto* d = reinterpret_cast<const DOC_INFO_1W*>(doc_info);
  std::u16string datatype = st::wstr(d->pDatatype);
  if (datatype.empty()) datatype = u"RAW";
  if (st::fold(datatype) != "RAW") {
    SetLastError(ERROR_INVALID_DATATYPE);
    return 0;
  }
  if (d->pOutputFile && *d->pOutputFile) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  std::string folder = morva::platform::spool_folder();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::int64_t id = 0;
  std::string path;
  int fd = -1;
  DWORD err = st::write([&](sqlite3* db) -> DWORD {
    record_abandoned_jobs(db);
    Stmt s(db,
           "INSERT INTO jobs(printer, document, user, machine, datatype, status, pages, size, submitted, spool_file) "
           "VALUES (?, ?, ?, ?, 'RAW', ?, 0, 0, ?, '')");
    s.bind(1, h->printer_id).bind(2, st::to_utf8(st::wstr(d->pDocName))).bind(3, st::to_utf8(job_user()));
    s.bind(4, st::to_utf8(job_machine())).bind(5, JOB_STATUS_SPOOLING).bind(6, st::filetime_now());
    s.run();
    id = st::last_insert_id(db);
    path = morva::platform::job_spool_file(static_cast<DWORD>(id));
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return error_from_errno(errno);
    hold_spool_file(fd);
    Stmt f(db, "UPDATE jobs SET spool_file = ? WHERE id = ?");
    f.bind(1, path).bind(2, id);
    f.run();
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.c_str());
    }
    SetLastError(err);
    return 0;
  }
  h->job_id = static_cast<DWORD>(id);
  // The key is made before the pages' lock is taken: making it takes the
  // store's lock (see g_pages_lock).
  const JobKey key = job_key(h->job_id);
  {
    std::lock_guard<std::mutex> g(g_started_lock);
    g_started.insert(key);
  }
  {
    std::lock_guard<std::mutex> g(g_pages_lock);
    g_pending[key] = {0, std::chrono::steady_clock::now(), kNever};
  }
  h->fd = fd;
  h->page_open = false;
  h->job_bytes = 0;
  return h->job_id;
}

BOOL StartPagePrinter(HANDLE printer) {
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
  h->page_open = true;
  return TRUE;
}

BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  if (written) *written = 0;
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!written || (!data && size)) return fail(ERROR_INVALID_PARAMETER);
  if (!h->job_id || h->fd < 0) return fail(ERROR_SPL_NO_STARTDOC);
  std::size_t accept = size;
  DWORD fault_error = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> g(g_fault_lock);
    if (g_fault.armed && h->job_bytes + size > g_fault.limit) {
      accept = g_fault.limit > h->job_bytes ? static_cast<std::size_t>(g_fault.limit - h->job_bytes) : 0;
      if (g_fault.kind == morva::platform::SpoolFault::short_write) {
        g_fault.armed = false;
      } else {
        fault_error = ERROR_DISK_FULL;
      }
    }
  }
  DWORD error;
  std::size_t done = write_all(h->fd, static_cast<const BYTE*>(data), accept, error);
  h->job_bytes += done;
  *written = static_cast<DWORD>(done);
  if (error == ERROR_SUCCESS) error = fault_error;
  return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL EndPagePrinter(HANDLE printer) {
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
  h->page_open = false;
  const auto now = std::chrono::steady_clock::now();
  const JobKey key = job_key(h->job_id);
  bool write_now = false;
  {
    std::lock_guard<std::mutex> g(g_pages_lock);
    PendingPages& p = g_pending[key];
    const bool first = p.pages++ == 0;
    if (first) p.due = now + kPagesInterval;
    write_now = now - p.written >= kPagesInterval;
    // The writer is told when a batch begins, the only time its due time
    // changes: waking it for every page costs a thread switch a page.
    if (!write_now && first) wake_pages_writer();
  }
  if (!write_now) return TRUE;
  const DWORD err = write_pending(key);
  if (err == ERROR_SUCCESS) return TRUE;
  // The pages ended before stay counted; this one failed.
  {
    std::lock_guard<std::mutex> g(g_pages_lock);
    auto it = g_pending.find(key);
    if (it != g_pending.end() && it->second.pages > 0) --it->second.pages;
  }
  return fail(err);
}

BOOL EndDocPrinter(HANDLE printer) {
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
  DWORD error = ERROR_SUCCESS;
  // The lock on the spool file stays until the job's end is recorded.
  int held = -1;
  if (h->fd >= 0) {
    held = ::fcntl(h->fd, F_DUPFD_CLOEXEC, 0);
    if (::fsync(h->fd) != 0) error = error_from_errno(errno);
    if (::close(h->fd) != 0 && error == ERROR_SUCCESS) error = error_from_errno(errno);
    h->fd = -1;
  }
  DWORD id = h->job_id;
  h->job_id = 0;
  h->page_open = false;
  std::uint64_t bytes = h->job_bytes;
  const std::int64_t pages = take_pending(id);
  DWORD err = st::write([&](sqlite3* db) -> DWORD {
    Stmt s(db, "UPDATE jobs SET status = ?, size = ?, pages = pages + ? WHERE id = ?");
    s.bind(1, error == ERROR_SUCCESS ? JOB_STATUS_COMPLETE : JOB_STATUS_ERROR);
    s.bind(2, static_cast<std::int64_t>(bytes)).bind(3, pages).bind(4, id);
    s.run();
    if (st::changes(db) > 0) return ERROR_SUCCESS;
    // The job was removed while it was written, its spool file with it:
    // with its printer (deleted, or replaced by a reinstall), or alone.
    Stmt p(db, "SELECT 1 FROM printers WHERE id = ?");
    p.bind(1, h->printer_id);
    return p.step() ? ERROR_PRINT_CANCELLED : ERROR_PRINTER_DELETED;
  });
  if (held >= 0) ::close(held);
  if (error == ERROR_SUCCESS) error = err;
  return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL AbortPrinter(HANDLE printer) {
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
  // The spool file goes first, making room; its lock stays until the
  // record is gone, so that a record the full disk kept shows a failed
  // job once this process has let go of it.
  const int held = h->fd;
  h->fd = -1;
  DWORD id = h->job_id;
  h->job_id = 0;
  h->page_open = false;
  take_pending(id);
  ::unlink(morva::platform::job_spool_file(id).c_str());
  DWORD err = st::write([&](sqlite3* db) -> DWORD {
    Stmt s(db, "DELETE FROM jobs WHERE id = ?");
    s.bind(1, id);
    s.run();
    return ERROR_SUCCESS;
  });
  if (held >= 0) ::close(held);
  return err == ERROR_SUCCESS ? TRUE : fail(err);
}

BOOL SetJobW(HANDLE printer, DWORD job_id, DWORD level, LPBYTE job, DWORD command) {
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (level != 0 || job || command != JOB_CONTROL_DELETE) return fail(ERROR_NOT_SUPPORTED);
  // A job still being written on this handle is ended by AbortPrinter.
  if (h->job_id == job_id) return fail(ERROR_ACCESS_DENIED);
  bool found = false;
  DWORD err = st::write([&](sqlite3* db) -> DWORD {
    Stmt s(db, "DELETE FROM jobs WHERE id = ? AND printer = ?");
    s.bind(1, job_id).bind(2, h->printer_id);
    s.run();
    found = st::changes(db) > 0;
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return fail(err);
  if (!found) return fail(ERROR_INVALID_PARAMETER);
  take_pending(job_id);
  const std::string file = morva::platform::job_spool_file(job_id);
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(error_from_errno(errno));
  return TRUE;
}

BOOL GetJobW(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  JobRow job;
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    Stmt s(db, (std::string(kJobColumns) + "WHERE jobs.id = ? AND jobs.printer = ?").c_str());
    s.bind(1, job_id).bind(2, h->printer_id);
    if (!s.step()) return ERROR_INVALID_PARAMETER;
    job = job_from(s);
    Stmt pos(db, "SELECT count(*) FROM jobs WHERE printer = ? AND id <= ?");
    pos.bind(1, h->printer_id).bind(2, job_id);
    job.position = pos.step() ? static_cast<DWORD>(pos.i64(0)) : 0;
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return fail(err);
  return pack(sizeof(JOB_INFO_1W), buffer, size, needed, [&](Packer& pk) { fill_job(job, pk, pk.slot(0)); });
}

BOOL EnumJobsW(HANDLE printer, DWORD first, DWORD count, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
               LPDWORD returned) {
  if (returned) *returned = 0;
  auto h = printer_handle(printer);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  std::vector<JobRow> jobs;
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    Stmt s(db, (std::string(kJobColumns) + "WHERE jobs.printer = ? ORDER BY jobs.id").c_str());
    s.bind(1, h->printer_id);
    DWORD position = 0;
    while (s.step()) {
      ++position;
      if (position <= first || jobs.size() >= count) continue;
      jobs.push_back(job_from(s));
      jobs.back().position = position;
    }
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return fail(err);
  if (jobs.empty()) {
    if (needed) *needed = 0;
    return TRUE;
  }
  BOOL ok = pack(jobs.size() * sizeof(JOB_INFO_1W), buffer, size, needed, [&](Packer& pk) {
    for (std::size_t i = 0; i < jobs.size(); ++i) fill_job(jobs[i], pk, pk.slot(i * sizeof(JOB_INFO_1W)));
  });
  if (ok && returned) *returned = static_cast<DWORD>(jobs.size());
  return ok;
}

}  // extern "C"

namespace morva::platform {

void inject_spool_fault(SpoolFault fault, std::uint64_t limit) {
  std::lock_guard<std::mutex> g(g_fault_lock);
  g_fault.armed = true;
  g_fault.kind = fault;
  g_fault.limit = limit;
}

void clear_spool_faults() {
  std::lock_guard<std::mutex> g(g_fault_lock);
  g_fault.armed = false;
}

std::string spool_folder() {
  std::string root = machine_root();
  return root.empty() ? std::string() : root + "/spool";
}

std::string job_spool_file(DWORD job_id) {
  char name[32];
  std::snprintf(name, sizeof name, "/%05u.SPL", static_cast<unsigned>(job_id));
  std::string folder = spool_folder();
  return folder.empty() ? std::string() : folder + name;
}

std::vector<SpoolJob> spool_jobs(const std::u16string& printer) {
  std::vector<SpoolJob> out;
  const std::string database = st::database_name();
  st::read([&](sqlite3* db) -> DWORD {
    std::string sql = std::string(kJobColumns) + (printer.empty() ? "" : "WHERE printers.fold = ? ") + "ORDER BY jobs.id";
    Stmt s(db, sql.c_str());
    if (!printer.empty()) s.bind(1, st::fold(printer));
    while (s.step()) {
      JobRow j = job_from(s);
      // The job's file in this root's spool folder: a root copied or
      // moved elsewhere keeps its jobs' files with it.
      const std::string file = job_spool_file(j.id);
      out.push_back({j.id, j.printer, j.document, j.user, j.status, j.pages, file_size(file), file,
                     started_here({database, j.id})});
    }
    return ERROR_SUCCESS;
  });
  return out;
}

std::vector<SpoolJob> spool_jobs_after(const std::u16string& printer, DWORD after) {
  std::vector<SpoolJob> out;
  const std::string database = st::database_name();
  st::read([&](sqlite3* db) -> DWORD {
    Stmt s(db, (std::string(kJobColumns) + "WHERE printers.fold = ? AND jobs.id > ? ORDER BY jobs.id").c_str());
    s.bind(1, st::fold(printer)).bind(2, static_cast<std::int64_t>(after));
    while (s.step()) {
      JobRow j = job_from(s);
      out.push_back({j.id, j.printer, j.document, j.user, j.status, j.pages, 0, {}, started_here({database, j.id})});
    }
    return ERROR_SUCCESS;
  });
  return out;
}

DWORD spool_last_job(const std::u16string& printer) {
  DWORD last = 0;
  st::read([&](sqlite3* db) -> DWORD {
    Stmt s(db, "SELECT MAX(jobs.id) FROM jobs JOIN printers ON printers.id = jobs.printer WHERE printers.fold = ?");
    s.bind(1, st::fold(printer));
    if (s.step()) last = static_cast<DWORD>(s.i64(0));
    return ERROR_SUCCESS;
  });
  return last;
}

}  // namespace morva::platform
