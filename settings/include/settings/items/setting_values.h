// What each setting takes, and the one check of a settings pair against
// it. The device database describes most settings (a choice list, or a
// range for a number item); the driver's own table covers those it does not
// describe (the rows of the page layout and job tables, the public DEVMODE
// fields without an item). The DEVMODE merge, the DEVMODE conversion, the
// PDEV and the stored defaults mend a value outside by the setting's
// replacement (the database's default), and the print host refuses such a
// value given to it, naming what the setting takes, or names the
// replacement of one it was handed.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

struct DddHandle;

struct SettingTakes {
  WORD ddmid = 0;
  std::string name;  // what the setting is, as a user reads it ("Orientation")
  // A range [lowest, highest], else the listed values with their names.
  bool range = false;
  LONG lowest = 0, highest = 0;
  std::vector<LONG> values;
  std::vector<std::string> texts;  // one per value; empty when unnamed
  // Values the driver takes besides, told of by no one (the source the
  // paper chooses, the tray records).
  std::vector<LONG> also;
  LONG replacement = 0;  // what a value outside becomes
  WORD only_when_set = 0;  // counts only while this setting is non-zero (0: always)
  bool from_database = false;
  // Never replaced: the job that uses the setting refuses a value outside
  // (a fax's destination count must match its address file).
  bool refused_by_job = false;
};

// What the setting takes: the database's item (or the item handler's
// choices) where one describes it with numbers, else the driver's table.
// FALSE when neither does (any value is taken) or it is a text.
bool FindSettingTakes(DddHandle* database, WORD ddmid, SettingTakes* out);
// Whether `value` is among what the setting takes.
bool SettingTakesValue(const SettingTakes& takes, long long value);
// What it takes as a user reads it: "1 (Portrait), 2 (Landscape)", or
// "25 to 400".
std::string SettingTakesText(const SettingTakes& takes);
// "setting 7 (Orientation) takes 1 (Portrait), 2 (Landscape)".
std::string SettingTakesSentence(const SettingTakes& takes);

struct SettingMend {
  WORD ddmid;
  LONG was, now;
  // A text with no end within its field (was: the field's characters),
  // ended after its first `now` characters.
  bool text_ended = false;
};

// Replaces every number setting held in the DEVMODE (of the driver's full
// form; settings of the PrinterData are the printer's and left) whose
// value the setting does not take by its replacement, and ends its texts
// (EndSettingTexts); the number of settings mended, each added to `mends`
// when given. `extent` limits the
// check to the DEVMODE's first bytes (a short form); 0 checks all.
INT MendSettingValues(DddHandle* database, void* devmode, void* printer_data,
                      std::vector<SettingMend>* mends = nullptr, DWORD extent = 0);

// Ends every text setting held in the DEVMODE (a text, or a LOGFONT's
// face) that has no end within its field, by its field's last character:
// a text read past its field fails every copy of the settings. The number
// ended, each added to `mends` when given.
INT EndSettingTexts(void* devmode, std::vector<SettingMend>* mends = nullptr, DWORD extent = 0);
// The setting's name in the database, else empty.
std::string SettingName(DddHandle* database, WORD ddmid);
// A mend as a user reads it: "setting 12 (copies) takes 1 to 999, not
// 5000; the printer's driver uses 1".
std::string SettingMendSentence(DddHandle* database, const SettingMend& mend);

// Replaces every number setting the user's stored record carries into the
// PrinterData (the account and secure-print switches and modes) whose
// value the setting does not take by its replacement: the record is kept
// per user, outside any DEVMODE the merge checks. The number replaced.
INT MendUserRecordValues(DddHandle* database, void* printer_data, std::vector<SettingMend>* mends = nullptr);
