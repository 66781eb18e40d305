// The fax page's entry in the sheets: its descriptor, with the dialogs it
// opens as the children of its template, registered with the sheet engine
// when this code is loaded.
#include "fax/ui/fax_page_dialogs.h"
#include "fax/ui/fax_pages.h"
#include "property_sheets/engine/sheet_engine.h"

namespace {

constexpr DialogDescriptor kRecipient{31, &kRecipientSet, nullptr};
constexpr DialogDescriptor kRecipientReduced{49, &kRecipientReducedSet, nullptr};
constexpr DialogDescriptor kCoverSheet{30, &kCoverSheetSet, nullptr};
constexpr DialogDescriptor kFormList{33, &kFormListSet, nullptr};
constexpr DialogDescriptor kSender{32, &kSenderSet, nullptr};
constexpr DialogDescriptor kSenderNotice{57, &kSenderNoticeSet, nullptr};
constexpr DialogDescriptor kToolWait{58, &kToolWaitSet, nullptr};
constexpr DialogDescriptor kConfirmNumber{59, &kConfirmNumberSet, nullptr};
constexpr DialogDescriptor kAddressBook{60, &kAddressBookSet, nullptr};

constexpr const DialogDescriptor* kFaxChildren[] = {&kRecipient,    &kRecipientReduced, &kCoverSheet,
                                                    &kFormList,     &kSender,           &kSenderNotice,
                                                    &kToolWait,     &kConfirmNumber,    &kAddressBook};
constexpr PageTemplate kFaxTemplate{4000, FaxPageProc, 0, -3, 0, kFaxChildren, 9};
constexpr DialogDescriptor kFaxPage{0, &kFaxPageSet, &kFaxTemplate};

bool register_fax_page() {
  RegisterFaxPage(&kFaxPage);
  return true;
}

}  // namespace

// Named on the link line (--undefined) of every program that links the fax
// pages, so that the linker keeps this file, and with it the registration,
// even where nothing else names it.
extern "C" const bool morva_fax_page_registered = register_fax_page();
