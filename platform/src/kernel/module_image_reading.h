// What the platform's own readers make of a data-file module's bytes (the
// resource code's index of a container's directory), kept with the bytes.
#pragma once

#include <memory>

#include "win/types.h"

namespace morva::platform {

using ImageReader = std::shared_ptr<const void> (*)(const BYTE* data, SIZE_T size);

// The bytes of a data-file module and what `read` made of them. `read` runs
// once for those bytes; its result lives as long as they do, through frees
// and reloads of an unchanged file, and goes with them. False for any other
// module.
bool module_image_read(HMODULE module, ImageReader read, const BYTE** data, SIZE_T* size,
                       std::shared_ptr<const void>* made);

}  // namespace morva::platform
