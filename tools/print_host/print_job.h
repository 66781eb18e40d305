// Printing a document or a plain-text file through a printer DC into the
// spooler: the DEVMODE is built from the printer's default and the
// document's settings, every page is played, and a failed driver entry
// aborts the job.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document.h"

namespace morva::print_host {

// A line the user is told beside the result: a warning of the host's own,
// or a message box the printer's driver raised (its caption and text), a
// warning or, by the box's error icon, an error.
struct Notice {
  Notice(std::string text, bool error = false, bool from_driver = false)
      : text(std::move(text)), error(error), from_driver(from_driver) {}
  Notice(const char* text) : text(text) {}
  std::string text;
  bool error = false;
  bool from_driver = false;
};

struct PrintResult {
  bool ok = false;
  DWORD job_id = 0;
  std::string error;         // "file:line: ..." for a drawing call, else what failed
  std::string failed_entry;  // the driver entry that failed, if one did
  // What the user is told beside the result, in the order it came: settings
  // the driver did not take as given, characters no font has, the driver's
  // message boxes.
  std::vector<Notice> warnings;
  // Whether the driver told of an error (a box with the error icon) in a
  // job that went on: a part of it was not printed or sent.
  bool driver_error() const {
    for (const Notice& n : warnings)
      if (n.error) return true;
    return false;
  }
};

// Whether anybody answers the dialogs the driver opens during a print (the
// command runs without a user; a program of its own may script them).
// Unattended, a fax whose address file is missing or not named is refused
// first, where the driver would open its fax sheet to ask for destinations.
void set_unattended(bool unattended);

// Asks the print under way to stop (a signal handler may call it): the job
// being printed is cancelled, its record and spool file removed, and the
// print fails naming the signal. 0 clears the request.
void request_cancel(int signal);

// Prints a document read whole (parse_document, read_document).
PrintResult print_document(const Document& doc);

// One call of a document played on a DC the caller opened, its page
// begun: coordinates are in the document's units, call_unit device pixels
// each at the DC's resolution. False when the call failed: a driver entry
// (the DC's failed entry), or an image that cannot be read (the reason in
// *why).
double call_unit(const Document& doc, LONG dpi);
bool play_call(PrinterDc& dc, const Op& op, double unit, std::string* why);

// Told after each page printed: the pages done and the document's count.
using PageProgress = std::function<void(size_t done, size_t total)>;
// Prints a document check_document has checked: its pages are read from its
// file once more and played one at a time, so that memory does not grow
// with the page count.
PrintResult print_document_file(const Document& doc, const PageProgress& progress = {});

struct TextOptions {
  std::u16string printer;
  std::u16string document;          // the job's name; the file name when empty
  std::u16string face = u"DejaVu Sans Mono";
  double size_pt = 10;
  double margin_mm = 15;
  std::map<std::string, std::string> devmode;
  std::map<WORD, std::string> ddmid;  // settings by DDMID, as a document's "ddmid"
  PageProgress progress;  // after each page, with no total
};
// A text file paginated in a TrueType font: lines wrapped at the margins,
// tabs every 8 columns, a form feed starts a new page. UTF-8 (a byte-order
// mark skipped) or UTF-16 (told by its byte-order mark or its zero bytes);
// bytes that are not UTF-8 are refused with their line. Characters the
// face lacks are printed in an installed face that has them; those no face
// has are named in a warning.
PrintResult print_text_file(const std::string& path, const TextOptions& options);

// What the printer folder does when the user accepts the printer's
// document sheet: the DEVMODE the sheet returned becomes the printer's
// default (SetPrinterW, level 2), which the next job starts from. False
// with the reason. The driver replaces a value it does not take as it
// stores the DEVMODE: each such setting is named in `replaced` (when
// given), with the value stored.
bool store_default_devmode(const std::u16string& printer, const DEVMODEW* devmode, std::string* error,
                           std::vector<std::string>* replaced = nullptr);

// The printer's default DEVMODE with DEVMODE fields and DDMID settings
// applied. False with the reason in *error (and, when a setting refused
// its value, that setting's id in *bad_id). The fields are written as
// given: a default in the driver's DC form then reaches the driver
// unchecked, as an application's DC DEVMODE does.
bool build_devmode(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                   const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error,
                   WORD* bad_id = nullptr);

// A document's DEVMODE, as the print host prints it: as build_devmode, but
// the fields are handed to the driver's document properties, which merge
// them into the driver's DEVMODE and check them (the paper they name
// becomes a paper the device database holds, or a custom size), before the
// DDMID settings are applied. The paper fields the document names replace
// the default's paper. What the job asks for that the driver will leave out
// (a banner page without a tray) is added to *notes.
bool build_document_devmode(const std::u16string& printer, const std::map<std::string, std::string>& fields,
                            const std::map<WORD, std::string>& ddmid, std::vector<BYTE>* out, std::string* error,
                            WORD* bad_id = nullptr, std::vector<std::string>* notes = nullptr);

}  // namespace morva::print_host
