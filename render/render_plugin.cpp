// The render plug-in: loading, the side file of a sheet and the raster the
// plug-in makes of it.
#include "render/render_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "output/channels.h"
#include "output/document_control.h"
#include "output/spool_stream.h"
#include "render/pdl_operators.h"
#include "render/pdl_writer.h"
#include "settings/common/module_state.h"
#include "settings/database/ddd_queries.h"
#include "win/msgbox.h"
#include "win/win.h"
#include "win/window.h"

namespace morva::gfx {

// Per-document state of a loaded render plug-in, held in the document's render_plugin pointer.
// saved_state and saved_store keep the spool stream's own state while a page is redirected into
// the side file. width and height keep the page begin's millimetres for the replay, while
// width_dots and height_dots give the raster size. The four byte blocks are handed to the plug-in
// entry at each page end.
struct RenderPluginArea {
  std::u16string dll_name, parameter_name;
  HMODULE module = nullptr;
  RenderPluginEntry entry = nullptr;
  WORD saved_state = 0;
  HANDLE saved_store = INVALID_HANDLE_VALUE;
  BYTE colour = 0, source = 0, paper_code = 0;
  float width = 0, height = 0;  // the page begin's paper size
  DWORD width_dots = 0, height_dots = 0;
  std::u16string side_path, output_path;
  std::vector<BYTE> block1, block2, work, block3;
  bool page_open = false;
};

namespace {

// Null without a device, a document or a loaded plug-in; the callers treat that as failure or do
// nothing.
RenderPluginArea* area(PDEV* pdev) {
  return pdev && pdev->document ? static_cast<RenderPluginArea*>(pdev->document->render_plugin) : nullptr;
}

// Writes in native byte order at a fixed offset; the vector must already be sized past at + 4.
void put32(std::vector<BYTE>& b, std::size_t at, DWORD v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::vector<BYTE>& b, std::size_t at, WORD v) { std::memcpy(b.data() + at, &v, 2); }

std::string ansi(const std::u16string& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Empty when the directory cannot be obtained, in which case the plug-in and parameter names are
// used as given.
std::u16string module_directory() {
  WCHAR dir[300] = {};
  return GetModuleDirectory(dir, sizeof dir) ? std::u16string(dir) : std::u16string();
}

// Setting 20, when positive, overrides the device resolution on the render path.
LONG resolution(PDEV* pdev) {
  const LONG r = PdevGetNumber(pdev, 20);
  return r > 0 ? r : PdevResolution(pdev);
}

// Converts tenths of a millimetre to dots, rounding half up, since 254 tenths make an inch: 2100
// at 600 dpi gives (1260000 + 127) / 254 = 4961.
DWORD dots(DWORD tenths_mm, LONG res) { return static_cast<DWORD>((tenths_mm * static_cast<DWORD>(res) + 127) / 254); }

bool fill_blocks(PDEV* pdev, RenderPluginArea* a) {
  a->block1.assign(kRenderBlock1Bytes, 0);
  put32(a->block1, 0, kRenderBlock1Bytes);
  const LONG colour = PdevGetNumber(pdev, 270);
  // Any colour setting outside 0..2 fails the load.
  if (colour < 0 || colour > 2) return false;
  put32(a->block1, 4, static_cast<DWORD>(colour));
  static constexpr DWORD kFixed[] = {0, 1, 0, 0, 2, 4, 2, 1, 8, 0, 0, 1, 0, 0, 8, 0, 2, 3, 0, 1, 8192, 0xFF000000};
  // The 22 fixed values fill offsets 8 to 95; 128 bytes are then skipped, so the 2 lands at offset
  // 224.
  std::size_t at = 8;
  for (DWORD v : kFixed) put32(a->block1, at, v), at += 4;
  at += 128;
  put32(a->block1, at, 2);
  a->block2.assign(kRenderBlock2Bytes, 0);
  put32(a->block2, 0, kRenderBlock2Bytes);
  a->work.assign(kRenderWorkBytes, 0);

  a->block3.assign(kRenderBlock3Bytes, 0);
  put32(a->block3, 0, kRenderBlock3Bytes);
  put32(a->block3, 4, 0x1000000);
  put32(a->block3, 8, 0x800000);
  put32(a->block3, 12, 0x800000);
  const LONG res = resolution(pdev);
  // The resolution goes into six WORDs at offsets 16 to 27.
  for (int i = 0; i < 6; ++i) put16(a->block3, 16 + 2 * i, static_cast<WORD>(res));
  DddValue* paper = nullptr;
  DddPair size{};
  if (DddLoadValueEx(DDD_LOAD_FULL, &pdev->database->main, &pdev->database->linked, DDD_KIND_PAPER, 262, 0, &paper) !=
          DDD_OK ||
      !paper || DddGetPaperSize(paper, &size) != DDD_OK) {
    if (paper) DddFreeValue(&paper, 0xFFFF);
    return false;
  }
  DddFreeValue(&paper, 0xFFFF);
  put16(a->block3, 28, static_cast<WORD>(dots(size.first, res)));
  // Paper height is raised to at least 9000 tenths before conversion, which gives 21260 dots at
  // 600 dpi.
  put16(a->block3, 30, static_cast<WORD>(dots(std::max<DWORD>(size.second, 9000), res)));
  WCHAR temp[kTempPathChars + 1] = {};
  // A temporary name is made and its file deleted only to learn the temp folder. The path is then
  // cut after its last separator, keeping that separator.
  MakeTempFileName(temp, nullptr);
  DeleteFileW(temp);
  std::u16string folder(temp);
  folder = folder.substr(0, folder.find_last_of(u"\\/") + 1);
  // At most 259 ANSI bytes are copied, starting at offset 32.
  const std::string folder_a = ansi(folder).substr(0, 259);
  std::memcpy(a->block3.data() + 32, folder_a.data(), folder_a.size());
  const LONG duplex = PdevGetNumber(pdev, 16);
  // Setting 16 of 2 maps to 3 when setting 321 is 2 and to 2 otherwise; 3 maps to 3; any other
  // value maps to 1.
  const DWORD kind = duplex == 2 ? (PdevGetNumber(pdev, 321) == 2 ? 3 : 2) : duplex == 3 ? 3 : 1;
  put32(a->block3, kRenderBlock3Bytes - 4, kind);
  return true;
}

// Clearing the path makes a second call a no-op, so page end and unload never delete the same file
// twice.
void delete_file(std::u16string* path) {
  if (!path->empty()) DeleteFileW(path->c_str());
  path->clear();
}

// The raster file as one image, streamed piece by piece; it must hold
// exactly width x height x components bytes.
INT insert_render_output(PDEV* pdev, RenderPluginArea* a) {
  HANDLE f = FileOpen(a->output_path.c_str(), 0);
  if (f == INVALID_HANDLE_VALUE) return -1;
  // Colour 2 is treated as three bytes per dot and any other colour as one.
  const DWORD components = a->colour == 2 ? 3 : 1;
  const std::uint64_t expected = std::uint64_t{a->width_dots} * a->height_dots * components;
  const LONGLONG size = FileSeekEnd(f);
  // The file size must equal the expected size exactly, be nonzero, and fit the DWORD data_bytes
  // field.
  INT r = size >= 0 && static_cast<std::uint64_t>(size) == expected && expected > 0 && expected <= 0xFFFFFFFFu &&
                  FileSeek(f, 0)
              ? 0
              : -1;
  if (r == 0) {
    render::PdlImageHeader h{};
    h.x = h.y = 0;
    const float unit[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(h.matrix, unit, sizeof unit);
    h.width = a->width_dots;
    h.height = a->height_dots;
    h.mask_kind = 1;
    h.source_kind = 2;
    // Formats 3 and 4 are neither 10 nor 11, so PdlWriter_BeginImage sends the raster as a single
    // image operator without a palette.
    h.format = a->colour == 2 ? 4 : 3;
    h.bits_per_component = 8;
    h.method = 1;  // the raster is not compressed
    h.data_bytes = static_cast<DWORD>(expected);
    r = PdlWriter_BeginImage(pdev->writer, &h) == 0 ? 0 : -1;
    std::vector<BYTE> piece(32768);
    std::uint64_t left = expected;
    while (r == 0 && left > 0) {
      DWORD got = 0;
      // Reads in 32 KiB pieces; a short read stops the loop with -1.
      const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(piece.size(), left));
      if (!FileRead(f, piece.data(), want, &got) || got != want) r = -1;
      else if (PdlWriter_WriteData(pdev->writer, piece.data(), got) != 0) r = -1;
      left -= got;
    }
  }
  FileClose(f);
  return r;
}

}  // namespace

BOOL RenderPluginNamed(PDEV* pdev) {
  if (!pdev || !pdev->database) return FALSE;
  WCHAR* dll = nullptr;
  // True only for a non-empty database string 14.
  const bool named = DddGetDatabaseString(&pdev->database->main, 14, &dll) == DDD_OK && dll && *dll;
  if (dll) GlobalFree(dll);
  return named;
}

INT LoadRenderPlugin(PDEV* pdev) {
  DocumentControl* d = pdev ? pdev->document : nullptr;
  if (!d) return -1;
  // Any earlier plug-in is dropped first; with no database, the call succeeds with nothing loaded.
  UnloadRenderPlugin(pdev);
  if (!pdev->database) return 0;
  auto* a = new RenderPluginArea;
  WCHAR* dll = nullptr;
  WCHAR* parameters = nullptr;
  bool ok = fill_blocks(pdev, a) && DddGetDatabaseString(&pdev->database->main, 14, &dll) == DDD_OK && dll && *dll &&
            DddGetDatabaseString(&pdev->database->main, 15, &parameters) == DDD_OK && parameters && *parameters;
  if (ok) {
    a->dll_name = dll;
    a->parameter_name = parameters;
  }
  if (dll) GlobalFree(dll);
  if (parameters) GlobalFree(parameters);
  if (ok) {
    // The plug-in is loaded from the driver module's directory, and LOAD_WITH_ALTERED_SEARCH_PATH
    // makes its own dependencies resolve from that directory too.
    a->module = LoadLibraryExW((module_directory() + a->dll_name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    a->entry = a->module ? morva_proc_as<RenderPluginEntry>(GetProcAddress(a->module, "_callHB@28")) : nullptr;
    ok = a->entry != nullptr;
  }
  if (!ok) {
    // The job fails: the user is told which part is missing.
    if (!a->dll_name.empty() && !a->entry)
      MessageBoxW(GetActiveWindow(),
                  (u"The render plug-in " + a->dll_name +
                   u" that setting 1343 asks for is not installed beside the printer's driver; the job is not "
                   u"printed.")
                      .c_str(),
                  nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    if (a->module) FreeLibrary(a->module);
    delete a;
    return -1;
  }
  d->render_plugin = a;
  return 0;
}

void UnloadRenderPlugin(PDEV* pdev) {
  RenderPluginArea* a = area(pdev);
  if (!a) return;
  // A page left in its side file (playback stopped): the file is closed
  // and the stream goes back to where it was.
  if (a->page_open && pdev->stream) {
    CloseStoreFile(pdev->stream, nullptr);
    pdev->stream->store_file = a->saved_store;
    pdev->stream->state = a->saved_state;
    a->page_open = false;
  }
  delete_file(&a->side_path);
  delete_file(&a->output_path);
  if (a->module) FreeLibrary(a->module);
  delete a;
  // Cleared so area() returns null afterwards and a repeated unload does nothing.
  pdev->document->render_plugin = nullptr;
}

const BYTE* RenderPluginBlock(PDEV* pdev, int which) {
  RenderPluginArea* a = area(pdev);
  if (!a) return nullptr;
  switch (which) {
    // The work buffer is not handed out here.
    case 1: return a->block1.data();
    case 2: return a->block2.data();
    case 3: return a->block3.data();
    default: return nullptr;
  }
}

// Reads the job flag, not whether a plug-in was actually loaded.
BOOL IsRenderPluginOn(PDEV* pdev) { return pdev && pdev->document && pdev->document->job.render_plugin; }

BOOL IsRenderPageOpen(PDEV* pdev) {
  RenderPluginArea* a = area(pdev);
  return a && a->page_open;
}

void ToRenderDeviceMatrix(PDEV* pdev, float m[6]) {
  RenderPluginArea* a = area(pdev);
  if (!a || !m) return;
  // Converts points (1/72 inch) to dots with y flipped about the raster height. At 600 dpi a scale
  // of 1 becomes 8.333 in x and -8.333 in y, and a y offset of 0 becomes height_dots.
  const float rx = static_cast<float>(resolution(pdev)) / 72.0f, ry = rx;
  m[0] *= rx;
  m[2] *= rx;
  m[4] *= rx;
  m[1] *= -ry;
  m[3] *= -ry;
  m[5] = static_cast<float>(a->height_dots) - ry * m[5];
}

INT RenderPageBegin(PDEV* pdev, const PageBeginRecord& b, BYTE colour, BYTE source) {
  RenderPluginArea* a = area(pdev);
  SpoolStream* s = pdev ? pdev->stream : nullptr;
  if (!a || !s || a->page_open) return -1;
  const LONG res = resolution(pdev);
  a->colour = colour;
  a->source = source;
  a->paper_code = b.paper_code;
  a->width = b.width_mm;
  a->height = b.height_mm;
  // The page begin's size is in millimetres.
  a->width_dots = static_cast<DWORD>(std::lround(b.width_mm * static_cast<float>(res) / 25.4f));
  a->height_dots = static_cast<DWORD>(std::lround(b.height_mm * static_cast<float>(res) / 25.4f));
  if (a->width_dots == 0 || a->height_dots == 0) return -1;
  // From here on the page's bytes go to the side file alone.
  if (DrainDocumentSink(pdev) != 0) return -1;
  WCHAR path[kTempPathChars + 1] = {};
  if (!MakeTempFileName(path, u"QZP")) return -1;
  a->saved_state = s->state;
  a->saved_store = s->store_file;
  // Cleared so that opening the side file leaves the stream's own store handle alone; every
  // failure after this point puts both saved values back.
  s->store_file = INVALID_HANDLE_VALUE;
  DWORD size = 0;
  if (OpenStoreFileAs(s, path, &size, kFileCreateAlways, kStreamSideFile) != 0) {
    s->store_file = a->saved_store;
    s->state = a->saved_state;
    DeleteFileW(path);
    return -1;
  }
  a->side_path = path;
  a->page_open = true;
  // The page the plug-in receives is sized in dots with kRenderPaperCode, not in the paper's
  // millimetres.
  return PdlWriter_BeginPage(pdev->writer, colour, source, kRenderPaperCode, static_cast<float>(a->width_dots),
                             static_cast<float>(a->height_dots));
}

INT RenderPageEnd(PDEV* pdev) {
  RenderPluginArea* a = area(pdev);
  SpoolStream* s = pdev ? pdev->stream : nullptr;
  if (!a || !s || !a->page_open) return -1;
  INT r = PdlWriter_EndPage(pdev->writer);
  if (DrainDocumentSink(pdev) != 0) r = -1;
  if (CloseStoreFile(s, nullptr) != 0) r = -1;
  // The stream returns to its own store even when the page end, drain or close failed.
  s->store_file = a->saved_store;
  s->state = a->saved_state;
  a->page_open = false;
  if (r == 0) {
    WCHAR out[kTempPathChars + 1] = {};
    // If no name can be made, output_path still takes the buffer's contents and is deleted at the
    // end.
    if (!MakeTempFileName(out, u"QZP")) r = -1;
    a->output_path = out;
    const std::string side = ansi(a->side_path), output = ansi(a->output_path);
    const std::string parameters = ansi(module_directory() + a->parameter_name);
    // The plug-in is given both file paths, the blocks, the work buffer and the full parameter
    // path; a zero return counts as failure.
    if (r == 0 && a->entry(side.c_str(), output.c_str(), a->block1.data(), a->block2.data(), a->block3.data(),
                           a->work.data(), parameters.c_str()) == 0)
      r = -1;
  }
  if (r == 0) {
    // The page as the raster the plug-in made: its own page begin, the
    // image over the whole sheet in points, the sheet end.
    PdlWriter* w = pdev->writer;
    // The writer's cache reflects the state sent into the side file, not into the real stream, so
    // it is reset before the replay.
    r |= PdlWriter_ResetForPage(w);
    r |= PdlWriter_BeginPage(w, a->colour, a->source, a->paper_code, a->width, a->height);
    const LONG res = resolution(pdev);
    // The inverse of ToRenderDeviceMatrix: dots go back to points, with y flipped about the raster
    // height.
    const float m[6] = {72.0f / static_cast<float>(res), 0, 0, -72.0f / static_cast<float>(res), 0,
                        static_cast<float>(a->height_dots) * 72.0f / static_cast<float>(res)};
    r |= PdlWriter_SetMatrix(w, m);
    // Any earlier error skips the image, but the end operators still follow.
    if (r == 0) r = insert_render_output(pdev, a);
    // The sheet end is left out in store mode.
    if (!pdev->document->job.store_mode) r |= PdlWriter_PutFB(w);
    r |= PdlWriter_EndPage(w);
  }
  // Neither file outlives the page, whatever happened.
  delete_file(&a->side_path);
  delete_file(&a->output_path);
  // Errors gathered with |= collapse into a single -1.
  return r == 0 ? 0 : -1;
}

}  // namespace morva::gfx
