// Writes the seed pictures of fuzz_print_host_images into the folder named
// on the command line, made with libjpeg and libpng: a JPEG of every block
// layout (grey, each sampling of colour, four components), with restart
// intervals, progressive, arithmetic-coded and with optimised tables, of
// sizes that end within an MCU, one read in several pieces and one wide
// enough to decode in several bands; PNGs of each colour type and depth,
// with transparency and interlaced.
//
//   cmake --build build/asan --target morva-fuzz-image-seeds
//   build/asan/bin/morva-fuzz-image-seeds fuzz/corpus/fuzz_print_host_images
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string g_folder;

bool write_file(const std::string& name, const unsigned char* bytes, unsigned long size) {
  std::FILE* f = std::fopen((g_folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A w x h JPEG of `components` (1 grey, 3 RGB, 4 CMYK): stripes of colour
// with noise of `noise` levels, or without noise a gentle slope; `settings`
// changes the coder's defaults.
bool jpeg(const std::string& name, int w, int h, int components, int noise,
          const std::function<void(jpeg_compress_struct*)>& settings = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  if (settings) settings(&c);
  jpeg_start_compress(&c, TRUE);
  std::mt19937 rng(static_cast<unsigned>(w * 31 + h));
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    const unsigned y = c.next_scanline;
    for (std::size_t x = 0; x < row.size(); ++x)
      row[x] = static_cast<JSAMPLE>(noise ? x * 3 + y * 5 + (x % components) * 60 + rng() % noise
                                          : x / components / 32 + y / 2 + (x % components) * 60);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const bool ok = write_file(name, mem, size);
  std::free(mem);
  return ok;
}

auto sampling(int h, int v) {
  return [h, v](jpeg_compress_struct* c) {
    c->comp_info[0].h_samp_factor = h;
    c->comp_info[0].v_samp_factor = v;
  };
}

// A w x h PNG of colour type `type` and `depth` bits a sample.
bool png(const std::string& name, int w, int h, int type, int depth, bool interlaced, bool transparency = false) {
  std::FILE* f = std::fopen((g_folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_init_io(p, f);
  png_set_IHDR(p, info, w, h, depth, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(1u << depth);
    for (std::size_t i = 0; i < palette.size(); ++i)
      palette[i] = {static_cast<png_byte>(i * 40), static_cast<png_byte>(255 - i * 20), static_cast<png_byte>(i * 7)};
    png_set_PLTE(p, info, palette.data(), static_cast<int>(palette.size()));
  }
  if (transparency) {
    if (type == PNG_COLOR_TYPE_PALETTE) {
      const png_byte alpha[2] = {0, 128};
      png_set_tRNS(p, info, alpha, 2, nullptr);
    } else {
      png_color_16 key{};
      png_set_tRNS(p, info, nullptr, 0, &key);
    }
  }
  png_write_info(p, info);
  const int channels = png_get_channels(p, info);
  const std::size_t bytes = (static_cast<std::size_t>(w) * channels * depth + 7) / 8;
  std::vector<png_byte> row(bytes);
  const int passes = png_set_interlace_handling(p);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < bytes; ++x) row[x] = static_cast<png_byte>(x * 13 + y * 29);
      png_write_row(p, row.data());
    }
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const char usage[] =
      "usage: morva-fuzz-image-seeds FOLDER\n"
      "Writes the seed pictures of the print host's picture fuzz target into FOLDER.\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  g_folder = argv[1];
  const auto restarts = [](unsigned blocks, int rows) {
    return [blocks, rows](jpeg_compress_struct* c) {
      c->restart_interval = blocks;
      c->restart_in_rows = rows;
    };
  };
  const bool ok =
      jpeg("grey.jpg", 37, 23, 1, 0) && jpeg("rgb-1x1.jpg", 40, 24, 3, 8, sampling(1, 1)) &&
      jpeg("rgb-2x1.jpg", 45, 17, 3, 8, sampling(2, 1)) && jpeg("rgb-1x2.jpg", 33, 40, 3, 8, sampling(1, 2)) &&
      jpeg("rgb-2x2.jpg", 50, 50, 3, 8) && jpeg("rgb-4x1.jpg", 70, 9, 3, 8, sampling(4, 1)) &&
      jpeg("rgb-4x2.jpg", 64, 31, 3, 8, sampling(4, 2)) && jpeg("cmyk.jpg", 24, 24, 4, 8) &&
      jpeg("restart-1.jpg", 48, 32, 3, 8, restarts(1, 0)) && jpeg("restart-3.jpg", 61, 29, 1, 8, restarts(3, 0)) &&
      jpeg("restart-row.jpg", 40, 40, 3, 8, restarts(0, 1)) &&
      jpeg("progressive.jpg", 52, 36, 3, 8, [](jpeg_compress_struct* c) { jpeg_simple_progression(c); }) &&
      jpeg("progressive-grey.jpg", 30, 30, 1, 8, [](jpeg_compress_struct* c) { jpeg_simple_progression(c); }) &&
      jpeg("arithmetic.jpg", 32, 32, 3, 8, [](jpeg_compress_struct* c) { c->arith_code = TRUE; }) &&
      jpeg("optimised.jpg", 64, 48, 3, 16, [](jpeg_compress_struct* c) { c->optimize_coding = TRUE; }) &&
      // Two pieces of the walk's reading, the first walked by two walks.
      jpeg("photo.jpg", 480, 320, 3, 64) &&
      // 4096 wide: bands of 160 rows.
      jpeg("wide.jpg", 4096, 360, 3, 0, sampling(1, 1)) &&
      png("rgba.png", 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, false) && png("grey-1.png", 17, 9, PNG_COLOR_TYPE_GRAY, 1, false) &&
      png("grey-4-key.png", 9, 5, PNG_COLOR_TYPE_GRAY, 4, false, true) &&
      png("palette-2.png", 11, 7, PNG_COLOR_TYPE_PALETTE, 2, false, true) &&
      png("rgb-16.png", 6, 6, PNG_COLOR_TYPE_RGB, 16, false, true) &&
      png("grey-alpha-interlaced.png", 13, 11, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true) &&
      png("palette-8-interlaced.png", 20, 3, PNG_COLOR_TYPE_PALETTE, 8, true);
  return ok ? 0 : 1;
}
