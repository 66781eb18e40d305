// The sheet records: creating, loading and freeing SheetState members and
// SheetContexts with their snapshots.
#include "property_sheets/engine/sheet_records.h"

#include <cstring>
#include <utility>
#include <map>
#include <mutex>

#include "fax/fax_list.h"
#include "fax/fax_registry_lists.h"
#include "fax/key_list.h"
#include "settings/common/common_utils.h"
#include "settings/devmode/driver_devmode.h"
#include "settings/items/item_access.h"
#include "settings/stores/printer_data_kinds.h"
#include "win/memory.h"
#include "win/spooler.h"
#include "win/sysinfo.h"
#include "win/window.h"

using namespace morva::fax;

namespace {

// Every snapshot's devmode and printer_data blocks have exactly these sizes and are copied whole.
constexpr DWORD kDevmodeBytes = 5988;
constexpr DWORD kPrinterDataBytes = 7972;
// Capability bit that must be set before LoadMeasurementSystem reads the locale.
constexpr DWORD kMetricCapability = 0x800000;

// The pages' DWL_USER, kept here until the pages are windows of the
// window system.
std::mutex g_contexts_lock;
// Windows registered with SetSheetContext; every access holds g_contexts_lock.
std::map<HWND, SheetContext*>& contexts() {
  static std::map<HWND, SheetContext*> table;
  return table;
}

// Null for a null source, a zero size or a failed allocation.
void* copy_block(const void* source, DWORD size) {
  if (!source || !size) return nullptr;
  void* copy = GlobalAlloc(GPTR, size);
  if (copy) std::memcpy(copy, source, size);
  return copy;
}

// Resets the snapshot to empty, so a second call finds only nulls.
void free_snapshot(SheetSnapshot* s) {
  SafeGlobalFree(s->devmode);
  SafeGlobalFree(s->printer_data);
  SafeGlobalFree(s->marking);
  SafeGlobalFree(s->spinfo);
  if (s->fax_list) FaxList_Destroy(s->fax_list);
  *s = SheetSnapshot{};
}

// A deep copy of `source` into `target` (which starts empty).
bool copy_snapshot(SheetSnapshot* target, const SheetSnapshot* source) {
  // On failure target keeps whatever was allocated, and the caller frees it: CopySnapshot with
  // free_snapshot, CreateSheetContext with DestroySheetContext.
  target->devmode = GlobalAlloc(GPTR, kDevmodeBytes);
  target->printer_data = GlobalAlloc(GPTR, kPrinterDataBytes);
  target->fax_list = FaxList_Create();
  if (!target->devmode || !target->printer_data || !target->fax_list) return false;
  std::memcpy(target->devmode, source->devmode, kDevmodeBytes);
  std::memcpy(target->printer_data, source->printer_data, kPrinterDataBytes);
  if (source->marking && source->marking_size) {
    target->marking = static_cast<BYTE*>(copy_block(source->marking, source->marking_size));
    if (!target->marking) return false;
    target->marking_size = source->marking_size;
  }
  if (source->spinfo && source->spinfo_size) {
    target->spinfo = static_cast<BYTE*>(copy_block(source->spinfo, source->spinfo_size));
    if (!target->spinfo) return false;
    target->spinfo_size = source->spinfo_size;
  }
  // A source without a fax list leaves the new empty list in place.
  return !source->fax_list || FaxList_Copy(target->fax_list, source->fax_list);
}

}  // namespace

HGLOBAL SafeGlobalFree(HGLOBAL block) { return block ? GlobalFree(block) : nullptr; }

// The table is checked first under the lock, which is released before the window is queried.
SheetContext* GetSheetContext(HWND window) {
  if (!window) return nullptr;
  {
    std::lock_guard<std::mutex> hold(g_contexts_lock);
    const auto found = contexts().find(window);
    if (found != contexts().end()) return found->second;
  }
  // A page or engine dialog keeps its context in its DWL_USER.
  return IsWindow(window) ? reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER)) : nullptr;
}

// The full copy is built before target is touched, so a failed copy leaves target as it was. When
// target has blocks, the new contents go into them, the swap hands them to copy, and free_snapshot
// then frees the new blocks along with target's old marking, spinfo and fax list. target ends with
// its old block addresses holding the new data.
INT CopySnapshot(SheetSnapshot* target, const SheetSnapshot* source) {
  if (!target || !source || !source->devmode || !source->printer_data) return 0;
  SheetSnapshot copy{};
  if (!copy_snapshot(&copy, source)) {
    free_snapshot(&copy);
    return 0;
  }
  if (target->devmode && target->printer_data) {
    // The blocks stay where they are: open dialogs hold their addresses.
    std::memcpy(target->devmode, copy.devmode, kDevmodeBytes);
    std::memcpy(target->printer_data, copy.printer_data, kPrinterDataBytes);
    std::swap(copy.devmode, target->devmode);
    std::swap(copy.printer_data, target->printer_data);
  }
  free_snapshot(target);
  *target = copy;
  return 1;
}

void FreeSnapshot(SheetSnapshot* snapshot) {
  if (snapshot) free_snapshot(snapshot);
}

SheetState* GetSheetState(HWND window) {
  SheetContext* context = GetSheetContext(window);
  return context ? context->state : nullptr;
}

// A null context removes the window from the table.
void SetSheetContext(HWND window, SheetContext* context) {
  if (!window) return;
  std::lock_guard<std::mutex> hold(g_contexts_lock);
  if (context)
    contexts()[window] = context;
  else
    contexts().erase(window);
}

// GPTR zeroes the context, so applied stays empty (devmode null) unless a valid third snapshot is
// given; RestoreCurrentSnapshot tests for that. current and initial are separate copies of
// snapshot. Any failure destroys the partly built context.
SheetContext* CreateSheetContext(HWND sheet_window, SheetState* state, const SheetSnapshot* snapshot,
                                 const SheetSnapshot* third) {
  if (!state || !snapshot || !snapshot->devmode || !snapshot->printer_data) return nullptr;
  auto* context = static_cast<SheetContext*>(GlobalAlloc(GPTR, sizeof(SheetContext)));
  if (!context) return nullptr;
  context->state = state;
  context->sheet_window = sheet_window;
  bool ok = copy_snapshot(&context->current, snapshot) && copy_snapshot(&context->initial, snapshot);
  if (ok && third && third->devmode && third->printer_data) ok = copy_snapshot(&context->applied, third);
  for (int i = 0; ok && i < kSheetKeyListCount; ++i) ok = (context->lists[i] = KeyList_Create()) != nullptr;
  if (!ok) {
    DestroySheetContext(&context);
    return nullptr;
  }
  return context;
}

// Sets the caller's pointer to null and returns 1 even when it already was null.
INT DestroySheetContext(SheetContext** context) {
  if (!context) return 0;
  SheetContext* c = *context;
  if (c) {
    free_snapshot(&c->current);
    free_snapshot(&c->initial);
    free_snapshot(&c->applied);
    for (KeyList*& list : c->lists)
      if (list) KeyList_Destroy(&list);
    GlobalFree(c);
  }
  *context = nullptr;
  return 1;
}

INT LoadDeviceOptions(SheetState* state, DddHandle* database) {
  if (!state || !database) return 0;
  return LoadCapabilityBits(database, &state->capabilities) ? 1 : 0;
}

// measurement becomes 1 when LOCALE_IMEASURE is "1" (U.S. units), else 0. Without the capability
// bit it is left unchanged, and the result is 1 either way.
INT LoadMeasurementSystem(SheetState* state) {
  if (!state) return 0;
  if (TestCapabilityBit(&state->capabilities, kMetricCapability)) {
    WCHAR text[4] = {};
    state->measurement = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4) > 0 && text[0] == u'1' ? 1 : 0;
  }
  return 1;
}

INT ResetChangeGuard(SheetState* state) {
  if (!state) return 0;
  state->change_guard = FALSE;
  return 1;
}

INT ResetStartupWarningFlag(SheetState* state) {
  if (!state) return 0;
  state->startup_warning_shown = FALSE;
  return 1;
}

INT LoadPromptComponentFlag(SheetState* state, DddHandle* database) {
  if (!state || !database) return 0;
  BOOL installed = FALSE;
  const BOOL result = ProbeComComponent(database, &installed);
  state->prompt_component_installed = installed;
  return result;
}

// The port name is fetched once and kept; level 5 printer info is tried first, then level 2.
INT CachePortName(SheetState* state) {
  if (!state) return 0;
  if (state->port_name) return 1;
  LPCWSTR port = nullptr;
  BYTE* info = AllocGetPrinter(state->printer, 5);
  if (info) {
    port = reinterpret_cast<PRINTER_INFO_5W*>(info)->pPortName;
  } else if ((info = AllocGetPrinter(state->printer, 2)) != nullptr) {
    port = reinterpret_cast<PRINTER_INFO_2W*>(info)->pPortName;
  }
  if (port) {
    const size_t bytes = (std::char_traits<char16_t>::length(port) + 1) * sizeof(WCHAR);
    state->port_name = static_cast<LPWSTR>(copy_block(port, static_cast<DWORD>(bytes)));
  }
  SafeGlobalFree(info);
  return 0;
}

INT FreePortName(SheetState* state) {
  if (!state || !state->port_name) return 0;
  GlobalFree(state->port_name);
  state->port_name = nullptr;
  return 1;
}

void FreeSheetScratch(SheetState* state) {
  if (!state) return;
  SafeGlobalFree(state->scratch);
  state->scratch = nullptr;
}

INT FreePendingWarnings(PendingWarnings** holder) {
  if (!holder) return 0;
  if (*holder) {
    for (LPWSTR text : (*holder)->texts) SafeGlobalFree(text);
    GlobalFree(*holder);
    *holder = nullptr;
  }
  return 1;
}

INT FreeSummaryIconData(SheetState* state) {
  if (state) {
    SafeGlobalFree(state->summary_icons);
    state->summary_icons = nullptr;
  }
  return 1;
}

// page_titles is a null-terminated array, and each string is freed before the array.
INT FreeStringArray(SheetState* state) {
  if (!state) return 0;
  if (state->page_titles) {
    for (LPWSTR* p = state->page_titles; *p; ++p) GlobalFree(*p);
    GlobalFree(state->page_titles);
    state->page_titles = nullptr;
  }
  return 1;
}

namespace {

void delete_link(MemoryDcLink* link) {
  // The old object is selected back before the bitmap is deleted, so the bitmap is no longer
  // selected into the DC.
  if (link->old) SelectObject(link->dc, link->old);
  if (link->bitmap) DeleteObject(link->bitmap);
  if (link->dc) DeleteDC(link->dc);
  GlobalFree(link);
}

}  // namespace

// New links go at the head, so FindMemoryDc returns the link added last for a control.
MemoryDcLink* AddMemoryDc(SheetState* state, HWND control, HDC dc, HBITMAP bitmap, HGDIOBJ old) {
  if (!state || !control) return nullptr;
  auto* link = static_cast<MemoryDcLink*>(GlobalAlloc(GPTR, sizeof(MemoryDcLink)));
  if (!link) return nullptr;
  link->control_id = static_cast<UINT>(GetDlgCtrlID(control));
  link->control = control;
  link->dc = dc;
  link->bitmap = bitmap;
  link->old = old;
  link->next = state->memory_dcs;
  state->memory_dcs = link;
  return link;
}

// Pages may repeat a control id, so a link is found by its control.
MemoryDcLink* FindMemoryDc(SheetState* state, HWND control) {
  if (!state || !control) return nullptr;
  for (MemoryDcLink* link = state->memory_dcs; link; link = link->next)
    if (link->control == control) return link;
  return nullptr;
}

// Only the first link for the control is unlinked and destroyed.
INT RemoveMemoryDc(SheetState* state, HWND control) {
  if (!state || !control) return 0;
  for (MemoryDcLink** at = &state->memory_dcs; *at; at = &(*at)->next) {
    if ((*at)->control != control) continue;
    MemoryDcLink* link = *at;
    *at = link->next;
    delete_link(link);
    return 1;
  }
  return 0;
}

void FreeMemoryDcChain(MemoryDcLink* first) {
  while (first) {
    MemoryDcLink* next = first->next;
    delete_link(first);
    first = next;
  }
}

INT FreeDpiLayoutMetrics(SheetState* state) {
  if (!state) return 0;
  SafeGlobalFree(state->dpi_metrics);
  state->dpi_metrics = nullptr;
  return 1;
}

// The copy belongs to the caller and is freed with GlobalFree.
LPWSTR GetDriverHelpFile(HANDLE printer) {
  BYTE* info = AllocGetPrinterDriver(printer, 3);
  if (!info) return nullptr;
  LPCWSTR help = reinterpret_cast<DRIVER_INFO_3W*>(info)->pHelpFile;
  LPWSTR copy = nullptr;
  if (help) {
    const size_t bytes = (std::char_traits<char16_t>::length(help) + 1) * sizeof(WCHAR);
    copy = static_cast<LPWSTR>(copy_block(help, static_cast<DWORD>(bytes)));
  }
  GlobalFree(info);
  return copy;
}

INT LoadHelpFilePath(SheetState* state) {
  if (!state) return 0;
  LPWSTR help = GetDriverHelpFile(state->printer);
  if (!help) return 0;
  const size_t n = std::char_traits<char16_t>::length(help);
  // There must be room for the terminator: a path exactly as long as the buffer is refused and
  // gives 0.
  const bool fits = n < sizeof state->help_file / sizeof(WCHAR);
  if (fits) std::memcpy(state->help_file, help, (n + 1) * sizeof(WCHAR));
  GlobalFree(help);
  return fits ? 1 : 0;
}

namespace {

// A context counts only while its current snapshot has a devmode.
SheetContext* current_context(HWND window) {
  SheetContext* c = GetSheetContext(window);
  return c && c->current.devmode ? c : nullptr;
}

}  // namespace

// Returns false and leaves value unchanged when there is no usable context or the read fails.
bool ReadSheetNumber(HWND window, WORD ddmid, LONG* value) {
  SheetContext* c = current_context(window);
  WORD type = 0;
  DWORD size = 0;
  ItemValue v{};
  if (!c || !value || GetItemValue(ddmid, c->current.devmode, c->current.printer_data, &type, &size, &v)) return false;
  *value = GetTypedValue(type, &v);
  return true;
}

bool WriteSheetNumber(HWND window, WORD ddmid, WORD type, DWORD size, LONG value) {
  SheetContext* c = current_context(window);
  const DWORD v = static_cast<DWORD>(value);
  return c && SetItemValueRaw(ddmid, c->current.devmode, c->current.printer_data, type, size, &v) == 0;
}

// Returns 0 when there is no usable context or GetDirectFaxMode fails.
WORD DirectFaxMode(HWND window) {
  SheetContext* c = current_context(window);
  if (!c) return 0;
  const BOOL unit = c->state && TestCapabilityBit(&c->state->capabilities, 0xFFFF0029);
  WORD mode = 0;
  return GetDirectFaxMode(unit, c->current.devmode, c->current.printer_data, &mode) ? mode : 0;
}
