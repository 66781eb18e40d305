// Each control's messages and the notifications it sends, in order, for
// what a user does and for what a program does.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

#include "fixtures/ui_fixture.h"
#include "png_file.h"

namespace {

using namespace morva::test;
namespace ui = morva::platform::ui;

class Controls : public UiTest {
 protected:
  // Every test and every table row starts from this state: three paper names, four trays, and an
  // up-down that runs from 1 to 5 and sits at 4. Later checks rely on it, such as the buddy
  // reading "4" and a clamp to 5.
  HWND open() {
    HWND d = open_test_dialog();
    for (const char16_t* p : {u"A4", u"Letter", u"Legal"}) SendDlgItemMessageW(d, kPaper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
    for (const char16_t* t : {u"Tray 1", u"Tray 2", u"Tray 3", u"Manual"})
      SendDlgItemMessageW(d, kTrays, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // The low end goes in wParam and the high end in lParam, so the range is 1 to 5. Position 5 is
    // then the top, and UDM_SETPOS32 with 99 clamps to 5.
    SendDlgItemMessageW(d, kCopiesSpin, UDM_SETRANGE32, 1, 5);
    SendDlgItemMessageW(d, kCopiesSpin, UDM_SETPOS32, 0, 4);
    return d;
  }
  // What the dialog heard from one control since the last clear.
  static std::vector<Seen> from(INT id) {
    // Keeps only entries whose id matches, and drops any WM_INITDIALOG entry with that id. A list
    // gathered without a clear since open() therefore begins with the control's own traffic.
    std::vector<Seen> out;
    for (const Seen& s : seen())
      if (s.id == id && s.message != WM_INITDIALOG) out.push_back(s);
    return out;
  }
};

// User actions and programmatic changes, each with the notifications the
// control sends. Focus notifications are left out when the row starts with
// the focus already on the control.
struct Row {
  const char* name;
  INT id;
  // Runs before the record is cleared, so setup such as focusing the control or setting a limit
  // never shows in the comparison. It may be null.
  std::function<void(HWND)> before;  // not recorded
  // Only what this produces, filtered to the row's id, is compared with expected, in order and
  // with duplicates counted.
  std::function<void(HWND)> act;
  std::vector<Seen> expected;
};

// Builds an entry in the same {message, code, id} order the rows use in their braces.
Seen cmd(UINT code, INT id) { return {WM_COMMAND, code, id}; }
// Same order; used for WM_HSCROLL and WM_VSCROLL, whose code is the scroll request.
Seen scroll(UINT message, UINT code, INT id) { return {message, code, id}; }

HWND item(HWND d, INT id) { return GetDlgItem(d, id); }

TEST_F(Controls, NotificationOrderTable) {
  const Row rows[] = {
      {"edit: WM_SETTEXT", kName, nullptr, [](HWND d) { SetDlgItemTextW(d, kName, u"x"); },
       {cmd(EN_UPDATE, kName), cmd(EN_CHANGE, kName)}},
      {"edit: typing", kName, nullptr, [](HWND) { ui::type(u"ab"); },
       {cmd(EN_UPDATE, kName), cmd(EN_CHANGE, kName), cmd(EN_UPDATE, kName), cmd(EN_CHANGE, kName)}},
      {"edit: typing past the limit", kName, [](HWND d) { SendDlgItemMessageW(d, kName, EM_LIMITTEXT, 1, 0); },
       [](HWND) { ui::type(u"ab"); }, {cmd(EN_UPDATE, kName), cmd(EN_CHANGE, kName), cmd(EN_MAXTEXT, kName)}},
      {"edit: read-only refuses typing", kName, [](HWND d) { SendDlgItemMessageW(d, kName, EM_SETREADONLY, TRUE, 0); },
       [](HWND) { ui::type(u"ab"); ui::press_key(VK_DELETE); }, {}},
      {"edit: focus leaves", kName, nullptr, [](HWND d) { ui::click(item(d, IDCANCEL)); }, {cmd(EN_KILLFOCUS, kName)}},
      {"check box: click", kDuplex, nullptr, [](HWND d) { ui::click(item(d, kDuplex)); }, {cmd(BN_CLICKED, kDuplex)}},
      {"check box: space", kDuplex, [](HWND d) { ui::focus(item(d, kDuplex)); }, [](HWND) { ui::press_key(VK_SPACE); },
       {cmd(BN_CLICKED, kDuplex)}},
      {"check box: BM_SETCHECK is silent", kDuplex, nullptr, [](HWND d) { CheckDlgButton(d, kDuplex, BST_CHECKED); }, {}},
      {"group box: a click does nothing", kGroup, nullptr, [](HWND d) { ui::click(item(d, kGroup)); }, {}},
      {"drop-down list: pick with the mouse", kPaper, [](HWND d) { ui::focus(item(d, kPaper)); },
       [](HWND d) { ui::select(item(d, kPaper), 1); },
       {cmd(CBN_DROPDOWN, kPaper), cmd(CBN_SELCHANGE, kPaper), cmd(CBN_SELENDOK, kPaper), cmd(CBN_CLOSEUP, kPaper)}},
      {"drop-down list: pick the same item", kPaper,
       [](HWND d) { ui::focus(item(d, kPaper)); SendDlgItemMessageW(d, kPaper, CB_SETCURSEL, 2, 0); },
       [](HWND d) { ui::select(item(d, kPaper), 2); },
       {cmd(CBN_DROPDOWN, kPaper), cmd(CBN_SELENDOK, kPaper), cmd(CBN_CLOSEUP, kPaper)}},
      {"drop-down list: open and Escape", kPaper, [](HWND d) { ui::focus(item(d, kPaper)); },
       [](HWND) { ui::press_key(VK_F4); ui::press_key(VK_DOWN); ui::press_key(VK_ESCAPE); },
       {cmd(CBN_DROPDOWN, kPaper), cmd(CBN_SELCHANGE, kPaper), cmd(CBN_SELENDCANCEL, kPaper), cmd(CBN_CLOSEUP, kPaper)}},
      {"drop-down list: arrow key while closed", kPaper, [](HWND d) { ui::focus(item(d, kPaper)); },
       [](HWND) { ui::press_key(VK_DOWN); }, {cmd(CBN_SELCHANGE, kPaper), cmd(CBN_SELENDOK, kPaper)}},
      {"drop-down list: focus comes and goes", kPaper, nullptr,
       [](HWND d) { ui::focus(item(d, kPaper)); ui::focus(item(d, kName)); },
       {cmd(CBN_SETFOCUS, kPaper), cmd(CBN_KILLFOCUS, kPaper)}},
      {"drop-down list: CB_SETCURSEL is silent", kPaper, nullptr,
       [](HWND d) { SendDlgItemMessageW(d, kPaper, CB_SETCURSEL, 1, 0); }, {}},
      {"list box: click a row", kTrays, [](HWND d) { ui::focus(item(d, kTrays)); },
       [](HWND d) { ui::select(item(d, kTrays), 2); }, {cmd(LBN_SELCHANGE, kTrays)}},
      {"list box: double click", kTrays, [](HWND d) { ui::select(item(d, kTrays), 1); },
       [](HWND d) { ui::double_click(item(d, kTrays)); }, {cmd(LBN_DBLCLK, kTrays)}},
      {"list box: keys move the selection", kTrays, [](HWND d) { ui::select(item(d, kTrays), 0); },
       [](HWND) { ui::press_key(VK_DOWN); ui::press_key(VK_END); ui::press_key(VK_END); },
       {cmd(LBN_SELCHANGE, kTrays), cmd(LBN_SELCHANGE, kTrays)}},
      {"list box: focus always notifies", kTrays, nullptr,
       [](HWND d) { ui::focus(item(d, kTrays)); ui::focus(item(d, kName)); },
       {cmd(LBN_SETFOCUS, kTrays), cmd(LBN_KILLFOCUS, kTrays)}},
      {"trackbar: drag", kDensity, [](HWND d) { ui::focus(item(d, kDensity)); },
       [](HWND d) { ui::drag_trackbar(item(d, kDensity), 3); },
       {scroll(WM_HSCROLL, TB_THUMBTRACK, kDensity), scroll(WM_HSCROLL, TB_THUMBTRACK, kDensity),
        scroll(WM_HSCROLL, TB_THUMBTRACK, kDensity), scroll(WM_HSCROLL, TB_THUMBPOSITION, kDensity),
        scroll(WM_HSCROLL, TB_ENDTRACK, kDensity)}},
      {"trackbar: keys", kDensity, [](HWND d) { ui::focus(item(d, kDensity)); },
       [](HWND) { ui::press_key(VK_RIGHT); ui::press_key(VK_NEXT); },
       {scroll(WM_HSCROLL, TB_LINEDOWN, kDensity), scroll(WM_HSCROLL, TB_ENDTRACK, kDensity),
        scroll(WM_HSCROLL, TB_PAGEDOWN, kDensity), scroll(WM_HSCROLL, TB_ENDTRACK, kDensity)}},
      {"trackbar: TBM_SETPOS is silent", kDensity, nullptr,
       [](HWND d) { SendDlgItemMessageW(d, kDensity, TBM_SETPOS, TRUE, 50); }, {}},
      {"up-down: up arrow", kCopiesSpin, nullptr, [](HWND d) { ui::spin(item(d, kCopiesSpin), true); },
       {{WM_NOTIFY, UDN_DELTAPOS, kCopiesSpin}, scroll(WM_VSCROLL, SB_THUMBPOSITION, kCopiesSpin),
        scroll(WM_VSCROLL, SB_ENDSCROLL, kCopiesSpin)}},
      {"up-down: at the top it still reports the position", kCopiesSpin,
       [](HWND d) { SendDlgItemMessageW(d, kCopiesSpin, UDM_SETPOS32, 0, 5); },
       [](HWND d) { ui::spin(item(d, kCopiesSpin), true); },
       {{WM_NOTIFY, UDN_DELTAPOS, kCopiesSpin}, scroll(WM_VSCROLL, SB_THUMBPOSITION, kCopiesSpin),
        scroll(WM_VSCROLL, SB_ENDSCROLL, kCopiesSpin)}},
      {"up-down: the buddy's text changes", kCopies, nullptr, [](HWND d) { ui::spin(item(d, kCopiesSpin), false); },
       {cmd(EN_UPDATE, kCopies), cmd(EN_CHANGE, kCopies)}},
  };
  // Each row gets a new dialog, so a limit, read-only flag, selection or focus left by one row
  // never reaches the next.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HWND d = open();
    if (r.before) r.before(d);
    // Clearing here, after before() and before act(), is what keeps the setup out of the record.
    seen().clear();
    r.act(d);
    EXPECT_EQ(from(r.id), r.expected);
    // The row's dialog is destroyed before the next open() builds another.
    DestroyWindow(d);
  }
}

TEST_F(Controls, EditLimitReadOnlyUndoAndNumberOnly) {
  HWND d = open();
  HWND e = item(d, kName);
  // A new edit control starts at this limit.
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 32767);
  SendMessageW(e, EM_LIMITTEXT, 3, 0);
  SetWindowTextW(e, u"longer than three");  // WM_SETTEXT ignores the limit
  EXPECT_EQ(ui::text(e), u"longer than three");
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  // With the limit at 3, typing "abcd" keeps "abc", although the text set above was longer.
  ui::enter_text(e, u"abcd");
  EXPECT_EQ(ui::text(e), u"abc");
  EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  // Backspace removes the "c", giving "ab", and the undo below brings back "abc".
  ui::type(u"\b");
  EXPECT_EQ(ui::text(e), u"ab");
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(ui::text(e), u"abc");
  // Selects the first character only: start 0, end 1.
  SendMessageW(e, EM_SETSEL, 0, 1);
  // Three characters less the one selected leaves room for one, so only "X" of "XY" goes in: "abc"
  // becomes "Xbc".
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"XY"));  // cut to the limit
  EXPECT_EQ(ui::text(e), u"Xbc");
  // Both values start at 9, so reading 1 proves EM_GETSEL wrote them. The caret sits just after
  // the inserted "X".
  DWORD start = 9, end = 9;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 1u);
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongW(e, GWL_STYLE) & ES_READONLY);
  ui::type(u"q");
  EXPECT_EQ(ui::text(e), u"Xbc");
  SetWindowTextW(e, u"set");  // a program may still set the text
  EXPECT_EQ(ui::text(e), u"set");
  // ES_NUMBER keeps letters out.
  HWND n = item(d, kCopies);
  // The digits stay and "a" is dropped.
  ui::enter_text(n, u"1a2");
  EXPECT_EQ(ui::text(n), u"12");
}

TEST_F(Controls, ListAndComboMessagesShareTheirRules) {
  HWND d = open();
  struct Kind {
    INT id;
    // Pairs each operation with its list box or combo box message, so one loop body checks both
    // kinds against the same numbers.
    UINT add, insert, find, find_exact, select, count, cursel, setcursel, gettext, setdata, getdata, del;
  };
  const Kind kinds[] = {
      {kTrays, LB_ADDSTRING, LB_INSERTSTRING, LB_FINDSTRING, LB_FINDSTRINGEXACT, LB_SELECTSTRING, LB_GETCOUNT, LB_GETCURSEL,
       LB_SETCURSEL, LB_GETTEXT, LB_SETITEMDATA, LB_GETITEMDATA, LB_DELETESTRING},
      {kPaper, CB_ADDSTRING, CB_INSERTSTRING, CB_FINDSTRING, CB_FINDSTRINGEXACT, CB_SELECTSTRING, CB_GETCOUNT, CB_GETCURSEL,
       CB_SETCURSEL, CB_GETLBTEXT, CB_SETITEMDATA, CB_GETITEMDATA, CB_DELETESTRING},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.id);
    HWND c = item(d, k.id);
    // Clears open()'s strings, so the indices below start at 0.
    SendMessageW(c, k.id == kTrays ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
    auto send = [&](UINT m, WPARAM w, const char16_t* s) { return SendMessageW(c, m, w, reinterpret_cast<LPARAM>(s)); };
    EXPECT_EQ(send(k.add, 0, u"beta"), 0);
    EXPECT_EQ(send(k.add, 0, u"alpha"), 1);  // not sorted: appended
    // Inserting at 0 pushes the others down, so the order becomes gamma, beta, alpha.
    EXPECT_EQ(send(k.insert, 0, u"gamma"), 0);
    EXPECT_EQ(send(k.count, 0, nullptr), 3);
    EXPECT_EQ(send(k.cursel, 0, nullptr), -1);
    // A start of -1 searches from the top. "AL" matches "alpha" at index 2.
    EXPECT_EQ(send(k.find, static_cast<WPARAM>(-1), u"AL"), 2);  // case-insensitive prefix
    EXPECT_EQ(send(k.find_exact, static_cast<WPARAM>(-1), u"al"), -1);
    // The search starts after index 2, wraps past the end, and finds "gamma" at 0.
    EXPECT_EQ(send(k.find, 2, u"g"), 0);  // starts after 2 and wraps
    // Selects the first item starting with "be", which is beta at 1, and returns that index.
    EXPECT_EQ(send(k.select, static_cast<WPARAM>(-1), u"be"), 1);
    EXPECT_EQ(send(k.cursel, 0, nullptr), 1);
    WCHAR buf[16];
    // The return value is the length without the terminating zero: 4 for "beta".
    EXPECT_EQ(SendMessageW(c, k.gettext, 1, reinterpret_cast<LPARAM>(buf)), 4);
    EXPECT_EQ(std::u16string(buf), u"beta");
    SendMessageW(c, k.setdata, 2, 77);
    EXPECT_EQ(SendMessageW(c, k.getdata, 2, 0), 77);
    // Returns the count left, 2. Beta was selected at 1 and is now at 0, as the next line checks.
    EXPECT_EQ(SendMessageW(c, k.del, 0, 0), 2);  // deleting before the selection moves it
    EXPECT_EQ(send(k.cursel, 0, nullptr), 0);
    // An index past the end returns -1 and also leaves nothing selected.
    EXPECT_EQ(SendMessageW(c, k.setcursel, 9, 0), -1);
    EXPECT_EQ(send(k.cursel, 0, nullptr), -1);
    EXPECT_EQ(SendMessageW(c, k.gettext, 5, reinterpret_cast<LPARAM>(buf)), -1);
  }
  // A drop-down list shows the selected item as its text.
  SendDlgItemMessageW(d, kPaper, CB_SETCURSEL, 1, 0);
  // The paper list now holds beta and alpha, since gamma was deleted, so index 1 shows "alpha".
  EXPECT_EQ(ui::text(item(d, kPaper)), u"alpha");
}

TEST_F(Controls, SortedListsPlaceNewStrings) {
  HWND parent = open();
  HWND lb = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | LBS_SORT | LBS_NOTIFY, 0, 0, 100, 100, parent,
                            reinterpret_cast<HMENU>(77), nullptr, nullptr);
  for (const char16_t* s : {u"pear", u"Apple", u"fig"}) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // LBS_SORT places each added string without regard to case: Apple, fig, pear.
  EXPECT_EQ(ui::items(lb), (std::vector<std::u16string>{u"Apple", u"fig", u"pear"}));
  // INSERTSTRING never sorts.
  SendMessageW(lb, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"zebra"));
  // Inserting at 0 into a sorted list still puts the string at 0.
  EXPECT_EQ(ui::items(lb)[0], u"zebra");
}

TEST_F(Controls, EditableComboReportsTypingButNotProgrammaticText) {
  HWND parent = open();
  HWND cb = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 0, 0, 100, 100, parent,
                            reinterpret_cast<HMENU>(88), nullptr, nullptr);
  SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
  // A limit of 4 characters on the edit field.
  SendMessageW(cb, CB_LIMITTEXT, 4, 0);
  seen().clear();
  // Text set by the program sends nothing, as the empty list below shows.
  SetWindowTextW(cb, u"preset");
  EXPECT_TRUE(from(88).empty());
  ui::enter_text(cb, u"abcdef");
  EXPECT_EQ(ui::text(cb), u"abcd");
  // The focus arrives, then one EDITUPDATE/EDITCHANGE pair follows for each of the four characters
  // that fit. The two characters past the limit add no entry.
  const std::vector<Seen> typing = {cmd(CBN_SETFOCUS, 88), cmd(CBN_EDITUPDATE, 88), cmd(CBN_EDITCHANGE, 88), cmd(CBN_EDITUPDATE, 88),
                                    cmd(CBN_EDITCHANGE, 88), cmd(CBN_EDITUPDATE, 88), cmd(CBN_EDITCHANGE, 88),
                                    cmd(CBN_EDITUPDATE, 88), cmd(CBN_EDITCHANGE, 88)};
  EXPECT_EQ(from(88), typing);
  SendMessageW(cb, CB_SETCURSEL, 0, 0);
  // Selecting an item copies its text into the edit field, ignoring the limit of 4.
  EXPECT_EQ(ui::text(cb), u"Letter");
  DWORD a = 0, b = 0;
  SendMessageW(cb, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  // The selection end is 6, the length of "Letter".
  EXPECT_EQ(b, 6u);
  // kPaper is a drop-down list, so this message fails there.
  EXPECT_EQ(SendDlgItemMessageW(parent, kPaper, CB_SETEDITSEL, 0, 0), CB_ERR);  // a drop-down list has no edit field
}

TEST_F(Controls, ListBoxKeyboardInputAsksTheParentFirst) {
  HWND parent = open();
  // LBS_WANTKEYBOARDINPUT makes the list box ask its parent before it acts on a key.
  HWND lb = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT,
                            0, 0, 100, 100, parent, reinterpret_cast<HMENU>(99), nullptr, nullptr);
  for (const char16_t* s : {u"a", u"b", u"c"}) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  ui::focus(lb);
  seen().clear();
  ui::press_key(VK_DOWN);
  // The recording dialog answers WM_VKEYTOITEM with 0: go to item 0.
  ASSERT_FALSE(seen().empty());
  // The parent's question comes before any selection notification.
  EXPECT_EQ(seen()[0].message, static_cast<UINT>(WM_VKEYTOITEM));
  // The answer 0 placed the selection on item 0.
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(Controls, RangeControlsClampAndReadTheirBuddy) {
  HWND d = open();
  HWND tb = item(d, kDensity);
  // Defaults of a new trackbar: maximum 100 and page size 20.
  EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMAX, 0, 0), 100);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPAGESIZE, 0, 0), 20);
  // MAKELONG(10, 20) sets the minimum to 10 and the maximum to 20, and 50 then clamps to 20.
  SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELONG(10, 20));
  SendMessageW(tb, TBM_SETPOS, TRUE, 50);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 20);
  // Dragging to 0 stops at the minimum, so ui::state reports 10.
  ui::drag_trackbar(tb, 0);
  EXPECT_EQ(ui::state(tb).selection, 10);

  HWND ud = item(d, kCopiesSpin);
  HWND buddy = item(d, kCopies);
  EXPECT_EQ(ui::text(buddy), u"4");
  SetWindowTextW(buddy, u"2");
  // The position is parsed from the buddy's text "2" rather than from the value set in open().
  EXPECT_EQ(LOWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 2);  // read from the buddy
  SetWindowTextW(buddy, u"x");
  // Text that is not a number sets the high word.
  EXPECT_NE(HIWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 0);  // an error in the high word
  // 99 clamps to the top of 1..5, and the buddy's text follows.
  SendMessageW(ud, UDM_SETPOS32, 0, 99);
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 5);
  EXPECT_EQ(ui::text(buddy), u"5");
  // With UDS_WRAP the top wraps to the bottom.
  SetWindowLongW(ud, GWL_STYLE, GetWindowLongW(ud, GWL_STYLE) | UDS_WRAP);
  // At 5 with UDS_WRAP, one step up passes the top and lands on the bottom, 1.
  ui::spin(ud, true);
  EXPECT_EQ(ui::text(buddy), u"1");
  // A fresh up-down runs from 100 down to 0; its up arrow moves towards 0.
  HWND fresh = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, d, nullptr, nullptr, nullptr);
  // UDM_GETRANGE returns the maximum in the low word and the minimum in the high word. Here the
  // maximum is 0 and the minimum is 100, so "up" moves towards 0: 50 becomes 49.
  EXPECT_EQ(SendMessageW(fresh, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  SendMessageW(fresh, UDM_SETPOS32, 0, 50);
  ui::spin(fresh, true);
  EXPECT_EQ(SendMessageW(fresh, UDM_GETPOS32, 0, 0), 49);

  // A scroll bar control only reports; its parent moves it.
  HWND sb = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 50, d,
                            reinterpret_cast<HMENU>(66), nullptr, nullptr);
  SetScrollRange(sb, SB_CTL, 0, 10, FALSE);
  // The position clamps to the range 0..10, and the call returns the previous position, 0.
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, 20, FALSE), 0);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 10);
  ui::focus(sb);
  seen().clear();
  ui::press_key(VK_UP);
  // The key yields a LINEUP request followed by ENDSCROLL. The position check after it stays at 10
  // because the parent does not act on the request.
  EXPECT_EQ(from(66), (std::vector<Seen>{scroll(WM_VSCROLL, SB_LINEUP, 66), scroll(WM_VSCROLL, SB_ENDSCROLL, 66)}));
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 10);
}

TEST_F(Controls, ButtonStatesAndThreeStateCycle) {
  HWND d = open();
  HWND b = CreateWindowExW(0, WC_BUTTONW, u"3", WS_CHILD | WS_VISIBLE | BS_AUTO3STATE | BS_NOTIFY, 0, 0, 50, 10, d,
                           reinterpret_cast<HMENU>(55), nullptr, nullptr);
  std::vector<UINT> states;
  // BS_AUTO3STATE cycles unchecked, checked, indeterminate, unchecked. Four clicks from unchecked
  // give the four states expected below.
  for (int i = 0; i < 4; ++i) {
    ui::click(b);
    states.push_back(static_cast<UINT>(SendMessageW(b, BM_GETCHECK, 0, 0)));
  }
  EXPECT_EQ(states, (std::vector<UINT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED, BST_CHECKED}));
  // No clear was done since open(), so the first entry is the focus the first click brought.
  EXPECT_EQ(from(55).front(), cmd(BN_SETFOCUS, 55));  // BS_NOTIFY reports the focus
  // The state combines the check state with the focus bit.
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0), BST_CHECKED | BST_FOCUS);
  // A disabled button takes no click, not even BM_CLICK.
  EnableWindow(b, FALSE);
  // ui::click reports false for a disabled button, and the check state stays checked.
  EXPECT_FALSE(ui::click(b));
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  // A plain check box turns an indeterminate state into checked.
  CheckDlgButton(d, kDuplex, BST_INDETERMINATE);
  // Reads back as checked for this control.
  EXPECT_EQ(IsDlgButtonChecked(d, kDuplex), BST_CHECKED);
}

TEST_F(Controls, ListViewReportsEveryStateChange) {
  HWND d = open();
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 0, 100, 100, d,
                            reinterpret_cast<HMENU>(44), nullptr, nullptr);
  for (const char16_t* t : {u"one", u"two"}) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    // An index past the end appends, so "two" follows "one".
    it.iItem = 99;
    it.pszText = const_cast<LPWSTR>(t);
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(ui::items(lv), (std::vector<std::u16string>{u"one", u"two"}));
  seen().clear();
  LVITEMW st{};
  st.state = st.stateMask = LVIS_SELECTED;
  // wParam 0 targets item 0. Setting this state from the program also sends the changing and
  // changed pair.
  SendMessageW(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st));
  ui::select(lv, 1);
  ui::double_click(lv);
  // The sequence traced: the program selects 0; the click brings focus, deselects 0, selects 1 and
  // sends NM_CLICK; the double click sends NM_CLICK and then NM_DBLCLK.
  const std::vector<Seen> expected = {
      {WM_NOTIFY, LVN_ITEMCHANGING, 44}, {WM_NOTIFY, LVN_ITEMCHANGED, 44},  // the program selects 0
      {WM_NOTIFY, NM_SETFOCUS, 44},
      {WM_NOTIFY, LVN_ITEMCHANGING, 44}, {WM_NOTIFY, LVN_ITEMCHANGED, 44},  // the click deselects 0
      {WM_NOTIFY, LVN_ITEMCHANGING, 44}, {WM_NOTIFY, LVN_ITEMCHANGED, 44},  // and selects 1
      {WM_NOTIFY, NM_CLICK, 44},
      {WM_NOTIFY, NM_CLICK, 44},  {WM_NOTIFY, NM_DBLCLK, 44},
  };
  EXPECT_EQ(from(44), expected);
  EXPECT_EQ(ui::state(lv).selection, 1);
}

// A report list view keeps its column widths and paints every column's
// text within its own width.
TEST_F(Controls, ListViewPaintsEveryColumnInItsWidth) {
  HWND d = open();
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 200, 40, d,
                            reinterpret_cast<HMENU>(45), nullptr, nullptr);
  for (INT c : {0, 1, 2}) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    // Columns 0 and 1 are 60 wide and column 2 is 10 wide, so column 2 starts at x 120.
    column.cx = c == 2 ? 10 : 60;
    column.pszText = const_cast<LPWSTR>(u"Head");
    // The return value is the new column's index.
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column)), c);
  }
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.pszText = const_cast<LPWSTR>(u"MMMMMMMMMMMMMMMMMMMM");  // wider than its column
  SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  it.iSubItem = 1;
  it.pszText = const_cast<LPWSTR>(u"MMM");
  SendMessageW(lv, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&it));
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0), 60);
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 3, 0), 0) << "no such column";
  // With LVSCW_AUTOSIZE_USEHEADER on the last column, that column fills the rest of the row, so
  // its width is at least the client width less the 120 taken by the first two columns.
  EXPECT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0)));
  RECT client{};
  GetClientRect(lv, &client);
  EXPECT_GE(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 2, 0), client.right - 120) << "the last column fills the row";
  EXPECT_TRUE(SendMessageW(lv, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(30, 0)));
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 2, 0), 30);

  std::filesystem::create_directories(std::string(MORVA_BIN_DIR) + "/pictures");
  const std::string path = std::string(MORVA_BIN_DIR) + "/pictures/uitest_list_view_columns.png";
  // The list is saved as a picture in the build directory and read back as grey levels for the
  // checks below.
  ASSERT_TRUE(ui::write_png(lv, path));
  png_image image{};
  std::vector<BYTE> grey;
  ASSERT_TRUE(morva::test::read_png_file(path, PNG_FORMAT_GRAY, &image, &grey));
  // Ink of a row (0: the column headers, 1: the first item) between two x
  // positions of the list's client area.
  auto ink = [&](INT from, INT to, INT row = 1) {
    POINT origin{0, 0};
    MapWindowPoints(lv, nullptr, &origin, 1);
    RECT window{};
    GetWindowRect(lv, &window);
    // The offset of the client area inside the window rectangle. The picture's coordinates are the
    // window's, so client x and y positions are shifted by it.
    const INT dx = origin.x - window.left, dy = origin.y - window.top;
    INT dark = 0;
    // Rows are 17 pixels high, and 10 lines near the middle of the row are scanned. For row 1 that
    // is y from dy+21 to dy+30.
    for (INT y = dy + 17 * row + 4; y < dy + 17 * row + 14 && y < static_cast<INT>(image.height); ++y)
      for (INT x = dx + from; x < dx + to && x < static_cast<INT>(image.width); ++x)
        dark += grey[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] < 128;
    return dark;
  };
  // Looks where each header begins: for column 2 that is x 124 to 146.
  for (INT c = 0; c < 3; ++c) EXPECT_GT(ink(4 + 60 * c, 26 + 60 * c, 0), 0) << "the header of column " << c;
  EXPECT_GT(ink(2, 58), 0) << "the item's text";
  EXPECT_GT(ink(62, 118), 0) << "the subitem's text in the second column";
  // x 122 to 150 lies inside column 2 (120 to 150). This area has no text of its own, so any ink
  // would have to come from column 0's long text spilling past its column.
  EXPECT_EQ(ink(122, 150), 0) << "the third column is empty; the first column's text stops at its edge";
}

// A list box draws each part of a row after a tab at the stop that
// LB_SETTABSTOPS set, in dialog units of its dialog.
TEST_F(Controls, ListBoxDrawsItsRowsAtItsTabStops) {
  HWND d = open();
  HWND list = CreateWindowExW(0, WC_LISTBOXW, u"", WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 240, 40, d,
                              reinterpret_cast<HMENU>(46), nullptr, nullptr);
  const INT stops[] = {100};
  ASSERT_TRUE(SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops)));
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A\tMMMM"));
  // MapDialogRect turns 100 horizontal dialog units into pixels, using the dialog's font.
  RECT at{100, 0, 0, 0};
  MapDialogRect(d, &at);
  const std::string path = std::string(MORVA_BIN_DIR) + "/pictures/uitest_list_box_tabs.png";
  std::filesystem::create_directories(std::string(MORVA_BIN_DIR) + "/pictures");
  ASSERT_TRUE(ui::write_png(list, path));
  png_image image{};
  std::vector<BYTE> grey;
  ASSERT_TRUE(morva::test::read_png_file(path, PNG_FORMAT_GRAY, &image, &grey));
  // The first dark column right of the "A": where the second part starts.
  INT first = -1;
  // Starts at x 20, past the "A", and finds the first dark pixel in any line from 3 to 13.
  for (INT x = 20; x < static_cast<INT>(image.width) && first < 0; ++x)
    for (INT y = 3; y < 14 && first < 0; ++y)
      if (grey[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] < 128) first = x;
  // Requiring more than 60 pixels keeps the stop in pixels clearly apart from the raw value 100
  // read as pixels.
  ASSERT_GT(at.left, 60);
  EXPECT_GE(first, at.left) << "the part after the tab starts at its stop";
  // Allows up to 8 pixels for the side bearing of the first "M".
  EXPECT_LE(first, at.left + 8);
}

TEST_F(Controls, TabControlAsksBeforeChanging) {
  HWND d = open();
  HWND tc = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, d, reinterpret_cast<HMENU>(33),
                            nullptr, nullptr);
  for (const char16_t* t : {u"A", u"B"}) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(t);
    // Index 9 is past the end, so each tab is appended.
    SendMessageW(tc, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&it));
  }
  // The first tab inserted becomes the current one.
  EXPECT_EQ(SendMessageW(tc, TCM_GETCURSEL, 0, 0), 0);
  seen().clear();
  // Returns the previous selection, 0, and sends nothing.
  EXPECT_EQ(SendMessageW(tc, TCM_SETCURSEL, 1, 0), 0);
  EXPECT_TRUE(from(33).empty());
  ui::select(tc, 0);
  // A user's choice first asks with TCN_SELCHANGING, then reports TCN_SELCHANGE.
  EXPECT_EQ(from(33), (std::vector<Seen>{{WM_NOTIFY, TCN_SELCHANGING, 33}, {WM_NOTIFY, TCN_SELCHANGE, 33}}));
}

// Answers tooltip text requests with a fixed text.
INT_PTR CALLBACK tip_proc(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  // The code is read through the common NMHDR header before lParam is treated as the larger
  // NMTTDISPINFOW.
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) {
    auto* di = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    di->lpszText = const_cast<LPWSTR>(u"asked");
    return TRUE;
  }
  // All other messages go to the recording procedure, so they are still recorded.
  return recording_proc(d, message, wParam, lParam);
}

TEST_F(Controls, TooltipsShowTextOfWindowAndRectangleTools) {
  HWND d = open_test_dialog(&tip_proc);
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, d, nullptr, nullptr, nullptr);
  // Returns the previous width, -1, which means no width had been set.
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 256), -1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 256);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // TTF_IDISHWND makes uId the tool's window handle. TTF_SUBCLASS lets the tooltip watch that
  // window's mouse messages itself.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = d;
  ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(d, kDuplex));
  ti.lpszText = const_cast<LPWSTR>(u"Print on both sides");
  EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  // A rectangle tool over the paper list, with its text asked for.
  TOOLINFOW rect{};
  rect.cbSize = sizeof rect;
  rect.hwnd = d;
  // Without TTF_IDISHWND, the id 7000 names a tool whose area is its rectangle, which stays empty
  // until TTM_NEWTOOLRECTW.
  rect.uId = 7000;
  // The text is requested from the parent with TTN_GETDISPINFOW, which tip_proc answers with
  // "asked".
  rect.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&rect));
  // The rectangle is the tray list's screen rectangle.
  GetWindowRect(GetDlgItem(d, kTrays), &rect.rect);
  // Both corners of the RECT are converted from screen coordinates into the dialog's client
  // coordinates.
  MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&rect.rect), 2);
  SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&rect));
  EXPECT_EQ(ui::hover(GetDlgItem(d, kDuplex)), u"Print on both sides");
  EXPECT_EQ(ui::hover(GetDlgItem(d, kTrays)), u"asked");
  // No tool covers the name field, so no text appears.
  EXPECT_EQ(ui::hover(GetDlgItem(d, kName)), u"");
  ti.lpszText = const_cast<LPWSTR>(u"Duplex");
  // The tool is found by the same hwnd and uId given at TTM_ADDTOOLW.
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(ui::hover(GetDlgItem(d, kDuplex)), u"Duplex");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  // Deactivated, the tooltip shows nothing even over a tool it still holds.
  SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_EQ(ui::hover(GetDlgItem(d, kDuplex)), u"");
}

}  // namespace
