// Functions of a shared library loaded when first called. A library that
// only some jobs need is not named by the binary that calls it: the binary
// links a small archive of functions with the library's own names and
// signatures (kept inside the binary), each calling the library's function
// found on its first call.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace morva::lazy {

// The function `name` of `library` (a shared object's file name). The
// libraries are installed with the system; a missing one ends the process
// with a line saying which, as the dynamic linker would have at start.
inline void* library_function(const char* library, const char* name) {
  void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* fn = lib ? dlsym(lib, name) : nullptr;
  if (!fn) {
    const char* why = dlerror();
    std::fprintf(stderr, "%s: %s\n", library, why ? why : "cannot be loaded");
    std::abort();
  }
  return fn;
}

}  // namespace morva::lazy

// The body of a function standing for `name` of `library`: calls it with `args`.
#define MORVA_LAZY(library, name, args)                                                                    \
  {                                                                                                        \
    static const auto call = reinterpret_cast<decltype(&name)>(morva::lazy::library_function(library, #name)); \
    return call args;                                                                                      \
  }
