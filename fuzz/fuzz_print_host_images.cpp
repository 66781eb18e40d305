// The print host's pictures come from files anyone writes. A document's
// picture is checked when the document is read (a JPEG of the common kind
// by a quick walk through its codes, any other by libjpeg's read-through)
// and decoded when its page is printed: whole, as a bitmap of the depth the
// page asks for, or a large JPEG a band of rows at a time. For any bytes:
//
// - a JPEG the walk calls clean is one libjpeg reads through at full scale
//   without a fault or warning (libjpeg never reads it at the check), and
//   the check refuses a JPEG exactly when that full read faults or warns;
// - a picture the check passes decodes at print time, whole and as a
//   bitmap of every depth, and the 24-bit bitmap made straight from the
//   file holds the colours of the whole decoding; a JPEG's bands hold its
//   rows, each band starting where the one before ends less the overlap;
// - a picture it refuses is refused or decoded, never crashes.
//
// Input: the picture file (PNG or JPEG, or neither). Its length picks the
// bitmap depth and mask the page asks for and the bands' overlap. Pictures
// of more than kMostPixels are checked but neither read through at full
// scale nor decoded (a few bytes of PNG can stand for gigabytes of pixels).
// fuzz-max-len: 131072
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "fuzz_machine_root.h"
#include "images.h"
#include "win/ddi_engine.h"

namespace {

namespace ph = morva::print_host;

constexpr std::size_t kMostPixels = std::size_t{4} << 20;

void check(bool ok) {
  if (!ok) std::abort();
}

// libjpeg's own full read of the file (every row at full scale, libjpeg's
// file source): true when it ends without a fault or warning. The pixels
// are left out; `too_big` is set for a picture of more than kMostPixels,
// which is then not read through (false).
bool libjpeg_reads_whole(const std::string& path, bool* too_big) {
  struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
  } failure;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->back, 1); };
  failure.mgr.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&d);
  std::vector<JSAMPLE> row;
  bool clean = false;
  *too_big = false;
  if (!setjmp(failure.back)) {
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    *too_big = std::size_t{d.image_width} * d.image_height > kMostPixels;
    if (!*too_big && d.image_width <= 20000 && d.image_height <= 20000) {
      d.out_color_space = JCS_RGB;
      jpeg_start_decompress(&d);
      row.resize(std::size_t{d.output_width} * 3);
      JSAMPROW line = row.data();
      while (d.output_scanline < d.output_height)
        if (jpeg_read_scanlines(&d, &line, 1) != 1) break;
      jpeg_finish_decompress(&d);
      clean = failure.mgr.num_warnings == 0;
    }
  }
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return clean;
}

// Row y of a 24-bit bitmap.
const BYTE* bgr_row(SURFOBJ* so, LONG y) {
  return static_cast<const BYTE*>(so->pvScan0) + static_cast<std::ptrdiff_t>(y) * so->lDelta;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = morva::fuzz::machine_root() + "/drive_c/picture";
  if (!morva::fuzz::write_drive_c_file("picture", {reinterpret_cast<const char*>(data), size})) return 0;
  const bool jpeg = size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
  static constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};
  const int bpp = kDepths[size % 6];
  const bool want_mask = size / 6 % 2 != 0;
  const LONG overlap = static_cast<LONG>(size % 23);

  std::string error;
  const bool checked = ph::verify_image(path, &error);
  check(checked || !error.empty());
  ph::Image header;
  std::string header_error;
  const bool has_header = ph::load_image(path, &header, &header_error, true);
  if (checked) check(has_header);
  const bool small = has_header && static_cast<std::size_t>(header.width) * header.height <= kMostPixels;
  if (jpeg) {
    const bool walked = ph::jpeg_walk_finds_clean(path);
    if (walked) check(checked);
    bool too_big = false;
    const bool whole = libjpeg_reads_whole(path, &too_big);
    if (walked) check(!too_big && whole);
    if (!too_big) check(checked == whole);
  }
  if (!small) return 0;

  // Decoded as a page that draws it decodes it.
  ph::ImageFile file(path);
  std::string decode_error;
  const auto image = file.decoded(&decode_error);
  if (checked) check(image != nullptr);
  if (!image) {
    check(!decode_error.empty());
    return 0;
  }
  check(image->width == header.width && image->height == header.height &&
        image->rgba.size() == static_cast<std::size_t>(image->width) * image->height * 4);
  std::string bitmap_error;
  const auto asked = file.bitmap(bpp, want_mask, &bitmap_error);
  if (checked) check(asked && asked->surface && asked->xlate);
  const auto straight = file.bitmap(24, false, &bitmap_error);
  if (checked) check(straight != nullptr);
  if (!straight) return 0;
  SURFOBJ* so = EngLockSurface(straight->surface);
  check(so && so->sizlBitmap.cx == image->width && so->sizlBitmap.cy == image->height);
  for (LONG y = 0; y < image->height; ++y) {
    const BYTE* row = bgr_row(so, y);
    const BYTE* rgba = image->rgba.data() + static_cast<std::size_t>(y) * image->width * 4;
    for (LONG x = 0; x < image->width; ++x)
      check(row[3 * x] == rgba[4 * x + 2] && row[3 * x + 1] == rgba[4 * x + 1] && row[3 * x + 2] == rgba[4 * x]);
  }

  // A JPEG's bands: in order, overlapping by `overlap` rows (at most half
  // a band), each row as the whole decoding has it.
  if (jpeg) {
    LONG next = 0, rows = 0;
    bool ended = false;
    std::string band_error;
    const bool banded = file.decode_bands(
        overlap,
        [&](const ph::ImageBitmap& band, LONG top, LONG bottom, LONG height) {
          check(!ended && height == image->height && top >= 0 && top < bottom && bottom <= height);
          SURFOBJ* b = EngLockSurface(band.surface);
          check(b && b->sizlBitmap.cx == image->width && b->sizlBitmap.cy == bottom - top);
          if (rows == 0) rows = bottom - top;
          check(top == (next == 0 ? 0 : next - std::min(overlap, rows / 2)));
          for (LONG y = top; y < bottom; ++y)
            check(std::memcmp(bgr_row(b, y - top), bgr_row(so, y), static_cast<std::size_t>(image->width) * 3) == 0);
          EngUnlockSurface(b);
          next = bottom;
          ended = bottom == height;
          return true;
        },
        &band_error);
    if (checked) check(banded && ended);
    if (!banded) check(!band_error.empty());
  }
  EngUnlockSurface(so);
  return 0;
}
