// Data files the loader maps (resource modules, resource containers) and
// what other programs did to them while they were mapped.
#pragma once

#include <string>

#include "win/types.h"

namespace morva::platform {

// A data file, mapped now, that another process cut short in place (its
// bytes past the new end read as zeros), by its native path; empty when
// none is. What those bytes fed is not to be trusted: a program ends its
// work with the reason. Without `sizes` only a read past the new end is
// seen (no call to the system); with it, a cut inside the last page too
// (one fstat a mapped file).
MORVA_WIN_API std::string cut_data_file(bool sizes = true);

}  // namespace morva::platform
