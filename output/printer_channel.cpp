/*
 * Opens a raw print job on the printer that a job printer handle names, sends its bytes in chunks
 * of bounded size, and then either ends the job or aborts it. OpenPrinterChannel returns the
 * handle that the other three functions take.
 */
#include <string>

#include "output/channels.h"
#include "win/win.h"

namespace {
constexpr size_t kMaxNameChars = 255;

// A null text gives an empty string, and a longer text is cut to its first 255 characters.
std::u16string limited(LPCWSTR text) {
  std::u16string s = text ? std::u16string(text) : std::u16string();
  if (s.size() > kMaxNameChars) s.resize(kMaxNameChars);
  return s;
}
}  // namespace

HANDLE OpenPrinterChannel(HANDLE job_printer, LPCWSTR document) {
  if (!job_printer) return nullptr;
  DWORD needed = 0;
  // The first call passes no buffer and only learns the size needed.
  GetPrinterW(job_printer, 1, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  auto* info = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (!info) return nullptr;
  std::u16string printer_name;
  if (GetPrinterW(job_printer, 1, info, needed, &needed))
    printer_name = limited(reinterpret_cast<PRINTER_INFO_1W*>(info)->pName);
  GlobalFree(info);
  HANDLE channel = nullptr;
  // When the second query fails, the name stays empty and no channel is opened.
  if (printer_name.empty() || !OpenPrinterW(printer_name.data(), &channel, nullptr)) return nullptr;
  std::u16string name = limited(document);
  std::u16string datatype = u"RAW";
  DOC_INFO_1W doc{};
  doc.pDocName = name.data();
  doc.pOutputFile = nullptr;
  doc.pDatatype = datatype.data();
  StartDocPrinterW(channel, 1, reinterpret_cast<LPBYTE>(&doc));
  StartPagePrinter(channel);
  return channel;
}

BOOL WritePrinterChunked(HANDLE printer, const void* bytes, DWORD length, DWORD* written) {
  if (written) *written = 0;
  if (!printer) return FALSE;
  if (length == 0) return TRUE;
  if (!bytes) return FALSE;
  auto* p = static_cast<BYTE*>(const_cast<void*>(bytes));
  DWORD left = length, sent = 0;
  // For a length of twice kMaxWritePrinterBytes plus 5, two full chunks are sent, each of which
  // must be taken whole, and then the last 5 bytes in one call.
  while (left > kMaxWritePrinterBytes) {
    DWORD n = 0;
    if (!WritePrinter(printer, p + sent, kMaxWritePrinterBytes, &n) || n != kMaxWritePrinterBytes) return FALSE;
    sent += n;
    left -= n;
  }
  DWORD n = 0;
  BOOL ok = WritePrinter(printer, p + sent, left, &n);
  if (written) *written = sent + n;
  return ok;
}

BOOL AbortPrinterChannel(HANDLE printer) {
  // Both calls are made even when the abort fails, so the handle is closed either way.
  BOOL aborted = AbortPrinter(printer);
  BOOL closed = ClosePrinter(printer);
  return aborted && closed;
}

BOOL ClosePrinterChannel(HANDLE printer) {
  // All three steps are tried, and the result is TRUE only when each of them succeeded.
  BOOL page = EndPagePrinter(printer);
  BOOL doc = EndDocPrinter(printer);
  BOOL closed = ClosePrinter(printer);
  return page && doc && closed;
}
