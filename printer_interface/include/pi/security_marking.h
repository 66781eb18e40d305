// Client of the optional outside security-marking plug-in: finds it in the
// registry, loads it once per process and calls its QZWPK_ entry points
// for the document events and the property pages.
#pragma once

#include "settings/common/common_utils.h"
#include "win/types.h"

// Results of the client functions.
enum SealmarkResult : INT {
  kSealmarkOk = 1,
  kSealmarkChanged = 2,
  kSealmarkCancelled = 3,
  kSealmarkConflict = 4,
  kSealmarkBadArgument = -1,
  kSealmarkPluginError = -1,  // the dialog or the check answered -1
  kSealmarkMappingFailed = -4,
  kSealmarkNoMemory = -5,
  kSealmarkSettingUnreadable = -6,
  kSealmarkTextConversion = -7,
  kSealmarkNoResourceNumber = -8,
  kSealmarkBadKind = -9,
  kSealmarkNoHandle = -10,
  kSealmarkIndexTooHigh = -11,
  kSealmarkEmptyList = -100,
  kSealmarkPluginFailed = -101,
};

// One item of the setting list exchanged with the plug-in.
struct SealmarkIdItem {
  DWORD size;   // 12, set before the plug-in fills the list
  DWORD value;  // the setting's value, filled by the driver
  WORD id;      // filled by the plug-in
  WORD reserved;
};
static_assert(sizeof(SealmarkIdItem) == 12);

struct SealmarkIdList {
  WORD count;
  SealmarkIdItem* items;
};

// The plug-in's settings blob and an optional second blob.
struct SealmarkSettings {
  DWORD size;
  BYTE* data;
  DWORD extra_size;
  BYTE* extra_data;
};

// A marking context (GlobalAlloc): the plug-in's handle and its number of
// marked outputs.
struct SealmarkSession {
  HANDLE handle;
  DWORD output_count;
};

enum SealmarkPdl : DWORD { kSealmarkPdlVantiq = 0, kSealmarkPdlPclXl = 1 };

extern "C" {
using QzwpkCreateHandleFn = HANDLE (*)(LPCSTR text1, LPCSTR printer, LPCSTR pdl, INT number);
using QzwpkReleaseHandleFn = BOOL (*)(HANDLE handle);
using QzwpkGetSizeOfSettingsFn = INT (*)(HANDLE handle);
using QzwpkSetWpkSettingsFn = BOOL (*)(HANDLE handle, const BYTE* data, DWORD size, const BYTE* extra, DWORD extra_size);
using QzwpkDisplayUiFn = INT (*)(HANDLE handle, HWND window, BYTE* buffer, DWORD size, BYTE* changed);
using QzwpkCheckConflictFn = INT (*)(HANDLE handle, SealmarkIdItem* items, const BYTE* data, DWORD size, HWND window);
using QzwpkGetNumOfIdsFn = INT (*)(HANDLE handle);
using QzwpkGetIdListFn = BOOL (*)(HANDLE handle, SealmarkIdItem* items);
using QzwpkSetDriverSettingsFn = BOOL (*)(HANDLE handle, SealmarkIdItem* items);
using QzwpkGetNumOfOutputsFn = INT (*)(HANDLE handle);
using QzwpkSetJobInfoFn = BOOL (*)(HANDLE handle, const BYTE* info);
using QzwpkAddTmFn = BOOL (*)(HANDLE handle, LPCSTR text1, LPCSTR text2, DWORD value, DWORD index);
}

// The job information handed to the plug-in for a marked job: DWORD size
// (800), DWORD time (seconds since 1970), then four ANSI texts of 16, 256,
// 260 and 260 bytes at 8, 24, 280 and 540.
inline constexpr DWORD kSealmarkJobInfoSize = 800;
inline constexpr DWORD kSealmarkJobInfoText[4][2] = {{8, 16}, {24, 256}, {280, 260}, {540, 260}};

// The ANSI form of `text` in a zeroed field of `size` bytes, cut to at most
// size - 1 bytes and never within a double-byte character. False when the
// text cannot be converted.
bool CopyToAnsiField(LPCWSTR text, char* field, DWORD size);

INT Sealmark_IsAvailable(const DeviceCapabilityBits* bits, LPCWSTR printer);
INT Sealmark_OpenSession(LPCWSTR text1, LPCWSTR printer, DWORD pdl, SealmarkSession** session);
INT Sealmark_CloseSession(SealmarkSession* session);
INT Sealmark_GetOutputCount(SealmarkSession* session, const SealmarkSettings* settings, DWORD* count);
INT Sealmark_CollectDriverSettings(SealmarkSession* session, void* devmode, void* printer_data, SealmarkIdList* list);
INT Sealmark_SetDriverSettings(SealmarkSession* session, SealmarkIdList* list);
INT Sealmark_CheckConflict(HWND window, SealmarkSession* session, SealmarkIdList* list,
                           const SealmarkSettings* settings);
// On 2 *blob_size and *blob hold the new settings (freed with delete[]).
INT Sealmark_ShowSettingsUI(HWND window, SealmarkSession* session, const SealmarkSettings* settings,
                            DWORD* blob_size, BYTE** blob, BYTE* changed);
INT Sealmark_FreeIdList(SealmarkIdList* list);
// Hands the plug-in the job's four texts (kind 1 only) with the time now.
INT Sealmark_SetJobInfo(SealmarkSession* session, DWORD kind, LPCWSTR text1, LPCWSTR text2, LPCWSTR text3,
                        LPCWSTR text4);
// Asks the plug-in to add a marking with two texts and a value to marked
// output `index` (at most the session's output count).
INT Sealmark_AddMarking(SealmarkSession* session, DWORD index, LPCWSTR text1, LPCWSTR text2, DWORD value);

namespace morva::pi {
// Test seam: the loaded plug-in module (null when none).
HMODULE sealmark_module_for_test();
}  // namespace morva::pi
