// Images for the print host: PNG (libpng) and JPEG (libjpeg) files read
// into RGBA, and an image turned into an engine bitmap of a chosen depth
// with the colour translation and mask GDI would hand the driver.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/ddi_engine.h"

namespace morva::print_host {

struct Image {
  LONG width = 0, height = 0;
  std::vector<BYTE> rgba;  // rows top down, 4 bytes a pixel
  bool has_alpha = false;
};

// Reads a PNG or JPEG file (told apart by their first bytes). False with
// the reason in *error ("path: reason"): a file cut short or damaged is
// refused, and the libraries' own messages go into that reason, never to
// the terminal. With header_only only the size and alpha flag are read
// (the pixels stay empty).
bool load_image(const std::string& path, Image* out, std::string* error, bool header_only = false);

// Reads the whole file as load_image would, without keeping its pixels (a
// JPEG's coded data decoded and dropped, with no inverse DCT or colour
// conversion but for one row): true when it decodes cleanly.
bool verify_image(const std::string& path, std::string* error);

// Whether the quick walk through a JPEG file's codes, which a check of the
// common file takes first, finds the file clean; false where it leaves the
// file to libjpeg's read-through (a file of another kind, or one it finds
// at fault). A check is the walk's answer where it is true.
bool jpeg_walk_finds_clean(const std::string& path);

struct ImageBitmap;

// An image file a document draws: its header is checked when the document
// is read, its pixels are decoded only when a page that draws it is
// played. Every use of one file shares one source, and one decoded image
// serves them all while any user holds it; it is freed with the last
// holder, so a long document keeps no more than its current page's images.
class ImageFile {
 public:
  explicit ImageFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // Checks the file's format and size, and that its data decodes
  // without fault. False with the reason.
  bool check(std::string* error) const;
  // The decoded image, decoded now unless a holder keeps it; null with the
  // reason when the file cannot be decoded.
  std::shared_ptr<const Image> decoded(std::string* error);
  // The bitmap a program hands GDI for this file at bpp bits a pixel (its
  // alpha as a mask when want_mask is set), made now unless a holder keeps
  // it. At 24 bits without a mask the file is decoded straight into the
  // bitmap, with no full-colour copy beside it.
  std::shared_ptr<const ImageBitmap> bitmap(int bpp, bool want_mask, std::string* error);

  // A large JPEG drawn as a plain 24-bit copy is never held whole: it is
  // decoded a band of rows at a time into one band bitmap, and each band
  // is drawn before the next is decoded.
  bool banded(int bpp, bool want_mask, ULONG rop4);
  // Decodes the file band by band, handing `band` each band's bitmap with
  // its first row and the row after its last; each band after the first
  // begins with the last `overlap` rows of the one before, so that bands
  // drawn scaled overlap and leave no seam. Stops when `band` answers
  // false. False with the reason when the file cannot be decoded.
  using BandSink = std::function<bool(const ImageBitmap& bitmap, LONG top, LONG bottom, LONG height)>;
  bool decode_bands(LONG overlap, const BandSink& band, std::string* error);
  LONG height() const { return height_; }  // known once banded() answered

 private:
  std::string path_;
  int large_jpeg_ = -1;  // unknown until asked
  LONG height_ = 0;
  std::mutex lock_;
  std::weak_ptr<const Image> decoded_;
  std::map<int, std::weak_ptr<const ImageBitmap>> bitmaps_;  // by bpp, and 64 + bpp with a mask
};

// A bitmap of the image at 1, 4, 8, 16, 24 or 32 bits per pixel, as a
// program would select into a memory DC: 1 bit black and white, 4 bits the
// 16 standard colours, 8 bits a 6x6x6 colour cube, 16 bits 5-5-5, 24 and
// 32 bits BGR. xlate maps its pixels to device colours; mask (when asked
// for and the image has alpha) is 1 where alpha is at least half.
struct ImageBitmap {
  HSURF surface = nullptr;
  XLATEOBJ* xlate = nullptr;
  HSURF mask = nullptr;
  ImageBitmap() = default;
  ImageBitmap(const ImageBitmap&) = delete;
  ImageBitmap& operator=(const ImageBitmap&) = delete;
  ~ImageBitmap();
};
bool make_bitmap(const Image& image, int bpp, bool want_mask, ImageBitmap* out);

}  // namespace morva::print_host
