// The event map and the dialog dispatch: which handler a window message
// has for a dialog type, the ControlEvent of one message, the routing of
// control messages to their records, and the standard handlers that
// initialise, activate, deactivate, commit and reset dialogs.
#include <cstring>

#include "control_handlers.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/pictures/margin_checks.h"
#include "settings/common/module_state.h"
#include "settings/constraints/settings_validation.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_queries.h"
#include "win/commdlg.h"
#include "win/memory.h"
#include "win/msgbox.h"

namespace {

// FindDialogHandler compares both the incoming message and the rows it steps through with this
// value, so the WM_NOTIFY rows must stay next to one another in kEventMap.
constexpr UINT kNotifyMessage = WM_NOTIFY;

// One row of kEventMap: a window message, for WM_NOTIFY also a notification code, and the event
// number that selects a row of kHandlers.
struct EventRow {
  UINT message;
  UINT code;  // WM_NOTIFY rows: the notification code
  // Index into kHandlers, so it must stay below kEventCount.
  INT event;
};

// The window messages the engine handles, with their event numbers.
constexpr EventRow kEventMap[] = {
    {WM_COMMAND, 0, 0},
    {WM_INITDIALOG, 0, 1},
    {WM_NOTIFY, PSN_SETACTIVE, 2},
    {WM_NOTIFY, PSN_KILLACTIVE, 3},
    {WM_NOTIFY, PSN_RESET, 4},
    {WM_NOTIFY, PSN_APPLY, 5},
    {WM_NOTIFY, PSN_HELP, 6},
    {WM_NOTIFY, static_cast<UINT>(-551), 7},
    {WM_NOTIFY, static_cast<UINT>(-101), 8},
    {WM_NOTIFY, static_cast<UINT>(-3), 9},
    {WM_NOTIFY, static_cast<UINT>(-7), 10},
    {WM_WINDOWPOSCHANGED, 0, 11},
    {2534, 0, 12},
    {2535, 0, 13},
    {WM_SETTEXT, 0, 14},
    {2536, 0, 15},
    {2537, 0, 16},
    {WM_TIMER, 0, 17},
    {WM_VSCROLL, 0, 18},
    {WM_HSCROLL, 0, 19},
    {WM_HELP, 0, 20},
    {WM_CONTEXTMENU, 0, 21},
    {WM_MEASUREITEM, 0, 22},
    {WM_DRAWITEM, 0, 23},
    {WM_ERASEBKGND, 0, 24},
    {WM_VKEYTOITEM, 0, 25},
    {WM_QUERYNEWPALETTE, 0, 26},
    {WM_PALETTECHANGED, 0, 27},
    {WM_PAINT, 0, 28},
    {WM_MOUSEMOVE, 0, 29},
    {WM_DESTROY, 0, 30},
    {WM_CTLCOLORSTATIC, 0, 31},
    {UM_QUERY_DIALOG_KIND, 0, 32},
    {UM_GET_KIND_DATA, 0, 33},
    {2531, 0, 34},
    {UM_SHOW_WARNINGS, 0, 35},
    {UM_CYCLE_CHOICE, 0, 36},
    {2533, 0, 37},
    {0, 0, 0},
};
// Equals both the number of rows of kEventMap before its all-zero terminator and the length of
// kHandlers; a new event needs a row in both and a higher count here.
constexpr INT kEventCount = 38;

// ---- routing -------------------------------------------------------------------------

// The control id a message names, or false when the message names none.
bool message_control_id(UINT message, WPARAM wParam, INT* id) {
  switch (message) {
    // WM_COMMAND carries the control id in the low word of wParam; the other listed messages carry
    // it whole in wParam.
    case WM_COMMAND: *id = LOWORD(wParam); return true;
    case WM_SETTEXT:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NOTIFY: *id = static_cast<INT>(wParam); return true;
    case WM_WINDOWPOSCHANGED:
    // These two messages name no control, so they go to the record with kDialogRecordId.
    case WM_TIMER: *id = kDialogRecordId; return true;
    default:
      // The engine's own messages in this range also name the control in wParam; any other message
      // names none, and find_record then tries the handle-based cases.
      if (message >= 2530 && message <= 2537) {
        *id = static_cast<INT>(wParam);
        return true;
      }
      return false;
  }
}

// Looks in the dialog's records before the common ones, so a dialog record overrides a common
// record with the same id.
const ControlRecord* find_record(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 const DialogEventFrame* frame) {
  INT id = 0;
  if (message_control_id(message, wParam, &id)) {
    for (INT i = 0; i < frame->count; ++i)
      if (frame->records[i].id == id) return &frame->records[i];
    INT common = 0;
    const ControlRecord* records = CommonControlRecords(&common);
    for (INT i = 0; i < common; ++i)
      if (records[i].id == id) return &records[i];
    // An id with no record in either list gives null, and RouteToControl then drops the message.
    return nullptr;
  }
  // These messages name the sending control by its window handle in lParam, so each dialog record
  // except the dialog's own is matched by handle; common records are not searched here.
  if (message == WM_VKEYTOITEM || message == WM_HSCROLL || message == WM_VSCROLL) {
    for (INT i = 0; i < frame->count; ++i)
      if (frame->records[i].id != kDialogRecordId &&
          GetDlgItem(window, frame->records[i].id) == reinterpret_cast<HWND>(lParam))
        return &frame->records[i];
  }
  return nullptr;
}

INT call_record(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record) {
  // Set before the call so a record's own handler can pass the message on to its kind's standard
  // handler; a record with neither handler gives 0.
  event->default_handler = FindControlKindHandler(record->kind);
  ControlHandler handler = record->handler ? record->handler : event->default_handler;
  INT result = 0;
  if (handler) {
    event->message = message;
    result = handler(event, message, wParam, lParam, record, record->kind_data);
  }
  return result;
}

// Runs a refresh that a handler requested through SetRefreshRequest, after that handler has
// returned. The changed list is freed and the pointer cleared, so DispatchDialogMessage does not
// free it a second time.
void run_requested_refresh(ControlEvent* event) {
  if (event->refresh != 1) return;
  RefreshPageControls(event, event->changed);
  event->refresh = 0;
  SafeGlobalFree(event->changed);
  event->changed = nullptr;
}

// Handles messages meant for one control. Without a record, WM_SETTEXT returns 0 and every other
// message returns 1. With a record, the handler's result is returned after any refresh it
// requested has run.
INT RouteToControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  const ControlRecord* record = find_record(window, message, wParam, lParam, frame);
  if (!record) return message == WM_SETTEXT ? 0 : 1;
  const INT result = call_record(frame->event, message, wParam, lParam, record);
  run_requested_refresh(frame->event);
  // Cleared so that no later call sees the kind handler of this record.
  frame->event->default_handler = nullptr;
  return result;
}

INT OnPageCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, DialogEventFrame* frame) {
  // The sheet's Cancel reaches the pages as PSN_RESET, not as IDCANCEL.
  if (wParam == IDCANCEL) return 0;
  // Only pages drop IDCANCEL; nested pages and dialogs route it like any other command.
  return RouteToControl(window, message, wParam, lParam, kind, frame);
}

// ---- initialisation ---------------------------------------------------------------

void fill_event(ControlEvent* event, HWND window, HWND owner, INT kind, UINT message, WORD type) {
  *event = ControlEvent{};
  // The event was reset just above, so any field not set below stays zero. Without a context or
  // state, database and devmode stay null, and ActivateDialog then does nothing.
  event->window = window;
  event->owner = owner;
  event->kind = kind;
  event->message = message;
  event->type = type;
  SheetContext* context = GetSheetContext(window);
  if (context && context->state) {
    // A permission of 0 makes ActivateDialog put the dialog into read-only mode.
    event->permission = context->state->can_edit ? 1 : 0;
    event->database = context->state->database;
    event->devmode = context->current.devmode;
    event->printer_data = context->current.printer_data;
  }
}

// A page's owner is its parent window; nested pages and dialogs take the sheet window recorded in
// the context, or null when there is no context.
HWND owner_of(HWND window, WORD type) {
  if (type == kDialogTypePage) return GetParent(window);
  SheetContext* context = GetSheetContext(window);
  return context ? context->sheet_window : nullptr;
}

INT InitDialogCommon(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, DialogEventFrame* frame) {
  SheetContext* context = nullptr;
  if (frame->type == kDialogTypePage || frame->type == kDialogTypeNestedPage) {
    // On WM_INITDIALOG a page receives its PROPSHEETPAGEW in lParam, and the context is in that
    // page's own lParam; a dialog receives the context directly.
    const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    context = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
  } else {
    context = reinterpret_cast<SheetContext*>(lParam);
  }
  // Stored before the steps below, which look the context up by window.
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  if (!context) return 0;
  // The first dialog to initialise records its parent as the sheet window; later dialogs keep that
  // value.
  if (!context->sheet_window) context->sheet_window = GetParent(window);
  SheetState* state = context->state;
  // The title is applied once: dialog_title_id is cleared afterwards whether or not the string was
  // found.
  if (state && state->dialog_title_id && state->database) {
    WCHAR* text = nullptr;
    if (DddGetItemString(&state->database->main, &state->database->linked,
                         static_cast<WORD>(state->dialog_title_id), nullptr, &text) == 0 &&
        text) {
      // Removes newline characters in place; for example "Paper\nSize" becomes "PaperSize".
      WCHAR* out = text;
      for (WCHAR* p = text; *p; ++p)
        if (*p != u'\n') *out++ = *p;
      *out = 0;
      SetWindowTextW(window, text);
    }
    // Freed even when the lookup failed but still returned a string.
    if (text) GlobalFree(text);
    state->dialog_title_id = 0;
  }
  const ControlSet* set = GetDialogControlSet(window, kind);
  frame->records = set ? set->records : nullptr;
  frame->count = set ? set->count : 0;
  // Filled again now that the context is stored on the window, so database, devmode and permission
  // come from it.
  fill_event(frame->event, window, owner_of(window, frame->type), kind, message, frame->type);
  QueueSheetStartupWarnings(window);
  // One tooltip window serves all pages of the sheet, another its dialogs.
  if (state) {
    // Only kDialogTypePage selects the page tooltip, so nested pages share the dialog tooltip;
    // each tooltip is created once and reused after that.
    HWND& tooltip = frame->type == kDialogTypePage ? state->page_tooltip : state->dialog_tooltip;
    if (!tooltip) tooltip = CreateTooltipWindow(window, 256);
  }
  // Without records, or when a state cannot be created, initialisation stops with 0 and no control
  // receives WM_INITDIALOG.
  if (!frame->records) return 0;
  if (!CreateControlStates(window, frame->event, frame->records, frame->count)) return 0;
  // Every record receives WM_INITDIALOG, and the result is the last one that differs from 0.
  return DispatchToControls(frame->event, message, wParam, lParam, frame->records, frame->count, 0);
}

void clear_rebuild(HWND window, INT kind) {
  // Cleared right after initialisation because CreateControlStates has just run; otherwise
  // ActivateDialog would build the states again on the first activation.
  if (ControlSet* set = GetDialogControlSet(window, kind)) set->rebuild = 0;
}

INT OnPageInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, DialogEventFrame* frame) {
  const INT result = InitDialogCommon(window, message, wParam, lParam, kind, frame);
  clear_rebuild(window, kind);
  return result;
}

INT OnDialogInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, DialogEventFrame* frame) {
  InitDialogCommon(window, message, wParam, lParam, kind, frame);
  clear_rebuild(window, kind);
  // A plain dialog receives no sheet notifications, so it is activated at once with a made-up
  // PSN_SETACTIVE header and wParam 0. ActivateDialog always returns 0, so this handler does too.
  NMHDR activate{window, 0, PSN_SETACTIVE};
  return ActivateDialog(window, 0, reinterpret_cast<LPARAM>(&activate), frame);
}

// ---- notifications --------------------------------------------------------------------

INT answer_notify(HWND window, INT result) {
  // Property sheet notifications return their answer through DWLP_MSGRESULT; the TRUE returned
  // says the message was handled.
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

INT OnPageSetActive(HWND window, UINT, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  ActivateDialog(window, wParam, lParam, frame);
  // Answers 0, accepting the activation whatever ActivateDialog did.
  return answer_notify(window, 0);
}

INT OnPageKillActive(HWND window, UINT, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  // A nonzero result from DeactivateDialog keeps the page from losing the activation.
  return answer_notify(window, DeactivateDialog(window, wParam, lParam, frame));
}

INT OnPageApply(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  const INT result = CommitSheet(frame->event, window, message, wParam, reinterpret_cast<PSHNOTIFY*>(lParam),
                                 frame->records, frame->count, frame->type);
  // Any nonzero result from CommitSheet answers PSNRET_INVALID, which returns the sheet to this
  // page.
  return answer_notify(window, result ? PSNRET_INVALID : PSNRET_NOERROR);
}

INT OnPageReset(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  ResetSheet(frame->event, window, message, wParam, reinterpret_cast<NMHDR*>(lParam), frame->records, frame->count,
             frame->type);
  return answer_notify(window, 0);
}

INT OnHelpMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, DialogEventFrame*) {
  // Serves PSN_HELP, WM_HELP and WM_CONTEXTMENU alike, and always returns 1, even when
  // ShowDialogHelp opens nothing.
  ShowDialogHelp(window, message, wParam, lParam, kind);
  return 1;
}

INT ForwardToControls(HWND, UINT message, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  // For messages that name no control (palette and paint), every record receives the message.
  return DispatchToControls(frame->event, message, wParam, lParam, frame->records, frame->count, 0);
}

INT OnDialogDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  // A page going away closes the help it opened.
  const SheetState* state = GetSheetState(window);
  // Only a page closes help, and only when HH_GET_WIN_HANDLE finds the help window named main
  // still open; all HTML Help windows are then closed.
  if (frame->type == kDialogTypePage && state && state->help_opened &&
      HtmlHelpW(GetDesktopWindow(), state->help_file, HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")))
    HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
  // Controls receive WM_DESTROY while their states still exist; the states are released
  // afterwards, and the context stored at WM_INITDIALOG is cleared last.
  DispatchToControls(frame->event, message, wParam, lParam, frame->records, frame->count, 0);
  ReleaseControlStates(frame->event, frame->records, frame->count);
  SetWindowLongPtrW(window, DWLP_USER, 0);
  return 0;
}

INT OnQueryDialogKind(HWND, UINT, WPARAM, LPARAM lParam, INT kind, DialogEventFrame*) {
  // lParam points to an INT that receives the dialog's kind; a null lParam is ignored.
  if (lParam) *reinterpret_cast<INT*>(lParam) = kind;
  return 0;
}

// Rows of the lists that draw a choice icon beside the text are 26 pixels
// high, every other owner-drawn row 15, both scaled to the screen.
INT OnMeasureItem(HWND, UINT, WPARAM, LPARAM lParam, INT, DialogEventFrame*) {
  auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  // Without the structure the handler returns 1 and sets no height.
  if (!item) return 1;
  const INT pixels = IsIconListControl(static_cast<INT>(item->CtlID)) ? 26 : 15;
  HDC screen = GetDC(nullptr);
  const INT dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  // At 144 dpi a 26-pixel row becomes MulDiv(26, 144, 96) = 39; at 96 dpi the heights stay as they
  // are. A missing screen DC or a dpi that is not positive falls back to 96.
  item->itemHeight = static_cast<UINT>(MulDiv(pixels, dpi > 0 ? dpi : 96, 96));
  return 0;
}

INT OnShowWarnings(HWND window, UINT, WPARAM, LPARAM, INT, DialogEventFrame*) {
  ShowStartupWarnings(window);
  return 0;
}

// A click on a clickable picture: the control named by wParam steps its
// setting to the next allowed choice.
INT OnCycleChoice(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT, DialogEventFrame* frame) {
  // The record is resolved by find_record like any routed message; without a record nothing
  // changes.
  const ControlRecord* record = find_record(window, message, wParam, lParam, frame);
  if (!record) return 0;
  const INT result = CycleToNextChoice(frame->event, record);
  // A refresh requested by the step runs here, after CycleToNextChoice has returned.
  run_requested_refresh(frame->event);
  return result;
}

// Handlers by event number for pages, nested pages and dialogs.
struct HandlerRow {
  // One handler per dialog type; FindDialogHandler picks the column from the type.
  EventHandler page;
  EventHandler nested;
  EventHandler dialog;
};
// Indexed by the event numbers of kEventMap. A null entry still counts as found, and
// DispatchDialogMessage then returns 0. Only the first two rows differ between columns: pages drop
// IDCANCEL, and plain dialogs activate right after WM_INITDIALOG.
constexpr HandlerRow kHandlers[kEventCount] = {
    {OnPageCommand, RouteToControl, RouteToControl},
    {OnPageInitDialog, OnPageInitDialog, OnDialogInitDialog},
    {OnPageSetActive, OnPageSetActive, OnPageSetActive},
    {OnPageKillActive, OnPageKillActive, OnPageKillActive},
    {OnPageReset, OnPageReset, OnPageReset},
    {OnPageApply, OnPageApply, OnPageApply},
    {OnHelpMessage, OnHelpMessage, OnHelpMessage},
    {nullptr, nullptr, nullptr},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {OnHelpMessage, OnHelpMessage, OnHelpMessage},
    {OnHelpMessage, OnHelpMessage, OnHelpMessage},
    {OnMeasureItem, OnMeasureItem, OnMeasureItem},
    {RouteToControl, RouteToControl, RouteToControl},
    {nullptr, nullptr, nullptr},
    {RouteToControl, RouteToControl, RouteToControl},
    {ForwardToControls, ForwardToControls, ForwardToControls},
    {ForwardToControls, ForwardToControls, ForwardToControls},
    {ForwardToControls, ForwardToControls, ForwardToControls},
    {nullptr, nullptr, nullptr},
    {OnDialogDestroy, OnDialogDestroy, OnDialogDestroy},
    {nullptr, nullptr, nullptr},
    {OnQueryDialogKind, OnQueryDialogKind, OnQueryDialogKind},
    {RouteToControl, RouteToControl, RouteToControl},
    {RouteToControl, RouteToControl, RouteToControl},
    {OnShowWarnings, OnShowWarnings, OnShowWarnings},
    {OnCycleChoice, OnCycleChoice, OnCycleChoice},
    {RouteToControl, RouteToControl, RouteToControl},
};

}  // namespace

INT FindDialogHandler(UINT message, WPARAM, LPARAM lParam, WORD type, EventHandler* handler, INT* event) {
  // Cleared first so that a 0 return leaves no handler behind. The function returns 0 for an
  // unlisted message, a WM_NOTIFY without a header or with an unlisted code, and an unknown type.
  if (handler) *handler = nullptr;
  const EventRow* row = kEventMap;
  while (row->message && row->message != message) ++row;
  if (!row->message) return 0;
  if (message == kNotifyMessage) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (!nm) return 0;
    while (row->message == kNotifyMessage && row->code != nm->code) ++row;
    if (row->message != kNotifyMessage) return 0;
  }
  const HandlerRow& h = kHandlers[row->event];
  EventHandler chosen = type == kDialogTypePage ? h.page
                        : type == kDialogTypeNestedPage ? h.nested
                        : type == kDialogTypeDialog ? h.dialog
                                                    : nullptr;
  if (type != kDialogTypePage && type != kDialogTypeNestedPage && type != kDialogTypeDialog) return 0;
  if (handler) *handler = chosen;
  if (event) *event = row->event;
  return 1;
}

INT_PTR DispatchDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, WORD type,
                              EventHandler handler) {
  if (!handler) return 0;
  ControlEvent event{};
  // The event and frame exist on the stack for this one message only; the records are those of the
  // dialog's kind when the window has a context.
  DialogEventFrame frame{&event, nullptr, 0, type};
  if (GetSheetContext(window)) {
    if (const ControlSet* set = GetDialogControlSet(window, kind)) {
      frame.records = set->records;
      frame.count = set->count;
    }
  }
  fill_event(&event, window, owner_of(window, type), kind, message, type);
  const INT result = handler(window, message, wParam, lParam, kind, &frame);
  // A changed list still held after the handler, from a refresh that was requested but not run, is
  // freed here.
  SafeGlobalFree(event.changed);
  return result;
}

INT_PTR RunEngineDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT kind, WORD type) {
  EventHandler handler = nullptr;
  // Returns FALSE when no event matches the message or the type is unknown.
  if (!FindDialogHandler(message, wParam, lParam, type, &handler, nullptr)) return FALSE;
  return DispatchDialogMessage(window, message, wParam, lParam, kind, type, handler);
}

INT DispatchToControls(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam,
                       const ControlRecord* records, INT count, INT initial) {
  // The result starts at initial and takes each record result that differs from it, so the last
  // such result wins; UM_VALIDATE_CONTROLS returns the first one at once. For example, with
  // initial 0 and results 0, 2, 0, 5 the result is 5, or 2 for validation.
  INT result = initial;
  // A null event or null records give initial without any call.
  if (!event || !records) return result;
  for (INT i = 0; i < count; ++i) {
    const INT r = call_record(event, message, wParam, lParam, &records[i]);
    if (r != initial) {
      if (message == UM_VALIDATE_CONTROLS) return r;
      result = r;
    }
  }
  // call_record leaves the last record's kind handler in the event, so it is cleared once all
  // records have run.
  event->default_handler = nullptr;
  return result;
}

void ShowDialogHelp(HWND window, UINT message, WPARAM, LPARAM lParam, INT kind) {
  SheetState* state = window ? GetSheetState(window) : nullptr;
  const ControlSet* set = kind == kNoKind ? nullptr : GetDialogControlSet(window, kind);
  // Opens nothing for WM_CONTEXTMENU, or for a dialog without a kind, control set, state or help
  // file.
  if (!state || !set || !state->help_file[0] || message == WM_CONTEXTMENU) return;
  DWORD topic = 0;
  // help_table holds pairs of control id and topic, ended by a zero id; for example {1001, 20, 0}
  // gives control 1001 topic 20.
  if (message == WM_HELP) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (!info) return;
    // The control's topic from the dialog's help pairs.
    for (const INT* p = set->help_table; p && p[0]; p += 2)
      if (p[0] == info->iCtrlId) {
        topic = static_cast<DWORD>(p[1]);
        break;
      }
  } else {
    // Any other message (here PSN_HELP) uses the dialog's own help id.
    topic = static_cast<DWORD>(set->help_id);
  }
  if (!topic) return;
  HtmlHelpW(GetDesktopWindow(), state->help_file, HH_HELP_CONTEXT, topic);
  // Marked so that OnDialogDestroy on a page closes the help window.
  state->help_opened = TRUE;
}

INT ActivateDialog(HWND window, WPARAM wParam, LPARAM lParam, DialogEventFrame* frame) {
  SheetContext* context = GetSheetContext(window);
  ControlEvent* event = frame->event;
  // Needs the context, its state, a database, a devmode and a kind; if any is missing, nothing
  // happens. The function returns 0 on every path.
  if (!context || !context->state || !event->database || !event->devmode || event->kind == kNoKind) return 0;
  SheetState* state = context->state;
  state->active_page = event->kind;
  // DeactivateDialog passes -201 when it reactivates a page; in that case current_measurement
  // keeps its value, and any other activation resets it from the state's measurement.
  if (static_cast<INT>(wParam) != -201) state->current_measurement = state->measurement;
  state->page_scratch = 0;
  ControlSet* set = GetDialogControlSet(window, event->kind);
  bool rebuilt = false;
  // A control set flagged for rebuild gets its states created again before any values are loaded.
  if (set && set->rebuild) {
    if (!CreateControlStates(window, event, frame->records, frame->count)) return 0;
    set->rebuild = 0;
    rebuilt = true;
  }
  // Every activation starts a new commit cycle, so that a Cancel after an
  // earlier Apply (or inside a dialog opened after it) restores again.
  state->commit_flag = FALSE;
  if (rebuilt) {
    const SettingsTarget target{event->database, event->devmode, event->printer_data};
    // Only after a rebuild is the form name item checked against this dialog's settings.
    CheckFormNameItem(state->printer, &target);
  }
  // SelectCurrentChoices runs a second time because the recheck updates the reports that decide
  // availability, and the choice of current setting depends on availability.
  if (!ReloadControlValues(event, frame->records, frame->count) ||
      !SelectCurrentChoices(event, frame->records, frame->count) ||
      !RecheckControlConstraints(event, frame->records, frame->count, kRecheckOnActivate) ||
      !SelectCurrentChoices(event, frame->records, frame->count))
    return 0;
  // Controls receive the notification after their values are set; labels of all records are then
  // updated, and a dialog without edit permission is made read-only.
  DispatchToControls(event, WM_NOTIFY, wParam, lParam, frame->records, frame->count, 0);
  UpdateControlLabels(event, frame->records, frame->count, nullptr);
  if (!event->permission) ApplyReadOnlyMode(window, event->kind, frame->records, frame->count);
  return 0;
}

INT DeactivateDialog(HWND window, WPARAM wParam, LPARAM lParam, DialogEventFrame* frame) {
  ControlEvent* event = frame->event;
  if (event->kind == kNoKind || !frame->records) return 0;
  // When the combined result is 1, the page is activated again at once with wParam -201 so its
  // controls show the settings anew, and the 1 is returned to keep the page active.
  const INT result = DispatchToControls(event, WM_NOTIFY, wParam, lParam, frame->records, frame->count, 0);
  if (result == 1) {
    NMHDR again{window, 0, PSN_SETACTIVE};
    ActivateDialog(window, static_cast<WPARAM>(-201), reinterpret_cast<LPARAM>(&again), frame);
  }
  return result;
}

// Takes over list, which must come from GlobalAlloc, for run_requested_refresh; a list held before
// is freed unless it is the same one.
void SetRefreshRequest(ControlEvent* event, INT flag, WORD* list, const ControlRecord* record) {
  if (!event) return;
  if (event->changed && event->changed != list) GlobalFree(event->changed);
  event->changed = list;
  event->refresh = flag;
  event->refresh_record = record;
}
