#include "fax_address_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fax/fax_list.h"
#include "fax/fax_store.h"
#include "win/paths.h"
#include "win/strings.h"

namespace morva::fax_addresses {

namespace {

// Copies a text into a field with its terminator; false when it is longer.
template <std::size_t N>
bool put(const std::u16string& text, WCHAR (&field)[N], const char* what, std::string* error) {
  if (text.size() >= N) {
    *error = std::string(what) + " \"" + morva::u16_to_utf8(text) + "\" is longer than " + std::to_string(N - 1) +
             " characters";
    return false;
  }
  text.copy(field, text.size());
  field[text.size()] = 0;
  return true;
}

}  // namespace

bool WriteAddressFile(const std::u16string& path, const AddressFile& list, std::string* error) {
  fax::FaxDestinationList* out = fax::FaxList_Create();
  if (!out) {
    *error = "out of memory";
    return false;
  }
  bool ok = put(list.subject, out->Subject, "the subject", error) &&
            put(list.comment, out->Comment, "the comment", error);
  for (const Destination& d : list.destinations) {
    if (!ok) break;
    fax::FaxDestination record{};
    record.Kind = fax::kFaxKindNumber;
    record.MailboxId = 1;
    record.RelayId = 1;
    ok = put(d.number, record.Number, "the number", error) && put(d.name, record.Name, "the name", error) &&
         put(d.company, record.Company, "the company", error);
    if (ok && !fax::FaxList_Append(out, record)) {
      *error = "too many destinations";
      ok = false;
    }
  }
  if (ok) {
    std::error_code folder_error;
    const std::string native = platform::native_path(path);
    const auto folder = std::filesystem::path(native).parent_path();
    std::filesystem::create_directories(folder, folder_error);
    // The library writes over a file that exists, as the fax sheet's
    // temporary file does.
    int open_error = 0;
    if (!std::filesystem::exists(native)) {
      errno = 0;
      std::ofstream made(native, std::ios::binary);
      if (!made) open_error = errno;
    }
    if (!fax::FaxList_WriteFile(nullptr, nullptr, path.c_str(), out)) {
      // The reason the system gives, with the folder it concerns.
      std::string reason;
      if (folder_error) reason = "the folder " + folder.string() + " cannot be made: " + folder_error.message();
      else if (open_error) reason = native + ": " + std::strerror(open_error);
      else if (::access(native.c_str(), W_OK) != 0) reason = native + ": " + std::strerror(errno);
      *error = morva::u16_to_utf8(path) + " cannot be written" + (reason.empty() ? "" : " (" + reason + ")");
      ok = false;
    }
  }
  fax::FaxList_Destroy(out);
  return ok;
}

}  // namespace morva::fax_addresses
