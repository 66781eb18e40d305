// Pictures of pages as PNG files, written row by row: a page drawn in
// bands is written as its bands are drawn.
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pdl_render.h"

namespace morva::tools {

namespace {

// A page's PNG, coded as its rows arrive. Pages are mostly paper with a
// few inks, or pictures: the file takes the smallest colour type that holds
// every pixel exactly. Rows are coded as grey while every pixel is grey, as
// indices into a palette while the page has at most 256 colours, else as
// RGB. When a row breaks the type, the rows coded so far (held compressed
// in memory until the type is settled) are inflated and coded again in the
// wider type, so each row is asked for once and a band drawn once.
class PngCoder {
 public:
  PngCoder(FILE* f, int width, int height, bool grey) : f_(f), width_(width), height_(height) {
    mode_ = grey ? kGreyOnly : kGrey;
    Begin(mode_ == kGreyOnly ? kGrey : mode_);
  }
  ~PngCoder() {
    if (open_) deflateEnd(&z_);
  }
  PngCoder(const PngCoder&) = delete;
  PngCoder& operator=(const PngCoder&) = delete;

  // Row y as width x 3 RGB bytes, rows in order.
  bool Row(const std::uint8_t* rgb) {
    if (!open_ || !Classify(rgb)) return false;
    return CodeRow(rgb);
  }

  bool Finish() {
    if (!open_ || !Deflate(Z_FINISH)) return false;
    deflateEnd(&z_);
    open_ = false;
    if (!header_written_ && !WriteHeader()) return false;
    if (!pending_.empty() && !WriteIdat(pending_.data(), pending_.size())) return false;
    static const std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return std::fwrite(kEnd, 1, sizeof kEnd, f_) == sizeof kEnd;
  }

  const std::string& message() const { return message_; }

 private:
  // kGreyOnly: a grey page, known grey from its start (nothing to test).
  enum Mode { kGrey, kPalette, kRgb, kGreyOnly };

  bool Begin(Mode coded) {
    z_ = z_stream{};
    // Grey and palette rows are a third of RGB's bytes: zlib's level 4
    // (its first with lazy matching) codes the bench's 300 and 600-dpi
    // pages a fifth to a third smaller than its level 1; its default level
    // is a tenth to a fifth smaller again, but a 150-dpi text page then
    // costs as much time as Ghostscript's whole page. RGB rows are pictures or smoothed edges: zlib's
    // fastest level coding runs alone (Z_RLE) is as small on them as its
    // default strategy at level 3 in two thirds of the time, while its
    // default level takes four times as long for a seventh fewer bytes.
    const int init = coded == kRgb ? deflateInit2(&z_, 1, Z_DEFLATED, 15, 8, Z_RLE)
                                   : deflateInit2(&z_, 4, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    open_ = init == Z_OK;
    const std::size_t row = static_cast<std::size_t>(width_) * (coded == kRgb ? 3 : 1);
    above_.assign(row, 0);
    filtered_.assign(row + 1, 0);
    for (auto& t : trial_) t.assign(row + 1, 0);
    line_.assign(row, 0);
    return open_ || Fail("cannot compress the page: out of memory");
  }

  // Keeps the page's type, or widens it for this row.
  bool Classify(const std::uint8_t* rgb) {
    if (mode_ == kRgb || mode_ == kGreyOnly) return true;
    if (mode_ == kGrey) {
      int x = 0;
      for (; x < width_; ++x) {
        const std::uint8_t* p = rgb + 3 * x;
        if (p[0] != p[1] || p[1] != p[2]) break;
        levels_[p[0]] = true;
      }
      if (x == width_) return true;
      // A colour: the greys so far and this row's colours as a palette.
      palette_.clear();
      index_.fill(-1);
      for (int v = 0; v < 256; ++v)
        if (levels_[v]) Index(static_cast<std::uint32_t>(v) * 0x010101u);
      if (RowFitsPalette(rgb)) return Widen(kPalette);
      return Widen(kRgb);
    }
    if (RowFitsPalette(rgb)) return true;
    return Widen(kRgb);
  }

  // The palette index of a colour, added when new; -1 once 256 are taken.
  int Index(std::uint32_t c) {
    std::size_t h = (c * 2654435761u) >> 22 & 1023;
    while (index_[h] >= 0) {
      if (palette_[static_cast<std::size_t>(index_[h])] == c) return index_[h];
      h = (h + 1) & 1023;
    }
    if (palette_.size() == 256) return -1;
    index_[h] = static_cast<std::int16_t>(palette_.size());
    palette_.push_back(c);
    return index_[h];
  }

  bool RowFitsPalette(const std::uint8_t* rgb) {
    std::uint32_t last = 0xFFFFFFFFu;
    for (int x = 0; x < width_; ++x) {
      const std::uint8_t* p = rgb + 3 * x;
      const std::uint32_t c = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
      if (c == last) continue;
      last = c;
      if (Index(c) < 0) return false;
    }
    return true;
  }

  // Codes the rows so far again in a wider type.
  bool Widen(Mode to) {
    const Mode from = mode_;
    if (!Deflate(Z_FINISH)) return false;
    deflateEnd(&z_);
    open_ = false;
    std::vector<std::uint8_t> old;
    old.swap(pending_);
    const int rows = rows_;
    const std::size_t old_row = static_cast<std::size_t>(width_) * (from == kRgb ? 3 : 1);
    mode_ = to;
    rows_ = 0;
    if (!Begin(to)) return false;
    if (to == kRgb && !WriteHeader()) return false;
    if (!rows) return true;
    z_stream in{};
    if (inflateInit(&in) != Z_OK) return Fail("cannot inflate the rows coded so far");
    std::vector<std::uint8_t> filtered(old_row + 1), prior(old_row, 0), rgb(static_cast<std::size_t>(width_) * 3);
    in.next_in = old.data();
    in.avail_in = static_cast<uInt>(old.size());
    bool ok = true;
    for (int y = 0; y < rows && ok; ++y) {
      in.next_out = filtered.data();
      in.avail_out = static_cast<uInt>(filtered.size());
      const int r = inflate(&in, Z_SYNC_FLUSH);
      if (in.avail_out || (r != Z_OK && r != Z_STREAM_END)) {
        ok = Fail("cannot inflate the rows coded so far");
        break;
      }
      Unfilter(filtered.data(), &prior, 1);
      // Back to RGB: grey levels and palette colours are exact.
      for (int x = 0; x < width_; ++x) {
        if (from == kGrey) {
          rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = prior[x];
        } else {
          const std::uint32_t c = palette_[prior[x]];
          rgb[3 * x] = static_cast<std::uint8_t>(c >> 16), rgb[3 * x + 1] = static_cast<std::uint8_t>(c >> 8),
                  rgb[3 * x + 2] = static_cast<std::uint8_t>(c);
        }
      }
      ok = CodeRow(rgb.data());
    }
    inflateEnd(&in);
    return ok;
  }

  // Undoes a row's filter: `row` holds the row above on entry and the row
  // on return.
  static void Unfilter(const std::uint8_t* f, std::vector<std::uint8_t>* row_io, std::size_t bpp) {
    std::vector<std::uint8_t>& row = *row_io;
    const std::vector<std::uint8_t> up = row;
    const std::uint8_t* d = f + 1;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      const int pred = f[0] == 1 ? a : f[0] == 2 ? b : f[0] == 3 ? (a + b) / 2 : f[0] == 4 ? Paeth(a, b, c) : 0;
      row[i] = static_cast<std::uint8_t>(d[i] + pred);
    }
  }

  static int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }

  bool CodeRow(const std::uint8_t* rgb) {
    std::uint8_t* line = line_.data();
    const std::size_t n = line_.size();
    if (mode_ == kRgb) {
      std::memcpy(line, rgb, n);
    } else if (mode_ == kPalette) {
      std::uint32_t last = 0xFFFFFFFFu;
      std::uint8_t at = 0;
      for (int x = 0; x < width_; ++x) {
        const std::uint8_t* p = rgb + 3 * x;
        const std::uint32_t c = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        if (c != last) last = c, at = static_cast<std::uint8_t>(Index(c));
        line[x] = at;
      }
    } else {
      for (int x = 0; x < width_; ++x) line[x] = rgb[3 * x];
    }
    Filter();
    line_.swap(above_);
    ++rows_;
    return Deflate(Z_NO_FLUSH);
  }

  // Chooses the row's filter: Up for a row like the one above (zeros),
  // else the filter whose bytes are smallest as signed numbers; palette
  // indices are not numbers and take none or Up. Grey rows may also go
  // unfiltered: smoothed text on paper (levels near 0 and 255, small as
  // signed bytes) codes about a twentieth smaller so; RGB rows, pictures
  // and smoothed edges, code no smaller unfiltered.
  void Filter() {
    const std::uint8_t* row = line_.data();
    const std::uint8_t* up = above_.data();
    const std::size_t n = line_.size(), bpp = mode_ == kRgb ? 3 : 1;
    if (rows_ && std::memcmp(row, up, n) == 0) {
      filtered_[0] = 2;
      std::memset(filtered_.data() + 1, 0, n);
      return;
    }
    if (mode_ == kPalette) {
      filtered_[0] = 0;
      std::memcpy(filtered_.data() + 1, row, n);
      return;
    }
    std::uint8_t* sub = trial_[0].data() + 1;
    std::uint8_t* upf = trial_[1].data() + 1;
    std::uint8_t* pae = trial_[2].data() + 1;
    unsigned long s_none = 0, s_sub = 0, s_up = 0, s_pae = 0;
    for (std::size_t i = 0; i < n; ++i) {
      s_none += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(row[i])));
      const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      sub[i] = static_cast<std::uint8_t>(row[i] - a);
      upf[i] = static_cast<std::uint8_t>(row[i] - b);
      pae[i] = static_cast<std::uint8_t>(row[i] - Paeth(a, b, c));
      s_sub += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(sub[i])));
      s_up += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(upf[i])));
      s_pae += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(pae[i])));
    }
    if (bpp == 1 && s_none < s_sub && s_none < s_up && s_none < s_pae) {
      filtered_[0] = 0;
      std::memcpy(filtered_.data() + 1, row, n);
      return;
    }
    const int best = s_sub <= s_up && s_sub <= s_pae ? 0 : s_up <= s_pae ? 1 : 2;
    trial_[best][0] = static_cast<std::uint8_t>(best == 0 ? 1 : best == 1 ? 2 : 4);
    filtered_.swap(trial_[best]);
  }

  bool Deflate(int flush) {
    if (flush == Z_NO_FLUSH) {
      z_.next_in = filtered_.data();
      z_.avail_in = static_cast<uInt>(filtered_.size());
    }
    std::uint8_t out[1 << 16];
    do {
      z_.next_out = out;
      z_.avail_out = sizeof out;
      const int r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) return Fail("cannot compress the page");
      pending_.insert(pending_.end(), out, out + (sizeof out - z_.avail_out));
    } while (z_.avail_out == 0);
    // Once the type is settled the file takes the rows in chunks of 256 KB.
    if (header_written_ && pending_.size() >= std::size_t{1} << 18) {
      if (!WriteIdat(pending_.data(), pending_.size())) return false;
      pending_.clear();
    }
    return true;
  }

  bool Chunk(const char* type, const std::uint8_t* data, std::size_t n) {
    std::uint8_t head[8] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n) crc = crc32(crc, data, static_cast<uInt>(n));
    const std::uint8_t tail[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                  static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    return std::fwrite(head, 1, 8, f_) == 8 && (!n || std::fwrite(data, 1, n, f_) == n) &&
           std::fwrite(tail, 1, 4, f_) == 4;
  }

  bool WriteIdat(const std::uint8_t* data, std::size_t n) {
    for (std::size_t at = 0; at < n; at += 1 << 20)
      if (!Chunk("IDAT", data + at, std::min<std::size_t>(n - at, 1 << 20))) return false;
    return true;
  }

  bool WriteHeader() {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto w = static_cast<std::uint32_t>(width_), h = static_cast<std::uint32_t>(height_);
    const std::uint8_t ihdr[13] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                   static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                                   static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                                   static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h),
                                   8,
                                   static_cast<std::uint8_t>(mode_ == kRgb ? 2 : mode_ == kPalette ? 3 : 0),
                                   0, 0, 0};
    if (std::fwrite(kSignature, 1, 8, f_) != 8 || !Chunk("IHDR", ihdr, sizeof ihdr)) return false;
    if (mode_ == kPalette) {
      std::uint8_t plte[768];
      for (std::size_t i = 0; i < palette_.size(); ++i)
        plte[3 * i] = static_cast<std::uint8_t>(palette_[i] >> 16),
        plte[3 * i + 1] = static_cast<std::uint8_t>(palette_[i] >> 8),
        plte[3 * i + 2] = static_cast<std::uint8_t>(palette_[i]);
      if (!Chunk("PLTE", plte, 3 * palette_.size())) return false;
    }
    header_written_ = true;
    return true;
  }

  bool Fail(const std::string& m) {
    message_ = m;
    return false;
  }

  FILE* f_;
  int width_, height_;
  Mode mode_;
  z_stream z_{};
  bool open_ = false, header_written_ = false;
  int rows_ = 0;
  std::vector<std::uint8_t> pending_, above_, line_, filtered_, trial_[3];
  std::array<bool, 256> levels_{};
  std::vector<std::uint32_t> palette_;
  std::array<std::int16_t, 1024> index_{};
  std::string message_;
};
// A PNG written row by row; `row(y, out)` gives row y as RGB bytes (grey:
// every pixel is grey).
bool WritePng(const std::string& path, int width, int height, bool grey,
              const std::function<void(int, std::uint8_t*)>& row, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = path + ": the page has no picture";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3);
  bool ok = true;
  std::string message;
  {
    PngCoder coder(f, width, height, grey);
    for (int y = 0; ok && y < height; ++y) {
      row(y, line.data());
      ok = coder.Row(line.data());
    }
    ok = ok && coder.Finish();
    message = coder.message();
  }
  const int write_errno = errno;
  const bool io_error = std::ferror(f) != 0;
  const bool flushed = std::fflush(f) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (ok && (!flushed || !closed)) {
    *error = "cannot write " + path + ": " + std::strerror(flushed ? errno : flush_errno);
    std::remove(path.c_str());
    return false;
  }
  if (!ok) {
    *error = "cannot write " + path + ": " + (io_error || message.empty() ? std::strerror(write_errno) : message);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

#if defined(__x86_64__)
// Colour pixels to RGB sixteen at a time with byte shuffles, a run of
// sixteen white ones as one fill; returns the pixels done (the rest, fewer
// than 18, are left to the caller: each store reaches four bytes past its
// pixels).
__attribute__((target("ssse3"))) int RgbRowShuffled(const std::uint32_t* row, int width, std::uint8_t* o) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i ones = _mm_set1_epi32(-1);
  int x = 0;
  for (; x + 18 <= width; x += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(row + x);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2),
                  d = _mm_loadu_si128(in + 3);
    const __m128i all = _mm_or_si128(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d)), alpha);
    std::uint8_t* out = o + 3 * x;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) == 0xFFFF) {
      std::memset(out, 0xFF, 48);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_shuffle_epi8(b, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm_shuffle_epi8(c, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm_shuffle_epi8(d, order));
  }
  return x;
}

// The same thirty-two pixels at a time: each 256-bit register's two halves
// shuffled to twelve bytes apiece and moved together; returns the pixels
// done (the rest, fewer than 35, are left to the caller: each store
// reaches eight bytes past its pixels).
__attribute__((target("avx2"))) int RgbRowShuffledWide(const std::uint32_t* row, int width, std::uint8_t* o) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                         8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i ones = _mm256_set1_epi32(-1);
  int x = 0;
  for (; x + 35 <= width; x += 32) {
    const auto* in = reinterpret_cast<const __m256i*>(row + x);
    const __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1), c = _mm256_loadu_si256(in + 2),
                  d = _mm256_loadu_si256(in + 3);
    const __m256i all = _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, d)), alpha);
    std::uint8_t* out = o + 3 * x;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, ones)) == -1) {
      std::memset(out, 0xFF, 96);
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(a, order), together));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(b, order), together));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 48),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(c, order), together));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 72),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(d, order), together));
  }
  return x;
}
#endif

}  // namespace

void PageRaster::RgbRow(int y, std::uint8_t* o) const {
  const auto* row = reinterpret_cast<const std::uint32_t*>(row_source ? row_source(y)
                                                                       : pixels + static_cast<std::size_t>(y) * stride);
  if (grey) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const auto v = static_cast<std::uint8_t>((299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF) + 500) /
                                               1000);
      o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
    }
    return;
  }
  // Paper is most of a page: eight white pixels at a time are copied as
  // one run; other pixels go four at a time into three words.
  int x = 0;
#if defined(__x86_64__)
  static const bool shuffles = __builtin_cpu_supports("ssse3"), wide = __builtin_cpu_supports("avx2");
  if (wide) x = RgbRowShuffledWide(row, width, o);
  if (shuffles) x += RgbRowShuffled(row + x, width - x, o + 3 * x);
#endif
  if constexpr (std::endian::native == std::endian::little) {
    auto rgb = [](std::uint32_t p) -> std::uint64_t { return __builtin_bswap32(p) >> 8; };  // bytes R, G, B
    for (; x + 8 <= width; x += 8) {
      std::uint64_t q[4];
      std::memcpy(q, row + x, sizeof q);
      if (((q[0] & q[1] & q[2] & q[3]) | 0xFF000000FF000000u) == ~std::uint64_t{0}) {
        std::memset(o + 3 * x, 0xFF, 24);
        continue;
      }
      for (int k = x; k < x + 8; k += 4) {
        const std::uint64_t s2 = rgb(row[k + 2]);
        const std::uint64_t w0 = rgb(row[k]) | rgb(row[k + 1]) << 24 | s2 << 48;
        const auto w1 = static_cast<std::uint32_t>(s2 >> 16 | rgb(row[k + 3]) << 8);
        std::memcpy(o + 3 * k, &w0, 8);
        std::memcpy(o + 3 * k + 8, &w1, 4);
      }
    }
  }
  for (; x < width; ++x) {
    const std::uint32_t p = row[x];
    o[3 * x] = static_cast<std::uint8_t>(p >> 16), o[3 * x + 1] = static_cast<std::uint8_t>(p >> 8),
          o[3 * x + 2] = static_cast<std::uint8_t>(p);
  }
}

bool WritePagePng(const RenderedPage& page, const std::string& path, std::string* error) {
  if (page.rgb.size() < static_cast<std::size_t>(std::max(page.width, 0)) * std::max(page.height, 0) * 3) {
    *error = path + ": page " + std::to_string(page.number) + " has no picture";
    return false;
  }
  const std::size_t row = static_cast<std::size_t>(page.width) * 3;
  return WritePng(path, page.width, page.height, false,
                  [&](int y, std::uint8_t* out) { std::memcpy(out, page.rgb.data() + row * y, row); }, error);
}

bool WritePagePng(const RenderedPage& page, const PageRaster& raster, const std::string& path, std::string* error) {
  if (!raster.pixels) {
    *error = path + ": page " + std::to_string(page.number) + " has no picture";
    return false;
  }
  return WritePng(path, page.width, page.height, raster.grey, [&](int y, std::uint8_t* out) { raster.RgbRow(y, out); }, error);
}

}  // namespace morva::tools
