/*
 * Gives each test a fresh machine root in the system temp folder, plus helpers that read and write
 * whole native files. The constructor creates a uniquely named folder with a drive_c subfolder,
 * then points the platform's machine root and the MORVA_ROOT variable at it. The destructor sets
 * the machine root to empty and deletes the folder.
 */
#include "temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "win/machine_root.h"

namespace morva::test {

TempRoot::TempRoot() {
  std::string templ = (std::filesystem::temp_directory_path() / "morva-root-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself, so templ holds the created path afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  std::filesystem::create_directories(path_ + "/drive_c");
  platform::set_machine_root(path_);
  setenv("MORVA_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  platform::set_machine_root("");
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  // Opening at the end lets tellg give the size; a missing or empty file returns an empty vector.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> out(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), size);
  // Trims to the bytes actually read, in case fewer arrived than tellg reported.
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

}  // namespace morva::test
