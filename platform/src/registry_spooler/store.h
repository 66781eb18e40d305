// Internal access to the machine database: one connection per process,
// statements, transactions with injected faults, and the name helpers that
// the registry and the spooler share.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/errors.h"
#include "win/machine_store.h"
#include "win/types.h"

namespace morva::platform::store {

// Thrown inside a transaction body when SQLite fails; the transaction maps
// it to a Windows error and rolls back.
struct SqlError {
  int rc;
};

// A statement of the connection; statements of the process's open
// connection are prepared once and kept, the others finalised here.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v);
  Stmt& bind(int i, const std::string& text);
  Stmt& bind_blob(int i, const void* data, std::size_t size);
  Stmt& bind_null(int i);
  // true while a row is available; throws SqlError on failure.
  bool step();
  void run() { while (step()) {} }
  void reset();

  std::int64_t i64(int col) const;
  std::string text(int col) const;
  std::vector<BYTE> blob(int col) const;
  bool is_null(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  void* slot_ = nullptr;  // the connection's kept statement, lent to this one
};

// Runs `body` under the store lock inside a read transaction. Returns the
// body's Windows error, or the error that opening or reading gave.
DWORD read(const std::function<DWORD(sqlite3*)>& body);
// The same inside a write transaction: committed when the body returns
// ERROR_SUCCESS, rolled back otherwise. An injected fault fails it before
// the body runs.
DWORD write(const std::function<DWORD(sqlite3*)>& body);

// A write whose commit is not synced to the disk before the call returns:
// the next synced write (or checkpoint) carries it. For counters that the
// caller's own later synced write settles, such as a job's pages; it must
// touch nothing that cached_read answers.
DWORD write_lazy(const std::function<DWORD(sqlite3*)>& body);

// The state of the machine database as seen from this process: equal
// stamps mean no connection, here or in another process, committed a
// change in between (lazy writes aside). Read it before reading what it
// guards; a zero stamp (no database) matches nothing.
struct Stamp {
  std::uint64_t connection = 0;  // 0: no database
  std::int64_t data_version = 0;  // the writes counted, or the database's data version
  std::uint64_t own_commits = 0;
  bool counted = false;  // data_version counts the writes of every process
  std::uint64_t nonce = 0;  // counted: the change counter's record, as made
  std::uint64_t file = 0;   // counted: the change counter's file, as opened here
  bool valid() const { return connection != 0; }
  bool operator==(const Stamp& o) const {
    return valid() && connection == o.connection && data_version == o.data_version &&
           own_commits == o.own_commits && counted == o.counted && nonce == o.nonce && file == o.file;
  }
};
Stamp change_stamp();

// A number that moves whenever the stamp does: the printers' "ChangeId".
// Equal numbers from two calls of this process mean nothing changed in
// between; numbers of two processes are not comparable.
DWORD change_id();

// Names the database the process works on: its file, or for an in-memory
// database the connection (each one is a new, empty database). Empty when
// there is none. Records of two databases may share ids; this tells them
// apart.
std::string database_name();

// One answer read from the store: the Windows error of the lookup, and
// the row's id, type and bytes when it was found.
struct Answer {
  DWORD error = ERROR_SUCCESS;
  std::int64_t id = 0;
  DWORD type = 0;
  std::vector<BYTE> data;
  std::shared_ptr<const void> record;  // a caller's own record (cached_record)
};
// Answers the lookup named `key` from memory while the database is
// unchanged since it was last read (no synced commit of this process, no
// commit of any other connection); otherwise runs `load` in a read
// transaction and keeps what it answers. Returns the error of reading the
// store (the lookup's own error is in *out).
DWORD cached_read(const std::string& key, Answer* out, const std::function<void(sqlite3*, Answer*)>& load);

// cached_read for a lookup whose answer is a record of the caller's type:
// `load` fills it and returns the lookup's error. Returns the error of
// reading the store, else the lookup's.
template <class T>
DWORD cached_record(const std::string& key, std::shared_ptr<const T>* out,
                    const std::function<DWORD(sqlite3*, T*)>& load) {
  Answer a;
  const DWORD err = cached_read(key, &a, [&](sqlite3* db, Answer* x) {
    auto record = std::make_shared<T>();
    x->error = load(db, record.get());
    x->record = std::move(record);
  });
  if (err != ERROR_SUCCESS) return err;
  *out = std::static_pointer_cast<const T>(a.record);
  return a.error;
}

// Windows error for a SQLite result code met while writing or reading on
// the connection `db` (when known): a write the disk had no room for is a
// full disk, whichever way SQLite reports it.
DWORD error_from_sqlite(int rc, bool writing, sqlite3* db = nullptr);

std::int64_t last_insert_id(sqlite3* db);
std::int64_t changes(sqlite3* db);

// UTF-16 <-> UTF-8 for names kept as SQLite text (invalid input becomes
// U+FFFD).
std::string to_utf8(std::u16string_view s);
std::u16string from_utf8(std::string_view s);
// Length of a NUL-terminated UTF-16 string; 0 for null.
std::size_t wlen(const WCHAR* s);
std::u16string wstr(const WCHAR* s);
// Name as compared case-insensitively (upper-cased), as UTF-8 text.
std::string fold(std::u16string_view s);

// Current time as a FILETIME count (100 ns since 1601).
std::int64_t filetime_now();

}  // namespace morva::platform::store
