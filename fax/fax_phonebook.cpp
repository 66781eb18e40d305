// The phonebook export and the run of the outside phonebook tool.
//
// Beyond the tool's own rules: each run works in a folder of its own made
// with a unique name under the temporary directory, removed when the run
// ends, and the tool's exit code decides whether the run failed.
#include "fax/fax_phonebook.h"

#include <cstring>
#include <string>

#include "fax/fax_temp_files.h"
#include "pi/scramble.h"
#include "settings/common/common_utils.h"
#include "settings/common/module_state.h"
#include "win/win.h"
#include "fax_text.h"

namespace morva::fax {
namespace {

using fax_text::text_of;
using fax_text::to_ansi;


// The first of three fixed lines that WritePhonebookCsvHeader writes, each ended by CRLF, ahead of
// the title line taken from the resources.
constexpr char kCsvLine1[] = "\"SELMAR_QUILLAN_FAX_PHONEBOOK_TOOL\",\"0060000\"";
// The column names of an entry row, in the order WritePhonebookCsvEntry emits its values:
// seventeen leading columns each closed by a comma, then FPBRLYPRN, then up to twenty relay
// columns.
constexpr char kCsvLine2[] =
    "FPBID,FPBCN,FPBNICKNAME,FPBCOM,FPBADDRT,FPBFAX,FPBIPFAX,FPBDN,FPBVNUM,FPBEMAIL,FPBMEMO,FPBCMODE,FPBFCODE,"
    "FPBPCODE,FPBMBOXID,FPBMBOXPS,FPBRLYID,FPBRLYPRN,FPBRLYNUM01,FPBRLYNUM02,FPBRLYNUM03,FPBRLYNUM04,FPBRLYNUM05,"
    "FPBRLYNUM06,FPBRLYNUM07,FPBRLYNUM08,FPBRLYNUM09,FPBRLYNUM10,FPBRLYNUM11,FPBRLYNUM12,FPBRLYNUM13,FPBRLYNUM14,"
    "FPBRLYNUM15,FPBRLYNUM16,FPBRLYNUM17,FPBRLYNUM18,FPBRLYNUM19,FPBRLYNUM20";
// Written in the header alone; the entry row that follows is always a single destination, never a
// group.
constexpr char kCsvLine3[] = "FPBGID,FPBGCN,FPBGNICKNAME,FPBGMEMCOUNT,FPBGMEMID";
constexpr char kCsvFileName[] = "phonebook.csv";
// Copied into the run's own folder before the tool runs, and copied back over the phonebook when
// the tool fails.
constexpr char16_t kBackupFileName[] = u"phonebook.bak";
// The string resource that show() uses as the caption of each message box.
constexpr UINT kCaptionString = 265;
// How many names make_private_folder tries when a name already exists before it gives up.
constexpr int kFolderAttempts = 100;
constexpr int kRelayColumns = 20;  // FPBRLYNUM01 to FPBRLYNUM20

// LoadStringW returns the count of characters it copied. A null module or a missing string gives
// an empty text, which callers treat as failure.
std::u16string load_string(HMODULE module, UINT id) {
  WCHAR buffer[1024] = {};
  const int n = module ? LoadStringW(module, id, buffer, 1024) : 0;
  return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

// Unsigned decimal text, e.g. 12 gives "12".
std::u16string decimal(DWORD n) { return format_w(u"%lu", n); }

// Returns MessageBoxW's button id, which AddToPhonebook compares with IDYES.
INT show(HWND owner, HMODULE resources, UINT id, UINT style) {
  const std::u16string text = load_string(resources, id);
  const std::u16string caption = load_string(resources, kCaptionString);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

// The temporary directory, else the Windows directory; with a backslash.
std::u16string temp_base() {
  WCHAR dir[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  // GetTempPathW returns the length without the terminator, or the needed size when the buffer is
  // too small, so any n above MAX_PATH counts as failure.
  if (n == 0 || n > MAX_PATH) n = GetWindowsDirectoryW(dir, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  std::u16string base(dir, n);
  // back() is safe here because n is at least one.
  if (base.back() != u'\\') base += u'\\';
  return base;
}

// A new folder whose name no other run (of any process) has: created
// atomically, retried under another name when it exists.
bool make_private_folder(std::u16string* folder) {
  // Shared by every call in the process. InterlockedIncrement gives two threads different names
  // even within one tick, e.g. pid 0x1A4 and counter 1 give "CSV1A4_1_" followed by the tick in
  // hex.
  static LONG counter = 0;
  const std::u16string base = temp_base();
  if (base.empty()) return false;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const std::u16string name = base + format_w(u"CSV%lX_%lX_%lX", GetCurrentProcessId(),
                                                static_cast<DWORD>(InterlockedIncrement(&counter)), GetTickCount());
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      *folder = name;
      return true;
    }
    // Any error other than an existing name stops at once, since another name would not help.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// A short write counts as a failure.
bool write_all(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// A directory under that path does not count as the file.
bool file_exists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Checks the folder part of the path: "C:\Books\a.dat" tests "C:\Books", while a bare "a.dat" or a
// leading slash has no folder and gives false.
bool folder_of_exists(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos || slash == 0) return false;
  const DWORD a = GetFileAttributesW(path.substr(0, slash).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Sweeps the stale entries of both lists and registers the path under the owner's top-level
// window; without a database nothing is recorded.
void record_file(const PhonebookRequest& request, const std::u16string& path) {
  if (request.database) PurgeDirectFaxTempFilesForWindow(request.database, request.owner, path.c_str());
}

}  // namespace

// Quoted only when the value holds CR, LF, a comma or a quote, with each inner quote doubled, e.g.
// a"b becomes "a""b".
std::u16string EscapeCsvValue(const std::u16string& value) {
  if (value.find_first_of(u"\r\n,\"") == std::u16string::npos) return value;
  std::u16string out = u"\"";
  for (char16_t c : value) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

// Moves only ASCII letters by thirteen, so applying it twice gives back the input.
std::u16string RotateLetters13(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(u'a' + (c - u'a' + 13) % 26);
    else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(u'A' + (c - u'A' + 13) % 26);
  }
  return out;
}

// Each UTF-16 unit below 0x100 gives one byte, and any other unit gives its high byte then its low
// byte. The bytes are Base64-encoded, then letter-rotated, e.g. "ab" gives 61 62, then "YWI=",
// then "LJV=". An empty password or a failed encoding gives an empty column.
std::u16string EncodePhonebookPassword(const std::u16string& password) {
  if (password.empty()) return {};
  std::string bytes;
  for (char16_t unit : password) {
    if (unit >= 0x100) bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  }
  std::string base64(static_cast<size_t>(morva::pi::Base64EncodedLength(static_cast<int>(bytes.size()))), '\0');
  int written = 0;
  if (morva::pi::Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                              base64.data(), &written, static_cast<int>(base64.size())) != 0)
    return {};
  return RotateLetters13(std::u16string(base64.begin(), base64.begin() + written));
}

// The three fixed lines come first, then the title string converted to ANSI. A missing or
// unconvertible title fails the whole export.
bool WritePhonebookCsvHeader(HMODULE resources, std::string* out) {
  if (!out) return false;
  *out = std::string(kCsvLine1) + "\r\n" + kCsvLine2 + "\r\n" + kCsvLine3 + "\r\n";
  const std::u16string title = load_string(resources ? resources : GetResourceModule(), kCsvTitleString);
  std::string ansi;
  if (title.empty() || !to_ansi(title, &ansi)) return false;
  *out += ansi + "\r\n";
  return true;
}

// Rejects speed dials, kinds above the IP address kind, and lines above 2; the line check also
// keeps the index into kLinePrefixes in range.
bool WritePhonebookCsvEntry(const FaxDestination* d, std::u16string* out) {
  if (!d || !out || d->Kind == kFaxKindSpeedDial || d->Kind > kFaxKindIpAddress || d->Line > 2) return false;
  static constexpr const char16_t* kLinePrefixes[] = {u"[None]", u"[Extension]", u"[Outside Line]"};
  const bool ip = d->Kind == kFaxKindIpAddress;
  const std::u16string number = text_of(d->Number);
  // The password columns are not escaped: Base64 followed by letter rotation yields only letters,
  // digits, '+', '/' and '=', which never need quoting.
  const std::u16string columns[] = {
      u"",                                                  // FPBID
      EscapeCsvValue(text_of(d->Name)),                     // FPBCN
      u"",                                                  // FPBNICKNAME
      EscapeCsvValue(text_of(d->Company)),                  // FPBCOM
      ip ? u"1" : u"0",                                     // FPBADDRT
      ip ? std::u16string() : EscapeCsvValue(kLinePrefixes[d->Line] + number),  // FPBFAX
      ip ? EscapeCsvValue(number) : std::u16string(),                          // FPBIPFAX
      u"", u"", u"", u"",                                   // FPBDN, FPBVNUM, FPBEMAIL, FPBMEMO
      decimal(d->CommMode),                                 // FPBCMODE
      EscapeCsvValue(text_of(d->FCode)),                    // FPBFCODE
      EncodePhonebookPassword(text_of(d->FCodePassword)),   // FPBPCODE
      d->BoxMode == 1 ? decimal(d->MailboxId) : std::u16string(),                             // FPBMBOXID
      d->BoxMode == 1 ? EncodePhonebookPassword(text_of(d->MailboxPassword)) : std::u16string(),  // FPBMBOXPS
      d->BoxMode == 2 ? decimal(d->RelayId) : std::u16string(),                               // FPBRLYID
  };
  // Clears any earlier text, because the loop below appends.
  out->clear();
  for (const auto& c : columns) *out += c + u",";
  *out += decimal(d->RelayPrint);  // FPBRLYPRN
  if (d->BoxMode == 2) {
    // The stored list's commas separate the relay columns; each number is
    // quoted like any other value, so no quote or line break in it can
    // start a column or a row of its own, and numbers beyond the last
    // column are left out.
    const std::u16string relays = text_of(d->RelayNumbers);
    std::size_t start = 0;
    for (int column = 0; column < kRelayColumns; ++column) {
      const std::size_t comma = relays.find(u',', start);
      *out += u"," + EscapeCsvValue(relays.substr(start, comma == std::u16string::npos ? comma : comma - start));
      if (comma == std::u16string::npos) break;
      start = comma + 1;
    }
  }
  return true;
}

// Builds the header and the entry in memory first, so invalid data creates nothing on disk. After
// the folder exists, every failure removes what the run made and resets it.
bool ExportPhonebookCsv(HMODULE resources, const FaxDestination* destination, PhonebookExport* run) {
  if (!run) return false;
  *run = {};
  std::string header;
  std::u16string entry;
  std::string entry_ansi;
  if (!WritePhonebookCsvHeader(resources, &header) || !WritePhonebookCsvEntry(destination, &entry) ||
      !to_ansi(entry, &entry_ansi))
    return false;
  if (!make_private_folder(&run->Folder)) return false;
  // The minus one drops the array's terminator from the file name.
  run->CsvPath = run->Folder + u"\\" + std::u16string(kCsvFileName, kCsvFileName + sizeof(kCsvFileName) - 1);
  // CREATE_NEW fails rather than overwrite; the folder is new, so the file is normally absent.
  HANDLE file = CreateFileW(run->CsvPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    RemovePhonebookExport(run);
    return false;
  }
  const bool written = write_all(file, header) && write_all(file, entry_ansi);
  // The handle is closed before the write result is checked, so a failed write does not leak it.
  if (!CloseHandle(file) || !written) {
    RemovePhonebookExport(run);
    return false;
  }
  return true;
}

// Needs the folder made by the export. BackupPath is set only after a successful copy, so a
// restore is tried only when a backup exists.
bool BackupPhonebookFile(LPCWSTR phonebook, PhonebookExport* run) {
  if (!phonebook || !run || run->Folder.empty()) return false;
  const std::u16string backup = run->Folder + u"\\" + kBackupFileName;
  if (!CopyFileW(phonebook, backup.c_str(), TRUE)) return false;
  run->BackupPath = backup;
  return true;
}

// Deletes the files before the folder, since RemoveDirectoryW removes only an empty directory. The
// reset makes a second call do nothing.
void RemovePhonebookExport(PhonebookExport* run) {
  if (!run) return;
  if (!run->CsvPath.empty()) DeleteFileW(run->CsvPath.c_str());
  if (!run->BackupPath.empty()) DeleteFileW(run->BackupPath.c_str());
  if (!run->Folder.empty()) RemoveDirectoryW(run->Folder.c_str());
  *run = {};
}

bool FindPhonebookTool(HMODULE resources, std::u16string* executable, DWORD* version) {
  if (!executable || !version) return false;
  if (!resources) resources = GetResourceModule();
  const std::u16string key_name = load_string(resources, kToolKeyString);
  const std::u16string dir_value = load_string(resources, kToolDirValueString);
  const std::u16string version_value = load_string(resources, kToolVersionValueString);
  const std::u16string file = load_string(resources, kToolFileString);
  if (key_name.empty() || dir_value.empty() || version_value.empty() || file.empty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR dir[MAX_PATH + 1] = {};
  // The size leaves one WCHAR unused, so the zero-filled buffer stays terminated even when the
  // stored string has no terminator.
  DWORD size = sizeof(dir) - sizeof(WCHAR);
  DWORD type = 0;
  bool ok = RegQueryValueExW(key, dir_value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(dir), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && dir[0];
  BYTE data[64] = {};
  DWORD data_size = sizeof(data) - sizeof(WCHAR);
  ok = ok && RegQueryValueExW(key, version_value.c_str(), nullptr, &type, data, &data_size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) return false;
  // The version may be a four-byte DWORD or a string parsed by WStrToInt; any other type fails.
  if (type == REG_DWORD && data_size == 4) std::memcpy(version, data, 4);
  else if (type == REG_SZ) *version = static_cast<DWORD>(WStrToInt(reinterpret_cast<const WCHAR*>(data)));
  else return false;
  // back() is safe because the directory value was checked to be non-empty.
  std::u16string path = dir;
  if (path.back() != u'\\') path += u'\\';
  *executable = path + file;
  return true;
}

bool StartPhonebookTool(const std::u16string& executable, const std::u16string& csv, const std::u16string& phonebook,
                        PROCESS_INFORMATION* process) {
  if (!process) return false;
  // CreateProcessW may write to the command line, hence the mutable data() buffer of a local copy.
  std::u16string command = u"-I\"" + csv + u"\" -O\"" + phonebook + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  *process = {};
  return CreateProcessW(executable.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        process) != FALSE;
}

// True only when the tool ends within the wait with exit code 0. A wait of 0 ms only polls, and a
// tool still running is terminated. Both handles are always closed and the structure is zeroed.
bool FinishPhonebookTool(PROCESS_INFORMATION* process, DWORD milliseconds) {
  if (!process || !process->hProcess) return false;
  // Stays STILL_ACTIVE, never 0, when GetExitCodeProcess fails, so that case counts as a failure.
  DWORD code = STILL_ACTIVE;
  const bool ended = WaitForSingleObject(process->hProcess, milliseconds) == WAIT_OBJECT_0;
  if (ended) GetExitCodeProcess(process->hProcess, &code);
  // A tool still running after the wait is ended, so that it cannot write
  // the phonebook after the backup has been put back.
  else TerminateProcess(process->hProcess, 1);
  CloseHandle(process->hProcess);
  if (process->hThread) CloseHandle(process->hThread);
  *process = {};
  return ended && code == 0;
}

// Does the same lookup as AddToPhonebook but reports each failure in a message box. The executable
// path is filled in even when the version is too old.
bool CheckPhonebookTool(HWND owner, HMODULE resources, std::u16string* executable) {
  if (!resources) resources = GetResourceModule();
  DWORD version = 0;
  if (!FindPhonebookTool(resources, executable, &version)) {
    show(owner, resources, kMsgToolMissing, MB_OK | MB_ICONWARNING);
    return false;
  }
  if (version < kPhonebookToolMinVersion) {
    show(owner, resources, kMsgToolTooOld, MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

bool LaunchPhonebookTool(HMODULE resources) {
  std::u16string executable;
  DWORD version = 0;
  if (!FindPhonebookTool(resources, &executable, &version)) return false;
  // ShellExecuteW returns a value above 32 on success; the tool is opened with no arguments and
  // its version is not checked.
  const HINSTANCE shown = ShellExecuteW(nullptr, u"open", executable.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(shown) > 32;
}

PhonebookResult AddToPhonebook(const PhonebookRequest& request, const FaxDestination* destination) {
  HMODULE resources = request.resources ? request.resources : GetResourceModule();
  std::u16string executable;
  DWORD version = 0;
  if (!FindPhonebookTool(resources, &executable, &version)) return PhonebookResult::kToolMissing;
  if (version < kPhonebookToolMinVersion) return PhonebookResult::kToolTooOld;
  // Only the number's first character is tested, so a number made of spaces passes.
  if (!destination || request.phonebook.empty() || !destination->Number[0]) return PhonebookResult::kFailed;
  PhonebookExport run;
  if (!ExportPhonebookCsv(resources, destination, &run)) return PhonebookResult::kFailed;
  // Recorded before the tool runs, so that a later sweep can delete files left by an interrupted
  // run once their owner window is gone and they are old enough.
  record_file(request, run.CsvPath);
  // A new phonebook is made only when its folder exists and the user answers yes; otherwise the
  // run is removed and reported as cancelled.
  if (!file_exists(request.phonebook)) {
    if (!folder_of_exists(request.phonebook) ||
        show(request.owner, resources, kMsgCreatePhonebook, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      RemovePhonebookExport(&run);
      return PhonebookResult::kCancelled;
    }
  } else if (BackupPhonebookFile(request.phonebook.c_str(), &run)) {
    record_file(request, run.BackupPath);
  }
  PROCESS_INFORMATION process{};
  PhonebookResult result = PhonebookResult::kFailed;
  if (StartPhonebookTool(executable, run.CsvPath, request.phonebook, &process)) {
    // When a wait callback is set, it waits for the process itself, and a true result marks the
    // run as stopped, which counts as a failure. FinishPhonebookTool then only polls and
    // terminates a tool still running.
    const bool stopped = request.wait && request.wait(&process);
    if (FinishPhonebookTool(&process, request.wait ? 0 : request.toolTimeoutMs) && !stopped) {
      result = PhonebookResult::kAdded;
    } else {
      result = PhonebookResult::kToolFailed;
      // Overwrites the phonebook with the backup, undoing any partial write by the tool.
      if (!run.BackupPath.empty()) CopyFileW(run.BackupPath.c_str(), request.phonebook.c_str(), FALSE);
    }
  }
  RemovePhonebookExport(&run);
  // Sweeps both lists at their default key paths, dropping entries whose owner window is gone.
  if (request.database) PurgeDirectFaxTempFiles(request.database, nullptr, nullptr);
  return result;
}

// Returns 1 for text made only of ASCII and ideographic spaces, including empty text, and 0 for
// null. Tabs count as not blank.
INT IsBlankText(LPCWSTR text) {
  if (!text) return 0;
  for (; *text; ++text)
    if (*text != u' ' && *text != u'\u3000') return 0;
  return 1;
}

}  // namespace morva::fax
