// The stamp store under the printer's per-user "Stamps" key.
#include "settings/stores/stamp_store.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings/database/ddd_file.h"
#include "settings/database/ddd_records.h"
#include "settings/stores/user_registry_values.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/strings.h"

namespace {

// Appended directly to the base path read from the database, with no separator in between, to name
// the machine-wide key whose values OpenStampsKey copies for the user.
constexpr char16_t kStampsSubKey[] = u"Stamps";
constexpr char16_t kStampVersionName[] = u"Stamp Version";
// Written with sizeof, which counts the terminator: 4 characters plus the null is 5 char16_t, so
// 10 bytes are stored.
constexpr char16_t kStampVersion[] = u"0.01";
// Size in characters of the value-name buffer. RegEnumValueW overwrites the count it is given, so
// every call resets it to this value.
constexpr DWORD kValueNameChars = 261;

// Closes its key when it goes out of scope. Code that closes the key early must also set it to
// nullptr, as CreateDefaultStamps does, so the destructor does not close the handle a second time.
struct KeyCloser {
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

// The name field of a record, never read beyond its 33 characters.
std::u16string record_name(const StampRecord& record) {
  // A name that fills all 33 slots with no terminator still gives a 33-character string and never
  // reads past the field.
  size_t n = 0;
  while (n < 33 && record.name[n]) ++n;
  return std::u16string(record.name, n);
}

// Compares without regard to case through lstrcmpiW, so a stored record named "DRAFT" matches a
// lookup for "draft".
bool same_name(const std::u16string& a, LPCWSTR b) { return lstrcmpiW(a.c_str(), b) == 0; }

// Calls `visit(value name, record or null)` for every REG_BINARY value of
// the key; `record` is set for values of exactly 308 bytes. The visit
// answers false to stop. ERROR_SUCCESS when the walk ended normally.
template <typename Visit>
LSTATUS walk_stamps(HKEY key, Visit visit) {
  // Enumerates by index. Only ERROR_NO_MORE_ITEMS ends the walk normally; any other failure
  // returns its status straight away, and the visits already made are not undone.
  for (DWORD index = 0;; ++index) {
    WCHAR name[kValueNameChars] = {};
    DWORD name_chars = kValueNameChars, type = 0;
    StampRecord record{};
    DWORD size = sizeof record;
    LSTATUS status = RegEnumValueW(key, index, name, &name_chars, nullptr, &type, reinterpret_cast<BYTE*>(&record), &size);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    // The value or its name did not fit the buffers. The walk still reports a REG_BINARY value,
    // but never as a record.
    if (status == ERROR_MORE_DATA) {
      // A value larger than a record: count it, but it holds no stamp.
      if (type == 0) {
        // The previous call left the type unknown, so the same index is asked for again with no
        // data buffer, only to learn the type.
        name_chars = kValueNameChars;
        size = 0;
        status = RegEnumValueW(key, index, name, &name_chars, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) return status;
      }
      // An oversized binary value is passed with a null record. count_in and ListStampNames
      // therefore include it, but find_stored never matches it.
      if (type == REG_BINARY && !visit(std::u16string(name), static_cast<const StampRecord*>(nullptr))) return ERROR_SUCCESS;
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    // Values of any other type are skipped entirely: they are not visited and not counted.
    if (type != REG_BINARY) continue;
    // A binary value shorter than a record also arrives with a null record, so a truncated record
    // is never matched by name.
    if (!visit(std::u16string(name), size == sizeof record ? &record : nullptr)) return ERROR_SUCCESS;
  }
}

// The stored stamp whose record name is `name`: 1 found, 99 not stored,
// 9 registry error.
INT find_stored(HKEY key, LPCWSTR name, StampRecord* out, std::u16string* value_name = nullptr) {
  // Matches on the name inside the record, not on the value name, so a record stored under a
  // different value name is still found. The first match in enumeration order wins, because the
  // visitor returns false to stop.
  bool found = false;
  const LSTATUS status = walk_stamps(key, [&](const std::u16string& value, const StampRecord* record) {
    if (!record || !same_name(record_name(*record), name)) return true;
    if (out) *out = *record;
    if (value_name) *value_name = value;
    found = true;
    return false;
  });
  // A stopped walk reports success, so a registry error here always means the enumeration itself
  // failed.
  if (status != ERROR_SUCCESS) return kStampRegistryError;
  return found ? kStampOk : kStampNotFound;
}

// The built-in stamp (entries 1-6) of that name: TRUE with the record.
BOOL built_in_by_name(LPCWSTR name, StampRecord* out) {
  // Only entries 1 to kBuiltInStampCount are searched. Entry 0 serves ReadStamp only as a fallback
  // and can never match a name. Entries that fail to convert are skipped.
  for (INT i = 1; i <= kBuiltInStampCount; ++i) {
    StampRecord record;
    if (BuiltInStampToRecord(i, &record) && lstrcmpiW(record.name, name) == 0) {
      if (out) *out = record;
      return TRUE;
    }
  }
  return FALSE;
}

// Counts every REG_BINARY value, whether or not it is a whole record. On error *count is left
// untouched.
INT count_in(HKEY key, DWORD* count) {
  DWORD n = 0;
  const LSTATUS status = walk_stamps(key, [&](const std::u16string&, const StampRecord*) {
    ++n;
    return true;
  });
  if (status != ERROR_SUCCESS) return kStampRegistryError;
  *count = n;
  return kStampOk;
}

// Looks the value up by its value name, not by the record name inside it. A value counts only if
// it is REG_BINARY.
bool value_exists(HKEY key, LPCWSTR name) {
  DWORD type = 0, size = 0;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  return (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && type == REG_BINARY;
}

// Appends names to a double-zero-ended list while they fit; `needed` gets
// the bytes of the whole list.
INT put_names(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD* size) {
  // One terminating character plus each name with its own null. For example, names "A" and "BC"
  // need (1 + 2 + 3) * 2 = 12 bytes, laid out as A\0BC\0\0.
  DWORD needed = sizeof(WCHAR);
  for (const auto& n : names) needed += static_cast<DWORD>((n.size() + 1) * sizeof(WCHAR));
  // *size works both ways: it holds the room available on entry and the bytes the whole list needs
  // on return, even when the call succeeds.
  const DWORD room = *size;
  *size = needed;
  // A null buffer is a size query. The caller gets the needed size together with
  // kStampBufferTooSmall.
  if (!buffer) return kStampBufferTooSmall;
  DWORD used = 0;  // characters
  const DWORD room_chars = room / sizeof(WCHAR);
  for (const auto& n : names) {
    // The +2 keeps space for this name's null and for the final list terminator. The first name
    // that does not fit ends the copy, so shorter names after it are dropped too. With 6
    // characters of room, "A" fills 2 and "BC" fills 3, which leaves index 5 for the final null.
    if (used + n.size() + 2 > room_chars) break;
    std::memcpy(buffer + used, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
    used += static_cast<DWORD>(n.size() + 1);
  }
  // Skipped when room_chars is 0, so nothing is written into a zero-size buffer.
  if (used < room_chars) buffer[used] = 0;
  // A cut-off list is still written and terminated, but the caller sees kStampBufferTooSmall along
  // with the full size it needs.
  return needed > room ? kStampBufferTooSmall : kStampOk;
}

}  // namespace

// Path 0 is the stamps key and path 1 the key that holds the version. Both keys are created, the
// version is written, and then each built-in stamp is stored under its record name. A failure
// removes the stamps key again.
INT CreateDefaultStamps(HANDLE printer, DddHandle* database) {
  WCHAR stamps[kUserKeyPathChars] = {}, others[kUserKeyPathChars] = {};
  if (!GetStampsKeyPath(printer, database, stamps, kUserKeyPathChars, 0) ||
      !GetStampsKeyPath(printer, database, others, kUserKeyPathChars, 1))
    return kStampNotFound;
  KeyCloser stamps_key, others_key;
  // RegCreateKeyExW also opens a key that already exists. On an existing store this overwrites the
  // built-in values and leaves every other value in place.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, stamps, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &stamps_key.key, nullptr) !=
      ERROR_SUCCESS)
    return kStampNotFound;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, others, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &others_key.key, nullptr) !=
      ERROR_SUCCESS) {
    RegCloseKey(stamps_key.key);
    stamps_key.key = nullptr;
    // RegDeleteTreeW removes the subkeys and values; RegDeleteKeyW then removes the key, which is
    // now empty.
    RegDeleteTreeW(HKEY_CURRENT_USER, stamps);
    RegDeleteKeyW(HKEY_CURRENT_USER, stamps);
    return kStampNotFound;
  }
  // The version is a terminated REG_SZ.
  bool ok = RegSetValueExW(others_key.key, kStampVersionName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kStampVersion),
                           sizeof kStampVersion) == ERROR_SUCCESS;
  // ok is part of the loop condition, so the first failed conversion or write stops the loop.
  for (INT i = 1; ok && i <= kBuiltInStampCount; ++i) {
    StampRecord record;
    ok = BuiltInStampToRecord(i, &record) &&
         RegSetValueExW(stamps_key.key, record.name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&record),
                        sizeof record) == ERROR_SUCCESS;
  }
  if (ok) return kStampOk;
  RegCloseKey(others_key.key);
  RegCloseKey(stamps_key.key);
  others_key.key = stamps_key.key = nullptr;
  RegDeleteTreeW(HKEY_CURRENT_USER, stamps);
  RegDeleteKeyW(HKEY_CURRENT_USER, stamps);
  return kStampWriteFailed;
}

// Tries three sources in order: the user's own key; a copy of the machine-wide key; and new
// built-in defaults, reopened afterwards. *key is null on every failure path.
INT OpenStampsKey(HANDLE printer, DddHandle* database, HKEY* key) {
  if (!key) return kStampNotFound;
  *key = nullptr;
  WCHAR path[kUserKeyPathChars] = {};
  if (!GetStampsKeyPath(printer, database, path, kUserKeyPathChars, 0)) return kStampNotFound;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return kStampOk;
  *key = nullptr;
  // A machine-wide set of stamps is copied for the user; otherwise the
  // user starts with the built-in stamps.
  WCHAR* base = nullptr;
  HKEY machine = nullptr;
  // The buffer filled by DddReadFieldString is released with GlobalFree below whether or not the
  // machine key opens.
  if (DddReadFieldString(&database->main, 30, 0, &base) == DDD_OK && base) {
    const std::u16string machine_path = std::u16string(base) + kStampsSubKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine_path.c_str(), 0, KEY_READ, &machine) != ERROR_SUCCESS)
      machine = nullptr;
  }
  if (base) GlobalFree(base);
  // Once a machine key exists, a failed copy returns kStampNoKey, and the built-in defaults are
  // never tried as a fallback.
  if (machine) {
    HKEY created = nullptr;
    INT result = kStampNoKey;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr) ==
        ERROR_SUCCESS) {
      if (CopyRegistryTree(created, machine)) {
        *key = created;
        result = kStampOk;
      } else {
        RegCloseKey(created);
      }
    }
    RegCloseKey(machine);
    return result;
  }
  // CreateDefaultStamps closes its handles when it returns, so the key has to be opened again
  // here.
  if (CreateDefaultStamps(printer, database) != kStampOk) return kStampNoKey;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
    *key = nullptr;
    return kStampNoKey;
  }
  return kStampOk;
}

INT ReadStamp(HANDLE printer, LPCWSTR name, StampRecord* record, BOOL built_in_only, DddHandle* database) {
  if (!record) return kStampNotFound;
  // An empty or null name gives the record of built-in entry 0.
  if (!name || !name[0]) return BuiltInStampToRecord(0, record) ? kStampOk : kStampNotFound;
  if (built_in_only) {
    // An unknown name also falls back to entry 0, so this path fails only when entry 0 cannot be
    // converted either.
    if (!built_in_by_name(name, record) && !BuiltInStampToRecord(0, record)) return kStampNotFound;
    return kStampOk;
  }
  KeyCloser key;
  // When the store cannot be opened, built-in names are still served. Otherwise only stored
  // records are searched, because the built-ins were copied into the store when it was created.
  if (OpenStampsKey(printer, database, &key.key) != kStampOk) return built_in_by_name(name, record) ? kStampOk : kStampNoKey;
  return find_stored(key.key, name, record);
}

INT ListBuiltInStampNames(LPWSTR buffer, DWORD* count, DWORD* size) {
  if (!size) return kStampNotFound;
  // With both buffer and count null, the call only reports the size and always returns kStampOk.
  // Any other call requires count.
  if (!buffer && !count) {
    std::vector<std::u16string> names;
    for (INT i = 1; i <= kBuiltInStampCount; ++i) {
      StampRecord record;
      if (BuiltInStampToRecord(i, &record)) names.emplace_back(record.name);
    }
    put_names(names, nullptr, size);
    return kStampOk;
  }
  if (!count) return kStampNotFound;
  std::vector<std::u16string> names;
  for (INT i = 1; i <= kBuiltInStampCount; ++i) {
    StampRecord record;
    if (BuiltInStampToRecord(i, &record)) names.emplace_back(record.name);
  }
  *count = static_cast<DWORD>(names.size());
  // A null buffer with a non-null count returns kStampBufferTooSmall, with *count and *size both
  // set.
  return put_names(names, buffer, size);
}

INT ListStampNames(HANDLE printer, LPWSTR buffer, DWORD* count, DWORD* size, DddHandle* database) {
  if (!size) return kStampNotFound;
  KeyCloser key;
  if (OpenStampsKey(printer, database, &key.key) != kStampOk) return ListBuiltInStampNames(buffer, count, size);
  std::vector<std::u16string> names;
  // Lists value names, not record names, including binary values that hold no whole record. The
  // walk stops once kMaxUserStamps names have been collected.
  const LSTATUS status = walk_stamps(key.key, [&](const std::u16string& value, const StampRecord*) {
    names.push_back(value);
    return names.size() < kMaxUserStamps;
  });
  if (status != ERROR_SUCCESS) return kStampRegistryError;
  // count is optional here, unlike in ListBuiltInStampNames, which this function falls back to
  // when the store cannot be opened.
  if (count) *count = static_cast<DWORD>(names.size());
  return put_names(names, buffer, size);
}

INT StampExists(HANDLE printer, LPCWSTR name, DddHandle* database) {
  if (!name || !name[0]) return kStampNotFound;
  // Built-in names are rejected before the store is opened, so they are never reported as stored.
  if (IsBuiltInStampName(name)) return kStampBuiltInName;
  KeyCloser key;
  const INT opened = OpenStampsKey(printer, database, &key.key);
  if (opened != kStampOk) return opened;
  return find_stored(key.key, name, nullptr);
}

INT DeleteStamp(HANDLE printer, LPCWSTR name, DddHandle* database) {
  if (!name || !name[0]) return kStampNotFound;
  if (IsBuiltInStampName(name)) return kStampBuiltInName;
  KeyCloser key;
  const INT opened = OpenStampsKey(printer, database, &key.key);
  if (opened != kStampOk) return opened;
  std::u16string value;
  const INT found = find_stored(key.key, name, nullptr, &value);
  if (found != kStampOk) return found;
  // Deletes by the value name found through the record name. The two names can differ.
  return RegDeleteValueW(key.key, value.c_str()) == ERROR_SUCCESS ? kStampOk : kStampDeleteFailed;
}

// Store errors come first; then a non-empty name is checked against the built-ins, the value
// names, and the names inside the records; capacity is checked last.
INT CheckNewStampName(HANDLE printer, LPCWSTR name, DddHandle* database) {
  KeyCloser key;
  const INT opened = OpenStampsKey(printer, database, &key.key);
  if (opened != kStampOk) return opened;
  // A null or empty name skips every name check, leaving only the capacity test.
  if (name && name[0]) {
    if (IsBuiltInStampName(name) || value_exists(key.key, name)) return kStampNameTaken;
    const INT found = find_stored(key.key, name, nullptr);
    if (found == kStampOk) return kStampNameTaken;
    if (found == kStampRegistryError) return found;
  }
  DWORD count = 0;
  const INT counted = count_in(key.key, &count);
  if (counted != kStampOk) return counted;
  // The store counts as full once it holds kMaxUserStamps binary values of any kind.
  return count >= kMaxUserStamps ? kStampStoreFull : kStampOk;
}

INT SaveStamp(HANDLE printer, const StampRecord* record, DddHandle* database) {
  if (!record) return kStampNotFound;
  const std::u16string name = record_name(*record);
  if (name.empty()) return kStampNotFound;
  // A built-in name is stored like any other: the built-in stamps are
  // copied into the store on first use, and the user may rewrite them.
  KeyCloser key;
  const INT opened = OpenStampsKey(printer, database, &key.key);
  if (opened != kStampOk) return opened;
  // Capacity is checked only when adding a new value, so an existing stamp can be rewritten even
  // when the store is full.
  if (!value_exists(key.key, name.c_str())) {
    DWORD count = 0;
    const INT counted = count_in(key.key, &count);
    if (counted != kStampOk) return counted;
    if (count >= kMaxUserStamps) return kStampStoreFull;
  }
  // Terminators are forced into the copy, never into the caller's record. name[32] and text[64]
  // are the last characters that record_name and CompareStoredStamp read.
  StampRecord stored = *record;
  stored.name[32] = 0;
  stored.text[64] = 0;
  stored.font.lfFaceName[LF_FACESIZE - 1] = 0;
  return RegSetValueExW(key.key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stored), sizeof stored) ==
                 ERROR_SUCCESS
             ? kStampOk
             : kStampWriteFailed;
}

// Finds the stored record by this record's name, which matches regardless of case, and then
// compares the remaining fields one by one. A missing record maps to kStampNotStored.
INT CompareStoredStamp(HANDLE printer, const StampRecord* record, DddHandle* database) {
  if (!record) return kStampNotFound;
  KeyCloser key;
  const INT opened = OpenStampsKey(printer, database, &key.key);
  if (opened != kStampOk) return opened;
  StampRecord stored{};
  const std::u16string name = record_name(*record);
  const INT found = find_stored(key.key, name.c_str(), &stored);
  if (found == kStampNotFound) return kStampNotStored;
  if (found != kStampOk) return found;
  // Reads up to the terminator or the field's end, so bytes after a terminator do not affect the
  // result.
  auto text_of = [](const WCHAR* t, size_t room) {
    size_t n = 0;
    while (n < room && t[n]) ++n;
    return std::u16string(t, n);
  };
  const LOGFONTW& a = stored.font;
  const LOGFONTW& b = record->font;
  // Field-by-field comparison means struct padding and bytes after the text terminators never
  // cause a difference. The name is not compared here; it already matched in the lookup.
  const bool same = text_of(stored.text, 65) == text_of(record->text, 65) && stored.colour == record->colour &&
                    stored.field200 == record->field200 && stored.field204 == record->field204 &&
                    stored.frame == record->frame && stored.placement == record->placement &&
                    stored.field212 == record->field212 && a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth &&
                    a.lfEscapement == b.lfEscapement && a.lfOrientation == b.lfOrientation &&
                    a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
                    a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
                    a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
                    a.lfPitchAndFamily == b.lfPitchAndFamily &&
                    text_of(a.lfFaceName, LF_FACESIZE) == text_of(b.lfFaceName, LF_FACESIZE);
  return same ? kStampOk : kStampDiffers;
}

INT CountStoredStamps(HANDLE printer, DWORD* count, DddHandle* database) {
  if (!count) return kStampNotFound;
  KeyCloser key;
  const INT opened = OpenStampsKey(printer, database, &key.key);
  if (opened != kStampOk) return opened;
  // Counts every binary value in the store, the same way CheckNewStampName and SaveStamp count
  // toward the limit.
  return count_in(key.key, count);
}
