// The font files behind the installed-face list (win/fonts.h). What each
// file holds is kept between processes in the machine root's
// font-list.cache and read again only for a file whose identity, size or
// times changed, so a process whose fonts did not change opens none.
#pragma once

#include "win/types.h"

namespace morva::platform::fonts {

// Font files this process has opened with FreeType to list faces; the
// others came from the cache (for tests).
MORVA_WIN_API unsigned long long font_files_read();

}  // namespace morva::platform::fonts
