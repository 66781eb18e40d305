// A destination of the fax list comes from stored blobs and address books
// that other programs write. Its phonebook export line is read by the
// phonebook tool as CSV: whatever the record's texts hold, the line parses
// back into the tool's columns (18, plus one to 20 relay columns for a
// relay broadcast), and the name, company and F-code columns read back as
// the record's own texts.
//
// Input: the 820 stored bytes of one destination (zero-filled when
// shorter), decoded as the fax list decodes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fax/fax_destination.h"
#include "fax/fax_phonebook.h"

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
  return 0;
}
