// The spool file as the renderer reads it: mapped into memory (or read
// whole where it cannot be mapped), its drawn bytes let go as the drawing
// goes on, and guarded against another process cutting it short.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morva::tools::render {

struct GuardedMap;

// The file's bytes mapped into memory; a file that cannot be mapped (a pipe,
// an empty file) is read whole instead. A read past the end of a file that
// another process cut short finds zero bytes (not a bus error); Present()
// then tells where the file ends now.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  // False with the path and the system's reason in *error.
  bool Open(const std::string& path, std::string* error);
  const std::uint8_t* data() const { return map_ ? map_ : bytes_.data(); }
  std::size_t size() const { return map_ ? size_ : bytes_.size(); }
  // How many of the mapped bytes the file still holds.
  std::size_t Present() const;
  // The bytes before `offset` are drawn: their pages leave memory (they
  // are read again from the file should anything look back).
  void Consumed(std::size_t offset);

 private:
  void Guard();

  int fd_ = -1;
  std::uint8_t* map_ = nullptr;
  std::size_t size_ = 0, released_ = 0;
  GuardedMap* guard_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace morva::tools::render
