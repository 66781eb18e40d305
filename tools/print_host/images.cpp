#include "images.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace morva::print_host {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// An image file open for reading through a buffer of its own: the decoders
// ask for 4 KB at a time, which the C library's default buffer turns into a
// system call each (a page's photo: a thousand or more a reading).
class ImageReader {
 public:
  static constexpr size_t kBufferBytes = size_t{64} << 10;
  explicit ImageReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ && buffer_) std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kBufferBytes);
  }
  FILE* get() const { return file_.get(); }
  explicit operator bool() const { return file_ != nullptr; }

 private:
  // Declared first: the file is closed before its buffer goes.
  std::unique_ptr<char[]> buffer_{new (std::nothrow) char[kBufferBytes]};
  std::unique_ptr<FILE, FileCloser> file_;
};

// What a loader does with the file: read its header, read it through
// without keeping the pixels, decode it to RGBA, or decode it straight into
// a 24-bit BGR bitmap.
enum class Mode { kHeader, kVerify, kRgba, kBgr24 };

constexpr LONG kMaxSide = 20000;

bool size_in_range(LONG w, LONG h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide; }

// A top-down 24-bit surface of w x h and its locked SURFOBJ.
// With `bits`, the surface lies in that memory (rows 4-byte aligned), which
// outlives it.
SURFOBJ* new_bgr_surface(LONG w, LONG h, ImageBitmap* out, FLONG more = 0, BYTE* bits = nullptr) {
  out->surface = reinterpret_cast<HSURF>(EngCreateBitmap({w, h}, 0, BMF_24BPP, BMF_TOPDOWN | more, bits));
  return out->surface ? EngLockSurface(out->surface) : nullptr;
}

// libpng reports through these: its message is kept for ours, never printed.
struct PngReport {
  std::string message;
};
void png_fail(png_structp png, png_const_charp message) {
  static_cast<PngReport*>(png_get_error_ptr(png))->message = message ? message : "";
  png_longjmp(png, 1);
}
void png_note(png_structp, png_const_charp) {}

bool load_png(FILE* file, const std::string& path, Image* out, std::string* error, Mode mode, ImageBitmap* bitmap) {
  PngReport report;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report, png_fail, png_note);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = path + ": out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  std::vector<BYTE> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = path + ": not a readable PNG file" + (report.message.empty() ? "" : " (" + report.message + ")");
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_byte color = png_get_color_type(png, info);
  out->has_alpha = (color & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // Every PNG becomes 8-bit RGBA, or BGR for a 24-bit bitmap.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (mode == Mode::kBgr24) {
    png_set_strip_alpha(png);
    png_set_bgr(png);
  } else {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = static_cast<LONG>(png_get_image_width(png, info));
  out->height = static_cast<LONG>(png_get_image_height(png, info));
  if (!size_in_range(out->width, out->height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = path + ": image size out of range (at most " + std::to_string(kMaxSide) + " pixels a side)";
    return false;
  }
  if (mode == Mode::kHeader) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  if (mode == Mode::kVerify) {
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass)
      for (LONG y = 0; y < out->height; ++y) png_read_row(png, row.data(), nullptr);
  } else {
    rows.resize(out->height);
    if (mode == Mode::kBgr24) {
      SURFOBJ* so = new_bgr_surface(out->width, out->height, bitmap);
      if (!so) png_error(png, "no memory for the bitmap");
      for (LONG y = 0; y < out->height; ++y) rows[y] = static_cast<BYTE*>(so->pvScan0) + static_cast<size_t>(y) * so->lDelta;
    } else {
      out->rgba.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
      for (LONG y = 0; y < out->height; ++y) rows[y] = out->rgba.data() + static_cast<size_t>(y) * out->width * 4;
    }
    png_read_image(png, rows.data());
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// libjpeg reports through these: a fatal error jumps back with its message,
// a warning (data cut short, corrupt data) is counted with its message, and
// nothing is printed.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};
void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  // The memory bound (bound_jpeg_memory) ends the read as libjpeg's want
  // of a backing store: said as what it means.
  if (c->err->msg_code == JERR_NO_BACKING_STORE)
    std::snprintf(e->message, sizeof e->message, "%s", "its data is far too short for the picture size it gives");
  else
    (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_note(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<JpegError*>(c->err);
  if (c->err->num_warnings++ == 0) (*c->err->format_message)(c, e->message);
}
// Sends a decompressor's reports to `jerr`.
void take_jpeg_reports(jpeg_decompress_struct* cinfo, JpegError* jerr) {
  jerr->message[0] = 0;
  cinfo->err = jpeg_std_error(&jerr->base);
  jerr->base.error_exit = jpeg_fail;
  jerr->base.emit_message = jpeg_note;
  jerr->base.output_message = [](j_common_ptr) {};
}

// A JPEG file read in large pieces, for the decoding of a page's photo.
// libjpeg's Huffman decoder takes its fast path for an MCU only while the
// buffer holds the worst case of its coded bytes ahead (512 a block): with
// libjpeg's own 4 KB file source that is the first quarter of each piece,
// and the rest is decoded a code at a time (a 600-dpi page's photo decodes
// 3 % slower). The bytes and the end of the file (a warning and an end
// marker) reach the decoder as from libjpeg's file source. The check of a
// file keeps libjpeg's own source: the fast path passes over a code that is
// not in its table without the warning the other gives, and the check is to
// refuse what it refused.
struct JpegFileSource : jpeg_source_mgr {
  static constexpr size_t kBytes = size_t{256} << 10;
  explicit JpegFileSource(FILE* f) : jpeg_source_mgr{}, file(f) {
    init_source = [](j_decompress_ptr) {};
    fill_input_buffer = fill;
    skip_input_data = skip;
    resync_to_restart = jpeg_resync_to_restart;
    term_source = [](j_decompress_ptr) {};
  }
  JpegFileSource(const JpegFileSource&) = delete;
  JpegFileSource& operator=(const JpegFileSource&) = delete;
  // Makes this the source of `cinfo`; false without memory.
  bool attach(jpeg_decompress_struct* cinfo) {
    if (!buffer) return false;
    cinfo->src = this;
    return true;
  }

  static boolean fill(j_decompress_ptr cinfo) {
    auto* self = static_cast<JpegFileSource*>(cinfo->src);
    size_t n = std::fread(self->buffer.get(), 1, kBytes, self->file);
    if (n == 0) {
      if (self->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
      WARNMS(cinfo, JWRN_JPEG_EOF);
      self->buffer[0] = 0xFF;
      self->buffer[1] = JPEG_EOI;
      n = 2;
    }
    self->next_input_byte = self->buffer.get();
    self->bytes_in_buffer = n;
    self->start_of_file = false;
    return TRUE;
  }
  static void skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
      count -= static_cast<long>(src->bytes_in_buffer);
      fill(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
  }

  FILE* file;
  bool start_of_file = true;
  std::unique_ptr<JOCTET[]> buffer{new (std::nothrow) JOCTET[kBytes]};
};

// The memory libjpeg may take for a file's whole-picture buffers (those
// of a progressive or multi-scan file): what its data can fill. Each block
// of a picture takes at least one bit of coded data (a Huffman code), and
// holds 128 bytes of coefficients, so a file of n bytes fills no more than
// 1024 n bytes of them; twice that is allowed, for the decoder's other
// memory. A header that claims more (a few hundred bytes claiming 20000 x
// 20000 pixels, gigabytes) is refused at once rather than read through for
// seconds into that memory. The floor leaves every ordinary picture alone.
constexpr size_t kJpegMemoryFloor = size_t{256} << 20;
void bound_jpeg_memory(jpeg_decompress_struct* cinfo, FILE* file) {
  struct stat st {};
  size_t most = kJpegMemoryFloor;
  if (fstat(fileno(file), &st) == 0 && st.st_size > 0 &&
      static_cast<unsigned long long>(st.st_size) < (~0ull >> 12))
    most = std::max(most, static_cast<size_t>(st.st_size) * 2048);
  cinfo->mem->max_memory_to_use = static_cast<long>(std::min<size_t>(most, static_cast<size_t>(LONG_MAX)));
}

// A check still reads every coded block; only the output (its last row)
// is an eighth, and the quickest of libjpeg's ways.
void set_up_check(jpeg_decompress_struct* cinfo) {
  cinfo->scale_num = 1;
  cinfo->scale_denom = 8;
  cinfo->dct_method = JDCT_IFAST;
  cinfo->do_fancy_upsampling = FALSE;
}

bool load_jpeg(FILE* file, const std::string& path, Image* out, std::string* error, Mode mode, ImageBitmap* bitmap) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  std::vector<BYTE> row;
  take_jpeg_reports(&cinfo, &jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *error = path + ": not a readable JPEG file" + (jerr.message[0] ? std::string(" (") + jerr.message + ")" : "");
    return false;
  }
  jpeg_create_decompress(&cinfo);
  bound_jpeg_memory(&cinfo, file);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  out->width = static_cast<LONG>(cinfo.image_width);
  out->height = static_cast<LONG>(cinfo.image_height);
  out->has_alpha = false;
  if (!size_in_range(out->width, out->height)) {
    jpeg_destroy_decompress(&cinfo);
    *error = path + ": image size out of range (at most " + std::to_string(kMaxSide) + " pixels a side)";
    return false;
  }
  if (mode == Mode::kHeader) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  cinfo.out_color_space = mode == Mode::kBgr24 ? JCS_EXT_BGR : JCS_RGB;
  if (mode == Mode::kVerify) set_up_check(&cinfo);
  jpeg_start_decompress(&cinfo);
  SURFOBJ* so = nullptr;
  if (mode == Mode::kBgr24) {
    so = new_bgr_surface(out->width, out->height, bitmap);
    if (!so) {
      jpeg_destroy_decompress(&cinfo);
      *error = path + ": no memory for the bitmap";
      return false;
    }
  } else if (mode == Mode::kRgba) {
    out->rgba.assign(static_cast<size_t>(out->width) * out->height * 4, 0xFF);
  }
  row.resize(static_cast<size_t>(cinfo.output_width) * 3);
  // A check reads every coded block and keeps none: skipped rows are
  // entropy-decoded and dropped before any inverse DCT or colour
  // conversion. The last row is read, since a skip to the very end would
  // decode nothing.
  if (mode == Mode::kVerify && cinfo.output_height > 1) jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const LONG y = static_cast<LONG>(cinfo.output_scanline);
    JSAMPROW line = so ? static_cast<BYTE*>(so->pvScan0) + static_cast<size_t>(y) * so->lDelta : row.data();
    if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) break;
    if (mode == Mode::kRgba)
      for (LONG x = 0; x < out->width; ++x)
        std::memcpy(out->rgba.data() + (static_cast<size_t>(y) * out->width + x) * 4, row.data() + 3 * x, 3);
  }
  jpeg_finish_decompress(&cinfo);
  const bool damaged = jerr.base.num_warnings > 0;
  jpeg_destroy_decompress(&cinfo);
  if (damaged) {
    *error = path + ": the JPEG data is cut short or damaged (" + jerr.message + ")";
    return false;
  }
  return true;
}

// ---- A quick read-through of a JPEG file's coded data ----
//
// A check reads every coded block of a file through (load_jpeg's kVerify),
// and libjpeg spends that time on the Huffman codes, decoding each value
// only to drop it. For the common file (one sequential Huffman scan of
// 8-bit samples without restart markers) the codes are walked here by
// their lengths alone, several short codes at a look-up: a 600-dpi page's
// photo in a quarter of libjpeg's time. The walk answers true only where
// libjpeg's read-through finds nothing wrong either: every code in its
// table, no bit wanted past the data, the end of the image right after it.
// Anything else it leaves to libjpeg, which gives the reason.

// A Huffman table for the walk: a code is decoded one at a time, as
// libjpeg does, by the largest code of each length.
struct CodeWalk {
  std::int32_t maxcode[17] = {};  // -1 where no code has the length
  std::int32_t valoffset[17] = {};
  BYTE symbols[256] = {};

  // False for a table libjpeg refuses.
  bool build(const JHUFF_TBL& table) {
    std::memcpy(symbols, table.huffval, sizeof symbols);
    std::int32_t code = 0;
    int count = 0;
    for (int l = 1; l <= 16; ++l, code <<= 1) {
      maxcode[l] = -1;
      if (table.bits[l] == 0) continue;
      valoffset[l] = count - code;
      count += table.bits[l];
      code += table.bits[l];
      if (count > 256 || code >= (std::int32_t{1} << l)) return false;  // no code is all ones
      maxcode[l] = code - 1;
    }
    return true;
  }
  // The code at the top of `bits`: its length, or 0 for no code.
  int decode(std::uint64_t bits, int* symbol) const {
    for (int l = 1; l <= 16; ++l) {
      const auto c = static_cast<std::int32_t>(bits >> (64 - l));
      if (c <= maxcode[l]) {
        *symbol = symbols[(c + valoffset[l]) & 0xFF];
        return l;
      }
    }
    return 0;
  }
};

// Look-ups of the next kLook bits for the blocks of one DC and one AC
// table: each takes the codes whose code bits lie within those bits (their
// value bits may lie past them), several at a time. An entry is the bits
// taken (low 6 bits, so that it shifts the position as it is) | the
// coefficients passed << 6 | an end-of-block code ending them << 13. It
// holds from coefficient k where k + passed < 64; kNone never holds: no
// code lies within the bits, or they pass the block's end.
struct BlockSteps {
  static constexpr int kLook = 12;
  static constexpr unsigned kNone = 127 << 6;
  static constexpr unsigned kEnd = 1 << 13;
  // At a block's start (k = 0): its DC code (coefficient 0) and the AC
  // codes after it; also kNone where the DC code is not within the bits or
  // libjpeg refuses its size, and such a block starts with the DC code alone.
  std::uint16_t start[1 << kLook] = {};
  // Within a block: AC codes.
  std::uint16_t ac[1 << kLook] = {};

  void build(const CodeWalk& dc_codes, const CodeWalk& ac_codes) {
    // The first code of each kLook bits, length | symbol << 8, 0 where no
    // code lies within them: each code fills the entries it begins.
    std::vector<std::uint16_t> dc_first(1 << kLook), ac_first(1 << kLook);
    for (auto [codes, first] : {std::pair{&dc_codes, &dc_first}, std::pair{&ac_codes, &ac_first}}) {
      for (std::uint32_t i = 0; i < (1u << kLook);) {
        int symbol = 0;
        const int length = codes->decode(std::uint64_t{i} << (64 - kLook), &symbol);
        const std::uint32_t span = length == 0 || length > kLook ? 1 : 1u << (kLook - length);
        const std::uint16_t entry = length == 0 || length > kLook ? 0 : static_cast<std::uint16_t>(length | symbol << 8);
        std::fill_n(first->begin() + i, span, entry);
        i += span;
      }
    }
    constexpr std::uint32_t kMask = (1u << kLook) - 1;
    for (std::uint32_t i = 0; i < (1u << kLook); ++i) {
      // The AC codes from bit `used` on, while their code bits lie within
      // the look-up and k is below 64: the k after them, with *end where an
      // end-of-block code ends them.
      auto codes = [&](int* used, int k, bool* end) {
        while (*used < kLook && k < 64) {
          const unsigned code = ac_first[(i << *used) & kMask];
          const int length = static_cast<int>(code & 0xFF);
          if (length == 0 || *used + length > kLook) break;
          const int run = static_cast<int>(code >> 12), size = static_cast<int>(code >> 8 & 15);
          *used += length + size;
          if (size) {
            k += run + 1;
          } else if (run == 15) {
            k += 16;
          } else {
            *end = true;
            break;
          }
        }
        return k;
      };
      auto entry = [](int used, int passed, bool end) {
        return static_cast<std::uint16_t>(used == 0 || passed > 63 ? kNone : used | passed << 6 | end << 13);
      };
      const unsigned dc = dc_first[i];
      const int length = static_cast<int>(dc & 0xFF), size = static_cast<int>(dc >> 8);
      start[i] = kNone;
      if (length != 0 && size <= 15) {
        int used = length + size;
        bool end = false;
        const int k = codes(&used, 1, &end);
        start[i] = entry(used, k, end);
      }
      int used = 0;
      bool end = false;
      const int passed = codes(&used, 0, &end);
      ac[i] = entry(used, passed, end);
    }
  }
};

// What the walk needs of a file's scan, as libjpeg reads its header.
struct ScanLayout {
  std::uint64_t mcus = 0;
  int blocks = 0;
  int dc_table[D_MAX_BLOCKS_IN_MCU] = {}, ac_table[D_MAX_BLOCKS_IN_MCU] = {};
  JHUFF_TBL dc[NUM_HUFF_TBLS] = {}, ac[NUM_HUFF_TBLS] = {};
  size_t read_ahead = 0;  // bytes of the coded data libjpeg had read
};

// The scan's layout as libjpeg sets it up for a check, with the bytes it
// read past the header in `ahead` (at least 4096 bytes); false when the
// file is not of the common kind, or libjpeg faults or warns.
bool scan_layout(FILE* file, ScanLayout* layout, BYTE* ahead) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  take_jpeg_reports(&cinfo, &jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  bound_jpeg_memory(&cinfo, file);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  bool common = size_in_range(static_cast<LONG>(cinfo.image_width), static_cast<LONG>(cinfo.image_height));
  if (common) {
    cinfo.out_color_space = JCS_RGB;
    set_up_check(&cinfo);
    jpeg_start_decompress(&cinfo);
    common = jerr.base.num_warnings == 0 && !cinfo.progressive_mode && !cinfo.arith_code &&
             cinfo.data_precision == 8 && cinfo.restart_interval == 0 && cinfo.comps_in_scan == cinfo.num_components &&
             cinfo.blocks_in_MCU > 0 && cinfo.blocks_in_MCU <= D_MAX_BLOCKS_IN_MCU && cinfo.src->bytes_in_buffer <= 4096;
  }
  if (common) {
    layout->mcus = std::uint64_t{cinfo.MCUs_per_row} * cinfo.MCU_rows_in_scan;
    layout->blocks = cinfo.blocks_in_MCU;
    for (int b = 0; b < cinfo.blocks_in_MCU && common; ++b) {
      const jpeg_component_info* c = cinfo.cur_comp_info[cinfo.MCU_membership[b]];
      const JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[c->dc_tbl_no];
      const JHUFF_TBL* ac = cinfo.ac_huff_tbl_ptrs[c->ac_tbl_no];
      common = dc && ac;
      if (!common) break;
      layout->dc_table[b] = c->dc_tbl_no;
      layout->ac_table[b] = c->ac_tbl_no;
      layout->dc[c->dc_tbl_no] = *dc;
      layout->ac[c->ac_tbl_no] = *ac;
    }
    layout->read_ahead = cinfo.src->bytes_in_buffer;
    std::memcpy(ahead, cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer);
  }
  jpeg_destroy_decompress(&cinfo);
  return common;
}

// Where a walk stands in an MCU: at a block's start or within it, each with
// the look-ups and the states that follow, at the block's end or not.
struct WalkState {
  const std::uint16_t* end_steps;   // at the end of the block
  const std::uint16_t* on_steps;    // within it
  const WalkState* end_state;
  const WalkState* on_state;
  const CodeWalk* codes;            // its codes, one at a time
  bool within;
};

// A walk through the coded data (with its stuffed zero bytes taken out):
// the bits taken, the look-ups and state for the next, and 63 less the
// coefficient k it stands at.
struct Walk {
  std::uint64_t taken = 0;
  const std::uint16_t* steps = nullptr;
  const WalkState* state = nullptr;
  int room = 63;
  std::uint64_t mcus = 0;  // the MCU starts it has come to

  // The 64 bits from `taken` on, the first at the top.
  static std::uint64_t ahead(const BYTE* data, std::uint64_t taken) {
    std::uint64_t v;
    std::memcpy(&v, data + (taken >> 3), 8);
    return __builtin_bswap64(v) << (taken & 7);
  }

  // One look-up's codes; false where it does not hold.
  bool step(const BYTE* data, const WalkState* first) {
    const unsigned e = steps[ahead(data, taken) >> (64 - BlockSteps::kLook)];
    const int left = room - static_cast<int>(e >> 6 & 127);
    if (__builtin_expect(left < 0, 0)) return false;
    // Both states that may follow are read before the entry picks one: the
    // reads stay off the path from one look-up to the next.
    const WalkState& here = *state;
    const std::uint16_t *end_steps = here.end_steps, *on_steps = here.on_steps;
    const WalkState *end_state = here.end_state, *on_state = here.on_state;
    taken += e & 63;
    const bool end = e & BlockSteps::kEnd;
    room = end ? 63 : left;
    steps = end ? end_steps : on_steps;
    state = end ? end_state : on_state;
    mcus += state == first;
    return true;
  }

  // The next step, or code where no step holds; false for a code not in
  // its table. The code is taken on a copy, so that the walk itself stays
  // out of memory in the loops.
  [[gnu::always_inline]] bool next(const BYTE* data, const WalkState* first) {
    if (step(data, first)) return true;
    Walk copy = *this;
    if (!copy.code(data, first)) return false;
    *this = copy;
    return true;
  }

 private:
  // One code, as libjpeg's loop over the coefficients takes it; false for
  // a code not in its table.
  [[gnu::noinline]] bool code(const BYTE* data, const WalkState* first) {
    const std::uint64_t bits = ahead(data, taken);
    int symbol = 0;
    const int length = state->codes->decode(bits, &symbol);
    if (length == 0) return false;
    bool end;
    if (!state->within) {  // the DC code
      if (symbol > 15) return false;
      taken += static_cast<unsigned>(length + symbol);
      room = 62;
      end = false;
    } else {
      const int run = symbol >> 4, size = symbol & 15;
      taken += static_cast<unsigned>(length + size);
      if (size) room -= run + 1;
      else if (run == 15) room -= 16;
      else room = -1;  // an end-of-block code
      end = room < 0;
    }
    if (end) room = 63;
    steps = end ? state->end_steps : state->on_steps;
    state = end ? state->end_state : state->on_state;
    mcus += state == first;
    return true;
  }
};

// True when libjpeg reads the coded data of the JPEG file `file` (read from
// its start) through without a fault or warning, as the walk finds.
//
// Each step of a walk waits on the one before (where the next code
// begins), so that a processor runs one walk at a fraction of its pace. A
// piece's second half is therefore walked at the same time by a second
// walk, from a byte in its middle as if an MCU began there: the codes find
// their step again within a few hundred bits. Where the first walk comes to
// an MCU start at a bit the second came to as one, the second walk from
// there is the first's, which takes it over. Otherwise the first walks on
// alone; either way its answer is the same.
bool scan_is_clean(FILE* file) {
  // The coded data is read in pieces into `raw`, and its stuffed zero bytes
  // taken out into `data`, which the walks read with kSlack bytes to spare.
  constexpr size_t kPiece = size_t{64} << 10, kSlack = 4096;
  std::unique_ptr<BYTE[]> raw_bytes(new (std::nothrow) BYTE[kPiece]);
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[kPiece + kSlack]);
  ScanLayout layout;
  if (!raw_bytes || !data || !scan_layout(file, &layout, raw_bytes.get())) return false;
  CodeWalk dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
  bool built[2][NUM_HUFF_TBLS] = {};
  std::unique_ptr<BlockSteps> steps[NUM_HUFF_TBLS][NUM_HUFF_TBLS];  // by DC and AC table
  for (int b = 0; b < layout.blocks; ++b) {
    const int d = layout.dc_table[b], a = layout.ac_table[b];
    if (!built[0][d] && !dc[d].build(layout.dc[d])) return false;
    if (!built[1][a] && !ac[a].build(layout.ac[a])) return false;
    built[0][d] = built[1][a] = true;
    if (!steps[d][a]) {
      steps[d][a].reset(new (std::nothrow) BlockSteps);
      if (!steps[d][a]) return false;
      steps[d][a]->build(dc[d], ac[a]);
    }
  }
  // Two states a block: at its start (2b) and within it (2b + 1).
  WalkState states[2 * D_MAX_BLOCKS_IN_MCU];
  for (int b = 0; b < layout.blocks; ++b) {
    const int next = b + 1 == layout.blocks ? 0 : b + 1;
    const BlockSteps& here = *steps[layout.dc_table[b]][layout.ac_table[b]];
    const BlockSteps& after = *steps[layout.dc_table[next]][layout.ac_table[next]];
    states[2 * b] = {after.start, here.ac, &states[2 * next], &states[2 * b + 1], &dc[layout.dc_table[b]], false};
    states[2 * b + 1] = {after.start, here.ac, &states[2 * next], &states[2 * b + 1], &ac[layout.ac_table[b]], true};
  }
  const WalkState* const first = &states[0];
  const Walk at_start{0, steps[layout.dc_table[0]][layout.ac_table[0]]->start, first, 63, 0};

  const BYTE* raw = raw_bytes.get();
  size_t raw_left = layout.read_ahead;
  auto more_raw = [&] {
    raw = raw_bytes.get();
    raw_left = std::fread(raw_bytes.get(), 1, kPiece, file);
    return raw_left > 0;
  };
  size_t have = 0;      // bytes of coded data in `data`
  bool ended = false;   // the data's end (a marker) is among them
  bool held_ff = false; // the last raw byte was 0xFF, its next byte not yet read
  // Fills `data` up to kPiece bytes or the marker; false when the file
  // ends within the data.
  auto fill = [&] {
    while (have < kPiece && !ended) {
      if (raw_left == 0 && !more_raw()) return false;
      if (held_ff) {
        held_ff = false;
        if (*raw == 0) {
          data[have++] = 0xFF;
          ++raw, --raw_left;
        } else {
          ended = true;
        }
        continue;
      }
      const size_t take = std::min(kPiece - have, raw_left);
      const auto* ff = static_cast<const BYTE*>(std::memchr(raw, 0xFF, take));
      const size_t plain = ff ? static_cast<size_t>(ff - raw) : take;
      std::memcpy(data.get() + have, raw, plain);
      have += plain, raw += plain, raw_left -= plain;
      if (!ff) continue;
      ++raw, --raw_left;
      if (raw_left == 0) held_ff = true;
      else if (*raw == 0) data[have++] = 0xFF, ++raw, --raw_left;
      else ended = true;
    }
    // Past the end the walk reads zeros (and then finds it went too far).
    if (ended) std::memset(data.get() + have, 0, kSlack);
    return true;
  };
  if (!fill()) return false;

  // The second walk's first kMarks MCU starts, by the bits before them.
  constexpr std::uint64_t kMarks = 64;
  constexpr size_t kSecondFrom = size_t{16} << 10;  // bytes of a piece left for a second walk to be worth it
  std::uint64_t marks[kMarks];
  Walk walk = at_start, second;
  for (;;) {
    const BYTE* const bytes = data.get();
    // A walk that may not read past the piece stops at `limit` bits.
    const std::uint64_t limit = ended ? ~std::uint64_t{0} : (have - kSlack) * 8;
    const std::uint64_t from = walk.taken / 8;
    bool paired = !ended && have - kSlack - from >= kSecondFrom;
    if (paired) {
      second = at_start;
      second.taken = (from + (have - kSlack - from) / 2) * 8;
      marks[0] = second.taken;
      // Both walk, a step each in turn, until the first comes to where the
      // second began or the second to the piece's end.
      Walk one = walk, two = second;
      for (;;) {
        if (!one.next(bytes, first)) return false;
        if (!two.next(bytes, first)) {
          paired = false;  // out of step with the codes, or a real fault the first walk finds
          break;
        }
        if (two.state == first && two.mcus < kMarks) marks[two.mcus] = two.taken;
        if (one.mcus == layout.mcus || one.taken >= marks[0] || two.taken >= limit) break;
      }
      walk = one, second = two;
    }
    // The first walk on alone, taking the second's over where they meet.
    std::uint64_t mark = 0;
    while (walk.mcus != layout.mcus && walk.taken < limit) {
      if (paired && walk.state == first && walk.taken >= marks[0]) {
        const std::uint64_t recorded = std::min(second.mcus + 1, kMarks);
        while (mark < recorded && marks[mark] < walk.taken) ++mark;
        if (mark == recorded) {
          paired = false;
        } else if (marks[mark] == walk.taken && second.mcus - mark <= layout.mcus - walk.mcus) {
          const std::uint64_t mcus = walk.mcus + (second.mcus - mark);
          walk = second;
          walk.mcus = mcus;
          paired = false;
          continue;
        }
      }
      if (!walk.next(bytes, first)) return false;
      if (ended && walk.taken > have * 8) return false;  // bits past the data
    }
    if (walk.mcus == layout.mcus) break;
    // The data's next piece, from the byte of the first bit not taken.
    const std::uint64_t at = walk.taken / 8;
    std::memmove(data.get(), data.get() + at, have - at);
    have -= at;
    if (!fill()) return false;
    walk.taken %= 8;
  }
  // The data ends in the byte of its last bit, and the image right after.
  if (!ended || (walk.taken + 7) / 8 != have) return false;
  for (;;) {
    if (raw_left == 0 && !more_raw()) return false;
    const BYTE b = *raw++;
    --raw_left;
    if (b != 0xFF) return b == JPEG_EOI;
  }
}

bool load(const std::string& path, Image* out, std::string* error, Mode mode, ImageBitmap* bitmap = nullptr) {
  ImageReader file(path);
  if (!file) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char magic[8] = {};
  const size_t n = std::fread(magic, 1, 8, file.get());
  std::rewind(file.get());
  if (n == 8 && png_sig_cmp(magic, 0, 8) == 0) return load_png(file.get(), path, out, error, mode, bitmap);
  if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    // A check of the common file walks its codes; any other, or one the
    // walk is unsure of, is read through by libjpeg, which gives the reason.
    if (mode == Mode::kVerify && scan_is_clean(file.get())) return true;
    std::rewind(file.get());
    return load_jpeg(file.get(), path, out, error, mode, bitmap);
  }
  *error = path + ": is neither a PNG nor a JPEG file";
  return false;
}

// The 16 standard colours of a 4-bit bitmap, as 0x00RRGGBB.
constexpr ULONG kSixteen[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

ULONG nearest(const ULONG* palette, size_t n, BYTE r, BYTE g, BYTE b) {
  ULONG best = 0;
  long best_d = -1;
  for (size_t i = 0; i < n; ++i) {
    const long dr = static_cast<long>((palette[i] >> 16) & 0xFF) - r, dg = static_cast<long>((palette[i] >> 8) & 0xFF) - g,
               db = static_cast<long>(palette[i] & 0xFF) - b;
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = static_cast<ULONG>(i);
    }
  }
  return best;
}

}  // namespace

bool load_image(const std::string& path, Image* out, std::string* error, bool header_only) {
  return load(path, out, error, header_only ? Mode::kHeader : Mode::kRgba);
}

bool verify_image(const std::string& path, std::string* error) {
  Image header;
  return load(path, &header, error, Mode::kVerify);
}

bool jpeg_walk_finds_clean(const std::string& path) {
  ImageReader file(path);
  return file && scan_is_clean(file.get());
}

bool ImageFile::check(std::string* error) const { return verify_image(path_, error); }

std::shared_ptr<const Image> ImageFile::decoded(std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (auto kept = decoded_.lock()) return kept;
  auto image = std::make_shared<Image>();
  if (!load_image(path_, image.get(), error)) return nullptr;
  decoded_ = image;
  return image;
}

std::shared_ptr<const ImageBitmap> ImageFile::bitmap(int bpp, bool want_mask, std::string* error) {
  const int key = bpp + (want_mask ? 64 : 0);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto kept = bitmaps_[key].lock()) return kept;
  }
  auto made = std::make_shared<ImageBitmap>();
  if (bpp == 24) {
    // Straight into the bitmap when no mask is asked of an image with alpha.
    Image header;
    if (!load(path_, &header, error, Mode::kHeader)) return nullptr;
    if (!want_mask || !header.has_alpha) {
      if (!load(path_, &header, error, Mode::kBgr24, made.get())) return nullptr;
      made->xlate = platform::engine::create_xlate_trivial();
    }
  }
  if (!made->surface) {
    std::shared_ptr<const Image> image = decoded(error);
    if (!image) return nullptr;
    if (!make_bitmap(*image, bpp, want_mask, made.get())) {
      *error = path_ + ": no bitmap of " + std::to_string(bpp) + " bits a pixel can be made of it";
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  bitmaps_[key] = made;
  return made;
}

// A bitmap larger than this is decoded in bands of about kBandBytes: a
// band the decoder writes and the drawing reads back while both stay in
// the processor's cache (an A4 page's 600-dpi photo: 128 rows). Larger
// bands cost more than they save (8 MB: a tenth more time, twice the page
// faults); much smaller ones cost a drawing call each (512 KB: nearly
// twice the time). A band is a whole number of 16-row strips, the rows a
// JPEG coder takes at a time: a driver coding a band of 140 rows as JPEG
// codes 144, the last 4 made up, which took 3 % of a photo page's time.
constexpr size_t kLargeBitmapBytes = size_t{32} << 20;
constexpr size_t kBandBytes = size_t{2} << 20;

bool ImageFile::banded(int bpp, bool want_mask, ULONG rop4) {
  if (bpp != 24 || want_mask || rop4 != 0xCCCC) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (large_jpeg_ < 0) {
    Image header;
    std::string unused;
    ImageReader file(path_);
    unsigned char magic[3] = {};
    const bool jpeg = file && std::fread(magic, 1, 3, file.get()) == 3 && magic[0] == 0xFF && magic[1] == 0xD8 &&
                      magic[2] == 0xFF;
    large_jpeg_ = jpeg && load(path_, &header, &unused, Mode::kHeader) &&
                  static_cast<size_t>(header.width) * header.height * 3 > kLargeBitmapBytes;
    height_ = header.height;
  }
  return large_jpeg_ == 1;
}

// The memory of a band: one block both band bitmaps (the full bands and the
// shorter last one) lie in, asked of the kernel as huge pages where it
// gives them. Each 4 KB page of fresh memory otherwise costs a fault of its
// own as the decoder first writes it: a 2 MB band took 512 faults, 10-25 ms
// of a photo page's processor time on a loaded virtual machine, where one
// huge page takes under 1 ms.
class BandMemory {
 public:
  static constexpr size_t kHugePage = size_t{2} << 20;
  BandMemory() = default;
  ~BandMemory() {
    if (raw_) munmap(raw_, size_);
  }
  BandMemory(const BandMemory&) = delete;
  BandMemory& operator=(const BandMemory&) = delete;
  // At least `bytes` at a huge-page boundary; false without memory.
  bool allocate(size_t bytes) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    raw_ = static_cast<BYTE*>(raw);
    size_ = rounded + kHugePage;
    const auto start = reinterpret_cast<uintptr_t>(raw_);
    bits_ = raw_ + ((start + kHugePage - 1) / kHugePage * kHugePage - start);
#ifdef MADV_HUGEPAGE
    madvise(bits_, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages come one by one
#endif
    return true;
  }
  BYTE* bits() const { return bits_; }

 private:
  BYTE* raw_ = nullptr;
  BYTE* bits_ = nullptr;
  size_t size_ = 0;
};

bool ImageFile::decode_bands(LONG overlap, const BandSink& band, std::string* error) {
  ImageReader file(path_);
  if (!file) {
    *error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  // Made before the jump point: a fault in the data comes back to it with
  // these intact. The bitmaps lie in the memory and go first.
  BandMemory memory;
  ImageBitmap full, last;
  JpegFileSource source(file.get());
  bool stopped = false;
  take_jpeg_reports(&cinfo, &jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *error = path_ + ": not a readable JPEG file" + (jerr.message[0] ? std::string(" (") + jerr.message + ")" : "");
    return false;
  }
  jpeg_create_decompress(&cinfo);
  bound_jpeg_memory(&cinfo, file.get());
  if (!source.attach(&cinfo)) jpeg_stdio_src(&cinfo, file.get());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const LONG width = static_cast<LONG>(cinfo.output_width), height = static_cast<LONG>(cinfo.output_height);
  const LONG rows = std::max<LONG>(16, static_cast<LONG>(kBandBytes / (static_cast<size_t>(width) * 3)) / 16 * 16);
  const LONG step_back = std::clamp<LONG>(overlap, 0, rows / 2);
  // Both band bitmaps in one block: the last band's shared rows come from
  // the full band's second half into its first (step_back <= rows / 2).
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  if (!memory.allocate(stride * static_cast<size_t>(std::min(rows, height)))) {
    jpeg_destroy_decompress(&cinfo);
    *error = path_ + ": no memory for the bitmap";
    return false;
  }
  SURFOBJ* previous = nullptr;
  for (LONG top = 0; top < height && !stopped;) {
    const LONG bottom = std::min(height, top + rows);
    ImageBitmap& target = bottom - top == rows ? full : last;
    if (!target.surface) {
      // Not zeroed: the decoder writes every pixel of the band, and each
      // row's padding is cleared as its row is written.
      if (!new_bgr_surface(width, bottom - top, &target, BMF_NOZEROINIT, memory.bits())) {
        jpeg_destroy_decompress(&cinfo);
        *error = path_ + ": no memory for the bitmap";
        return false;
      }
      target.xlate = platform::engine::create_xlate_trivial();
    }
    SURFOBJ* so = EngLockSurface(target.surface);
    // The rows this band shares with the one before, from its end.
    if (previous && top > 0) {
      const LONG shared = static_cast<LONG>(cinfo.output_scanline) - top;
      const LONG kept = previous->sizlBitmap.cy;
      for (LONG y = 0; y < shared; ++y)
        std::memmove(static_cast<BYTE*>(so->pvScan0) + static_cast<size_t>(y) * so->lDelta,
                     static_cast<BYTE*>(previous->pvScan0) + static_cast<size_t>(kept - shared + y) * previous->lDelta,
                     static_cast<size_t>(width) * 3);
    }
    while (static_cast<LONG>(cinfo.output_scanline) < bottom) {
      JSAMPROW line = static_cast<BYTE*>(so->pvScan0) +
                      static_cast<size_t>(cinfo.output_scanline - static_cast<JDIMENSION>(top)) * so->lDelta;
      if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) break;
      std::memset(line + static_cast<size_t>(width) * 3, 0, static_cast<size_t>(so->lDelta) - static_cast<size_t>(width) * 3);
    }
    if (jerr.base.num_warnings > 0) break;
    stopped = !band(target, top, bottom, height);
    previous = so;
    // The next band starts `overlap` rows before this one's end.
    top = bottom < height ? bottom - step_back : bottom;
  }
  if (stopped) {
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  if (jerr.base.num_warnings == 0) jpeg_finish_decompress(&cinfo);
  const bool damaged = jerr.base.num_warnings > 0;
  jpeg_destroy_decompress(&cinfo);
  if (damaged) {
    *error = path_ + ": the JPEG data is cut short or damaged (" + jerr.message + ")";
    return false;
  }
  return true;
}

ImageBitmap::~ImageBitmap() {
  if (surface) EngDeleteSurface(surface);
  if (mask) EngDeleteSurface(mask);
  platform::engine::delete_xlate(xlate);
}

bool make_bitmap(const Image& image, int bpp, bool want_mask, ImageBitmap* out) {
  ULONG format = 0;
  switch (bpp) {
    case 1: format = BMF_1BPP; break;
    case 4: format = BMF_4BPP; break;
    case 8: format = BMF_8BPP; break;
    case 16: format = BMF_16BPP; break;
    case 24: format = BMF_24BPP; break;
    case 32: format = BMF_32BPP; break;
    default: return false;
  }
  if (image.width <= 0 || image.height <= 0) return false;
  out->surface = reinterpret_cast<HSURF>(EngCreateBitmap({image.width, image.height}, 0, format, BMF_TOPDOWN, nullptr));
  if (!out->surface) return false;
  SURFOBJ* so = EngLockSurface(out->surface);
  std::vector<ULONG> palette;
  if (bpp == 1) palette = {0x000000, 0xFFFFFF};
  if (bpp == 4) palette.assign(kSixteen, kSixteen + 16);
  if (bpp == 8) {
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) palette.push_back((r * 51u << 16) | (g * 51u << 8) | b * 51u);
    palette.resize(256, 0);
  }
  for (LONG y = 0; y < image.height; ++y) {
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + y * so->lDelta;
    for (LONG x = 0; x < image.width; ++x) {
      const BYTE* p = image.rgba.data() + (static_cast<size_t>(y) * image.width + x) * 4;
      const BYTE r = p[0], g = p[1], b = p[2];
      switch (bpp) {
        case 1:
          if ((r * 30 + g * 59 + b * 11) / 100 >= 128) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
          break;
        case 4: row[x / 2] |= static_cast<BYTE>(nearest(palette.data(), 16, r, g, b) << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = static_cast<BYTE>(((r + 25) / 51) * 36 + ((g + 25) / 51) * 6 + (b + 25) / 51); break;
        case 16: {
          const WORD v = static_cast<WORD>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
          row[2 * x] = static_cast<BYTE>(v);
          row[2 * x + 1] = static_cast<BYTE>(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = b;
          row[3 * x + 1] = g;
          row[3 * x + 2] = r;
          break;
        case 32:
          row[4 * x] = b;
          row[4 * x + 1] = g;
          row[4 * x + 2] = r;
          row[4 * x + 3] = 0;
          break;
      }
    }
  }
  if (bpp <= 8) out->xlate = platform::engine::create_xlate_table(palette);
  else if (bpp == 16) out->xlate = platform::engine::create_xlate_bitfields(0x7C00, 0x03E0, 0x001F);
  else out->xlate = platform::engine::create_xlate_trivial();
  if (want_mask && image.has_alpha) {
    out->mask = reinterpret_cast<HSURF>(EngCreateBitmap({image.width, image.height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* mo = EngLockSurface(out->mask);
    for (LONG y = 0; y < image.height; ++y) {
      BYTE* row = static_cast<BYTE*>(mo->pvScan0) + y * mo->lDelta;
      for (LONG x = 0; x < image.width; ++x)
        if (image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + 3] >= 128)
          row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return true;
}

}  // namespace morva::print_host
