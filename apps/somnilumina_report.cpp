// Each night of a somni.out as a picture, with a summary table on stdout.
#include <iostream>
#include <string>
#include <string_view>

#include "base/command_line.hpp"
#include "nightlog/log/recording.hpp"
#include "nightlog/log/recording_options.hpp"
#include "nightlog/picture/report.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

// A time of day for the option Name, or the usage error that says what it needs.
Base::Result<Nightlog::Clock> Clock_Value(std::string_view Name, std::string_view Form,
                                          std::string_view Text) {
  const std::optional<Nightlog::Clock> Time = Nightlog::Parse_Clock(Text);
  if (!Time)
    return Base::Usage_Error(std::string(Name) + " needs a time of day " + std::string(Form) +
                             ", not '" + std::string(Text) + "'");
  return *Time;
}

// The report's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Report_Program(Nightlog::Report_Options& Options) {
  Base::Program Described;
  Described.Name = "somnilumina-report";
  Described.Usage =
      "usage: somnilumina-report [LOG] [-o PICTURE] [--night N|last] [--from TIME]\n"
      "                          [--to TIME] [--rem PERIODS] [--recording FILE]\n"
      "                          [--recording-start H:MM:SS] [--channel LABEL]\n"
      "                          [--uv-per-count UV] [--count-at-zero COUNT]\n"
      "       somnilumina-report [LOG] --overview [-o PICTURE]\n";
  Described.Description =
      "Reads the event log LOG (default: somni.out) and, for each night in it (one run of\n"
      "the monitor, ended by its close record), prints a summary and draws a picture: the\n"
      "activity level over clock time as the log lets it be known (held, 2 or less, unknown,\n"
      "not watching; levels up to a little above the threshold take two thirds of the\n"
      "height), the REM threshold in force, each REM detection; a lane of what the monitor\n"
      "did (watching, LEDs on by hand, cue, beeps, alarm); with --rem a lane of the REM\n"
      "periods and one of the cues, each a hit or a miss; the button presses by what each\n"
      "did; a box with the night's counts and settings by name, and a legend of what the\n"
      "night holds.\n"
      "\n";
  auto Clock_Row = [](std::string_view Name, std::optional<Nightlog::Clock>& Kept,
                              std::string_view Form) {
    return [&Kept, Name, Form](std::string_view Text) -> Base::Status {
      const Base::Result<Nightlog::Clock> Time = Clock_Value(Name, Form, Text);
      if (!Time.Ok()) return Base::Usage_Error(Time.Error());
      Kept = Time.Value();
      return Base::Done{};
    };
  };
  Described.Options = {
      {"", 'o', "PICTURE",
       "the picture file (default: night.png); .png, .svg or .pdf picks the type. With several "
       "nights drawn, one file per night with the night's number before the extension: "
       "night-1.png, night-2.png, ...",
       Base::Keep(Options.Picture_Path)},
      {"night", 0, "N|last",
       "only night N (1 is the first in the file) or the last one, into PICTURE itself",
       [&](std::string_view Text) -> Base::Status {
         if (Text == "last") {
           Options.Last_Night = true;
           Options.Night.reset();
           return Base::Done{};
         }
         const std::optional<std::size_t> N = Base::Whole_Of<std::size_t>(Text);
         if (!N || *N < 1)
           return Base::Usage_Error("--night needs a night number from 1 or last, not '" +
                                    std::string(Text) + "'");
         Options.Last_Night = false;
         Options.Night = *N;
         return Base::Done{};
       }},
      {"from", 0, "TIME",
       "draw only the night from TIME on, as H:MM or H:MM:SS (the summary stays the whole "
       "night's)",
       Clock_Row("--from", Options.From, "H:MM")},
      {"to", 0, "TIME", "draw only the night up to TIME, as H:MM or H:MM:SS",
       Clock_Row("--to", Options.To, "H:MM")},
      {"rem", 0, "PERIODS",
       "REM periods as somnilumina-tune takes them: H:MM-H:MM,..., a stages table or an EDF+ "
       "hypnogram; the "
       "summary and the picture then give the REM periods cued and the cues outside REM, "
       "scored as tune scores them",
       Base::Keep(Options.Rem)},
      {"recording", 0, "FILE",
       "the raw sensor of that night below the picture, on the same time axis: one count per "
       "line at 100 Hz, # lines are comments, the first holding a time of day H:MM:SS is the "
       "recording's start; or an EDF or BDF file (see --channel), started at its header's time; "
       "a recording that does not overlap the night is warned about",
       Base::Keep(Options.Recording_Path)},
      {"recording-start", 0, "H:MM:SS",
       "when the recording began, in place of the time it gives (without either, it is taken "
       "to begin with the night)",
       Clock_Row("--recording-start", Options.Recording_Start, "H:MM:SS")},
      {"overview", 0, "",
       "one picture and one table of every night, a row each: its span in clock time with what "
       "the monitor did, length, cues, alarms, presses",
       Base::Set(Options.Overview)},
  };
  for (Base::Option& Row : Nightlog::Recording_Rule_Options(Options.Rules))
    Described.Options.push_back(std::move(Row));
  Described.Operand = [&Options, Log_Given = false](std::string_view Log) mutable -> Base::Status {
    if (Log_Given)
      return Base::Usage_Error("one log at a time: extra argument '" + std::string(Log) + "'");
    Options.Log_Path = std::string(Log);
    Log_Given = true;
    return Base::Done{};
  };
  Described.After =
      "\n"
      "The summary per night: start, end, length, REM detections, cues, alarms, the median\n"
      "and the longest time from an alarm to the press that stopped it, time watched, the\n"
      "button presses by kind, purges, the settings in force and from when, and the lines\n"
      "that could not be read (the first 100, then a count); a damaged line never stops\n"
      "the report.\n"
      "A picture is written beside its name and renamed over it only when whole; the log,\n"
      "the recording, a folder, a device or a name in a missing folder is refused as its\n"
      "name, and a symbolic link is replaced, never its target.\n"
      "Exit status: 0 done; 1 a picture could not be written (every name left as it was);\n"
      "2 bad input (a missing, empty or foreign log, no such night, a refused picture name,\n"
      "bad REM periods, a bad recording or option), with a one-line message and no file\n"
      "written.\n";
  return Described;
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  Nightlog::Report_Options Options;
  return Base::Run_Program(Report_Program(Options), Argc, Argv,
                           [&] { return Nightlog::Run_Report(Options, std::cout, std::cerr); });
}
