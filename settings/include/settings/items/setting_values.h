// The values the print path takes of the settings whose value picks a row
// of its page layout and job tables: the print kind, the pages per sheet,
// the scale, the page layout and the like. A device database need not
// describe these settings, yet a value outside the rows fails the page, so
// the driver mends such a value wherever it takes a DEVMODE and the print
// host refuses it, naming what the setting takes.
#pragma once

#include <initializer_list>
#include <string>

#include "win/types.h"

struct SettingValues {
  WORD ddmid;
  const char* name;  // what the setting is, as a user reads it
  // The values a user is told of: a list, or a range [lowest, highest]
  // when the list is empty.
  std::initializer_list<LONG> values;
  LONG lowest, highest;
  // Values the print path takes besides (a device without the feature
  // leaves the setting 0), told of by no one.
  std::initializer_list<LONG> also;
  LONG replacement;     // what a value outside them becomes
  WORD only_when_set;   // checked only while this setting is non-zero (0: always)
};

// The rule of `ddmid`, or null when the print path takes any value.
const SettingValues* FindSettingValues(WORD ddmid);
// Whether the print path takes `value`.
bool SettingValueTaken(const SettingValues& rule, LONG value);
// What the setting takes as a user reads it: "1, 2, 4, 8, 16 or 32",
// "25 to 400".
std::string SettingValuesText(const SettingValues& rule);
// Replaces every setting of the rules outside its values by its
// replacement, in a DEVMODE of the driver's full form and its PrinterData;
// the number of settings replaced. Settings that cannot be read are left.
INT MendSettingValues(void* devmode, void* printer_data);
