// Writes the demo fax model's standard cover sheet file: the lines of the
// cover form (a frame, a heading band and the rules that part the title,
// recipient, sender and message blocks), as page operators in the page
// space the cover page starts in (points from the A4 sheet's bottom left,
// y upwards). The cover's texts are set over them.
//
//   morva-fax-cover-file FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "render/pdl_encoding.h"
#include "render/pdl_operators.h"
#include "render/pdl_sink.h"

namespace {

// A bar in millimetres from the sheet's top left.
struct Bar {
  float left, top, right, bottom;
};

constexpr Bar kBars[] = {
    {10, 10, 200, 10.6f},  {10, 286.4f, 200, 287}, {10, 10, 10.6f, 287}, {199.4f, 10, 200, 287},  // frame
    {10, 30, 200, 42},                                                                          // heading band
    {25, 60, 185, 60.5f},  {25, 95, 185, 95.5f},   {25, 155, 185, 155.5f},                     // rules
};

constexpr float kSheetHeight = 297;  // A4

float points(float mm) { return mm * 72 / 25.4f; }

}  // namespace

constexpr char kUsage[] =
    "usage: morva-fax-cover-file FILE\n"
    "\n"
    "Writes FILE, the demo fax model's standard cover sheet file (FAXCOVER.BIN\n"
    "beside its device database): the cover form's frame, heading band and rules\n"
    "as page operators, which the driver puts under a fax cover page's texts.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  namespace pdl = morva::render;
  pdl::MemorySink sink;
  // Solid black bars, set as the driver sets its own filled rectangles.
  int r = pdl::Pdl_OpSetColour(&sink, 2, pdl::kPdlSpaceRgb, 0);
  r |= pdl::Pdl_OpFillRule(&sink, 1);
  r |= pdl::Pdl_OpPaintMode(&sink, 2);
  for (const Bar& b : kBars) {
    const float rect[4] = {points(b.left), points(kSheetHeight - b.bottom), points(b.right),
                           points(kSheetHeight - b.top)};
    r |= pdl::Pdl_OpRectangleReal(&sink, rect);
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(sink.data()), static_cast<std::streamsize>(sink.size()));
  if (r != 0 || !out) {
    std::fprintf(stderr, "morva-fax-cover-file: %s cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
