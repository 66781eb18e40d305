// A recorded page lies in a temp file on disk until it is played back, where
// anything may change it. This target installs a printer once, then for
// each input records a page of raw bytes and chained records through a real
// spool stream, writes the input over the temp file and plays the page back
// the way the page playback does: raw runs, record heads and their data.
// Whatever the file holds, the reader stays inside its buffers and the page,
// never loops, and the stream can record and play a page again afterwards.
//
// Input: the bytes written over the start of the temp file (which holds the
// page: 3 raw bytes, a head, 4 data bytes, 40 raw bytes, two more heads).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_machine_root.h"
#include "output/page_recording.h"
#include "printer_install.h"
#include "settings/common/module_state.h"
#include "win/machine_store.h"
#include "win/paths.h"
#include "win/spooler.h"

namespace {

constexpr char16_t kPrinterName[] = u"Fuzz Recording Printer";

struct Job {
  HANDLE printer = nullptr;
  SpoolStream* stream = nullptr;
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
    if (!morva::install::install_printer(setup).ok) std::abort();
    std::u16string name = kPrinterName;
    if (!OpenPrinterW(name.data(), &out.printer, nullptr)) std::abort();
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Recorded pages"), nullptr, const_cast<LPWSTR>(u"RAW")};
    if (!StartDocPrinterW(out.printer, 1, reinterpret_cast<LPBYTE>(&doc))) std::abort();
    out.stream = CreateSpoolStream(GetResourceModule());
    if (!out.stream || OpenSpoolStream(out.stream, out.printer) != 0) std::abort();
    return out;
  }();
  return j;
}

bool record_page(SpoolStream* s) {
  const std::string wide(40, 'x');
  return BeginPageRecording(s, 0) == 0 && WriteSpoolStream(s, 3, "abc") == 3 &&
         WritePageRecord(s, 1, 4, "HEAD") == 0 && WriteSpoolStream(s, 40, wide.data()) == 40 &&
         WritePageRecord(s, 3, 0, nullptr) == 0 && WritePageRecord(s, 2, 2, "ED") == 0 &&
         EndPageRecording(s) == 0;
}

// Plays page 0 back; the number of reads is bounded by the page's size, so
// a chain that loops is a finding.
void play_page(SpoolStream* s) {
  if (BeginPagePlayback(s, 0) != 0) return;
  std::vector<BYTE> buffer(7);
  for (int steps = 0;; ++steps) {
    if (steps > 1000) __builtin_trap();
    INT n;
    while ((n = ReadRecordedRaw(s, static_cast<DWORD>(buffer.size()), buffer.data())) > 0)
      if (++steps > 1000) __builtin_trap();
    if (n < 0) return;
    PageRecordHead head{};
    if (ReadRecordHead(s, &head) != 0) return;
    std::vector<BYTE> data(head.length ? head.length : 1);
    if (head.length && ReadRecordData(s, head.length, data.data()) != head.length) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SpoolStream* s = job().stream;
  if (BeginDocumentRecordingTables(s, 0, 8, 2) != 0) return 0;
  if (record_page(s)) {
    const std::string file = morva::platform::native_path(s->page_file.path);
    if (std::FILE* f = std::fopen(file.c_str(), "r+b")) {
      if (size) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    play_page(s);
    play_page(s);  // a refused page is refused again, not read elsewhere
  }
  // A page that stopped early leaves the stream reading: the tables are
  // ended and begun again as the next document would.
  EndDocumentRecordingTables(s);
  if (BeginDocumentRecordingTables(s, 0, 8, 2) != 0 || !record_page(s)) __builtin_trap();
  EndDocumentRecordingTables(s);
  return 0;
}
