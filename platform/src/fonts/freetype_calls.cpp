// FreeType's calls, from the library loaded when the first face is opened:
// a process that draws no text and finds its face list in the font-list
// cache never loads FreeType (nor the libraries it needs).
#include <dlfcn.h>

#include "fonts/fonts_internal.h"

namespace morva::platform::fonts {

const FreeTypeCalls* freetype_calls() {
  static const FreeTypeCalls* calls = []() -> const FreeTypeCalls* {
    void* lib = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static FreeTypeCalls loaded;
    bool all = true;
#define MORVA_FT_LOAD(name)                                                    \
  loaded.name = reinterpret_cast<decltype(&::FT_##name)>(dlsym(lib, "FT_" #name)); \
  all = all && loaded.name;
    MORVA_FREETYPE_CALLS(MORVA_FT_LOAD)
#undef MORVA_FT_LOAD
    return all ? &loaded : nullptr;
  }();
  return calls;
}

}  // namespace morva::platform::fonts
