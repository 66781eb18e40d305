// The wait while the outside phonebook tool runs (opened by the fax page).
#pragma once

#include "property_sheets/engine/sheet_engine.h"

extern const ControlSet kToolWaitSet;
