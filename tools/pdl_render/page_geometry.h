// Geometry of the renderer's paths in picture pixels: paths far larger than
// the page cut to its surroundings before cairo sees them, and thin
// round-pen lines inked straight into the page's pixels.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morva::tools::render {

// A piece of a path in picture pixels.
struct DevSeg {
  enum Kind : std::uint8_t { kMove, kLine, kCurve, kClose } kind;
  double p[6];
};

struct Box {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
};

struct Pt {
  double x, y;
};

// A point of a flattened path with the length of the stretch before it in
// the page's units (negative: the straight line, measured by the caller).
struct PathPt {
  Pt p;
  double length = -1;
};

struct Polyline {
  std::vector<PathPt> pts;
  bool closed = false;
};

// The subpaths of a recorded path as polylines, as cairo reads them, curves
// flattened finely where they meet r and coarsely elsewhere (`inv` maps
// pixel steps back to the page's units, for the lengths).
std::vector<Polyline> Polylines(const std::vector<DevSeg>& path, const Box& r, const cairo_matrix_t& inv);
// The part [t0, t1] of the line a-b inside r; false when none.
bool ClipLine(Pt a, Pt b, const Box& r, double* t0, double* t1);
// A closed polygon cut to r (Sutherland-Hodgman): inside r it covers the
// same points with the same winding as before.
std::vector<Pt> ClipPolygon(std::vector<Pt> poly, const Box& r);

// Two channels of a pixel, 0x00XX00YY, times k/255, each product rounded
// to 255ths as cairo's compositing rounds it.
inline std::uint32_t MulPair(std::uint32_t pair, std::uint32_t k) {
  std::uint32_t t = pair * k + 0x00800080u;
  t += (t >> 8) & 0x00FF00FFu;
  return (t >> 8) & 0x00FF00FFu;
}

// A pixel inked with colour rgb by coverage a (1 to 254 of 255), rounded as
// cairo's compositing rounds: each channel colour * a + pixel * (255 - a),
// each product rounded to 255ths. Two channels at a time.
inline std::uint32_t Lerp(std::uint32_t rgb, std::uint32_t was, std::uint32_t a) {
  const std::uint32_t rb = MulPair(rgb & 0x00FF00FFu, a) + MulPair(was & 0x00FF00FFu, 255 - a);
  const std::uint32_t ag = MulPair(0x00FF0000u | ((rgb >> 8) & 0xFFu), a) + MulPair((was >> 8) & 0x00FF00FFu, 255 - a);
  return rb | ag << 8;
}

// Lerp for one colour: the colour's share by coverage made once, and the
// whole result over white paper remembered (text and thin lines ink mostly
// paper, where a pixel's result hangs on its coverage alone). The same
// values as Lerp, bit for bit.
class InkOnPaper {
 public:
  void SetInk(std::uint32_t rgb) {
    if (rgb == rgb_) return;
    rgb_ = rgb;
#if defined(__SSE2__)
    black_ = rgb == 0;
    const auto channel = [rgb](int shift) { return static_cast<short>(rgb >> shift & 0xFFu); };
    ink16_ = _mm_setr_epi16(channel(0), channel(8), channel(16), 255, channel(0), channel(8), channel(16), 255);
#endif
    for (std::uint32_t a = 0; a < 256; ++a) {
      ink_rb_[a] = MulPair(rgb & 0x00FF00FFu, a);
      ink_ag_[a] = MulPair(0x00FF0000u | ((rgb >> 8) & 0xFFu), a);
      over_paper_[a] = 0;
    }
  }
  std::uint32_t Over(std::uint32_t was, std::uint32_t a) {
    a &= 0xFFu;
    if (was != 0xFFFFFFFFu) {
      const std::uint32_t rb = ink_rb_[a] + MulPair(was & 0x00FF00FFu, 255 - a);
      const std::uint32_t ag = ink_ag_[a] + MulPair((was >> 8) & 0x00FF00FFu, 255 - a);
      return rb | ag << 8;
    }
    std::uint32_t& v = over_paper_[a];  // 0: not made yet (a result's top byte is never 0 here)
    if (!v) v = Lerp(rgb_, was, a);
    return v;
  }

#if defined(__SSE2__)
  // Over for four pixels at once, with no branch on their coverage
  // (glyph edges are short stretches of varying coverage, where branches
  // are missed); four white pixels take a shorter way. The same values,
  // bit for bit; coverage 0 leaves a pixel as it was.
  void OverFour(std::uint32_t* px, const std::uint8_t* cover) const {
    std::uint32_t four;
    std::memcpy(&four, cover, 4);
    OverFour(px, four);
  }
  // The same with the four coverages in one number, the first in its low byte.
  void OverFour(std::uint32_t* px, std::uint32_t four) const {
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(four));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);  // each coverage in its pixel's four bytes
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
    // MulPair, eight channels at a time: (t + (t >> 8)) >> 8 is (t * 257) >> 16.
    const auto mul = [&](__m128i v, __m128i k) {
      return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, k), half), _mm_set1_epi16(257));
    };
    const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const __m128i white = _mm_set1_epi32(-1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(was, white)) == 0xFFFF) {
      // On paper (most of a page of text) MulPair(255, 255 - a) is 255 - a;
      // black ink adds nothing to the colour channels and a to alpha.
      if (black_)
        return _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_or_si128(_mm_xor_si128(a, white), kAlpha()));
      const __m128i a_lo = _mm_unpacklo_epi8(a, zero), a_hi = _mm_unpackhi_epi8(a, zero);
      const __m128i lo = _mm_add_epi16(mul(ink16_, a_lo), _mm_sub_epi16(full, a_lo));
      const __m128i hi = _mm_add_epi16(mul(ink16_, a_hi), _mm_sub_epi16(full, a_hi));
      return _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_packus_epi16(lo, hi));
    }
    const __m128i a_lo = _mm_unpacklo_epi8(a, zero), a_hi = _mm_unpackhi_epi8(a, zero);
    const __m128i lo = _mm_add_epi16(mul(ink16_, a_lo), mul(_mm_unpacklo_epi8(was, zero), _mm_sub_epi16(full, a_lo)));
    const __m128i hi = _mm_add_epi16(mul(ink16_, a_hi), mul(_mm_unpackhi_epi8(was, zero), _mm_sub_epi16(full, a_hi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_packus_epi16(lo, hi));
  }
#endif

 private:
  std::uint32_t rgb_ = 0xFFFFFFFFu;  // no colour: rgb is 0xRRGGBB
  std::uint32_t ink_rb_[256] = {}, ink_ag_[256] = {};
  std::uint32_t over_paper_[256] = {};
#if defined(__SSE2__)
  __m128i ink16_ = _mm_setzero_si128();  // the colour's channels B, G, R, 255, twice
  bool black_ = false;
  static __m128i kAlpha() { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }
#endif
};

struct PagePixels {
  std::uint8_t* data;
  int stride, width, height;  // rows from `top` to height - 1 are the page's to ink
  int top;
  std::uint32_t rgb;  // 0xRRGGBB
};

// A round pen's line through pts (closed: back to the first), of `radius`
// pixels, inked into the page: smoothed (each pixel by its centre's
// distance to the line) or unsmoothed (a pixel is inked when its centre
// lies within the pen).
void InkCapsules(const std::vector<Pt>& pts, bool closed, double radius, const PagePixels& page);
void FillCapsules(const std::vector<Pt>& pts, bool closed, double radius, const PagePixels& page);

}  // namespace morva::tools::render
