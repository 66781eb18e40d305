// Printer data: values under keys of one printer, as the spooler keeps them
// in the printer's registry key. The plain functions use "PrinterDriverData".
#include <map>

#include "spooler_internal.h"
#include "win/registry.h"

using namespace morva::platform::spooler;
namespace st = morva::platform::store;
using morva::platform::store::Stmt;

namespace {

constexpr const char16_t* kDriverDataKey = u"PrinterDriverData";

// Result of resolving a handle: the handle when it names a printer, otherwise ERROR_INVALID_HANDLE
// in error, which every caller returns before touching handle.
struct Target {
  std::shared_ptr<PrinterHandle> handle;
  DWORD error = ERROR_SUCCESS;
};

Target target(HANDLE printer) {
  Target t;
  t.handle = find_handle(printer);
  // A handle that is found but has a zero printer_id is refused the same way as an unknown one,
  // since every query below keys on that id.
  if (!t.handle || !t.handle->printer_id) t.error = ERROR_INVALID_HANDLE;
  return t;
}

// Called inside each store callback, so a handle still open on a removed printer gets
// ERROR_PRINTER_DELETED rather than an empty result or a write for a printer that is gone.
bool printer_exists(sqlite3* db, std::int64_t id) {
  Stmt s(db, "SELECT 1 FROM printers WHERE id = ?");
  s.bind(1, id);
  return s.step();
}

// A printer's data values by folded key and folded name.
struct DataValue {
  DWORD type;
  std::vector<BYTE> bytes;
};
using PrinterData = std::map<std::pair<std::string, std::string>, DataValue>;

// Looks up one value by folded key and folded name in the printer's cached data. type and needed
// are written before the size check, so a caller whose buffer is too small still learns the type
// and size from the ERROR_MORE_DATA answer and can call again.
DWORD get_data(HANDLE printer, const std::u16string& key, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size,
               LPDWORD needed) {
  Target t = target(printer);
  if (t.error) return t.error;
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  // The driver data key, folded once (and never destroyed, for callers at
  // the process's end).
  static const std::string* const driver_key_fold = new std::string(fold_key(kDriverDataKey));
  // Matching the exact driver key string first skips a second fold on the GetPrinterDataW path;
  // any other spelling is folded normally and may still match the driver key.
  const std::string key_fold = key == kDriverDataKey ? *driver_key_fold : fold_key(key);
  const std::string fold = st::fold(st::wstr(name));
  if (fold == "CHANGEID" && key_fold == *driver_key_fold) {
    // The printer's change number: it moves whenever the machine's settings,
    // printer data, forms or registry change, so a driver may keep what it
    // read for as long as the number stays.
    const DWORD id = st::change_id();
    if (type) *type = REG_DWORD;
    if (needed) *needed = sizeof id;
    // The answer is a 4-byte DWORD: a size of 3 or a null data gives ERROR_MORE_DATA with needed
    // already set to 4.
    if (size < sizeof id || !data) return ERROR_MORE_DATA;
    std::memcpy(data, &id, sizeof id);
    return ERROR_SUCCESS;
  }
  // Every value of the printer, read in one query while the store is
  // unchanged: a job reads dozens of them, most of what the printer holds.
  std::shared_ptr<const PrinterData> all;
  const std::int64_t id = t.handle->printer_id;
  // The cache key carries this printer's id, so each printer has its own copy; the loader's error,
  // such as ERROR_PRINTER_DELETED, is returned unchanged.
  const DWORD err = st::cached_record<PrinterData>(
      "printer data\n" + std::to_string(id), &all, [&](sqlite3* db, PrinterData* values) -> DWORD {
        if (!printer_exists(db, id)) return ERROR_PRINTER_DELETED;
        // try_emplace keeps the first row for a repeated pair of key_fold and fold, so a later
        // duplicate never replaces it in the map.
        Stmt s(db, "SELECT key_fold, fold, type, data FROM printer_data WHERE printer = ?");
        s.bind(1, id);
        while (s.step()) values->try_emplace({s.text(0), s.text(1)}, DataValue{static_cast<DWORD>(s.i64(2)), s.blob(3)});
        return ERROR_SUCCESS;
      });
  if (err != ERROR_SUCCESS) return err;
  const auto found = all->find({key_fold, fold});
  if (found == all->end()) return ERROR_FILE_NOT_FOUND;
  const DWORD value_type = found->second.type;
  const std::vector<BYTE>& bytes = found->second.bytes;
  if (type) *type = value_type;
  if (needed) *needed = static_cast<DWORD>(bytes.size());
  // An empty value succeeds even with null data and size 0, while a non-empty one needs both room
  // and a buffer. Example: a 12-byte value with size 8 sets needed to 12 and returns
  // ERROR_MORE_DATA.
  if (size < bytes.size() || (!data && !bytes.empty())) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Inserts or replaces one value. Only admin handles may write, and a null data is accepted only
// with size 0, which stores an empty blob.
DWORD set_data(HANDLE printer, const std::u16string& key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  Target t = target(printer);
  if (t.error) return t.error;
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  if (!is_admin(*t.handle)) return ERROR_ACCESS_DENIED;
  std::u16string n = st::wstr(name);
  return st::write([&](sqlite3* db) -> DWORD {
    if (!printer_exists(db, t.handle->printer_id)) return ERROR_PRINTER_DELETED;
    // On a conflict of folded key and folded name only type and data change, so key and name keep
    // the spelling first stored: setting "Foo" and then "FOO" leaves the name "Foo".
    Stmt s(db,
           "INSERT INTO printer_data(printer, key, key_fold, name, fold, type, data) VALUES (?, ?, ?, ?, ?, ?, ?) "
           "ON CONFLICT(printer, key_fold, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.bind(1, t.handle->printer_id).bind(2, st::to_utf8(key)).bind(3, fold_key(key));
    s.bind(4, st::to_utf8(n)).bind(5, st::fold(n)).bind(6, type).bind_blob(7, data, size);
    s.run();
    return ERROR_SUCCESS;
  });
}

// A missing value is found by a read before any write is opened. The write still checks changes,
// because the row may have gone between the two steps, and then answers ERROR_FILE_NOT_FOUND too.
DWORD delete_data(HANDLE printer, const std::u16string& key, LPCWSTR name) {
  Target t = target(printer);
  if (t.error) return t.error;
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  if (!is_admin(*t.handle)) return ERROR_ACCESS_DENIED;
  std::string k = fold_key(key), n = st::fold(st::wstr(name));
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    Stmt s(db, "SELECT 1 FROM printer_data WHERE printer = ? AND key_fold = ? AND fold = ?");
    s.bind(1, t.handle->printer_id).bind(2, k).bind(3, n);
    return s.step() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (err != ERROR_SUCCESS) return err;
  return st::write([&](sqlite3* db) -> DWORD {
    Stmt s(db, "DELETE FROM printer_data WHERE printer = ? AND key_fold = ? AND fold = ?");
    s.bind(1, t.handle->printer_id).bind(2, k).bind(3, n);
    s.run();
    return st::changes(db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

}  // namespace

extern "C" {

// Each plain call passes the fixed driver data key, the only key under which CHANGEID is answered.
DWORD GetPrinterDataW(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  return get_data(printer, kDriverDataKey, name, type, data, size, needed);
}

DWORD SetPrinterDataW(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size) {
  return set_data(printer, kDriverDataKey, name, type, data, size);
}

DWORD DeletePrinterDataW(HANDLE printer, LPWSTR name) { return delete_data(printer, kDriverDataKey, name); }

DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size,
                        LPDWORD needed) {
  return get_data(printer, st::wstr(key), name, type, data, size, needed);
}

DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR name, DWORD type, LPBYTE data, DWORD size) {
  return set_data(printer, st::wstr(key), name, type, data, size);
}

DWORD DeletePrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR name) {
  return delete_data(printer, st::wstr(key), name);
}

// Lists the values directly under one key, not its subkeys, in id order. returned is zeroed first,
// so every failure leaves it 0, and a key with no values gives ERROR_FILE_NOT_FOUND.
DWORD EnumPrinterDataExW(HANDLE printer, LPCWSTR key, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned) {
  if (returned) *returned = 0;
  Target t = target(printer);
  if (t.error) return t.error;
  std::u16string k = st::wstr(key);
  if (k.empty()) return ERROR_INVALID_PARAMETER;
  struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> values;
  DWORD err = st::read([&](sqlite3* db) -> DWORD {
    Stmt s(db, "SELECT name, type, data FROM printer_data WHERE printer = ? AND key_fold = ? ORDER BY id");
    s.bind(1, t.handle->printer_id).bind(2, fold_key(k));
    while (s.step()) values.push_back({st::from_utf8(s.text(0)), static_cast<DWORD>(s.i64(1)), s.blob(2)});
    return values.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return err;
  // The fixed part is one PRINTER_ENUM_VALUESW per value at the start of the buffer; the packer
  // places names and data after it.
  std::size_t fixed = values.size() * sizeof(PRINTER_ENUM_VALUESW);
  if (!pack(fixed, buffer, size, needed, [&](Packer& pk) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          PRINTER_ENUM_VALUESW r{};
          r.pValueName = pk.str(values[i].name);
          // The count includes the terminator: a 3-character name gives (3 + 1) * 2 = 8 bytes.
          r.cbValueName = static_cast<DWORD>((values[i].name.size() + 1) * sizeof(WCHAR));
          r.dwType = values[i].type;
          r.pData = pk.bytes(values[i].data.data(), values[i].data.size(), 8);
          r.cbData = static_cast<DWORD>(values[i].data.size());
          // When the packer is not filling, the loop still calls str and bytes for every value, so
          // the packer sees every variable part, but no record is copied.
          if (pk.filling()) std::memcpy(pk.slot(i * sizeof r), &r, sizeof r);
        }
      }))
    return ERROR_MORE_DATA;
  if (returned) *returned = static_cast<DWORD>(values.size());
  return ERROR_SUCCESS;
}

// Deletes the key and all of its subkeys in one statement. With f = "a", rows whose key_fold is
// "a" or begins with "a\" go, while "ab" stays. No deleted row gives ERROR_FILE_NOT_FOUND.
DWORD DeletePrinterKeyW(HANDLE printer, LPCWSTR key) {
  Target t = target(printer);
  if (t.error) return t.error;
  std::u16string k = st::wstr(key);
  if (k.empty()) return ERROR_INVALID_PARAMETER;
  if (!is_admin(*t.handle)) return ERROR_ACCESS_DENIED;
  std::string f = fold_key(k);
  return st::write([&](sqlite3* db) -> DWORD {
    Stmt s(db, "DELETE FROM printer_data WHERE printer = ? AND (key_fold = ? OR substr(key_fold, 1, ?) = ?)");
    // The substr length is f.size() + 1, so the backslash is part of the compared prefix.
    s.bind(1, t.handle->printer_id).bind(2, f).bind(3, static_cast<std::int64_t>(f.size() + 1)).bind(4, f + "\\");
    s.run();
    return st::changes(db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

}  // extern "C"
