// The machine root: the folder that stands for one Windows machine (its
// drive C:, registry and spooler state, spool output). Named by the
// environment variable MORVA_ROOT unless a test or tool sets it.
#pragma once

#include <string>

#include "win/types.h"

namespace morva::platform {

// The current machine root as a native path without a trailing slash.
// Empty when none is set.
MORVA_WIN_API std::string machine_root();

// A number that moves whenever machine_root() may answer differently (the
// root was set, or MORVA_ROOT changed while none is set). What a caller
// keeps per root holds while the number stays, without copying the root.
MORVA_WIN_API unsigned long long machine_root_generation();

// Sets the machine root for this process (overrides MORVA_ROOT); an empty
// path returns to the environment variable.
MORVA_WIN_API void set_machine_root(const std::string& path);

}  // namespace morva::platform
