// The print host's JPEG reading on files that claim more picture than
// their data holds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "images.h"
#include "temp_root.h"

namespace {

// A w x h RGB photo of noise, progressive, each component at full
// resolution.
void write_progressive_jpeg(const std::string& path, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::minstd_rand noise(7);
  std::vector<JSAMPLE> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (auto& v : row) v = static_cast<JSAMPLE>(noise());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// A few hundred bytes claiming a picture of 20000 x 20000 pixels in
// progressive scans had libjpeg hold a coefficient for every block of it
// (2.3 GB) and read the missing data through for many seconds, for the
// check and again for the decoding. Such a file is refused at once, by the
// check and at print time, with a reason; a progressive photo whose data
// fills its picture still passes.
TEST(ImageMemory, AProgressiveFileFarTooShortForItsPictureIsRefusedWithoutItsMemory) {
  const morva::test::TempRoot root;
  const std::string small = root.path() + "/small.jpg", claims = root.path() + "/claims.jpg";
  write_progressive_jpeg(small, 64, 64);
  std::string bytes = morva::test::read_file(small);
  const size_t sof = bytes.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) bytes[at] = static_cast<char>(20000 >> 8), bytes[at + 1] = static_cast<char>(20000 & 0xFF);
  morva::test::write_file(claims, bytes);
  // Each reading in a child of its own, which tells the memory it took.
  const auto reading = [&](const std::function<bool(std::string*)>& read, std::string* error) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1L;
    const pid_t child = fork();
    if (child == 0) {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      std::string message;
      const bool ok = read(&message);
      getrusage(RUSAGE_SELF, &after);
      const std::string report = std::to_string(ok ? -1 : (after.ru_maxrss - before.ru_maxrss) / 1024) + " " + message;
      (void)!::write(pipe_ends[1], report.data(), report.size());
      _exit(0);
    }
    close(pipe_ends[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    const size_t blank = report.find(' ');
    if (blank == std::string::npos) return -1L;
    *error = report.substr(blank + 1);
    return std::stol(report.substr(0, blank));
  };
  const struct {
    const char* what;
    std::function<bool(std::string*)> read;
  } readings[] = {
      {"check", [&](std::string* e) { return morva::print_host::verify_image(claims, e); }},
      {"decoding", [&](std::string* e) {
         morva::print_host::ImageFile file(claims);
         return file.decoded(e) != nullptr;
       }},
      {"bands", [&](std::string* e) {
         morva::print_host::ImageFile file(claims);
         return file.decode_bands(0, [](const auto&, LONG, LONG, LONG) { return true; }, e);
       }},
  };
  for (const auto& r : readings) {
    SCOPED_TRACE(r.what);
    std::string error;
    const long megabytes = reading(r.read, &error);
    // Refused (-1 would be a pass), within a few megabytes.
    EXPECT_GE(megabytes, 0);
    EXPECT_LT(megabytes, 100);
    EXPECT_EQ(error, claims + ": not a readable JPEG file (its data is far too short for the picture size it gives)");
  }
  std::string error;
  write_progressive_jpeg(small, 1600, 1200);
  EXPECT_TRUE(morva::print_host::verify_image(small, &error)) << error;
}

}  // namespace
