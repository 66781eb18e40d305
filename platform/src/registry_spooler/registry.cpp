/*
 * Implements the wide-character registry calls on an SQLite store. Keys are rows of reg_keys
 * linked by parent id with a case-folded name, values are rows of reg_values tied to a key id, and
 * each key keeps a written time. Handles are numbers issued by new_handle and mapped, under a
 * mutex, to a key id and the access granted at open; HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are
 * resolved directly and need no closing. The calls that touch the store resolve the handle, run
 * their queries through st::cached_read, st::read or st::write, and report ERROR_KEY_DELETED when
 * the key row behind a handle has gone. Names are matched by their folded form and returned with
 * the spelling they were stored under.
 */
#include "win/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "store.h"
#include "win/errors.h"
#include "win/machine_settings.h"

namespace {

using morva::platform::store::Stmt;
namespace st = morva::platform::store;

// Fixed row ids for the machine hive and the default user's hive, used without a lookup.
constexpr std::int64_t kMachineKeyId = 1;
constexpr std::int64_t kUserKeyId = 2;
// Limits in UTF-16 units: a path part longer than kMaxKeyName or a value name longer than
// kMaxValueName is rejected with ERROR_INVALID_PARAMETER.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

// What a handle stands for: the key row id and the normalised access granted when it was opened.
struct OpenKey {
  std::int64_t id;
  REGSAM access;
};

// Process-wide handle table. Handle values rise by 4 from 0x1000, so a closed value is not handed
// out again while the counter grows.
std::mutex g_handles_lock;
std::unordered_map<std::uintptr_t, OpenKey> g_handles;
std::uintptr_t g_next_handle = 0x1000;

// Generic rights map onto the key rights they stand for.
REGSAM normalise_access(REGSAM sam) {
  // The view flags are dropped. Generic bits are kept but also widened into key rights; for
  // example 0x80000000 alone becomes 0x80000000 | KEY_READ, which has_access then tests bit by
  // bit.
  REGSAM out = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (sam & 0x80000000u) out |= KEY_READ;       // GENERIC_READ
  if (sam & 0x40000000u) out |= KEY_WRITE;      // GENERIC_WRITE
  if (sam & 0x20000000u) out |= KEY_EXECUTE;    // GENERIC_EXECUTE
  if (sam & 0x10000000u) out |= KEY_ALL_ACCESS; // GENERIC_ALL
  if (sam & 0x02000000u) out |= KEY_ALL_ACCESS; // MAXIMUM_ALLOWED
  return out;
}

// HKEY_CURRENT_USER is the hive of the machine's current user
// ("user_name" of machine.cfg). The default user's hive is the fixed key
// 2; another user's hive is a top-level key "HKEY_USERS\<name>", made the
// first time that user opens it. 0 when it cannot be made.
std::int64_t current_user_hive() {
  // Compared by folded form, so any capitalisation of "user" selects the fixed hive.
  const std::u16string user = st::from_utf8(morva::platform::machine_setting("user_name", "user"));
  if (st::fold(user) == st::fold(u"user")) return kUserKeyId;
  const std::u16string name = u"HKEY_USERS\\" + user;
  const std::string utf8 = st::to_utf8(name), fold = st::fold(name);
  // Top-level keys are found by folded name under parent 0.
  auto find = [&](sqlite3* db) -> std::int64_t {
    Stmt s(db, "SELECT id FROM reg_keys WHERE parent = 0 AND fold = ?");
    s.bind(1, fold);
    return s.step() ? s.i64(0) : 0;
  };
  st::Answer hive;
  // The text passed with the read carries the folded hive name; a non-zero id from the read ends
  // the search without any write.
  st::cached_read("hive\n" + fold, &hive, [&](sqlite3* db, st::Answer* a) { a->id = find(db); });
  std::int64_t id = hive.id;
  if (id) return id;
  // find runs again inside the write, so a hive another caller made after the read is reused and
  // not inserted a second time.
  const DWORD err = st::write([&](sqlite3* db) -> DWORD {
    if (!(id = find(db))) {
      Stmt ins(db, "INSERT INTO reg_keys(parent, name, fold, written) VALUES (0, ?, ?, ?)");
      ins.bind(1, utf8).bind(2, fold).bind(3, st::filetime_now());
      ins.run();
      id = st::last_insert_id(db);
    }
    return ERROR_SUCCESS;
  });
  // A failed write yields 0, which resolve turns into ERROR_INVALID_HANDLE for HKEY_CURRENT_USER.
  return err == ERROR_SUCCESS ? id : 0;
}

// The top-level keys (the machine's and every user's hive) are never
// deleted.
bool is_hive(sqlite3* db, std::int64_t id) {
  Stmt s(db, "SELECT parent FROM reg_keys WHERE id = ?");
  s.bind(1, id);
  return s.step() && s.i64(0) == 0;
}

// Predefined handles bypass the table and get full access; resolving HKEY_CURRENT_USER may create
// the user's hive along the way. Any other value must have come from new_handle and not yet been
// closed.
bool resolve(HKEY key, OpenKey& out) {
  auto v = reinterpret_cast<std::uintptr_t>(key);
  if (key == HKEY_LOCAL_MACHINE) {
    out = {kMachineKeyId, KEY_ALL_ACCESS};
    return true;
  }
  if (key == HKEY_CURRENT_USER) {
    out = {current_user_hive(), KEY_ALL_ACCESS};
    return out.id != 0;
  }
  std::lock_guard<std::mutex> g(g_handles_lock);
  auto it = g_handles.find(v);
  if (it == g_handles.end()) return false;
  out = it->second;
  return true;
}

// Records the access exactly as given; both callers pass it through normalise_access first.
HKEY new_handle(std::int64_t id, REGSAM access) {
  std::lock_guard<std::mutex> g(g_handles_lock);
  std::uintptr_t v = g_next_handle;
  g_next_handle += 4;
  g_handles[v] = {id, access};
  return reinterpret_cast<HKEY>(v);
}

struct PathPart {
  std::string name;
  std::string fold;
};

// Splits a sub-key path at backslashes; empty parts are skipped.
bool split_path(LPCWSTR sub_key, std::vector<PathPart>& parts) {
  std::u16string path = st::wstr(sub_key);
  std::size_t start = 0;
  // Uses <= so that the part after the last backslash is taken; start then moves past the end.
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    if (end > start) {
      std::u16string_view part(path.data() + start, end - start);
      // The length is checked in UTF-16 units before conversion, and one overlong part fails the
      // whole path.
      if (part.size() > kMaxKeyName) return false;
      // Each part keeps its original UTF-8 spelling for storage and its folded form for matching.
      parts.push_back({st::to_utf8(part), st::fold(part)});
    }
    start = end + 1;
  }
  return true;
}

bool key_exists(sqlite3* db, std::int64_t id) {
  Stmt s(db, "SELECT 1 FROM reg_keys WHERE id = ?");
  s.bind(1, id);
  return s.step();
}

// Returns 0 when the parent has no child with that folded name; callers treat 0 as missing.
std::int64_t find_child(sqlite3* db, std::int64_t parent, const std::string& fold) {
  Stmt s(db, "SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
  s.bind(1, parent).bind(2, fold);
  return s.step() ? s.i64(0) : 0;
}

// Stamps the key's written time with the current FILETIME value. Callers do this on a key whenever
// its values or direct children change.
void touch(sqlite3* db, std::int64_t id) {
  Stmt s(db, "UPDATE reg_keys SET written = ? WHERE id = ?");
  s.bind(1, st::filetime_now()).bind(2, id);
  s.run();
}

// Walks `parts` down from `id`; 0 when a part is missing.
std::int64_t walk(sqlite3* db, std::int64_t id, const std::vector<PathPart>& parts) {
  for (const auto& p : parts) {
    id = find_child(db, id, p.fold);
    if (!id) return 0;
  }
  return id;
}

// Every bit of needed must be held; for example, KEY_READ access does not satisfy KEY_SET_VALUE.
bool has_access(const OpenKey& k, REGSAM needed) { return (k.access & needed) == needed; }

// Deletes everything below `id` and its values; `include_self` deletes the
// key as well.
void delete_tree(sqlite3* db, std::int64_t id, bool include_self) {
  // ?1 seeds the recursive set with id, and the join adds every descendant by following parent
  // links.
  const char* tree_sql =
      "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN t ON k.parent = t.id) ";
  // The key's own values go in both cases; only the key itself may stay.
  std::string values = std::string(tree_sql) + "DELETE FROM reg_values WHERE key IN (SELECT id FROM t)";
  std::string keys = std::string(tree_sql) + "DELETE FROM reg_keys WHERE id IN (SELECT id FROM t) AND id <> ?1";
  // Values are deleted first because the tree query walks reg_keys; deleting the keys first would
  // leave the values of removed descendants out of reach.
  Stmt v(db, values.c_str());
  v.bind(1, id);
  v.run();
  Stmt k(db, keys.c_str());
  k.bind(1, id);
  k.run();
  // The key itself is removed by this separate statement, and only when asked for.
  if (include_self) {
    Stmt self(db, "DELETE FROM reg_keys WHERE id = ?");
    self.bind(1, id);
    self.run();
  }
}

std::string value_fold(LPCWSTR name) { return st::fold(st::wstr(name)); }

// Copies a name with its terminator into a caller buffer of `chars`
// characters; false when it does not fit.
bool copy_name(const std::string& utf8, LPWSTR out, LPDWORD chars) {
  // On success *chars becomes the length without the terminator; when the buffer is too small,
  // *chars is left unchanged. Example: "Run" needs *chars of at least 4 and leaves it at 3.
  std::u16string name = st::from_utf8(utf8);
  if (!out || !chars || *chars < name.size() + 1) return false;
  std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
  out[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return true;
}

// Splits the stored 64-bit time into the two 32-bit halves of a FILETIME.
void to_filetime(std::int64_t t, FILETIME* ft) {
  if (!ft) return;
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
}

// The existing-key path checks no access on the parent; only creating needs KEY_CREATE_SUB_KEY
// there. The new handle carries the requested access, normalised.
LSTATUS open_or_create(HKEY key, LPCWSTR sub_key, REGSAM sam, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey parent;
  if (!resolve(key, parent)) return ERROR_INVALID_HANDLE;
  std::vector<PathPart> parts;
  if (!split_path(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  // The text passed with the read is the parent id followed by each folded part, separated by
  // backslashes.
  std::string lookup = "key\n" + std::to_string(parent.id);
  for (const auto& p : parts) lookup += "\\" + p.fold;
  st::Answer key_answer;
  DWORD err = st::cached_read(lookup, &key_answer, [&](sqlite3* db, st::Answer* a) {
    // A handle whose key row has gone reports ERROR_KEY_DELETED, not not-found.
    if (!key_exists(db, parent.id)) a->error = ERROR_KEY_DELETED;
    else a->id = walk(db, parent.id, parts);
  });
  if (err == ERROR_SUCCESS) err = key_answer.error;
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  std::int64_t found = key_answer.id;
  // With no path parts the handle's own key is found, so this opens a second handle to it.
  if (found) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = new_handle(found, normalise_access(sam));
    return ERROR_SUCCESS;
  }
  if (!create) return ERROR_FILE_NOT_FOUND;
  if (!has_access(parent, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  bool created = false;
  // The walk is repeated inside the write, inserting each missing part and touching its parent, so
  // parts made since the read are reused and not inserted again.
  err = st::write([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, parent.id)) return ERROR_KEY_DELETED;
    std::int64_t id = parent.id;
    // created becomes true when any part is inserted. For example, with A\B where A exists and B
    // does not, B is inserted and the disposition is REG_CREATED_NEW_KEY.
    created = false;
    for (const auto& p : parts) {
      std::int64_t child = find_child(db, id, p.fold);
      if (!child) {
        Stmt ins(db, "INSERT INTO reg_keys(parent, name, fold, written) VALUES (?, ?, ?, ?)");
        ins.bind(1, id).bind(2, p.name).bind(3, p.fold).bind(4, st::filetime_now());
        ins.run();
        touch(db, id);
        child = st::last_insert_id(db);
        created = true;
      }
      id = child;
    }
    found = id;
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new_handle(found, normalise_access(sam));
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM sam, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition) {
  // A null sub_key is refused here, before any lookup.
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  return open_or_create(key, sub_key, sam, true, result, disposition);
}

LSTATUS RegCreateKeyW(HKEY key, LPCWSTR sub_key, PHKEY result) {
  // Asks for KEY_ALL_ACCESS and passes no disposition; RegOpenKeyW below does the same without
  // creating.
  return open_or_create(key, sub_key, KEY_ALL_ACCESS, true, result, nullptr);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM sam, PHKEY result) {
  return open_or_create(key, sub_key, sam, false, result, nullptr);
}

LSTATUS RegOpenKeyW(HKEY key, LPCWSTR sub_key, PHKEY result) {
  return open_or_create(key, sub_key, KEY_ALL_ACCESS, false, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined handles are not in the table and always close successfully. Any other value is
  // removed from the table, so later uses of it fail in resolve.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> g(g_handles_lock);
  return g_handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY key) {
  OpenKey k;
  // Every successful write is already committed.
  return resolve(key, k) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  // A data buffer needs size to bound it; size without data is a size query.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!has_access(k, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::string f = value_fold(name);
  st::Answer value;
  // The read checks the key row first, so a stale handle gives ERROR_KEY_DELETED and a missing
  // value gives ERROR_FILE_NOT_FOUND.
  DWORD err = st::cached_read("value\n" + std::to_string(k.id) + "\n" + f, &value, [&](sqlite3* db, st::Answer* a) {
    if (!key_exists(db, k.id)) {
      a->error = ERROR_KEY_DELETED;
      return;
    }
    Stmt s(db, "SELECT type, data FROM reg_values WHERE key = ? AND fold = ?");
    s.bind(1, k.id).bind(2, f);
    if (!s.step()) {
      a->error = ERROR_FILE_NOT_FOUND;
      return;
    }
    a->type = static_cast<DWORD>(s.i64(0));
    a->data = s.blob(1);
  });
  if (err == ERROR_SUCCESS) err = value.error;
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  const DWORD value_type = value.type;
  const std::vector<BYTE>& bytes = value.data;
  // The type is reported even when the buffer turns out to be too small.
  if (type) *type = value_type;
  if (!size) return ERROR_SUCCESS;
  auto needed = static_cast<DWORD>(bytes.size());
  if (!data) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // When the buffer is too small nothing is copied: *size gets the required byte count and
  // ERROR_MORE_DATA is returned.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  // A null data pointer is allowed only with size 0, which stores an empty value.
  if (!data && size) return ERROR_NOACCESS;
  if (st::wlen(name) > kMaxValueName) return ERROR_INVALID_PARAMETER;
  if (!has_access(k, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string n = st::wstr(name);
  return static_cast<LSTATUS>(st::write([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, k.id)) return ERROR_KEY_DELETED;
    // Names clash by folded form. On a clash only type and data change, so the stored name keeps
    // its first spelling: set "Path", then "PATH", and "Path" is still what enumeration returns.
    Stmt s(db,
           "INSERT INTO reg_values(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
           "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.bind(1, k.id).bind(2, st::to_utf8(n)).bind(3, st::fold(n)).bind(4, type).bind_blob(5, data, size);
    s.run();
    touch(db, k.id);
    return ERROR_SUCCESS;
  }));
}

LSTATUS RegSetValueW(HKEY key, LPCWSTR sub_key, DWORD type, LPCWSTR data, DWORD) {
  // Only REG_SZ is accepted, and it is stored as the key's unnamed value. A non-empty sub_key is
  // created or opened first, and that temporary handle is closed afterwards.
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  HKEY target = key;
  if (sub_key && *sub_key) {
    LSTATUS rc = RegCreateKeyExW(key, sub_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &target, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
  }
  // The size includes the terminator: "abc" gives (3 + 1) * 2 = 8 bytes. The last argument is
  // ignored.
  auto bytes = static_cast<DWORD>((st::wlen(data) + 1) * sizeof(WCHAR));
  LSTATUS rc = RegSetValueExW(target, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
  if (target != key) RegCloseKey(target);
  return rc;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!has_access(k, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string f = value_fold(name);
  // A missing value is found by a read, so that it costs no write.
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, k.id)) return ERROR_KEY_DELETED;
    Stmt s(db, "SELECT 1 FROM reg_values WHERE key = ? AND fold = ?");
    s.bind(1, k.id).bind(2, f);
    return s.step() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  return static_cast<LSTATUS>(st::write([&](sqlite3* db) -> DWORD {
    Stmt s(db, "DELETE FROM reg_values WHERE key = ? AND fold = ?");
    s.bind(1, k.id).bind(2, f);
    s.run();
    // The row count is checked, so a value removed between the read and this write still gives
    // ERROR_FILE_NOT_FOUND and no touch.
    if (st::changes(db) == 0) return ERROR_FILE_NOT_FOUND;
    touch(db, k.id);
    return ERROR_SUCCESS;
  }));
}

// Deletes one key with no sub-keys; a key with children, or a hive, gives ERROR_ACCESS_DENIED. An
// empty path names the handle's own key.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  std::vector<PathPart> parts;
  if (!split_path(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(st::write([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, k.id)) return ERROR_KEY_DELETED;
    std::int64_t id = walk(db, k.id, parts);
    if (!id) return ERROR_FILE_NOT_FOUND;
    if (is_hive(db, id)) return ERROR_ACCESS_DENIED;
    Stmt children(db, "SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
    children.bind(1, id);
    if (children.step()) return ERROR_ACCESS_DENIED;
    // The parent is read before the deletion so that its written time can be updated afterwards.
    Stmt parent(db, "SELECT parent FROM reg_keys WHERE id = ?");
    parent.bind(1, id);
    std::int64_t parent_id = parent.step() ? parent.i64(0) : 0;
    delete_tree(db, id, true);
    if (parent_id) touch(db, parent_id);
    return ERROR_SUCCESS;
  }));
}

// With a null sub_key, or a path made only of separators, just the contents are removed and the
// key itself stays. Otherwise the named key goes as well, and the hive check applies. The
// surviving key's written time is updated: the removed key's parent, or the key itself when it
// stays.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR sub_key) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  std::vector<PathPart> parts;
  if (!split_path(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  bool whole = sub_key != nullptr;
  return static_cast<LSTATUS>(st::write([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, k.id)) return ERROR_KEY_DELETED;
    std::int64_t id = walk(db, k.id, parts);
    if (!id) return ERROR_FILE_NOT_FOUND;
    bool self = whole && !parts.empty();
    if (self && is_hive(db, id)) return ERROR_ACCESS_DENIED;
    Stmt parent(db, "SELECT parent FROM reg_keys WHERE id = ?");
    parent.bind(1, id);
    std::int64_t parent_id = parent.step() ? parent.i64(0) : 0;
    delete_tree(db, id, self);
    touch(db, self ? parent_id : id);
    return ERROR_SUCCESS;
  }));
}

// Sub-keys are ordered by folded name, and the index-th one is fetched with OFFSET. Each call runs
// its own query, so indices shift when keys are added or removed between calls.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPWSTR class_name,
                      LPDWORD class_chars, FILETIME* last_write) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
  if (!has_access(k, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  std::string found;
  std::int64_t written = 0;
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, k.id)) return ERROR_KEY_DELETED;
    Stmt s(db, "SELECT name, written FROM reg_keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
    s.bind(1, k.id).bind(2, static_cast<std::int64_t>(index));
    if (!s.step()) return ERROR_NO_MORE_ITEMS;
    found = s.text(0);
    written = s.i64(1);
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  // A name that does not fit gives ERROR_MORE_DATA with *name_chars unchanged. Class names are
  // always reported as empty.
  if (!copy_name(found, name, name_chars)) return ERROR_MORE_DATA;
  if (class_name && class_chars && *class_chars) class_name[0] = 0;
  if (class_chars) *class_chars = 0;
  to_filetime(written, last_write);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_chars) {
  // name_chars is passed as a copy, so the caller gets no length back.
  return RegEnumKeyExW(key, index, name, &name_chars, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!has_access(k, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::string found;
  DWORD value_type = 0;
  std::vector<BYTE> bytes;
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    if (!key_exists(db, k.id)) return ERROR_KEY_DELETED;
    // Values come in row-id order. RegSetValueExW updates a clashing row in place, so setting a
    // value again does not move it.
    Stmt s(db, "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    s.bind(1, k.id).bind(2, static_cast<std::int64_t>(index));
    if (!s.step()) return ERROR_NO_MORE_ITEMS;
    found = s.text(0);
    value_type = static_cast<DWORD>(s.i64(1));
    bytes = s.blob(2);
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  // The name is copied before the data size is checked, so ERROR_MORE_DATA can come from either
  // one.
  if (!copy_name(found, name, name_chars)) return ERROR_MORE_DATA;
  if (type) *type = value_type;
  if (!size) return ERROR_SUCCESS;
  auto needed = static_cast<DWORD>(bytes.size());
  // Without a data buffer this reports the byte count; with a short buffer it copies nothing and
  // returns ERROR_MORE_DATA.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Counts the direct sub-keys and values. It finds the longest sub-key name and value name in
// UTF-16 units without the terminator, and the largest value in bytes. The class and security
// descriptor sizes are always reported as 0.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR class_name, LPDWORD class_chars, LPDWORD, LPDWORD sub_keys,
                         LPDWORD max_sub_key_len, LPDWORD max_class_len, LPDWORD values, LPDWORD max_value_name_len,
                         LPDWORD max_value_len, LPDWORD security_descriptor, FILETIME* last_write) {
  OpenKey k;
  if (!resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!has_access(k, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  DWORD n_keys = 0, n_values = 0, key_len = 0, name_len = 0, data_len = 0;
  std::int64_t written = 0;
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    Stmt self(db, "SELECT written FROM reg_keys WHERE id = ?");
    self.bind(1, k.id);
    // The key's own row serves both as the existence check and as the source of its written time.
    if (!self.step()) return ERROR_KEY_DELETED;
    written = self.i64(0);
    Stmt keys(db, "SELECT name FROM reg_keys WHERE parent = ?");
    keys.bind(1, k.id);
    while (keys.step()) {
      ++n_keys;
      key_len = std::max<DWORD>(key_len, static_cast<DWORD>(st::from_utf8(keys.text(0)).size()));
    }
    Stmt vals(db, "SELECT name, length(data) FROM reg_values WHERE key = ?");
    vals.bind(1, k.id);
    while (vals.step()) {
      ++n_values;
      name_len = std::max<DWORD>(name_len, static_cast<DWORD>(st::from_utf8(vals.text(0)).size()));
      data_len = std::max<DWORD>(data_len, static_cast<DWORD>(vals.i64(1)));
    }
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
  if (class_name && class_chars && *class_chars) class_name[0] = 0;
  if (class_chars) *class_chars = 0;
  if (sub_keys) *sub_keys = n_keys;
  if (max_sub_key_len) *max_sub_key_len = key_len;
  if (max_class_len) *max_class_len = 0;
  if (values) *values = n_values;
  if (max_value_name_len) *max_value_name_len = name_len;
  if (max_value_len) *max_value_len = data_len;
  if (security_descriptor) *security_descriptor = 0;
  to_filetime(written, last_write);
  return ERROR_SUCCESS;
}

}  // extern "C"
