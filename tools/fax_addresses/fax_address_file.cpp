#include "fax_address_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fax/fax_job_attr.h"
#include "fax/fax_list.h"
#include "fax/fax_store.h"
#include "win/errors.h"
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

// The first character of a number that a job header cannot carry, named.
std::string unsendable(const std::u16string& number) {
  for (size_t i = 0; i < number.size(); ++i) {
    const char16_t c = number[i];
    if (c == u'"') return "a quotation mark";
    if (c == u'{' || c == u'}') return "a brace";
    if (c < 0x20 || c == 0x7F) return "a control character";
    if (c > 0x7E) {
      // A character beyond the BMP is named whole, both its halves.
      const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < number.size() && number[i + 1] >= 0xDC00 &&
                        number[i + 1] < 0xE000;
      const unsigned code_point = pair ? 0x10000 + ((c - 0xD800u) << 10) + (number[i + 1] - 0xDC00u) : c;
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", code_point);
      return std::string("the character ") + code + " (" + morva::u16_to_utf8(number.substr(i, pair ? 2 : 1)) +
             "), not ASCII";
    }
  }
  return "a character other than printable ASCII";
}

// The system's reason that the file cannot be opened for writing.
std::string write_error(const std::string& native) {
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const int fd = ::open(native.c_str(), O_WRONLY);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "the file could be opened, but the list was not written whole";
}

// The Windows path the file is written as, which a print names in setting
// 375, and the file it stands for in the machine root. Only a whole
// Windows path is taken ("C:\fax\list.tmp", or a UNC path): a Unix path
// or a relative one would be read against the machine's current folder,
// not where the user meant.
bool where_to_write(const std::u16string& path, std::u16string* written, std::string* native, std::string* error) {
  const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z') && path[1] == u':' &&
                     path[2] == u'\\';
  const bool unc = path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\';
  if (!drive && !unc) {
    *error = morva::u16_to_utf8(path) +
             " is not a whole Windows path: name the file as the driver reads it, such as C:\\fax\\list.tmp "
             "(the drive C: is the folder drive_c of the machine root)";
    return false;
  }
  DWORD code = 0;
  if (!platform::full_windows_path(path, written, &code) || !platform::native_path(*written, native, &code)) {
    *error = morva::u16_to_utf8(path) + " cannot be written (" +
             (code == ERROR_INVALID_NAME ? std::string("a name in it holds a character a Windows file name cannot "
                                                       "have, such as ? * < > | or \"")
                                         : std::string("there is no machine root for its drive")) +
             ")";
    return false;
  }
  return true;
}

}  // namespace

bool WriteAddressFile(const std::u16string& path, const AddressFile& list, std::string* error, std::u16string* written_as,
                      std::string* file) {
  std::u16string written_here;
  std::u16string* written = written_as ? written_as : &written_here;
  fax::FaxDestinationList* out = fax::FaxList_Create();
  if (!out) {
    *error = "out of memory";
    return false;
  }
  bool ok = put(list.subject, out->Subject, "the subject", error) &&
            put(list.comment, out->Comment, "the comment", error);
  for (size_t i = 0; ok && i < list.destinations.size(); ++i) {
    const Destination& d = list.destinations[i];
    // A destination is dialled by its number: one with none (or blanks
    // alone) could not be sent.
    if (d.number.find_first_not_of(u" \t") == std::u16string::npos) {
      *error = "destination " + std::to_string(i + 1) + (d.name.empty() ? "" : " (" + morva::u16_to_utf8(d.name) + ")") +
               " has no number: give each --to the number to send to";
      ok = false;
      break;
    }
    fax::FaxDestination record{};
    record.Kind = fax::kFaxKindNumber;
    record.MailboxId = 1;
    record.RelayId = 1;
    ok = put(d.number, record.Number, "the number", error) && put(d.name, record.Name, "the name", error) &&
         put(d.company, record.Company, "the company", error);
    // The number travels in the job's header, which takes printable ASCII
    // without quotation marks and braces: a list the print would refuse
    // is refused now, naming the character.
    if (ok && !fax::IsFaxDestinationHeaderSafe(&record)) {
      *error = "the number \"" + morva::u16_to_utf8(d.number) + "\" of destination " + std::to_string(i + 1) +
               (d.name.empty() ? "" : " (" + morva::u16_to_utf8(d.name) + ")") + " holds " +
               unsendable(d.number) + ", which a fax job's header cannot carry";
      ok = false;
      break;
    }
    if (ok && !fax::FaxList_Append(out, record)) {
      *error = "too many destinations";
      ok = false;
    }
  }
  std::string native;
  if (ok) ok = where_to_write(path, written, &native, error);
  if (ok) {
    std::error_code folder_error;
    const auto folder = std::filesystem::path(native).parent_path();
    std::filesystem::create_directories(folder, folder_error);
    // The list is written whole beside the file and then takes its place,
    // so that a list cut short (a full disk) never replaces the old one.
    // The library writes over a file that exists, as the fax sheet's
    // temporary file does: the new file is made first.
    const std::u16string part = *written + u".part";
    const std::string part_native = native + ".part";
    int open_error = 0;
    if (!folder_error) {
      errno = 0;
      std::ofstream made(part_native, std::ios::binary | std::ios::trunc);
      if (!made) open_error = errno ? errno : EIO;
    }
    bool wrote = !folder_error && !open_error && fax::FaxList_WriteFile(nullptr, nullptr, part.c_str(), out);
    const DWORD write_code = wrote ? ERROR_SUCCESS : GetLastError();
    std::error_code move_error;
    if (wrote) std::filesystem::rename(part_native, native, move_error);
    if (!wrote || move_error) {
      // The reason the system gives, with the file or folder it concerns.
      std::string reason;
      if (folder_error) reason = "the folder " + folder.string() + " cannot be made: " + folder_error.message();
      else if (open_error) reason = native + ": " + std::strerror(open_error);
      else if (write_code == ERROR_DISK_FULL || write_code == ERROR_HANDLE_DISK_FULL)
        reason = "the disk holding " + native + " is full";
      else if (move_error) reason = native + ": " + move_error.message();
      else reason = native + ": " + write_error(part_native);
      std::error_code ignored;
      std::filesystem::remove(part_native, ignored);
      std::error_code ec;
      const bool kept = std::filesystem::is_regular_file(native, ec);
      *error = morva::u16_to_utf8(path) + " cannot be written (" + reason + ")" +
               (kept ? "; it keeps the list it held" : "");
      ok = false;
    }
  }
  fax::FaxList_Destroy(out);
  if (ok && file) *file = native;
  return ok;
}

}  // namespace morva::fax_addresses
