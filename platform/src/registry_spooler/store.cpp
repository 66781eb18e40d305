#include "store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "kernel/guarded_map.h"
#include "win/machine_root.h"
#include "win/strings.h"

namespace morva::platform::store {

void seed_standard_forms(sqlite3* db);  // spooler_forms.cpp

namespace {

std::recursive_mutex g_lock;
sqlite3* g_db = nullptr;
// Never destroyed, so calls from threads still running at exit stay safe.
std::string& g_db_path = *new std::string;  // root the connection belongs to, or ":memory:"
// Every database file this process has had open, by name.
std::set<std::string>& g_opened_paths = *new std::set<std::string>;
bool g_in_memory = false;
// Whether a database this process cannot write is opened for reading
// (allow_read_only_store), and whether the open connection is such a one.
bool g_read_only_allowed = false;
bool g_read_only = false;
// A read-only connection that reads the file as it stands (no write-ahead
// log beside it) holds a read lock on it through this descriptor: the lock
// every connection holds while open, which keeps a writer from folding its
// log into the file under the reader. -1: none held.
int g_read_lock_fd = -1;

// Prepared statements of the open connection by their SQL text, kept until
// the connection closes so that a statement is parsed once per process. A
// statement in use is lent out; the same SQL asked for again meanwhile (a
// nested query) gets a statement of its own.
struct CachedStmt {
  sqlite3_stmt* stmt = nullptr;
  bool lent = false;
};
std::unordered_map<std::string, CachedStmt>& g_stmts = *new std::unordered_map<std::string, CachedStmt>;

// Synced commits of this process's connection; PRAGMA data_version moves
// only for the other connections' commits.
std::uint64_t g_own_commits = 0;
std::uint64_t g_connection = 0;  // counts the connections opened

// Answers of cached_read, all read while the database had g_answers_stamp.
std::unordered_map<std::string, Answer>& g_answers = *new std::unordered_map<std::string, Answer>;
Stamp g_answers_stamp;
constexpr std::size_t kMaxAnswers = 8192;
bool g_sync_full = true;         // the open connection's sync mode
pid_t g_opener = 0;              // the process that opened g_db

// Synced writes of every process on the database, counted in a small file
// beside it ("<database>-changes"): `started` moves inside a write's
// transaction, before its commit, `finished` after the commit or rollback.
// While the two agree no write is under way and `finished` names the
// database's state, so a reader learns whether anything changed from one
// read of the file and a look at its name instead of a read transaction.
//
// The file is shared with processes this one does not control, so nothing
// in it is trusted blindly:
// - readers look at it through a guarded mapping (a file cut short by
//   anyone reads zeros there instead of killing the process), writers
//   with pread;
// - a record carries a check over its fields and a nonce picked when the
//   record was made: a torn, foreign or zeroed record fails the check, and a
//   record made afresh (after the file was cut or replaced) never repeats a
//   state a reader kept answers for;
// - the name must still lead to the file this process has open (deleted,
//   moved away or replaced files are dropped and the name opened again);
// - every process able to write the database must be able to write the
//   file, as far as the permission bits tell; otherwise a writer could
//   commit uncounted.
// When any of this fails, readers ask the database its data version. A
// writer that cannot count in the file puts a fresh file of its own in its
// place (moving every reader to it); when it cannot do that either, it
// writes uncounted only while no reader trusts the file, and is refused
// otherwise. Lazy writes touch nothing that is cached and are not counted.
struct CounterRecord {
  std::uint64_t magic;
  std::uint64_t nonce;
  std::uint64_t started;
  std::uint64_t finished;
  std::uint64_t check;
};
constexpr std::uint64_t kCounterMagic = 0x31736567'6e616863ULL;  // "changes1"

std::uint64_t mix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}
std::uint64_t record_check(const CounterRecord& r) {
  return mix64(r.magic ^ mix64(r.nonce ^ mix64(r.started ^ mix64(r.finished))));
}
bool record_valid(const CounterRecord& r) { return r.magic == kCounterMagic && r.check == record_check(r); }
CounterRecord fresh_record() {
  static std::atomic<std::uint64_t> made{0};
  std::uint64_t nonce = 0;
  if (::getrandom(&nonce, sizeof nonce, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof nonce)) nonce = 0;
  // Without random bytes, time, process and a count still differ.
  nonce ^= mix64(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                 (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++made);
  CounterRecord r{kCounterMagic, nonce, 0, 0, 0};
  r.check = record_check(r);
  return r;
}

struct Counters {
  std::string path;      // "<database>-changes"; empty: none (in-memory database)
  int fd = -1;           // the file as opened; -1: none could be opened
  bool writable = false;  // fd is open for writing
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t opened = 0;  // counts the files opened, so that a stamp never spans two
  // The record as every process sees it, mapped read-only under the guard
  // (a file cut short reads zeros): readers look without a system call.
  // Null when the file was too short to map when opened.
  std::shared_ptr<BYTE[]> map;
  int db_fd = -1;        // the database file, for its owner and permissions
  dev_t db_dev = 0;      // and its identity, to tell when the name leads elsewhere
  ino_t db_ino = 0;
};
Counters& g_cnt = *new Counters;  // never destroyed, as g_db_path
std::uint64_t g_counter_files = 0;

void close_counters() {
  if (g_cnt.fd >= 0) ::close(g_cnt.fd);
  if (g_cnt.db_fd >= 0) ::close(g_cnt.db_fd);
  g_cnt = Counters{};
}

// The permission bits the counter file needs so that every class of user
// that may write the database may write it too.
mode_t wanted_mode(const struct stat& db) { return 0644 | (db.st_mode & 0022); }

// Whether the counter file (cs) can be written by everyone the permission
// bits let write the database (ds).
bool covers(const struct stat& cs, const struct stat& ds) {
  if (cs.st_mode & S_IWOTH) return true;
  if (ds.st_mode & S_IWOTH) return false;
  if ((ds.st_mode & S_IWGRP) && !((cs.st_mode & S_IWGRP) && cs.st_gid == ds.st_gid)) return false;
  if ((ds.st_mode & S_IWUSR) && !((cs.st_mode & S_IWUSR) && cs.st_uid == ds.st_uid)) return false;
  return true;
}

bool read_record(int fd, CounterRecord* r) {
  ssize_t n;
  do n = ::pread(fd, r, sizeof *r, 0);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof *r) && record_valid(*r);
}
bool write_record(int fd, CounterRecord r) {
  r.check = record_check(r);
  ssize_t n;
  do n = ::pwrite(fd, &r, sizeof r, 0);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof r);
}

// Holds the file's lock while a writer reads and moves the record.
class RecordLock {
 public:
  explicit RecordLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
  }
  ~RecordLock() { ::flock(fd_, LOCK_UN); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  int fd_;
};

// Opens the counter file at g_cnt.path (made when missing), for writing when
// this process may, else for reading. Widens the permissions of a file this
// process owns to cover the database's writers; a record that may have been
// trusted under the narrower permissions is made afresh then.
void open_counters() {
  if (g_cnt.fd >= 0) ::close(g_cnt.fd);
  g_cnt.fd = -1;
  g_cnt.map.reset();
  g_cnt.writable = false;
  g_cnt.opened = ++g_counter_files;
  struct stat ds {};
  const bool have_db = g_cnt.db_fd >= 0 && ::fstat(g_cnt.db_fd, &ds) == 0;
  // Made only beside a database its name leads to: never in a folder that
  // a restore of the machine root has made but not yet filled.
  constexpr std::string_view kSuffix = "-changes";
  struct stat named {};
  const bool db_named = ::stat(g_cnt.path.substr(0, g_cnt.path.size() - kSuffix.size()).c_str(), &named) == 0;
  int fd = db_named ? ::open(g_cnt.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (fd >= 0) {
    if (have_db) ::fchmod(fd, wanted_mode(ds));
  } else {
    fd = ::open(g_cnt.path.c_str(), O_RDWR | O_CLOEXEC);
  }
  const bool writable = fd >= 0;
  if (fd < 0) fd = ::open(g_cnt.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat cs {};
  if (::fstat(fd, &cs) != 0 || !S_ISREG(cs.st_mode)) {
    ::close(fd);
    return;
  }
  if (have_db && cs.st_uid == ::geteuid() && !covers(cs, ds)) {
    if ((ds.st_mode & S_IWGRP) && cs.st_gid != ds.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), ds.st_gid);
    if (::fchmod(fd, cs.st_mode | wanted_mode(ds)) == 0 && writable) {
      RecordLock lock(fd);
      write_record(fd, fresh_record());
    }
    ::fstat(fd, &cs);
  }
  g_cnt.fd = fd;
  g_cnt.writable = writable;
  g_cnt.dev = cs.st_dev;
  g_cnt.ino = cs.st_ino;
  if (cs.st_size >= static_cast<off_t>(sizeof(CounterRecord)))
    g_cnt.map = map_guarded(fd, sizeof(CounterRecord), g_cnt.path);
}

// The record for a reader: from the mapping, or read when there is none or
// the copy taken fails its check (a writer's record half written while it
// was copied, a file cut short, where the guard shows zeros).
bool read_counter_record(CounterRecord* r) {
  if (g_cnt.map) {
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(r, g_cnt.map.get(), sizeof *r);
    if (record_valid(*r)) return true;
  }
  return read_record(g_cnt.fd, r);
}

// Whether the name still leads to the open file; `cs` gets its status.
bool counters_current(struct stat* cs) {
  return g_cnt.fd >= 0 && ::stat(g_cnt.path.c_str(), cs) == 0 && cs->st_dev == g_cnt.dev &&
         cs->st_ino == g_cnt.ino;
}

// Transactions of run() under way (on this connection): the connection is
// never replaced under them.
int g_transactions = 0;

// Whether the database's name still leads to the file this connection has
// open. A machine root restored from a copy, or a database file put in
// place of the open one, leaves the connection on a file no other process
// reads: what it wrote there would be lost to them.
bool database_current() {
  if (g_cnt.db_fd < 0 || g_transactions > 0) return true;  // in memory, or in use
  struct stat ds {};
  return ::stat(g_db_path.c_str(), &ds) == 0 && ds.st_dev == g_cnt.db_dev && ds.st_ino == g_cnt.db_ino;
}

// Whether the counter file, as it stands, can be trusted by readers: every
// writer of the database may write it.
bool counters_cover_writers(const struct stat& cs) {
  if (cs.st_mode & S_IWOTH) return true;
  struct stat ds {};
  return g_cnt.db_fd >= 0 && ::fstat(g_cnt.db_fd, &ds) == 0 && covers(cs, ds);
}

// The last record found trustworthy by a full check (the name looked up,
// the database's permissions compared), and when. A record read again
// unchanged soon after is trusted without the two lookups: a reader that
// asks once a page (every few microseconds on a long job) would otherwise
// spend most of its page on them. A counter file replaced or made
// untrustworthy meanwhile is noticed at the next full check, at most
// kRecheck later; any change of the record checks at once.
struct Verified {
  bool valid = false;
  std::uint64_t opened = 0;  // g_cnt.opened of the check
  CounterRecord record{};
  std::chrono::steady_clock::time_point at;
};
Verified g_verified;
constexpr auto kRecheck = std::chrono::milliseconds(2);

// The record readers may trust, or false when they must ask the database.
bool trusted_record(CounterRecord* r) {
  if (g_cnt.path.empty()) return false;
  if (g_cnt.fd < 0) open_counters();
  if (g_cnt.fd < 0) return false;
  // Read first, then check the name: a file still in place after the read
  // was in place during it, so no write was counted elsewhere meanwhile.
  const bool read = read_counter_record(r);
  const auto now = std::chrono::steady_clock::now();
  if (read && g_verified.valid && g_verified.opened == g_cnt.opened &&
      std::memcmp(&g_verified.record, r, sizeof *r) == 0 && now - g_verified.at < kRecheck)
    return true;
  g_verified.valid = false;
  struct stat cs {};
  if (!counters_current(&cs)) {
    open_counters();
    return false;
  }
  if (!(read && counters_cover_writers(cs))) return false;
  g_verified = {true, g_cnt.opened, *r, now};
  return true;
}

// Puts a fresh counter file of this process in place of one it cannot
// write, so that every process moves to it. False when the folder refuses.
bool replace_counters() {
  struct stat ds {};
  if (g_cnt.db_fd < 0 || ::fstat(g_cnt.db_fd, &ds) != 0) return false;
  const std::string tmp = g_cnt.path + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (ds.st_mode & S_IWGRP) (void)::fchown(fd, static_cast<uid_t>(-1), ds.st_gid);
  const bool ok = ::fchmod(fd, wanted_mode(ds)) == 0 && write_record(fd, fresh_record()) &&
                  ::rename(tmp.c_str(), g_cnt.path.c_str()) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  open_counters();
  return g_cnt.writable;
}

// Makes the counter file ready for this process's write: the one the name
// leads to, writable. Returns false when the write must be refused: it
// could not be counted, yet readers trust the file.
bool prepare_counted_write() {
  if (g_cnt.path.empty()) return true;
  struct stat cs {};
  if (!counters_current(&cs)) open_counters();
  if (g_cnt.writable) return true;
  if (replace_counters()) return true;
  // Uncounted: fine while readers do not trust the file as it stands (none
  // there, not writable by every writer, or a record that fails its check).
  if (::stat(g_cnt.path.c_str(), &cs) != 0) return true;
  CounterRecord r;
  const bool record_trusted = g_cnt.fd < 0 || !counters_current(&cs) || read_record(g_cnt.fd, &r);
  return !(record_trusted && counters_cover_writers(cs));
}

// Counts one write from its start to its end (see Counters). The writer
// holds the database's write lock from before the start to the commit.
class CountedWrite {
 public:
  CountedWrite() {
    if (!g_cnt.writable || g_cnt.fd < 0) return;
    fd_ = g_cnt.fd;
    RecordLock lock(fd_);
    CounterRecord r;
    if (!read_record(fd_, &r)) r = fresh_record();
    ++r.started;
    if (write_record(fd_, r)) {
      nonce_ = r.nonce;
    } else {
      // Could not count: leave no record readers would trust, or refuse.
      refused_ = ::ftruncate(fd_, 0) != 0;
      fd_ = -1;
    }
  }
  // The write must not go on: it could not be counted, and readers may
  // still trust the record.
  bool refused() const { return refused_; }
  ~CountedWrite() {
    if (fd_ < 0) return;
    RecordLock lock(fd_);
    CounterRecord r;
    if (!read_record(fd_, &r)) {
      write_record(fd_, fresh_record());
    } else if (r.nonce == nonce_) {
      ++r.finished;
      if (!write_record(fd_, r)) (void)::ftruncate(fd_, 0);
    }
    // A record made afresh meanwhile already names a new state.
  }
  CountedWrite(const CountedWrite&) = delete;
  CountedWrite& operator=(const CountedWrite&) = delete;

 private:
  int fd_ = -1;
  bool refused_ = false;
  std::uint64_t nonce_ = 0;
};

struct Fault {
  bool armed = false;
  StoreFault kind = StoreFault::write_failure;
  int skip = 0;
  int count = 0;  // < 0: until cleared
} g_fault;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v);
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,
  fold TEXT NOT NULL, written INTEGER NOT NULL, UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS reg_values(
  id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name TEXT NOT NULL,
  fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));
CREATE TABLE IF NOT EXISTS drivers(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
  environment TEXT NOT NULL, version INTEGER NOT NULL, driver_path TEXT NOT NULL,
  data_file TEXT NOT NULL, config_file TEXT NOT NULL, help_file TEXT NOT NULL,
  dependent_files TEXT NOT NULL, monitor TEXT NOT NULL, default_datatype TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS printers(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
  share TEXT NOT NULL, port TEXT NOT NULL, driver TEXT NOT NULL, comment TEXT NOT NULL,
  location TEXT NOT NULL, datatype TEXT NOT NULL, print_processor TEXT NOT NULL,
  parameters TEXT NOT NULL, attributes INTEGER NOT NULL, priority INTEGER NOT NULL,
  status INTEGER NOT NULL, devmode BLOB, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS printer_data(
  id INTEGER PRIMARY KEY AUTOINCREMENT, printer INTEGER NOT NULL, key TEXT NOT NULL,
  key_fold TEXT NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,
  data BLOB NOT NULL, UNIQUE(printer, key_fold, fold));
CREATE TABLE IF NOT EXISTS forms(
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
  flags INTEGER NOT NULL, cx INTEGER NOT NULL, cy INTEGER NOT NULL, left INTEGER NOT NULL,
  top INTEGER NOT NULL, right INTEGER NOT NULL, bottom INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT, printer INTEGER NOT NULL, document TEXT NOT NULL,
  user TEXT NOT NULL, machine TEXT NOT NULL, datatype TEXT NOT NULL, status INTEGER NOT NULL,
  pages INTEGER NOT NULL, size INTEGER NOT NULL, submitted INTEGER NOT NULL,
  spool_file TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS connections(fold TEXT PRIMARY KEY, name TEXT NOT NULL);
INSERT OR IGNORE INTO reg_keys(id, parent, name, fold, written)
  VALUES (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 0),
         (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 0);
)sql";

void exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw SqlError{rc};
}

// The schema's version: a hash of its text, kept in meta once the schema
// and the standard forms are made.
std::string schema_version() {
  std::uint64_t h = 1469598103934665603ull;
  for (const char* p = kSchema; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  return std::to_string(h);
}

// Whether the database holds this schema, made whole: a read, so that
// opening a made database takes no write lock and counts no write (which
// would make every process's kept answers stale).
bool schema_current(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT v FROM meta WHERE k = 'schema'", -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return false;  // no meta table yet
  }
  const auto* v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_text(s, 0) : nullptr;
  const bool current = v && schema_version() == reinterpret_cast<const char*>(v);
  sqlite3_finalize(s);
  return current;
}

void ensure_schema(sqlite3* db) {
  // A database that cannot be written is refused as the schema's write
  // transaction refuses it (a machine root on a read-only file system).
  if (sqlite3_db_readonly(db, "main") == 1) throw SqlError{SQLITE_READONLY};
  if (schema_current(db)) return;
  exec(db, "BEGIN IMMEDIATE");
  // On a database that has its schema this changes nothing, so it goes on
  // uncounted where counting is refused.
  prepare_counted_write();
  CountedWrite counted;
  try {
    exec(db, kSchema);
    Stmt seeded(db, "SELECT v FROM meta WHERE k = 'forms_seeded'");
    if (!seeded.step()) {
      seed_standard_forms(db);
      exec(db, "INSERT INTO meta(k, v) VALUES ('forms_seeded', 1)");
    }
    Stmt version(db, "INSERT OR REPLACE INTO meta(k, v) VALUES ('schema', ?)");
    version.bind(1, schema_version());
    version.run();
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void close_locked() {
  g_answers.clear();
  for (auto& [sql, c] : g_stmts) sqlite3_finalize(c.stmt);
  g_stmts.clear();
  if (g_db && !database_current()) {
    // The name leads to another database now: closing must not delete the
    // write-ahead log by that name (it is the other database's).
    int keep = 1;
    sqlite3_file_control(g_db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  }
  if (g_db) sqlite3_close_v2(g_db);
  g_db = nullptr;
  g_db_path.clear();
  g_read_only = false;
  if (g_read_lock_fd >= 0) ::close(g_read_lock_fd);
  g_read_lock_fd = -1;
  close_counters();
}

// The connection is closed as the process ends: the last connection of the
// database folds its write-ahead log into the database and removes it. Left
// open, the log stays behind, and the next process to open the database
// reads all of it back (up to its 1000-page limit) to rebuild its index.
// A child that inherited the connection (forked, then ended with exit())
// leaves it alone: it is its parent's.
void close_at_exit() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  if (g_db && g_opener == getpid()) close_locked();
}

// Why the database at `path` could not be opened or set up: a folder on a
// read-only file system is the reason, whatever SQLite answered (opening a
// database in WAL mode there fails "cannot open" when no other process has
// its log open, "read-only" or "access denied" otherwise).
DWORD open_error(int rc, const std::string& path, sqlite3* db) {
  struct statvfs fs {};
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!g_in_memory && !folder.empty() && ::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
    return ERROR_WRITE_PROTECT;
  return error_from_sqlite(rc, true, db);
}

// Keeps the database file open beside the connection to `path` (to tell
// when its name leads elsewhere), and opens its counter file.
void watch_database(const std::string& path) {
  g_cnt.path = path + "-changes";
  g_cnt.db_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat ds {};
  if (g_cnt.db_fd >= 0 && ::fstat(g_cnt.db_fd, &ds) == 0) {
    g_cnt.db_dev = ds.st_dev;
    g_cnt.db_ino = ds.st_ino;
  }
  open_counters();
}

// Opens the database at `path` for reading and writing, the schema made;
// null with `error` set when it cannot be.
sqlite3* open_writable(const std::string& path, bool had, DWORD& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | (had ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = open_error(rc, path, db);
    if (db) sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 15000);
  if (!g_in_memory) watch_database(path);
  try {
    if (!g_in_memory) {
      // WAL lets readers in other processes run beside a writer; FULL makes
      // a commit reach the disk before the call returns (a lazy write
      // switches to NORMAL for its commit, see run()).
      exec(db, "PRAGMA journal_mode=WAL");
      exec(db, "PRAGMA synchronous=FULL");
    }
    ensure_schema(db);
  } catch (const SqlError& e) {
    error = open_error(e.rc, path, db);
    sqlite3_close_v2(db);
    close_counters();
    return nullptr;
  }
  return db;
}

// Whether the database at `path` has a write-ahead log beside it.
bool log_beside(const std::string& path) {
  struct stat st {};
  return ::lstat((path + "-wal").c_str(), &st) == 0;
}

// The bytes of a database file every open connection holds a read lock on
// (SQLite's shared lock): a writer folds its log into the file only once it
// alone holds them.
constexpr off_t kSharedLockStart = 0x40000000 + 2;
constexpr off_t kSharedLockBytes = 510;

// Opens the database at `path`, which this process cannot write, for
// reading; null when it cannot be read or its schema is not this one.
// With a write-ahead log beside it, SQLite reads through the log's index
// as any reader does. Without one (no process has the database open),
// SQLite would have to make the index beside the database, which it cannot
// here: the file is then read as it stands, under the shared lock taken by
// hand (SQLite takes none on such a connection), and the connection is
// dropped for a new one once a log appears (see connection()).
sqlite3* open_readable(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  for (const bool as_it_stands : {false, true}) {
    int lock_fd = -1;
    if (as_it_stands) {
      lock_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct flock shared {};
      shared.l_type = F_RDLCK;
      shared.l_whence = SEEK_SET;
      shared.l_start = kSharedLockStart;
      shared.l_len = kSharedLockBytes;
      // A log made before the lock was taken is read through its index.
      if (lock_fd < 0 || ::fcntl(lock_fd, F_OFD_SETLK, &shared) != 0 || log_beside(path)) {
        if (lock_fd >= 0) ::close(lock_fd);
        return nullptr;
      }
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2((uri + (as_it_stands ? "?immutable=1" : "?mode=ro")).c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, 15000);
    if (rc == SQLITE_OK && schema_current(db)) {
      g_read_lock_fd = lock_fd;
      return db;
    }
    if (db) sqlite3_close_v2(db);
    if (lock_fd >= 0) ::close(lock_fd);
  }
  return nullptr;
}

// The open connection for the current machine root, opened (and the schema
// made) on first use, when the root changed, or, with `check`, when the
// database's name leads to another file than the one open. A connection
// that only reads is replaced for a write (which fails as the database
// refuses it), and, read as the file stands, once a log is beside it.
sqlite3* connection(DWORD& error, bool check = false, bool writing = false) {
  error = ERROR_SUCCESS;
  std::string path;
  if (g_in_memory) {
    path = ":memory:";
  } else {
    std::string root = machine_root();
    if (root.empty()) {
      error = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    path = root + "/" + kMachineStoreFile;
  }
  if (g_db && g_db_path == path && !(check && !database_current()) && !(writing && g_read_only) &&
      !(check && g_read_lock_fd >= 0 && log_beside(path)))
    return g_db;
  close_locked();
  // A database this process had open is never made afresh: its name leads
  // to no file while the machine root is being restored (the folder made,
  // the copy not yet in it), and a database made then would take the
  // copy's place. Calls fail until the name leads to a file again; making
  // the database belongs to the root's first use.
  const bool had = !g_in_memory && g_opened_paths.count(path) != 0;
  // SQLite's count of the memory it holds serves no one here; without it
  // SQLite's allocations take no lock. It is set before SQLite's first use.
  static const int memory_count_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)memory_count_off;
  sqlite3* db = open_writable(path, had, error);
  if (!db && g_read_only_allowed && !writing && !g_in_memory) {
    // A database this process cannot write (a read-only file system, the
    // root of another user) still answers reads; a write asks again, and
    // fails with the reason above.
    db = open_readable(path);
    if (db) {
      g_read_only = true;
      error = ERROR_SUCCESS;
      watch_database(path);
    }
  }
  if (!db) return nullptr;
  g_db = db;
  g_db_path = path;
  g_opener = getpid();
  if (!g_in_memory) {
    g_opened_paths.insert(path);
    static const bool hooked = std::atexit(close_at_exit) == 0;
    (void)hooked;
  }
  ++g_connection;
  g_sync_full = true;
  return g_db;
}

bool take_fault(StoreFault& kind) {
  if (!g_fault.armed) return false;
  if (g_fault.skip > 0) {
    --g_fault.skip;
    return false;
  }
  kind = g_fault.kind;
  if (g_fault.count > 0 && --g_fault.count == 0) g_fault.armed = false;
  return true;
}

// Sets the connection's sync mode before a write: FULL syncs the WAL at
// every commit; NORMAL leaves it to the next FULL commit or checkpoint, so
// a crash may lose the lazy commits since the last synced one, never a
// synced one, and never leaves the database torn.
void sync_mode(sqlite3* db, bool full) {
  if (g_in_memory || g_sync_full == full) return;
  Stmt p(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  p.run();
  g_sync_full = full;
}

enum class Mode { read, write, lazy_write };

// A statement without rows (BEGIN, COMMIT) run from the connection's kept
// statements, which sqlite3_exec would parse again each time: SQLite's
// answer.
int exec_kept(sqlite3* db, const char* sql) {
  try {
    Stmt s(db, sql);
    s.run();
    return SQLITE_OK;
  } catch (const SqlError& e) {
    return e.rc;
  }
}

DWORD run(const std::function<DWORD(sqlite3*)>& body, Mode mode, bool again = false) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  const bool writing = mode != Mode::read;
  DWORD error;
  // A read makes sure the database's name still leads to the open file,
  // and opens the one it leads to otherwise. A write looks once, after its
  // commit (see below): one look a write, where a page's writes are many.
  sqlite3* db = connection(error, !writing || again, writing);
  if (!db) return error;
  if (writing) {
    StoreFault kind;
    if (take_fault(kind)) {
      switch (kind) {
        case StoreFault::access_denied: return ERROR_ACCESS_DENIED;
        case StoreFault::disk_full: return ERROR_DISK_FULL;
        case StoreFault::write_failure: return ERROR_WRITE_FAULT;
      }
    }
  }
  try {
    if (writing) sync_mode(db, mode == Mode::write);
  } catch (const SqlError& e) {
    return error_from_sqlite(e.rc, writing, db);
  }
  int rc = exec_kept(db, writing ? "BEGIN IMMEDIATE" : "BEGIN");
  if (rc != SQLITE_OK) return error_from_sqlite(rc, writing, db);
  struct InUse {
    bool on = true;
    InUse() { ++g_transactions; }
    void end() {
      if (on) --g_transactions;
      on = false;
    }
    ~InUse() { end(); }
  } in_use;
  if (mode == Mode::write && !prepare_counted_write()) {
    // Readers trust a change counter this process cannot move: a write
    // here would go unseen by their kept answers.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ERROR_ACCESS_DENIED;
  }
  std::optional<CountedWrite> counted;
  if (mode == Mode::write) counted.emplace();
  if (counted && counted->refused()) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ERROR_ACCESS_DENIED;
  }
  DWORD result;
  try {
    result = body(db);
  } catch (const SqlError& e) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error_from_sqlite(e.rc, writing, db);
  }
  if (result != ERROR_SUCCESS) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
  }
  rc = exec_kept(db, "COMMIT");
  if (rc != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error_from_sqlite(rc, writing, db);
  }
  if (mode == Mode::write) ++g_own_commits;
  in_use.end();
  if (writing && !database_current()) {
    // The database was put aside before or while this write ran: it went
    // to a file no other process reads. Never reported as done: written
    // again, once, into the database the name leads to now.
    counted.reset();
    close_locked();
    return again ? ERROR_WRITE_FAULT : run(body, mode, true);
  }
  return ERROR_SUCCESS;
}

}  // namespace

Stmt::Stmt(sqlite3* db, const char* sql) : db_(db) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  CachedStmt* slot = nullptr;
  if (db == g_db) {
    auto [it, added] = g_stmts.try_emplace(sql);
    if (!it->second.lent) {
      slot = &it->second;
      if (!added && slot->stmt) {
        slot->lent = true;
        s_ = slot->stmt;
        slot_ = slot;
        return;
      }
    }
  }
  int rc = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  if (rc != SQLITE_OK) throw SqlError{rc};
  if (slot) {
    slot->stmt = s_;
    slot->lent = true;
    slot_ = slot;
  }
}
Stmt::~Stmt() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  if (!slot_) {
    sqlite3_finalize(s_);
    return;
  }
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  static_cast<CachedStmt*>(slot_)->lent = false;
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK) throw SqlError{sqlite3_errcode(db_)};
  return *this;
}
Stmt& Stmt::bind(int i, const std::string& text) {
  if (sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    throw SqlError{sqlite3_errcode(db_)};
  return *this;
}
Stmt& Stmt::bind_blob(int i, const void* data, std::size_t size) {
  static const BYTE empty = 0;
  if (sqlite3_bind_blob64(s_, i, size ? data : &empty, size, SQLITE_TRANSIENT) != SQLITE_OK)
    throw SqlError{sqlite3_errcode(db_)};
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  if (sqlite3_bind_null(s_, i) != SQLITE_OK) throw SqlError{sqlite3_errcode(db_)};
  return *this;
}
bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqlError{rc};
}
void Stmt::reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}
std::int64_t Stmt::i64(int col) const { return sqlite3_column_int64(s_, col); }
std::string Stmt::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
std::vector<BYTE> Stmt::blob(int col) const {
  const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}
bool Stmt::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

DWORD read(const std::function<DWORD(sqlite3*)>& body) { return run(body, Mode::read); }
DWORD write(const std::function<DWORD(sqlite3*)>& body) { return run(body, Mode::write); }
DWORD write_lazy(const std::function<DWORD(sqlite3*)>& body) { return run(body, Mode::lazy_write); }

DWORD cached_read(const std::string& key, Answer* out, const std::function<void(sqlite3*, Answer*)>& load) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  const Stamp now = change_stamp();
  if (!(now == g_answers_stamp)) {
    g_answers.clear();
    g_answers_stamp = now;
  }
  if (auto it = g_answers.find(key); it != g_answers.end()) {
    *out = it->second;
    return ERROR_SUCCESS;
  }
  Answer a;
  const DWORD err = read([&](sqlite3* db) -> DWORD {
    load(db, &a);
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return err;
  if (now.valid()) {
    if (g_answers.size() >= kMaxAnswers) g_answers.clear();
    g_answers[key] = a;
  }
  *out = std::move(a);
  return ERROR_SUCCESS;
}

Stamp change_stamp() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  DWORD error;
  sqlite3* db = connection(error);
  if (!db) return {};
  // The in-memory database has this one connection: its own commits are
  // every change.
  if (g_in_memory) return {g_connection, 0, g_own_commits, true, 0, 0};
  CounterRecord r;
  if (trusted_record(&r) && r.started == r.finished)
    return {g_connection, static_cast<std::int64_t>(r.finished), g_own_commits, true, r.nonce, g_cnt.opened};
  // No counted state: the counter file may have moved with the whole root
  // (restored from a copy), so the database is looked up by name too.
  if (!database_current() && !(db = connection(error, true))) return {};
  try {
    Stmt v(db, "PRAGMA data_version");
    return {g_connection, v.step() ? v.i64(0) : -1, g_own_commits, false, 0, 0};
  } catch (const SqlError&) {
    return {};
  }
}

DWORD change_id() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  static Stamp seen;
  static DWORD id = 1;
  const Stamp now = change_stamp();
  // An invalid stamp matches nothing, so without a database every call
  // answers a new number.
  if (!(now == seen)) {
    seen = now;
    id = id == 0xFFFFFFFF ? 1 : id + 1;
  }
  return id;
}

std::string database_name() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  DWORD error;
  if (!connection(error)) return {};
  return g_in_memory ? ":memory:" + std::to_string(g_connection) : g_db_path;
}

// Whether the file system of the machine root has no room left for a write
// of the database (a page of its log, the log's index).
bool root_without_room() {
  if (g_in_memory) return false;
  const std::string root = machine_root();
  struct statvfs fs {};
  if (root.empty() || ::statvfs(root.c_str(), &fs) != 0) return false;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 64 * 1024;
}

DWORD error_from_sqlite(int rc, bool writing, sqlite3* db) {
  const int kind = rc & 0xff;
  // SQLite reports most writes the disk refused (of the log, its index, a
  // sync) as I/O errors, or as a file it cannot open: the system's error,
  // else the room left, tells a full disk.
  if (kind == SQLITE_IOERR || kind == SQLITE_CANTOPEN) {
    const int e = db ? sqlite3_system_errno(db) : 0;
    if (e == ENOSPC || e == EDQUOT || e == EFBIG || ((e == 0 || e == EIO) && writing && root_without_room()))
      return ERROR_DISK_FULL;
  }
  switch (kind) {
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_SHARING_VIOLATION;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    default: return writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
  }
}

std::int64_t last_insert_id(sqlite3* db) { return sqlite3_last_insert_rowid(db); }
std::int64_t changes(sqlite3* db) { return sqlite3_changes(db); }

std::string to_utf8(std::u16string_view s) { return morva::u16_to_utf8(s); }

std::u16string from_utf8(std::string_view s) { return morva::utf8_to_u16(s); }

std::size_t wlen(const WCHAR* s) { return morva::u16len(s); }

std::u16string wstr(const WCHAR* s) { return s ? std::u16string(s, wlen(s)) : std::u16string(); }

// Names compare as the upper case the string helpers give, as
// CharUpperW does.
std::string fold(std::u16string_view s) { return morva::u16_to_utf8(morva::u16_to_upper(s)); }

std::int64_t filetime_now() {
  using namespace std::chrono;
  auto since_unix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return since_unix + 116444736000000000LL;
}

}  // namespace morva::platform::store

namespace morva::platform {

void use_in_memory_store(bool on) {
  std::lock_guard<std::recursive_mutex> g(store::g_lock);
  store::close_locked();
  store::g_in_memory = on;
}

void inject_store_fault(StoreFault fault, int skip, int count) {
  std::lock_guard<std::recursive_mutex> g(store::g_lock);
  store::g_fault = {count != 0, fault, skip, count};
}

void clear_store_faults() {
  std::lock_guard<std::recursive_mutex> g(store::g_lock);
  store::g_fault = {};
}

void allow_read_only_store(bool on) {
  std::lock_guard<std::recursive_mutex> g(store::g_lock);
  store::g_read_only_allowed = on;
}

void close_machine_store() {
  std::lock_guard<std::recursive_mutex> g(store::g_lock);
  store::close_locked();
}

}  // namespace morva::platform
