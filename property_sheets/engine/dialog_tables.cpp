// The dialog and control tables: one constant ControlSet per dialog kind,
// the page templates, the page lists of the three sheets, the control
// kinds' default handlers and the records every dialog shares. The fax
// page and its dialogs are not named here: the fax side registers them.
#include "control_handlers.h"
#include "property_sheets/controls/sheet_controls.h"
#include "property_sheets/device/device_pages.h"
#include "property_sheets/engine/sheet_engine.h"
#include "property_sheets/pages/document_pages.h"
#include "property_sheets/pictures/picture_handlers.h"
#include "property_sheets/pictures/version_dialog.h"
#include "win/msgbox.h"

namespace {

// Its address is the last field of every shared record except Defaults, which leaves that field
// null.
constexpr WORD kKeepEnabled = kFlagKeepEnabled;

// ---- the records every dialog shares -------------------------------------------

constexpr CommandItem kOkCommand{kCommandOk, nullptr};
constexpr CommandItem kCancelCommand{kCommandCancel, nullptr};
constexpr CommandItem kDefaultsCommand{kCommandDefaults, nullptr};
constexpr CommandItem kHelpCommand{kCommandHelp, nullptr};

// Cancel is bound both to 1091 and to IDCANCEL with the same command, so both reach one cancel
// action. CommonControlRecords hands out these five records.
constexpr ControlRecord kCommonRecords[] = {
    {1092, 0, nullptr, kControlCommand, nullptr, &kOkCommand, kNone, kNone, &kKeepEnabled},
    {1091, 0, nullptr, kControlCommand, nullptr, &kCancelCommand, kNone, kNone, &kKeepEnabled},
    {IDCANCEL, 0, nullptr, kControlCommand, nullptr, &kCancelCommand, kNone, kNone, &kKeepEnabled},
    {1090, 0, nullptr, kControlCommand, nullptr, &kDefaultsCommand, kNone, kNone, nullptr},
    {1341, 0, nullptr, kControlCommand, nullptr, &kHelpCommand, kNone, kNone, &kKeepEnabled},
};

// Pairs a control kind with the handler used for every control of that kind.
struct KindHandler {
  INT kind;
  ControlHandler handler;
};
// Ends with a null handler, where FindControlKindHandler stops. Kind 0 therefore never matches.
constexpr KindHandler kControlKindTable[] = {
    {kControlDropDown, DropDownListHandler},
    {kControlListBox, ListBoxHandler},
    {kControlEdit, NumericEditHandler},
    {kControlRadioGroup, RadioGroupHandler},
    {kControlCommand, CommandButtonHandler},
    {kControlCheckBox, CheckBoxHandler},
    {kControlScrollBar, ScrollBarHandler},
    {kControlUpDown, SpinControlHandler},
    {kControlStatic, StaticTextHandler},
    {kControlTrackbar, TrackbarHandler},
    {kControlTitle, TitleHandler},
    {kControlChoiceIcon, ChoiceIconHandler},
    {kControlPicture, PictureItemHandler},
    {kControlAvailability, AvailabilityHandler},
    {0, nullptr},
};

// A help table holding only its closing zero pair: FindControlHelpTopic stops at once and returns
// 0 for every control.
constexpr INT kNoHelp[] = {0, 0};

// ---- child dialogs -------------------------------------------------------------------

// Kind 4 (dialog 869 of page 13): the device fonts.
constexpr const ControlSet& kKind4 = kDeviceFontControls;

// Kind 39 (page 3430 of the paper page's nested sheet): printing within
// the paper's margins or edge to edge (setting 383), with the icon of the
// choice and a word on what edge to edge means.
constexpr SettingRef kEdgeToEdge[] = {Bound(383)};
// Used by the choice icon record 3431.
constexpr ChoiceIconData kSubclassedIcon{1};
// Both radio records point at this one group, whose two buttons are 3435 and 3436.
constexpr RadioGroupData kEdgeButtons{2, {3435, 3436}};
// Static text taken from string 5046 and shown by record 3434.
constexpr StaticTextData kEdgeNote{kStaticString, 5046};
// Three records are bound to setting 383 through kEdgeToEdge with a count of 1. The note 3434 is
// bound to no setting.
constexpr ControlRecord kKind39Records[] = {
    {3431, 1, kEdgeToEdge, kControlChoiceIcon, nullptr, &kSubclassedIcon, kNone, kNone, nullptr},
    {3435, 1, kEdgeToEdge, kControlRadioGroup, nullptr, &kEdgeButtons, kNone, kNone, nullptr},
    {3436, 1, kEdgeToEdge, kControlRadioGroup, nullptr, &kEdgeButtons, kNone, kNone, nullptr},
    {3434, 0, nullptr, kControlStatic, nullptr, &kEdgeNote, kNone, kNone, nullptr},
};
// Pairs of control id and help topic, ended by 0, 0. 3432 and 3434 share 95040, and 1090 is the
// Defaults button from kCommonRecords.
constexpr INT kKind39Help[] = {3431, 95010, 3435, 95020, 3436, 95030, 3432, 95040, 3434, 95040, 1090, 1540, 0, 0};
// The count 4 must equal the length of kKind39Records.
constexpr ControlSet kKind39{kKind39Records, 4, 95050, kKind39Help, nullptr, 0};

// Child dialogs whose controls come with their own pages: their sets hold
// the dialog record only for now.
constexpr ControlRecord kDialogOnly[] = {
    {kDialogRecordId, 0, nullptr, 0, nullptr, nullptr, kNone, kNone, nullptr},
};
// Expands to a set whose only record is the dialog record, with the given number and no help
// topics. Only kKind15 is built with it, using 1430.
#define MORVA_EMPTY_SET(name, help) constexpr ControlSet name{kDialogOnly, 1, help, kNoHelp, nullptr, 0}
// These kinds reuse sets declared in other files. kKind18 and kKind19 name the same stamp dialog
// set.
constexpr const ControlSet& kKind8 = kVersionDialogControls;
constexpr const ControlSet& kKind11 = kImageAdjustControls;
constexpr const ControlSet& kKind14 = kImageOptionControls;
MORVA_EMPTY_SET(kKind15, 1430);
constexpr const ControlSet& kKind18 = kStampDialogControls;
// The same set as kKind18, so both stamp dialogs share one set of records.
constexpr const ControlSet& kKind19 = kStampDialogControls;
constexpr const ControlSet& kKind22 = kJobIdentifierControls;
constexpr const ControlSet& kKind23 = kFontSubstitutionControls;
constexpr const ControlSet& kKind24 = kUserPaperControls;
constexpr const ControlSet& kKind25 = kItemPlacementControls;
constexpr const ControlSet& kKind26 = kColourBalanceControls;
constexpr const ControlSet& kKind27 = kColourProfileControls;
constexpr const ControlSet& kKind28 = kMarginControls;
constexpr const ControlSet& kKind29 = kPatternControls;
constexpr const ControlSet& kKind42 = kJobNameControls;
constexpr const ControlSet& kKind43 = kJobPairControls;
constexpr const ControlSet& kKind44 = kJobNumberControls;
constexpr const ControlSet& kKind45 = kLineDialSet;
constexpr const ControlSet& kKind55 = kCustomSizeControls;
constexpr const ControlSet& kKind56 = kSizeUnitControls;
#undef MORVA_EMPTY_SET
constexpr const ControlSet& kKind47 = kAccountDialogControls;

// ---- pages ---------------------------------------------------------------------------

// Kind 1 (4701): the paper page.
constexpr const ControlSet& kKind1 = kPaperPageControls;

// Kind 3 (505, variant 537): the colour page.
constexpr const ControlSet& kKind3 = kColourPageControls;

// Kind 13 (504): the detail settings page.
constexpr const ControlSet& kKind13 = kDetailPageControls;

// Kind 17 (524): the stamps page.
constexpr const ControlSet& kKind17 = kStampPageControls;

// Kind 5 (4702) and its variant 46 (4703): device settings.
constexpr const ControlSet& kKind5 = kDeviceSettingsPageControls;
// The set of the variant page 46, reached through PageVariant46.
constexpr const ControlSet& kKind46 = kUserSettingsPageControls;

// Kind 6 (503): installable options (options_page.cpp).
constexpr const ControlSet& kKind6 = kOptionsPageControls;

// ---- descriptors ---------------------------------------------------------------------

#define MORVA_CHILD(kind) constexpr DialogDescriptor kChild##kind{kind, &kKind##kind, nullptr}
// Each line defines kChild<kind> with that kind, the set kKind<kind> and a null page template.
MORVA_CHILD(4);
MORVA_CHILD(8);
MORVA_CHILD(11);
MORVA_CHILD(14);
MORVA_CHILD(15);
MORVA_CHILD(18);
MORVA_CHILD(19);
MORVA_CHILD(22);
MORVA_CHILD(23);
MORVA_CHILD(24);
MORVA_CHILD(25);
MORVA_CHILD(26);
MORVA_CHILD(27);
MORVA_CHILD(28);
MORVA_CHILD(29);
MORVA_CHILD(39);
MORVA_CHILD(42);
MORVA_CHILD(43);
MORVA_CHILD(44);
MORVA_CHILD(45);
MORVA_CHILD(47);
MORVA_CHILD(55);
MORVA_CHILD(56);
#undef MORVA_CHILD

// Ten entries, matching the child count 10 in kPage1Template.
constexpr const DialogDescriptor* kPage1Children[] = {&kChild15, &kChild14, &kChild39, &kChild28, &kChild29,
                                                      &kChild22, &kChild42, &kChild44, &kChild43, &kChild55};
// Three entries each in this list and the next three, matching the counts of 3 in their templates
// below.
constexpr const DialogDescriptor* kPage3Children[] = {&kChild11, &kChild26, &kChild27};
constexpr const DialogDescriptor* kPage17Children[] = {&kChild18, &kChild19, &kChild25};
constexpr const DialogDescriptor* kPage13Children[] = {&kChild4, &kChild8, &kChild56};
constexpr const DialogDescriptor* kPage5Children[] = {&kChild23, &kChild24, &kChild45};
// Page 46 keeps page 5's children 23, 24 and 45 and puts 47 in front, which makes its count 4.
constexpr const DialogDescriptor* kPage46Children[] = {&kChild47, &kChild23, &kChild24, &kChild45};

// Fields: dialog id, the dialog procedure instantiated for the page's kind, the kind again, -3, a
// number, the child list and its length. Page 17 alone uses StampPageProc and a nonzero number,
// 36894.
constexpr PageTemplate kPage1Template{4701, EngineDialogProc<1, kDialogTypePage>, 1, -3, 0, kPage1Children, 10};
constexpr PageTemplate kPage3Template{505, EngineDialogProc<3, kDialogTypePage>, 3, -3, 0, kPage3Children, 3};
// The small colour page shares kind 3 and the procedure of kPage3Template, but has no child
// dialogs.
constexpr PageTemplate kPage3Variant{537, EngineDialogProc<3, kDialogTypePage>, 3, -3, 0, nullptr, 0};
constexpr PageTemplate kPage17Template{524, StampPageProc, 17, -3, 36894, kPage17Children, 3};
constexpr PageTemplate kPage13Template{504, EngineDialogProc<13, kDialogTypePage>, 13, -3, 0, kPage13Children, 3};
constexpr PageTemplate kPage5Template{4702, EngineDialogProc<5, kDialogTypePage>, 5, -3, 0, kPage5Children, 3};
constexpr PageTemplate kPage46Template{4703, EngineDialogProc<46, kDialogTypePage>, 46, -3, 0, kPage46Children, 4};
// Page 6 alone has 4623 in place of -3; dialog_helpers lists 4623 as the title of the device
// settings page.
constexpr PageTemplate kPage6Template{503, EngineDialogProc<6, kDialogTypePage>, 6, 4623, 0, nullptr, 0};

// Each descriptor ties a kind to its control set and its page template.
constexpr DialogDescriptor kPage1{1, &kKind1, &kPage1Template};
constexpr DialogDescriptor kPage3{3, &kKind3, &kPage3Template};
// Not in kAllDescriptors, so FindDialogDescriptor(3) yields kPage3. This variant is reached only
// through PageVariant537.
constexpr DialogDescriptor kPage3Small{3, &kColourPageSmallControls, &kPage3Variant};
constexpr DialogDescriptor kPage17{17, &kKind17, &kPage17Template};
constexpr DialogDescriptor kPage13{13, &kKind13, &kPage13Template};
constexpr DialogDescriptor kPage5{5, &kKind5, &kPage5Template};
// Page 46 is in no sheet's page list. It is reached through PageVariant46 or through
// FindDialogDescriptor(46).
constexpr DialogDescriptor kPage46{46, &kKind46, &kPage46Template};
constexpr DialogDescriptor kPage6{6, &kKind6, &kPage6Template};

// SheetPageList returns these arrays with the hard-coded counts 2 and 4, which must be changed
// along with the arrays.
constexpr const DialogDescriptor* kDevicePages[] = {&kPage5, &kPage6};
constexpr const DialogDescriptor* kDocumentPages[] = {&kPage1, &kPage3, &kPage17, &kPage13};

// Every descriptor by kind, for lookups outside a sheet.
constexpr const DialogDescriptor* kAllDescriptors[] = {
    &kPage1,   &kPage3,   &kPage17,  &kPage13,  &kPage5,   &kPage46,  &kPage6,   &kChild4,  &kChild8,
    &kChild11, &kChild14, &kChild15, &kChild18, &kChild19, &kChild22, &kChild23, &kChild24, &kChild25,
    &kChild26, &kChild27, &kChild28, &kChild29, &kChild39, &kChild42, &kChild43, &kChild44, &kChild45,
    &kChild47, &kChild55, &kChild56};

// The registered fax page (RegisterFaxPage); set while the program's code
// is loaded, before any sheet is built.
const DialogDescriptor* g_fax_page = nullptr;

}  // namespace

// Replaces any earlier registration. Registering null empties the fax sheet and hides the fax
// dialogs from FindDialogDescriptor.
void RegisterFaxPage(const DialogDescriptor* page) { g_fax_page = page; }

const DialogDescriptor* PageVariant537() { return &kPage3Small; }
const DialogDescriptor* PageVariant46() { return &kPage46; }
const DialogDescriptor* InsertedFaxPage() { return g_fax_page; }

// count must not be null, because every path writes it.
const DialogDescriptor* const* SheetPageList(INT sheet_type, INT* count) {
  switch (sheet_type) {
    case kSheetTypeDevice: *count = 2; return kDevicePages;
    case kSheetTypeDocument: *count = 4; return kDocumentPages;
    // The fax list is the address of g_fax_page itself, a one-entry list whose count is 0 while
    // nothing is registered.
    case kSheetTypeFax:
      *count = g_fax_page ? 1 : 0;
      return g_fax_page ? &g_fax_page : nullptr;
    // An unknown sheet type gives an empty list and a null pointer.
    default: *count = 0; return nullptr;
  }
}

// Searches the built-in descriptors first, so a fax dialog whose kind is also listed there is
// never returned. Then it tries the registered fax page and its children; that page must carry a
// page template, because its children are read through it.
const DialogDescriptor* FindDialogDescriptor(INT kind) {
  for (const DialogDescriptor* d : kAllDescriptors)
    if (d->kind == kind) return d;
  if (!g_fax_page) return nullptr;
  if (g_fax_page->kind == kind) return g_fax_page;
  for (WORD i = 0; i < g_fax_page->page->child_count; ++i)
    if (g_fax_page->page->children[i]->kind == kind) return g_fax_page->page->children[i];
  return nullptr;
}

// Linear search up to the end row with the null handler. Returns null for a kind that has no row.
ControlHandler FindControlKindHandler(INT kind) {
  for (const KindHandler* k = kControlKindTable; k->handler; ++k)
    if (k->kind == kind) return k->handler;
  return nullptr;
}

// count must not be null; it receives 5.
const ControlRecord* CommonControlRecords(INT* count) {
  *count = static_cast<INT>(sizeof kCommonRecords / sizeof kCommonRecords[0]);
  return kCommonRecords;
}
