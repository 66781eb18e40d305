// Files mapped read-only that another process may cut short in place (cp of
// a smaller file over an installed one): a read past the file's new end
// raises SIGBUS, which would end the process. Guarded mappings get zero
// pages laid over their rest instead, and the cut is noted, so that the
// program that reads them can end its work with the reason.
#pragma once

#include <memory>
#include <string>

#include "win/types.h"

namespace morva::platform {

// The first `size` bytes of the open file `fd` (named `native`), mapped
// read-only and shared with every process that maps the file, under the
// guard. Null when the file cannot be mapped or every place of the guard
// is taken: the caller reads the file instead.
std::shared_ptr<BYTE[]> map_guarded(int fd, SIZE_T size, const std::string& native);

// Whether the guarded mapping that begins at `bytes` met its file cut short.
bool mapping_cut(const BYTE* bytes);

}  // namespace morva::platform
