// A recorded page lies in a temp file on disk until it is played back, where
// anything may change it. This target installs a printer once and opens a
// document on a PDEV as the driver does; for each input it records two
// pages through the driver's own recording calls (page begins, page
// transforms with a stamp's, rectangles the writer draws, on the second
// page more than a piece of the playback reads at a time, a clip reset,
// sheet and page ends), writes
// the input over the temp file and plays the pages back with the driver's
// PlayBackPageRecords, as a layout plays them: copies (the page begin
// kept), a poster's tiles (the page's transform replaced and clipped) or a
// booklet's side (two pages through the half-sheet placement, the second
// ending the side). Whatever the file holds, the playback stays inside its
// buffers and the pages, never loops, ends in 0 or -1, and leaves the
// document able to record and play again; a file left as recorded plays
// back in full, and the job it makes decodes whole.
//
// Input: a byte whose low two bits pick the layout (0 copies, 1 tiles,
// 2 a booklet side, 3 every record honoured), then the bytes written over
// the start of the temp file. MORVA_FUZZ_WRITE_SEEDS=<folder> writes, for
// each layout, the input that leaves the file as recorded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_machine_root.h"
#include "output/document_control.h"
#include "output/job_texts.h"
#include "output/page_recording.h"
#include "output/recorded_pages.h"
#include "output/spool_stream.h"
#include "pdl_decode.h"
#include "printer_install.h"
#include "render/pdev.h"
#include "render/pdl_sink.h"
#include "render/pdl_writer.h"
#include "settings/common/module_state.h"
#include "win/machine_store.h"
#include "win/paths.h"
#include "win/spooler.h"

namespace {

using namespace morva::gfx;

constexpr char16_t kPrinterName[] = u"Fuzz Recording Printer";

void check(bool ok) {
  if (!ok) std::abort();
}

// The PDEV of one open document for the whole run. Recording writes through
// the document's own sink into the spool stream's recording; playback
// writes through a writer of its own into memory, so that the job does not
// grow with the run. The objects are never freed: they stay reachable.
struct Job {
  PDEV* pdev = nullptr;
  morva::render::PdlSink* recording_sink = nullptr;
  PdlWriter* recording_writer = nullptr;
  morva::render::MemorySink* played = nullptr;
  PdlWriter* playing_writer = nullptr;
};

const Job& job() {
  static const Job j = [] {
    Job out;
    morva::fuzz::machine_root();
    morva::platform::use_in_memory_store(true);
    SetTempFileKeyBase(kDefaultTempFileKeyBase);
    morva::install::PrinterSetup setup;
    setup.name = kPrinterName;
    setup.port = u"FILE:";
    check(morva::install::install_printer(setup).ok);
    std::u16string name = kPrinterName;
    HANDLE printer = nullptr;
    check(OpenPrinterW(name.data(), &printer, nullptr));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Recorded pages"), nullptr, const_cast<LPWSTR>(u"RAW")};
    check(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)));
    out.pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    check(out.pdev != nullptr);
    out.pdev->signature = out.pdev->signature_end = kPdevSignature;
    check(BeginDocument(out.pdev, printer) == 0 && OpenDocumentOutput(out.pdev, u"Recorded pages") == 0);
    out.pdev->document->state |= kDocOutputBegun | kDocSheetOpen;
    check(JobInfo_Open(out.pdev) == 0);
    out.pdev->document->rec.job.resolution = 600;
    out.recording_sink = out.pdev->document->sink;
    out.recording_writer = out.pdev->writer;
    out.played = new morva::render::MemorySink;
    out.playing_writer = PdlWriter_Create(out.played, out.pdev->document->job.pdl_version, 0, 0);
    check(out.playing_writer != nullptr);
    return out;
  }();
  return j;
}

void use_recording(const Job& j, bool recording) {
  j.pdev->document->sink = recording ? j.recording_sink : j.played;
  j.pdev->writer = recording ? j.recording_writer : j.playing_writer;
}

// Records pages 0 and 1 as the driver records a booklet's pages.
bool record_pages(const Job& j) {
  PDEV* pdev = j.pdev;
  if (BeginDocumentRecording(pdev, 0, 4) != 0) return false;
  static constexpr float kPage[6] = {2, 0, 0, 2, 5, 7}, kStamp[6] = {1, 0, 0, 1, 40, 60};
  for (WORD page = 0; page < 2; ++page) {
    if (BeginRecordedPage(kKindsBooklet, pdev, page, 1) != 0) return false;
    bool ok = RecordOrWritePageBegin(pdev, 1, 2, 9, 0, 0, 2, 2) == 0 && RecordOrSetPageTransform(pdev, kPage) == 0;
    // The stamp's transform (flag 0x80), placed with the page's cells.
    pdev->document->rec.word |= 0x80;
    ok = ok && RecordOrSetPageTransform(pdev, kStamp) == 0;
    pdev->document->rec.word &= ~0x80u;
    for (LONG i = 0; i < (page == 0 ? 1 : 300); ++i)
      ok = ok && PdlWriter_Rectangle(pdev->writer, RECTL{10 + i, 20, 300 + i * 7, 400 + i * 3}) == 0;
    ok = ok && RecordOrEmitAR(pdev) == 0 && RecordOrWriteFB(pdev) == 0 && RecordOrWritePageEnd(pdev) == 0;
    if (EndRecordedPage(pdev, page) != 0 || !ok) return false;
  }
  return true;
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// The pages played as the layout plays them; 0 when every playback went
// through.
INT play(const Job& j, int layout) {
  PDEV* pdev = j.pdev;
  PlaybackCell cell;
  switch (layout) {
    case 0:  // copies: each page as it stands, its page begin kept
      return PlayBackPageRecords(pdev, 0, kHonourBegin, 0xFFFF, cell, 1) |
             PlayBackPageRecords(pdev, 1, kHonourBegin, 0xFFFF, cell, 1);
    case 1: {  // a poster tile: the page's own transform replaced, the rest clipped to the sheet
      cell.present = cell.replaces = cell.clipped = true;
      cell.m = Affine{2, 0, 0, 2, -300, -400};
      cell.clip = RECTL{150, 200, 450, 620};
      const double area[4] = {18, 18, 577, 824};
      std::memcpy(cell.sheet_area, area, sizeof area);
      return PlayBackPageRecords(pdev, 1, kHonourBegin | kHonourTransform, 0xFFFF, cell, 1) |
             PlayBackPageRecords(pdev, 0, kHonourBegin | kHonourTransform, 0xFFFF, cell, 2);
    }
    case 2: {  // a booklet side: the higher page begins it, the other ends it
      cell.present = cell.placed = true;
      cell.m = Affine{0, 0.7, -0.7, 0, 595, 0};
      PlaybackCell other = cell;
      other.m.f = 421;
      return PlayBackPageRecords(pdev, 1, kHonourBegin | kHonourTransform, 3, cell, 1) |
             PlayBackPageRecords(pdev, 0, kHonourFB | kHonourEnd | kHonourTransform, 3, other, 1);
    }
    default:
      cell.present = true;
      cell.m = Affine{1, 0, 0, 1, 100, 200};
      return PlayBackPageRecords(pdev, 0, 0x1F, 0xFFFF, cell, 1) | PlayBackPageRecords(pdev, 1, 0x1F, 0xFFFF, cell, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Job& j = job();
  use_recording(j, true);
  check(record_pages(j));
  const std::string file = morva::platform::native_path(j.pdev->stream->page_file.path);
  const std::string recorded = file_bytes(file);
  if (const char* seeds = std::getenv("MORVA_FUZZ_WRITE_SEEDS")) {
    for (char layout = 0; layout < 4; ++layout) {
      const std::string name = std::string(seeds) + "/recorded-" + std::to_string(static_cast<int>(layout));
      if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fputc(layout, f);
        std::fwrite(recorded.data(), 1, recorded.size(), f);
        std::fclose(f);
      }
    }
  }
  const int layout = size ? data[0] & 3 : 0;
  const bool unchanged = size > 0 && recorded.compare(0, size - 1, reinterpret_cast<const char*>(data + 1), size - 1) == 0;
  if (size > 1) {
    if (std::FILE* f = std::fopen(file.c_str(), "r+b")) {
      std::fwrite(data + 1, 1, size - 1, f);
      std::fclose(f);
    }
  }
  use_recording(j, false);
  j.played->clear();
  const INT result = play(j, layout);
  check(result == 0 || result == -1);
  // A reader the playback stopped early is let go: the page plays again.
  check(j.pdev->stream->cursor.mode != 1);
  if (unchanged) {
    check(result == 0);
    PdlWriter_ResetForPage(j.playing_writer);
    const auto decoded = morva::tools::DecodeOperators(j.played->data(), j.played->size());
    check(decoded.ok && j.played->size() > 1024);
  }
  use_recording(j, true);
  check(EndDocumentRecording(j.pdev) == 0);
  return 0;
}
