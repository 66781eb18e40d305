// The printer's PrinterData block: reading it with the user's settings
// merged in, initialising the stored block, and the driver-name
// registration.
#include "settings/stores/printer_settings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddm/ddmid.h"
#include "fax/fax_blob.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/setting_values.h"
#include "settings/database/model_config.h"
#include "settings/stores/printer_data_kinds.h"
#include "settings/stores/printer_identity.h"
#include "settings/stores/private_blobs.h"
#include "settings/stores/settings_migration.h"
#include "settings/stores/user_setting_info.h"
#include "win/endian.h"
#include "win/errors.h"
#include "win/memory.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

// The block is copied and stored at exactly this size, and the assert keeps it equal to the size
// the item tables use.
constexpr DWORD kBlockSize = kPrinterDataBlockSize;
static_assert(kBlockSize == morva::ddm::kPrinterDataSize);
// Item numbers read from the block through GetItemValue; kDriverNameString is a string number
// passed to the database instead.
constexpr WORD kVersionId = 8204;
constexpr WORD kLayoutId = 8203;
constexpr WORD kAccountModeId = 5163;
constexpr WORD kDriverNameString = 2;
constexpr char16_t kDefaultsPrinterName[] = u"DummyName";
// Name of the printer data value that RegisterUserModeDriver sets to the driver name.
constexpr char16_t kUserModeDriverValue[] = u"SPLUserModePrinterDriver";

// Any failed read gives 0, so a block whose version cannot be read compares as version 0 below.
DWORD setting(void* block, WORD ddmid) {
  WORD type = 0;
  DWORD size = 0;
  ItemValue value{};
  if (GetItemValue(ddmid, nullptr, block, &type, &size, &value) != morva::ddm::kDdmOk) return 0;
  return value.dw;
}

// The printer opened again by its own name with full access; null when
// that fails (`denied` tells whether it failed for lack of rights).
HANDLE reopen_with_full_access(HANDLE printer, bool* denied) {
  *denied = false;
  // Level 1 info supplies the printer's name for the new open; the buffer is freed with GlobalFree
  // once the open has been tried.
  BYTE* info = AllocGetPrinter(printer, 1);
  if (info == nullptr) return nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE reopened = nullptr;
  // The error is read straight after the failed open. Only ERROR_ACCESS_DENIED sets `denied`, so
  // after any other failure merge_user_settings may still create a printer id through the caller's
  // handle.
  if (!OpenPrinterW(reinterpret_cast<PRINTER_INFO_1W*>(info)->pName, &reopened, &defaults)) {
    *denied = GetLastError() == ERROR_ACCESS_DENIED;
    reopened = nullptr;
  }
  GlobalFree(info);
  return reopened;
}

// The user's record into the block (all three sections).
INT merge_user_record(HANDLE printer, DddHandle* database, void* block, BOOL convert) {
  std::vector<BYTE> record(kUserRecordSize);
  // Either step failing returns 0 before MendUserRecordValues runs.
  if (!ReadUserSettingInfo(printer, database, record.data(), kUserSectionsAll, convert)) return 0;
  if (!ApplyUserSettingInfo(block, record.data(), kUserSectionsAll)) return 0;
  // The record is the user's own, written outside the sheets' checks: a
  // number it holds that its setting does not take becomes the setting's
  // default.
  MendUserRecordValues(database, block);
  return 1;
}

// The block's own per-user sections stored as the user's record.
void store_block_as_user_record(HANDLE printer, DddHandle* database, void* block) {
  std::vector<BYTE> record(kUserRecordSize);
  if (FillUserSettingInfoFromSettings(printer, database, block, record.data())) {
    WriteUserSettingInfo(printer, database, record.data(), kUserSectionsAll);
  }
}

// `may_write` lets a missing printer id be created and stored before the user's record is read
// through `writer`.
INT merge_user_settings(HANDLE writer, bool may_write, DddHandle* database, void* block) {
  const DWORD version = setting(block, kVersionId);
  // `convert` can only be set for a block of exactly the current version whose account-mode item
  // is 1; an older block never sets it.
  const BOOL convert = version == kPrinterDataCurrentVersion && setting(block, kAccountModeId) == 1;
  BYTE id[kPrinterIdBytes];
  if (version >= kPrinterDataUserRecordVersion) {
    // Without write access a missing id is not created, but the record is still read.
    if (!ReadPrinterId(writer, id) && may_write && CreatePrinterId(writer, id)) WritePrinterId(writer, id);
    return merge_user_record(writer, database, block, convert);
  }
  // An older block: its per-user values become the user's record unless
  // the user kept one from an earlier generation.
  if (ReadPrinterId(writer, id) && ReadLegacyUserSettingInfo(writer, database)) {
    merge_user_record(writer, database, block, convert);
  } else {
    store_block_as_user_record(writer, database, block);
  }
  return 1;
}

BOOL fill_defaults(DddHandle* database, void* destination) {
  std::vector<BYTE> devmode(morva::ddm::kPrivateDevmodeSize);
  // FillDefaultSettings also fills a scratch DEVMODE, which is thrown away; only a result of
  // exactly 1 counts.
  return FillDefaultSettings(database, devmode.data(), destination, kDefaultsPrinterName) == 1;
}

void apply_forced(DddHandle* database, void* destination) {
  // Forced settings come from the database's model configuration; without one the destination
  // keeps what it has.
  if (database->config != nullptr) ApplyForcedSettings(database->config, nullptr, destination, 1);
}

}  // namespace

// The printer handle is not used. Null pointers give -1, the value ReadPrinterSettings treats as a
// failed conversion.
INT ConvertPrinterDataBlock(HANDLE, const BYTE* stored, DWORD size, void* destination, DddHandle* database) {
  if (stored == nullptr || destination == nullptr || database == nullptr) return -1;
  return ConvertPrinterDataBlock(static_cast<const void*>(stored), size, destination, database);
}

// Returns 1 when `destination` holds either the stored block (merged, copied or converted) or the
// database defaults, with forced settings applied in both cases; returns 0 on null arguments or
// when even the defaults cannot be built.
INT ReadPrinterSettings(HANDLE printer, void* destination, DddHandle* database) {
  if (printer == nullptr || destination == nullptr || database == nullptr) return 0;
  std::vector<BYTE> block;
  DWORD stored = 0;
  // The first call, with a null buffer, only asks for the stored size; a size of 0 counts as no
  // stored block.
  if (ReadPrinterDataKind(printer, kPrinterDataPrinterData, nullptr, &stored) && stored != 0) {
    // The zero-filled buffer holds at least kBlockSize bytes, so a short older block gets a zero
    // tail and the copy below stays inside it. A failed second read empties the buffer, and the
    // defaults are used.
    block.assign(std::max(stored, kBlockSize), 0);
    DWORD capacity = static_cast<DWORD>(block.size());
    if (!ReadPrinterDataKind(printer, kPrinterDataPrinterData, block.data(), &capacity)) block.clear();
  }

  if (!block.empty()) {
    bool denied = false;
    HANDLE reopened = reopen_with_full_access(printer, &denied);
    // The user's record is merged before the layout check, so both the direct copy and the
    // conversion start from the merged block.
    merge_user_settings(reopened ? reopened : printer, !denied, database, block.data());
    if (reopened) ClosePrinter(reopened);

    bool done = false;
    // Only the layout item decides on a direct copy. Every other layout goes through the
    // conversion, where 0, 1 and 2 all leave a usable destination and only -1 fails.
    if (setting(block.data(), kLayoutId) == kPrinterDataCurrentLayout) {
      std::memcpy(destination, block.data(), kBlockSize);
      done = true;
    } else {
      // A failed conversion may leave the destination half-written: only
      // the defaults below can stand for the block then.
      done = ConvertPrinterDataBlock(printer, block.data(), std::max(stored, kBlockSize), destination, database) != -1;
    }
    if (done) {
      apply_forced(database, destination);
      return 1;
    }
  }

  // Reached when there is no stored block, when it cannot be read, or when the conversion fails.
  if (!fill_defaults(database, destination)) return 0;
  apply_forced(database, destination);
  return 1;
}

// The caller frees the result with GlobalFree; it is null when the database cannot be opened or
// the lookup fails.
WCHAR* GetDriverNameForSpooler(HANDLE printer) {
  DddHandle* database = DddOpen(printer);
  if (database == nullptr) return nullptr;
  WCHAR* name = nullptr;
  // A string allocated by a failed lookup is freed here, so null is the only failure result.
  if (DddGetDatabaseString(&database->main, kDriverNameString, &name) != DDD_OK && name != nullptr) {
    GlobalFree(name);
    name = nullptr;
  }
  DddClose(database);
  return name;
}

// Writing printer data needs the full-access handle, so a user without those rights gets 0.
INT RegisterUserModeDriver(HANDLE printer) {
  if (printer == nullptr) return 0;
  WCHAR* name = GetDriverNameForSpooler(printer);
  if (name == nullptr) return 0;
  INT result = 0;
  bool denied = false;
  if (HANDLE reopened = reopen_with_full_access(printer, &denied)) {
    // The REG_SZ byte count includes the terminator: a 10-character name gives 2 × 11 = 22.
    const DWORD bytes = static_cast<DWORD>(2 * (std::char_traits<char16_t>::length(name) + 1));
    result = SetPrinterDataW(reopened, const_cast<LPWSTR>(kUserModeDriverValue), REG_SZ, reinterpret_cast<LPBYTE>(name),
                             bytes) == ERROR_SUCCESS
                 ? 1
                 : 0;
    ClosePrinter(reopened);
  }
  GlobalFree(name);
  return result;
}

// Registers the driver name on every call and ignores the result; with `store` false the function
// returns 0 right after.
INT InitializePrinterSettings(HANDLE printer, void* block, DddHandle* database, BOOL store) {
  if (printer == nullptr || block == nullptr || database == nullptr) return 0;
  RegisterUserModeDriver(printer);
  if (!store) return 0;
  // `users` keeps the caller's per-user sections so they can be put back; `defaults` gets its
  // version word before the database fills it.
  std::vector<BYTE> users(kUserRecordSize), defaults(kUserRecordSize);
  if (!FillUserSettingInfoFromSettings(printer, database, block, users.data())) return 0;
  morva::store_le16(defaults.data(), kUserRecordVersion);
  if (!FillUserSettingInfoFromDatabase(printer, database, defaults.data())) return 0;
  // The block is stored with the database defaults in its per-user sections, not the caller's
  // values. If that swap fails, the caller's values go back and nothing is stored.
  if (!ApplyUserSettingInfo(block, defaults.data(), kUserSectionsAll)) {
    ApplyUserSettingInfo(block, users.data(), kUserSectionsAll);
    return 0;
  }
  const INT stored = WritePrinterDataKind(printer, block, kBlockSize, kPrinterDataPrinterData);
  // The caller's values come back whether or not the store succeeded.
  const INT restored = ApplyUserSettingInfo(block, users.data(), kUserSectionsAll);
  return stored && restored ? 1 : 0;
}

// Loads the private settings from the user registry store and saves them back to the same store;
// if nothing loads, nothing is saved and the result is 1.
INT StoreUserPrivateBlobs(HANDLE printer) {
  DddHandle* database = DddOpen(printer);
  if (database == nullptr) return 0;
  auto* extension = static_cast<BYTE*>(GlobalAlloc(GPTR, morva::ddm::kExtensionSize));
  if (extension == nullptr) {
    DddClose(database);
    return 0;
  }
  BYTE *fax = nullptr, *wpk = nullptr, *sp = nullptr;
  DWORD wpk_size = 0, sp_size = 0;
  INT result = 1;
  if (LoadPrivateSettings(printer, database, nullptr, morva::settings::kPrivateStoreUserRegistry, &fax, extension, &wpk,
                          &wpk_size, &sp, &sp_size)) {
    // The fax book size is rebuilt from its entry count: a book of 3 entries is the header plus 3
    // entry sizes, and no book gives 0.
    const DWORD fax_size =
        fax ? morva::fax::kFaxBookHeaderSize + morva::fax::kFaxEntrySize * morva::fax::FaxBook_GetCount(fax) : 0;
    result = SavePrivateSettings(printer, database, nullptr, morva::settings::kPrivateStoreUserRegistry, fax, fax_size,
                                 extension, wpk, wpk_size, sp, sp_size)
                 ? 1
                 : 0;
  }
  // Every block LoadPrivateSettings handed back is freed, whether or not saving worked.
  for (BYTE* block : {fax, wpk, sp}) {
    if (block) GlobalFree(block);
  }
  GlobalFree(extension);
  DddClose(database);
  return result;
}

INT QueryPropertySheetExtension(HANDLE, HANDLE, void*, void*) { return 0; }
INT ApplyPropertySheetExtension(HANDLE, void*) { return 1; }

namespace {

// True when every text setting of `store` lies in the `bytes` at `base`
// and ends within its field; fields before `from` are not looked at.
bool texts_end_in_fields(const BYTE* base, DWORD bytes, WORD store, DWORD from) {
  // The range table ends at an entry with a null list, and each descriptor list ends at a zero
  // ddmid.
  for (const morva::ddm::DdmidRange* r = morva::ddm::dma_RangeTable(); r->list; ++r) {
    if (r->selector != store) continue;
    for (const morva::ddm::DdmidDescriptor* d = r->list; d->ddmid; ++d) {
      // A field under 2 bytes cannot hold a terminated text and is passed over.
      if (d->type != morva::ddm::kTypeString || d->maxSize < 2 || d->offset < from) continue;
      // Comparing maxSize with bytes − offset keeps the check free of overflow in offset +
      // maxSize.
      if (d->offset > bytes || d->maxSize > bytes - d->offset) return false;
      const DWORD chars = d->maxSize / 2;
      // A 64-byte field allows 32 characters; a length of 32 means no terminator was found inside
      // it.
      if (morva::ddm::dma_WcsNLen(base + d->offset, chars) >= chars) return false;
    }
  }
  return true;
}

}  // namespace

BOOL PrinterDataTextsTerminated(const void* block) {
  return block && texts_end_in_fields(static_cast<const BYTE*>(block), morva::ddm::kPrinterDataSize,
                                      morva::ddm::kStorePrinterData, 0);
}

BOOL DevmodeTextsTerminated(const void* devmode) {
  if (!devmode) return FALSE;
  const auto* bytes = static_cast<const BYTE*>(devmode);
  // The DEVMODE's own strings are checked only from kPublicDevmodeSize on. The extension's strings
  // are checked against the extension store, with offsets counted from the extension's own start.
  return texts_end_in_fields(bytes, morva::ddm::kPrivateDevmodeSize, morva::ddm::kStoreDevmode,
                             morva::ddm::kPublicDevmodeSize) &&
         texts_end_in_fields(bytes + morva::ddm::kExtensionOffset, morva::ddm::kExtensionSize,
                             morva::ddm::kStoreExtension, 0);
}
