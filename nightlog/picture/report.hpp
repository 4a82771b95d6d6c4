// somnilumina-report: each night of a log as a picture and a summary table.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_codes.hpp"
#include "base/result.hpp"
#include "nightlog/log/nights.hpp"
#include "nightlog/log/recording_reader.hpp"
#include "nightlog/tune/rem_periods.hpp"

namespace Nightlog {

inline constexpr std::size_t Default_Held_Text_Bytes = std::size_t{1} << 20;

struct Report_Options {
  std::string Log_Path = "somni.out";
  std::string Picture_Path = "night.png";
  std::optional<std::size_t> Night;           // 1-based; nothing: every night
  bool Last_Night = false;                    // only the last night of the log
  std::optional<Clock> From;                  // a stretch of the night (clock times)
  std::optional<Clock> To;
  bool Overview = false;
  std::optional<std::string> Rem;             // REM periods: clock stretches or a stages table                      // one picture and one table of every night
  std::optional<std::string> Recording_Path;  // the raw sensor drawn below
  Recording_Rules Rules;                      // an EDF or BDF recording's signal and scale
  std::optional<Clock> Recording_Start;       // else from the recording, else the night's start
  // A night whose records would take more is read again from the log as it is walked.
  std::size_t Held_Bytes = Default_Held_Bytes;
  // A night's summary is held until its picture has its name: up to this many bytes in
  // memory, the rest in an unnamed temporary file.
  std::size_t Held_Text_Bytes = Default_Held_Text_Bytes;
};

// The summary of one night, as a table on Out; with the REM score when REM is known.
void Print_Summary(std::ostream& Out, const Night& Of, const Night_Summary& Summary,
                   const Rem_Score* Rem = nullptr);

// The picture file of night N when the log has several and none was picked: "night-2.png".
std::string Picture_Path_Of(const std::string& Path, std::size_t Number, bool Several);

// The date ("Fri 13 Mar 2026") of the evening a log's last night began, Length seconds before
// the log file was last written (at that night's end); "" when the file's time cannot be read.
std::string Last_Night_Date(const std::string& Log_Path, long Length);

// Reads the log, prints a summary per night and draws its picture; warnings (a recording that
// does not overlap a night) go to Err. Bad input (a missing, empty or foreign log, a night
// that is not there, an unknown picture type, a bad recording, a picture name that is an
// input, a folder, a device or in a missing folder) fails with Base::Exit_Bad_Input and no
// file written. A picture that cannot be written whole (a full disk, a write error) fails with
// Base::Exit_Failed and leaves every picture name as it was (unless a rename fails after
// others were made: the message names those).
Base::Status Run_Report(const Report_Options& Options, std::ostream& Out, std::ostream& Err);

}  // namespace Nightlog
