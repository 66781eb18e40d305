#include "store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "win/machine_root.h"
#include "win/strings.h"

namespace morva::platform::store {

void seed_standard_forms(sqlite3* db);  // spooler_forms.cpp

namespace {

std::recursive_mutex g_lock;
sqlite3* g_db = nullptr;
std::string g_db_path;  // root the connection belongs to, or ":memory:"
bool g_in_memory = false;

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

// Synced writes of every process on the database, counted in a small
// shared file beside it: `started` moves inside a write's transaction,
// before its commit, `finished` after the commit or rollback. While the two
// agree no write is under way and `finished` names the database's state,
// so a reader learns whether anything changed from two loads of memory
// instead of a read transaction. A writer that died between the two leaves
// them apart for good; readers then ask the database its data version, as
// they do when the file cannot be had. Lazy writes touch nothing that is
// cached and are not counted.
struct WriteCounters {
  std::uint64_t started;
  std::uint64_t finished;
};
constexpr std::size_t kCountersBytes = 4096;
WriteCounters g_memory_counters{};    // the in-memory database's: one connection
WriteCounters* g_counters = nullptr;  // the open connection's; null: none
void* g_counters_map = nullptr;       // the shared file's mapping

void unmap_counters() {
  if (g_counters_map) munmap(g_counters_map, kCountersBytes);
  g_counters_map = nullptr;
  g_counters = nullptr;
}

// Maps the counters of the database file at `path`; none on failure.
void map_counters(const std::string& path) {
  unmap_counters();
  const int fd = ::open((path + "-changes").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat sb {};
  // Growing the file never clears counters another process wrote.
  if (::fstat(fd, &sb) == 0 && (sb.st_size >= static_cast<off_t>(kCountersBytes) ||
                                ::ftruncate(fd, static_cast<off_t>(kCountersBytes)) == 0)) {
    void* map = mmap(nullptr, kCountersBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      g_counters_map = map;
      g_counters = static_cast<WriteCounters*>(map);
    }
  }
  ::close(fd);
}

// Counts one write from its start to its end (see WriteCounters).
class CountedWrite {
 public:
  CountedWrite() : counters_(g_counters) {
    if (counters_) __atomic_add_fetch(&counters_->started, 1, __ATOMIC_SEQ_CST);
  }
  ~CountedWrite() {
    if (counters_) __atomic_add_fetch(&counters_->finished, 1, __ATOMIC_SEQ_CST);
  }
  CountedWrite(const CountedWrite&) = delete;
  CountedWrite& operator=(const CountedWrite&) = delete;

 private:
  WriteCounters* counters_;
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

void ensure_schema(sqlite3* db) {
  exec(db, "BEGIN IMMEDIATE");
  CountedWrite counted;
  try {
    exec(db, kSchema);
    Stmt seeded(db, "SELECT v FROM meta WHERE k = 'forms_seeded'");
    if (!seeded.step()) {
      seed_standard_forms(db);
      exec(db, "INSERT INTO meta(k, v) VALUES ('forms_seeded', 1)");
    }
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
  if (g_db) sqlite3_close_v2(g_db);
  g_db = nullptr;
  g_db_path.clear();
  unmap_counters();
}

// The open connection for the current machine root, opened (and the schema
// made) on first use or when the root changed.
sqlite3* connection(DWORD& error) {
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
  if (g_db && g_db_path == path) return g_db;
  close_locked();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (db) sqlite3_close_v2(db);
    error = error_from_sqlite(rc, true);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 15000);
  if (g_in_memory) {
    g_memory_counters = {};
    g_counters = &g_memory_counters;
  } else {
    map_counters(path);
  }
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
    sqlite3_close_v2(db);
    unmap_counters();
    error = error_from_sqlite(e.rc, true);
    return nullptr;
  }
  g_db = db;
  g_db_path = path;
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

DWORD run(const std::function<DWORD(sqlite3*)>& body, Mode mode) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  const bool writing = mode != Mode::read;
  DWORD error;
  sqlite3* db = connection(error);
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
    return error_from_sqlite(e.rc, writing);
  }
  int rc = sqlite3_exec(db, writing ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return error_from_sqlite(rc, writing);
  std::optional<CountedWrite> counted;
  if (mode == Mode::write) counted.emplace();
  DWORD result;
  try {
    result = body(db);
  } catch (const SqlError& e) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error_from_sqlite(e.rc, writing);
  }
  if (result != ERROR_SUCCESS) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
  }
  rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return error_from_sqlite(rc, writing);
  }
  if (mode == Mode::write) ++g_own_commits;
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
  if (g_counters) {
    const std::uint64_t finished = __atomic_load_n(&g_counters->finished, __ATOMIC_SEQ_CST);
    // Started only grows and never trails finished: equal after finished
    // was read means no write was under way when it was.
    if (__atomic_load_n(&g_counters->started, __ATOMIC_SEQ_CST) == finished)
      return {g_connection, static_cast<std::int64_t>(finished), g_own_commits, true};
  }
  try {
    Stmt v(db, "PRAGMA data_version");
    return {g_connection, v.step() ? v.i64(0) : -1, g_own_commits, false};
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

DWORD error_from_sqlite(int rc, bool writing) {
  switch (rc & 0xff) {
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

void close_machine_store() {
  std::lock_guard<std::recursive_mutex> g(store::g_lock);
  store::close_locked();
}

}  // namespace morva::platform
