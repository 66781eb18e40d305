// Marked outputs of a job under per-output security marking.
#pragma once

#include "win/types.h"

namespace morva::gfx {

struct PDEV;

// Makes the job's marked outputs with the security-marking plug-in: its
// context for the printer and the model's marking text, the driver settings
// it asks for, its output count checked against the interface library's,
// and the job's information (computer, user, document and printer names of
// the marking setup). 0, or -1 when any step fails; the outputs themselves
// cannot be written (see the .cpp), so a job that asks for them gets -1.
INT MakeMarkedOutputs(PDEV* pdev);

}  // namespace morva::gfx
