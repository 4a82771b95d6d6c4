// A night written as EDF+ (with EDFlib), for the sleep lab's tools: the sensor as a signal when
// a recording is given (else the activity level of the level records), and an annotation for
// every record of the night but the level records.
//
// The file starts at the recording's start when it has one and the recording does not begin
// after the night's first record; else at the night's first record. Its data records last a
// second each and run until both the recording and the night have ended; where the recording
// has no sample (before it begins, after it ends) the sensor reads 0, as the monitor's sensor
// does after a recording's end.
//
// The sensor signal: "Sensor" in counts when the recording is of counts (the text format), in
// microvolts by the recording's rule (Recording_Rules) when it came from an EDF or BDF signal.
// Without a recording: "Activity level" at 1 Hz, each level record's level until the next.
//
// The annotations, each at its record's time from the file's start: the events in the log's
// words ("REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "LEDs OFF" for
// each beep, "Alarm On", "Alarm Reset"), "Button Pressed: " and what the press did ("answering a
// cue", "stopping the alarm", "LEDs on by hand", "back to watching"), "New Limits Are:" then one
// annotation a setting ("Rem_Threshold = 3"), "File Purged" then its five settings the same way,
// and "File Closed". The start date is the recording's; without one, 1 January 1985 (EDF's
// earliest), as the log holds no date.
#pragma once

#include <string>

#include "nightlog/log/nights.hpp"
#include "nightlog/log/recording.hpp"
#include "nightlog/picture/picture_file.hpp"

namespace Nightlog {

struct Night_Edf_Request {
  const Night* Of = nullptr;
  const Recording* Trace = nullptr;  // nullptr: no recording
  double Trace_At = 0;               // the recording's first sample on the night's line of time
  Recording_Rules Rules;             // the recording's scale, when it came from EDF or BDF
};

// True when Path ends in ".edf" (any case).
bool Is_Edf_Name(const std::string& Path);

// One annotation of the export: seconds from the file's start, and the text.
struct Night_Annotation {
  long Onset = 0;
  std::string Text;
};
// The annotations of a night, from the file's start First (on the night's line of time).
std::vector<Night_Annotation> Annotations_Of(const Night& Of, long First);

// Writes the night into Into and finishes it (not yet renamed to its name); a failure
// (Base::Exit_Failed) says what went wrong.
Base::Status Write_Night_Edf(const Night_Edf_Request& Request, Picture_File& Into);

}  // namespace Nightlog
