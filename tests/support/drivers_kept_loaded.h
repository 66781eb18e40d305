// Keeps the installed drivers' libraries loaded while a test prints many
// jobs. Each job loads the graphics driver, its data manager and the
// interface driver by LoadLibrary and frees them as it ends; with nothing
// else holding them, every job maps and relocates them again, which under
// the sanitizers is most of a short job's time. Held here, a job's
// LoadLibrary finds them mapped: DllMain still attaches and detaches with
// every job, as the module table counts its own references. A held library
// keeps its other process state between jobs (its static data, what it
// holds open): the print host command's tests, whose jobs run beside
// command processes on the same root, fail with it and do not use it.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "win/paths.h"
#include "win/spooler.h"

namespace morva::test {

class DriversKeptLoaded {
 public:
  DriversKeptLoaded() = default;
  DriversKeptLoaded(const DriversKeptLoaded&) = delete;
  DriversKeptLoaded& operator=(const DriversKeptLoaded&) = delete;
  ~DriversKeptLoaded() { Release(); }

  // Loads every library now in the drivers' folder of the current machine
  // root (the ones already held are held once).
  void Keep() {
    WCHAR dir[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed)) return;
    const std::string folder = platform::native_path(std::u16string(dir) + u"\\3");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (e.path().extension() != ".so") continue;
      if (void* h = dlopen(e.path().c_str(), RTLD_NOW | RTLD_LOCAL)) held_.push_back(h);
    }
  }

  void Release() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) dlclose(*it);
    held_.clear();
  }

 private:
  std::vector<void*> held_;
};

}  // namespace morva::test
