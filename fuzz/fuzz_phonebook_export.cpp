// A destination of the fax list comes from stored blobs and address books
// that other programs write. Its phonebook export line is read by the
// phonebook tool as CSV: whatever the record's texts hold, the line parses
// back into the tool's columns (18, plus one to 20 relay columns for a
// relay broadcast), and the name, company and F-code columns read back as
// the record's own texts.
//
// With a byte after the 820 whose bit 0 is set, the destination is also
// added to a phonebook the way the fax list's button does: the export
// written to its private folder, the phonebook backed up and the stand-in
// tool started, which appends the CSV file to the phonebook. The
// phonebook then holds the header rows and the destination's line, which
// parses as above.
//
// Input: the 820 stored bytes of one destination (zero-filled when
// shorter), decoded as the fax list decodes them, then the option byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax/fax_destination.h"
#include "fax/fax_phonebook.h"
#include "fuzz_machine_root.h"
#include "settings/common/module_state.h"
#include "win/paths.h"
#include "win/errors.h"
#include "win/registry.h"

using namespace morva::fax;

namespace {

// The fields of one CSV line (RFC 4180 quoting; the line is one record,
// so a line break outside quotes is an error).
bool parse_csv_line(const std::u16string& line, std::vector<std::u16string>* fields) {
  fields->assign(1, {});
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    std::u16string& field = fields->back();
    if (quoted) {
      if (c != u'"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == u'"') {
        field += c;
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == u'"' && field.empty()) {
      quoted = true;
    } else if (c == u',') {
      fields->emplace_back();
    } else if (c == u'\r' || c == u'\n' || c == u'"') {
      return false;
    } else {
      field += c;
    }
  }
  return !quoted;
}

std::u16string text(const WCHAR* field) { return std::u16string(field); }

// The stand-in phonebook tool beside this program, registered once for the
// run; the resource module is found there too.
bool tool_installed() {
  static const bool ok = [] {
    morva::fuzz::machine_root();
    std::error_code ignored;
    const std::string bin = std::filesystem::canonical("/proc/self/exe", ignored).parent_path().string();
    static const std::u16string dir = morva::platform::windows_path(bin) + u"\\";
    morva::settings::set_module_directory_for_test(dir.c_str());
    setenv("PBTOOL_MODE", "merge", 1);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Morva\\Fax Phonebook Tool", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    const std::u16string version = u"60100";
    RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   static_cast<DWORD>((dir.size() + 1) * 2));
    RegSetValueExW(key, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * 2));
    RegCloseKey(key);
    return true;
  }();
  return ok;
}

// Adds the destination to a phonebook that holds one line, and checks what
// the tool appended: the four header rows and the destination's line.
void add_to_phonebook(const FaxDestination& d) {
  if (!tool_installed()) return;
  const std::string phonebook = morva::fuzz::machine_root() + "/drive_c/phonebook.csv";
  { std::ofstream(phonebook, std::ios::binary | std::ios::trunc) << "kept\r\n"; }
  const PhonebookRequest request{nullptr, nullptr, nullptr, u"C:\\phonebook.csv", 20000};
  const PhonebookResult result = AddToPhonebook(request, &d);
  std::ifstream in(phonebook, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (result != PhonebookResult::kAdded) {
    // A destination without a number, or with text the code page cannot
    // hold, is refused before the tool runs; the phonebook stays as it was.
    if (written != "kept\r\n" || (result != PhonebookResult::kFailed)) __builtin_trap();
    return;
  }
  // The header rows hold no line break of their own; the rest is the
  // destination's line, which may hold quoted ones.
  std::size_t at = 0;
  for (int row = 0; row < 5; ++row) {
    at = written.find("\r\n", at);
    if (at == std::string::npos) __builtin_trap();
    at += 2;
  }
  if (written.compare(0, 6, "kept\r\n") != 0) __builtin_trap();
  std::u16string last;
  for (std::size_t i = at; i < written.size(); ++i) last += static_cast<char16_t>(static_cast<unsigned char>(written[i]));
  std::vector<std::u16string> fields;
  if (!parse_csv_line(last, &fields)) __builtin_trap();
  if (d.BoxMode == 2 ? fields.size() < 19 || fields.size() > 38 : fields.size() != 18) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> stored(kFaxEntrySize, 0);
  std::copy(data, data + std::min<std::size_t>(size, kFaxEntrySize), stored.begin());
  FaxDestination d{};
  FaxDestination_Decode(stored.data(), &d);
  std::u16string line;
  if (!WritePhonebookCsvEntry(&d, &line)) return 0;
  std::vector<std::u16string> fields;
  if (!parse_csv_line(line, &fields)) __builtin_trap();
  const std::size_t columns = fields.size();
  if (d.BoxMode == 2 ? columns < 19 || columns > 38 : columns != 18) __builtin_trap();
  if (fields[1] != text(d.Name) || fields[3] != text(d.Company) || fields[12] != text(d.FCode)) __builtin_trap();
  if (size > kFaxEntrySize && (data[kFaxEntrySize] & 1)) add_to_phonebook(d);
  return 0;
}
