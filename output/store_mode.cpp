// Store mode's document end and the folder of the store file.
#include "output/store_mode.h"

#include <string_view>

#include "output/document_control.h"
#include "output/page_recording.h"
#include "output/recorded_pages.h"
#include "output/spool_stream.h"
#include "render/pdl_operators.h"
#include "render/pdl_writer.h"
#include "settings/common/module_state.h"
#include "win/win.h"

namespace morva::gfx {

namespace {

constexpr char16_t kYen = 0x00A5;
constexpr std::size_t kMaxPath = 260;

bool is_separator(char16_t c) { return c == u'/' || c == u'\\' || c == kYen; }

std::u16string load_text(HMODULE resources, UINT id, INT max_chars) {
  std::u16string text(static_cast<std::size_t>(max_chars) + 1, u'\0');
  INT n = resources ? LoadStringW(resources, id, text.data(), max_chars + 1) : 0;
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// A warning box of the store file with OK and Cancel, or OK alone.
INT show_store_warning(HMODULE resources, UINT text_id, const std::u16string& detail, UINT buttons) {
  std::u16string text = load_text(resources, text_id, 255);
  if (!detail.empty()) text += u"\n\n" + detail;
  std::u16string caption = load_text(resources, kStoreCaptionId, 255);
  return MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), buttons | MB_ICONWARNING | MB_SETFOREGROUND);
}

std::u16string setting_text(PDEV* pdev, WORD ddmid) {
  const WCHAR* s = PdevGetString(pdev, ddmid);
  return s ? std::u16string(s) : std::u16string();
}

// The name of the store file: the store name, else the document's own
// name (its file name without folder and extension), with the characters
// no file name may hold made '_'. Empty when neither gives one.
std::u16string store_file_name(PDEV* pdev) {
  std::u16string name = setting_text(pdev, 338);
  if (name.empty() && pdev->document) {
    name = pdev->document->document_name;
    const std::size_t folder = name.find_last_of(u"/\\:");
    if (folder != std::u16string::npos) name.erase(0, folder + 1);
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    for (char16_t& c : name)
      if (c < 0x20 || c == 0x7F || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos ||
          c == kYen)
        c = u'_';
    while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
  }
  return name;
}

// In front of the document's sink while a layout plays its pages: hands on
// the first side it prints and lets the rest go. The side ends with the
// writer's page end, or where the writer begins the next side.
class FirstSideSink final : public render::PdlSink {
 public:
  FirstSideSink(render::PdlSink* next, const PdlWriter* writer)
      : next_(next), writer_(writer), begun_(writer->pages_begun), ended_(writer->pages_ended) {}

 protected:
  // No buffer of its own: every write comes here.
  long Overflow(const BYTE* data, std::size_t n) override {
    if (writer_->pages_ended != ended_ || writer_->pages_begun - begun_ > 1) return static_cast<long>(n);
    return next_->Write(data, n);
  }

 private:
  render::PdlSink* next_;
  const PdlWriter* writer_;
  DWORD begun_, ended_;
};

// The first side of a booklet or a poster as the job would print it: its
// pages placed on it by their cells, and ended.
INT play_first_side(PDEV* pdev) {
  DocumentControl* d = pdev->document;
  render::PdlSink* document_sink = d->sink;
  render::PdlSink* writer_sink = pdev->writer->sink;
  FirstSideSink first(writer_sink, pdev->writer);
  d->sink = pdev->writer->sink = &first;
  const INT r = d->rec.job.booklet ? PlayBackBooklet(pdev) : PlayBackAllPages(pdev);
  d->sink = document_sink;
  pdev->writer->sink = writer_sink;
  return r;
}

}  // namespace

std::vector<std::u16string> FolderTreeLevels(const std::u16string& path) {
  std::vector<std::u16string> levels;
  const std::size_t n = path.size();
  if (n == 0) return levels;
  std::size_t first_created = 1;  // the first separator index that creates a level
  if (n >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // \\server\share\: the separators after the server and the share name
    // create nothing.
    int skipped = 0;
    std::size_t i = 2;
    for (; i < n && skipped < 2; ++i)
      if (is_separator(path[i])) ++skipped;
    first_created = skipped == 2 ? i : n;
  } else if (n >= 3 && path[1] == u':' && is_separator(path[2])) {
    first_created = 3;  // never the drive's root
  }
  for (std::size_t i = first_created; i < n; ++i)
    if (is_separator(path[i]) && !is_separator(path[i - 1])) levels.push_back(path.substr(0, i));
  const bool unc_root_only = first_created >= n && n >= 2 && is_separator(path[0]) && is_separator(path[1]);
  if (!is_separator(path[n - 1]) && !unc_root_only) levels.push_back(path);
  return levels;
}

INT CreateFolderLevel(HMODULE resources, LPCWSTR path) {
  if (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return show_store_warning(resources, kStoreFolderTextId, path, MB_OKCANCEL) == IDOK ? -1 : -2;
}

INT CreateFolderTree(HMODULE resources, LPCWSTR path) {
  if (!path) return 0;
  for (const std::u16string& level : FolderTreeLevels(path))
    if (INT r = CreateFolderLevel(resources, level.c_str()); r != 0) return r;
  return 0;
}

std::u16string JoinStoreFilePath(const std::u16string& folder, const std::u16string& name,
                                 const std::u16string& extension) {
  std::u16string path = folder;
  if (path.empty() || !is_separator(path.back())) path += u'\\';
  path += name + u"." + extension.substr(0, 3);
  if (path.size() > kMaxPath) return {};
  return path;
}

INT BuildStoreFilePath(PDEV* pdev) {
  if (!pdev || !pdev->stream) return -1;
  HMODULE resources = GetResourceModule();
  const std::u16string folder = setting_text(pdev, 1829);
  switch (CreateFolderTree(resources, folder.c_str())) {
    case 0: break;
    case -1: return 0;  // the user chose to print without the file
    default: return -1;
  }
  // The short form of the folder just made; the folder as given when the
  // system has none for it.
  WCHAR short_folder[kMaxPath + 1] = {};
  DWORD n = folder.empty() ? 0 : GetShortPathNameW(folder.c_str(), short_folder, kMaxPath + 1);
  std::u16string base = n > 0 && n <= kMaxPath ? std::u16string(short_folder, n) : folder;
  // A job without a store name is kept under its document's name: a file
  // of no name would be hidden, and every such job would overwrite it.
  const std::u16string name = store_file_name(pdev);
  const std::u16string path =
      name.empty() ? std::u16string() : JoinStoreFilePath(base, name, load_text(resources, kStoreExtensionId, 3));
  // The user asked for a saved file: a file that cannot be had fails the
  // job rather than printing it silently without the file.
  if (path.empty()) {
    show_store_warning(resources, kStoreOpenTextId, base + u"\\" + name, MB_OK);
    return -1;
  }
  pdev->stream->store_text_id = kStoreWriteTextId;
  if (AttachStoreFile(pdev->stream, path.c_str()) != 0) {
    show_store_warning(resources, kStoreOpenTextId, path, MB_OK);
    return -1;
  }
  return 0;
}

INT WriteStoreJob(PDEV* pdev) {
  if (!pdev || !pdev->document || !pdev->writer || !pdev->stream) return -1;
  INT r = WriteJobStart(pdev, 0);
  // A booklet's or a poster's pages get their places on the sheet and
  // their ends only as the layout plays them.
  const ImpositionJob& layout = pdev->document->rec.job;
  if (layout.booklet || layout.tiling)
    r |= play_first_side(pdev);
  else
    r |= PlayBackPage(pdev, pdev->stream->base_page, kHonourBegin, PlaybackCell{}, -1, 0xFFFF);
  r |= render::Pdl_OpStorePageEnd(pdev->document->sink);
  r |= WriteJobEnd(pdev);
  r |= DrainDocumentSink(pdev);
  return r == 0 ? 0 : -1;
}

INT DetachStoreFileOfJob(PDEV* pdev) {
  if (pdev && pdev->stream && pdev->stream->state == kStreamPrinterAndFile) DetachStoreFile(pdev->stream);
  return 0;
}

INT StoreModeOutput(PDEV* pdev) {
  DocumentControl* d = pdev ? pdev->document : nullptr;
  if (!d) return -1;
  INT r = 0;
  if (d->rec.word & kRecordPage) r |= EndRecordedPage(pdev, d->sheet_count);
  const bool to_file = !d->job.store_warning_confirmed;
  if (to_file && BuildStoreFilePath(pdev) != 0) {
    // No job is sent for a store file that failed.
    EndDocumentRecording(pdev);
    return -1;
  }
  r |= WriteStoreJob(pdev);
  if (to_file) {
    // A file whose last bytes did not land is not a saved job.
    if (pdev->stream->state == kStreamPrinterAndFile && DetachStoreFile(pdev->stream) != 0) r = -1;
    DetachStoreFileOfJob(pdev);
  }
  r |= EndDocumentRecording(pdev);
  return r == 0 ? 0 : -1;
}

}  // namespace morva::gfx
