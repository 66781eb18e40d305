// The graphics driver's record of one printer device context (PDEV), its
// call-state word, paper records and the services the entries share.
#pragma once

#include <cstddef>
#include <string>

#include "render/pdl_writer.h"
#include "settings/database/ddd_file.h"
#include "settings/database/ddd_records.h"
#include "win/ddi.h"
#include "win/types.h"

#ifndef ERROR_BAD_DRIVER_LEVEL
#define ERROR_BAD_DRIVER_LEVEL 119L
#endif

struct SpoolStream;
struct JobInfoWriter;
struct DeviceCapabilityBits;

// The data manager's write count (settings/gfx/graphics_module.h).
unsigned long long DdmValueWrites();

namespace morva::gfx {

inline constexpr DWORD kPdevSignature = 0x564B4D44;  // "VKMD"
inline constexpr std::size_t kDriverDevmodeBytes = 5988;
inline constexpr std::size_t kDcDevmodeBytes = 6012;
inline constexpr WORD kDcDevmodeExtra = 5792;
inline constexpr WORD kDriverDevmodeExtra = 1384;
inline constexpr WORD kDcTailMark = 24;
inline constexpr std::size_t kPrinterDataBytes = 7972;

// PdevFlags: the call state kept by the document and page entries.
inline constexpr DWORD kPdevDocStarted = 0x4;
inline constexpr DWORD kPdevDocFailed = 0x8;
inline constexpr DWORD kPdevPageBeforeOutput = 0x4000;
inline constexpr DWORD kPdevPageOpen = 0x8000;
inline constexpr DWORD kPdevCarriedOver = 0x100000;
inline constexpr DWORD kPdevSuperseded = 0x80000000;

// 12 bytes in the tail of the DC DEVMODE: margins in tenths of a millimetre.
struct DcPaperRecord {
  WORD paper_size;
  WORD paper_id;
  WORD left, right, top, bottom;
};
static_assert(sizeof(DcPaperRecord) == 12);

// Page or output-sheet geometry in 1/18432 inch.
struct PaperRecord {
  WCHAR form_name[48];
  LONG left, top, right, bottom;  // imageable area
  LONG width, height;
  DWORD rotated;
  DWORD custom;
  DddValue* paper;  // the database paper (kind 10) it was built from, owned
};

// Printable area in tenths of a millimetre.
struct PrintableArea {
  WORD width, height;            // printable
  WORD phys_width, phys_height;  // the sheet
  WORD left, top;                // offsets of the printable area
};

// The spooler's form of the page paper as last read: its name and its
// geometry in tenths of a millimetre (GetFormGeometry's order). Kept for
// the job so that the printable area, which every page and stamp placement
// asks for, does not query the forms store each time.
struct FormGeometryCache {
  WCHAR name[48];
  LONG geometry[6];
  DWORD valid;
};

// The settings the drawing calls read, kept as the data manager answered
// them. An answer holds while neither the settings block nor the printer
// data changes: any write through the data manager (its count moved), the
// printer data moved, or PdevSettingsChanged (a copy into the block, a
// reset, a document start) empties it; a page start empties it when the
// blocks differ from those the answers were read from. Zeroed memory is
// empty.
struct SettingsAnswer {
  WORD ddmid;
  WORD type;
  WORD status;
  WORD kept;  // 1 once the answer is held
  DWORD size;
  DWORD_PTR value;
};
// A setting's value as the rules between settings leave it.
struct EffectiveAnswer {
  WORD ddmid;
  WORD kept;
  LONG value;
};
struct SettingsAnswers {
  static constexpr std::size_t kSlots = 128;  // by DDMID: each has two slots it may take
  static constexpr std::size_t kEffectiveSlots = 16;
  DWORD valid;
  unsigned long long writes;  // the data manager's write count when filled
  // A number no other filling of any PDEV's answers had: what is worked out
  // from the answers holds while it stays the same.
  unsigned long long generation;
  const BYTE* printer_data;
  SettingsAnswer slots[kSlots];
  EffectiveAnswer effective[kEffectiveSlots];
  // The settings block and the printer data as they were when the answers
  // were emptied and began to be read again.
  BYTE settings_read[kDriverDevmodeBytes];
  BYTE printer_data_read[kPrinterDataBytes];
};

// What the text path reads for every string, kept while the settings'
// answers it came from hold (render/text_output.cpp): three settings, and
// whether the last font's glyphs went as outlines, for the same font
// object, page matrix and answers.
struct KeptTextAnswers {
  unsigned long long generation;  // of the settings' answers; 0: none kept
  LONG tt_option;                 // 17
  LONG device_font_use;           // 292
  LONG thin_lines;                // 1307
  struct Outline {
    unsigned long long generation;  // 0: none kept
    const void* font;
    ULONG uniq;
    DWORD type;
    float matrix[4];
    bool outline;
  } outline;
};

struct DocumentControl;
struct EscapeReceiver;
struct ImageDocument;

struct PDEV {
  DWORD signature;
  DWORD job_id;
  BYTE settings[kDriverDevmodeBytes];
  BYTE* printer_data;
  HANDLE heap;
  HANDLE printer;
  LONG logical_dpi;
  LONG copies;
  HDEV hdev;
  HSURF surface;
  HPALETTE palette;
  DWORD flags;
  PaperRecord page_paper;
  PaperRecord output_paper;
  DddHandle* database;
  DcPaperRecord margins[2];
  DWORD paper_list_mode;
  DWORD colour_enforced;
  DWORD device_class_flag;
  DWORD announced;
  DocumentControl* document;   // per-document objects (document control)
  PdlWriter* writer;           // the document's operator layer
  SpoolStream* stream;         // the document's spool stream
  // Page drawing state of the drawing core.
  DWORD clip_state;
  RECTL clip_rect;
  void* clip_path;
  std::size_t clip_path_bytes;
  ULONG clip_path_records;
  DWORD font_page_state[2];
  // Device fonts and font substitution (render/device_fonts.cpp).
  struct DeviceFontSet* device_fonts;
  BYTE snapshot[kDriverDevmodeBytes];
  // Escape receiver: what DrvEscape received for this DC (escape_receiver.cpp).
  EscapeReceiver* escapes;
  // Job texts: the document's job-information writer (job_texts.cpp).
  ::JobInfoWriter* job_info;
  // Images and brushes: the document's image state (images.h).
  ImageDocument* images;
  FormGeometryCache form;
  SettingsAnswers answers;
  KeptTextAnswers text_answers;
  // The device database's capability bits (global field 26, item 4), read
  // once: the database does not change under a PDEV.
  DWORD capability_bits;
  DWORD capability_bits_kept;
  // The database's capability words as LoadCapabilityBits reads them, read
  // once: 0 not read yet, 1 read, 2 not readable.
  DWORD capability_words[3];
  DWORD capability_words_state;
  DWORD signature_end;
};

// Both asked by every drawing call and escape: inline.
inline BOOL IsValidPdev(const PDEV* pdev) {
  return pdev && pdev->signature == kPdevSignature && pdev->signature_end == kPdevSignature;
}
inline PDEV* PdevOf(SURFOBJ* pso) { return pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr; }

LONG PdevGetNumber(PDEV* pdev, WORD ddmid);
LONG PdevGetEffective(PDEV* pdev, WORD ddmid);
const WCHAR* PdevGetString(PDEV* pdev, WORD ddmid);
// The same text copied out, read no further than its field's length.
std::u16string PdevGetText(PDEV* pdev, WORD ddmid);
LONG PdevResolution(PDEV* pdev);
// The device database's capability bits; 0 without a database.
DWORD PdevCapabilities(PDEV* pdev);
// The device database's capability words (LoadCapabilityBits), read once
// for the PDEV; FALSE when the database does not give them.
BOOL PdevCapabilityWords(PDEV* pdev, ::DeviceCapabilityBits* out);
// Drops the kept settings answers: the settings block or the printer data
// was written other than through the data manager.
void PdevSettingsChanged(PDEV* pdev);
// Drops them when the settings block or the printer data differs from the
// blocks they were read from (at a page start: written, may be, other than
// by the driver's own calls).
void PdevSettingsMayHaveChanged(PDEV* pdev);
// The generation of the PDEV's settings answers as they stand (emptied
// first when they may no longer hold). Asked several times by every text
// call and stamp origin: the answers still holding is checked inline.
unsigned long long RenewedAnswersGeneration(PDEV* pdev);
inline unsigned long long PdevAnswersGeneration(PDEV* pdev) {
  const SettingsAnswers& a = pdev->answers;
  if (a.valid && a.writes == ::DdmValueWrites() && a.printer_data == pdev->printer_data) return a.generation;
  return RenewedAnswersGeneration(pdev);
}

// Tenths of a millimetre to device dots, halves rounded up.
LONG MulDivHalfUp(LONG a, LONG b, LONG c);
BOOL ComputePrintableArea(PDEV* pdev, BOOL use_second_margins, PrintableArea* out);
// Whether margins of one's own {left, right, top, bottom} (tenths of a
// millimetre, set for the paper upright) leave an area on the page's
// sheet as it lies: a landscape page takes its left and right margins down
// its height. Each margin lies within its own range; their sums need not.
BOOL OwnMarginsFitPage(PDEV* pdev, const WORD margins[4]);
// Whether the margins the printer interface stored for the paper (setting
// 387 on) leave no area on the sheet, so that the paper's own margins are
// used; `why` the message for the user.
BOOL OwnMarginsLeaveNoArea(PDEV* pdev, std::u16string* why);
// Forgets the kept form, so the next printable area reads it again (at the
// start of a document: a form edited between jobs takes effect).
void ForgetFormGeometry(PDEV* pdev);

}  // namespace morva::gfx
