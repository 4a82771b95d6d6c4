// One night as a picture, drawn with cairo and pango, made to be read in seconds: the activity
// level over clock time on an axis that gives the low levels around the threshold most of the
// room, the threshold in force, each REM detection; under it a lane of what the monitor did
// (watching, the LEDs on by hand, a cue, the beeps, the alarm), a lane of REM periods when they
// are known, and a lane of the button presses by what each did; beside it a box with the night's
// counts and settings, and a legend of what the night holds. Below, when given, the raw sensor
// of a recording on the same time axis. PNG, SVG or PDF by the file's extension.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nightlog/log/nights.hpp"
#include "nightlog/picture/picture_file.hpp"
#include "nightlog/tune/rem_periods.hpp"
#include "platform/pc.hpp"

namespace Nightlog {

enum class Picture_Format { Png, Svg, Pdf };
// By the extension (any case); nothing for another one.
std::optional<Picture_Format> Format_Of(const std::string& Path);

struct Sensor_Trace {
  const std::vector<Pc::Integer>* Values = nullptr;
  double Start_At = 0;               // on the night's line of time
  double Rate = Pc::Sample_Rate_Hz;  // samples a second
};

// A stretch of time on the night's line of time, in seconds.
struct Time_Span {
  long From = 0;
  long Until = 0;
};

// REM as scored against the night (the one scoring of rem_periods.hpp): the periods and the
// counts shown with them.
struct Rem_Overlay {
  std::vector<Rem_Period> Periods;
  Rem_Score Score;
};

struct Picture_Request {
  const Night* Of = nullptr;
  const Sensor_Trace* Sensor = nullptr;  // nullptr: no sensor panel
  const Rem_Overlay* Rem = nullptr;      // nullptr: REM not known
  const Night_Summary* Summary = nullptr;  // Summarise(*Of) when made already; nullptr: made here
  std::string Log_Name;
  std::optional<Time_Span> Window;  // only this stretch; else the whole night
  std::string Date;                 // "" when neither the log nor the recording gives it
};

inline constexpr int Picture_Width = 1600;
inline constexpr int Sensor_Panel_Height = 240;  // added below when a recording is shown

// Draws the night into Into and finishes it (not yet renamed to its name). A failure
// (Base::Exit_Failed) says what went wrong: every cairo status and every write is checked.
Base::Status Draw_Night(const Picture_Request& Request, Picture_File& Into, Picture_Format Format);

// The times of the nine beeps of a night (its LEDs OFF records).
std::vector<long> Beeps_Of(const Night& Of);

// The words on a night's picture, for checking what it says: the title, the box's rows ("name: value"),
// its settings lines, and the legend's entries.
struct Picture_Texts {
  std::string Title;
  std::vector<std::string> Box;
  std::vector<std::string> Settings;
  std::vector<std::string> Legend;
};
Picture_Texts Picture_Texts_Of(const Picture_Request& Request);

// One row of the overview: a night's span and what the monitor did in it.
struct Overview_Row {
  std::size_t Number = 0;
  long Start = 0;
  long End = 0;
  std::vector<Period> Periods;
  std::vector<long> Beeps;  // the times of the nine beeps (LEDs OFF)
  Night_Summary Summary;
  std::string Date;  // the evening's date where it is known, else ""
  // A night read again from its log (Night::In_File): its periods and beeps are walked from it
  // as they are drawn, and Periods and Beeps are left empty.
  std::optional<Night> Walked;
};

// Every night of a log, a row each on one clock-time axis (nights laid over each other from
// their evening), with the state lane and the counts.
Base::Status Draw_Overview(const std::vector<Overview_Row>& Rows, const std::string& Log_Name,
                           Picture_File& Into, Picture_Format Format);

}  // namespace Nightlog
