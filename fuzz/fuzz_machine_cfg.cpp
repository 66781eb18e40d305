// A machine's settings file (machine.cfg at the top of its root) may hold
// anything a person or a program wrote into it. For any bytes, every key a
// line names reads as a value, as a number or the fallback, and keeps both
// when another key is written into the file; a number written back reads
// as itself; a key removed reads as missing, and the others stay.
//
// Input: the settings file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_machine_root.h"
#include "win/machine_settings.h"

namespace {

namespace mp = morva::platform;

constexpr long long kFallback = 0x5EEDF00DLL;

void check(bool ok) {
  if (!ok) std::abort();
}

// The keys the file's lines may name: the text before each line's first
// '=', without the blanks around it (a key the reader does not take reads
// as missing, which the checks below allow).
std::vector<std::string> named_keys(std::string_view text) {
  std::vector<std::string> keys;
  while (!text.empty() && keys.size() < 64) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t' || key.front() == '\r')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r')) key.remove_suffix(1);
    keys.emplace_back(key);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string cfg = morva::fuzz::machine_root() + "/machine.cfg";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    std::FILE* f = std::fopen(cfg.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::vector<std::string> keys = named_keys(text);
  std::vector<std::string> values;
  std::vector<long long> numbers;
  for (const std::string& k : keys) {
    values.push_back(mp::machine_setting(k, "\x01missing"));
    numbers.push_back(mp::machine_setting_number(k, kFallback));
    // A value is one line without blanks around it.
    const std::string& v = values.back();
    check(v.find('\n') == std::string::npos);
    if (!v.empty()) check(v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t');
  }

  // Another key written in: the file's keys read as they did.
  const unsigned long long before = mp::machine_settings_generation();
  if (!mp::set_machine_setting("fuzz.extra", "1")) return 0;
  check(mp::machine_settings_generation() != before);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == "fuzz.extra") continue;
    check(mp::machine_setting(keys[i], "\x01missing") == values[i]);
    check(mp::machine_setting_number(keys[i], kFallback) == numbers[i]);
  }
  check(mp::machine_setting_number("fuzz.extra", kFallback) == 1);

  // A number written back reads as itself; a key removed reads as missing.
  for (std::size_t i = 0; i < keys.size() && i < 4; ++i) {
    if (keys[i].empty() || keys[i][0] == '#' || keys[i] == "fuzz.extra") continue;
    if (numbers[i] != kFallback) {
      check(mp::set_machine_setting(keys[i], std::to_string(numbers[i])));
      check(mp::machine_setting_number(keys[i], kFallback) == numbers[i]);
    }
    check(mp::set_machine_setting(keys[i], ""));
    check(mp::machine_setting(keys[i], "\x01missing") == "\x01missing");
  }
  check(mp::machine_setting("fuzz.extra") == "1");
  return 0;
}
