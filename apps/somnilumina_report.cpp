// Each night of a somni.out as a picture, with a summary table on stdout.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "nightlog/log/recording.hpp"
#include "nightlog/picture/report.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

void Print_Usage(std::ostream& Out) {
  Out << "usage: somnilumina-report [LOG] [-o PICTURE] [--night N|last] [--from TIME] [--to TIME]\n"
         "                          [--rem PERIODS] [--recording FILE] [--recording-start H:MM:SS]\n"
         "       somnilumina-report [LOG] --overview [-o PICTURE]\n"
         "Reads the event log LOG (default: somni.out) and, for each night in it (one run of\n"
         "the monitor, ended by its close record), prints a summary and draws a picture: the\n"
         "activity level over clock time (levels up to a little above the threshold take two\n"
         "thirds of the height), the REM threshold in force, each REM detection; a lane of what\n"
         "the monitor did (watching, LEDs on by hand, cue, beeps, alarm); a lane of the REM\n"
         "periods with --rem; the button presses by what each did; a box with the night's\n"
         "counts and settings by name, and a legend of what the night holds.\n"
         "\n"
         "  -o PICTURE        the picture file (default: night.png); .png, .svg or .pdf picks\n"
         "                    the type. With several nights drawn, one file per night with the\n"
         "                    night's number before the extension: night-1.png, night-2.png, ...\n"
         "  --night N|last    only night N (1 is the first in the file) or the last one, into\n"
         "                    PICTURE itself\n"
         "  --from TIME, --to TIME  draw only that stretch of the night, TIME as H:MM or\n"
         "                    H:MM:SS (the summary stays the whole night's)\n"
         "  --rem PERIODS     REM periods as somnilumina-tune takes them: H:MM-H:MM,... or a\n"
         "                    stages table; the summary and the picture then give the REM\n"
         "                    periods cued and the cues outside REM, scored as tune scores them\n"
         "  --recording FILE  the raw sensor of that night below the picture, on the same time\n"
         "                    axis: one count per line at 100 Hz, # lines are comments, the\n"
         "                    first holding a time of day H:MM:SS is the recording's start; a\n"
         "                    recording that does not overlap the night is warned about\n"
         "  --recording-start H:MM:SS  when the recording began, in place of the time it gives\n"
         "                    (without either, it is taken to begin with the night)\n"
         "  --overview        one picture and one table of every night, a row each: its span\n"
         "                    in clock time with what the monitor did, length, cues, alarms,\n"
         "                    presses\n"
         "  -h, --help        this text\n"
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
}

}  // namespace

int main(int Argc, char** Argv) {
  Posix::Ignore_File_Size_Signal();
  Nightlog::Report_Options Options;
  bool Log_Given = false;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    const bool Has_Value = I + 1 < Argc;
    if (Arg == "-h" || Arg == "--help") {
      Print_Usage(std::cout);
      return Nightlog::Report_Done;
    } else if (Arg == "-o" && Has_Value) {
      Options.Picture_Path = Argv[++I];
    } else if (Arg == "--night" && Has_Value && std::string_view(Argv[I + 1]) == "last") {
      ++I;
      Options.Last_Night = true;
      Options.Night.reset();
    } else if ((Arg == "--from" || Arg == "--to") && Has_Value) {
      const std::string_view Text = Argv[++I];
      const std::optional<Nightlog::Clock> Time = Nightlog::Parse_Clock(Text);
      if (!Time) {
        std::cerr << "somnilumina-report: " << Arg << " needs a time of day H:MM, not '" << Text
                  << "'\n";
        return Nightlog::Report_Bad_Input;
      }
      (Arg == "--from" ? Options.From : Options.To) = Time;
    } else if (Arg == "--rem" && Has_Value) {
      Options.Rem = Argv[++I];
    } else if (Arg == "--overview") {
      Options.Overview = true;
    } else if (Arg == "--night" && Has_Value) {
      const std::string_view Text = Argv[++I];
      Options.Last_Night = false;
      std::size_t N = 0;
      const auto [End, Code] = std::from_chars(Text.data(), Text.data() + Text.size(), N);
      if (Code != std::errc{} || End != Text.data() + Text.size() || N < 1) {
        std::cerr << "somnilumina-report: --night needs a night number from 1 or last, not '" << Text
                  << "'\n";
        return Nightlog::Report_Bad_Input;
      }
      Options.Night = N;
    } else if (Arg == "--recording" && Has_Value) {
      Options.Recording_Path = Argv[++I];
    } else if (Arg == "--recording-start" && Has_Value) {
      const std::string_view Text = Argv[++I];
      Options.Recording_Start = Nightlog::Parse_Clock(Text);
      if (!Options.Recording_Start) {
        std::cerr << "somnilumina-report: --recording-start needs a time of day H:MM:SS, not '"
                  << Text << "'\n";
        return Nightlog::Report_Bad_Input;
      }
    } else if (!Log_Given && (Arg.empty() || Arg.front() != '-')) {
      Options.Log_Path = Arg;
      Log_Given = true;
    } else {
      std::cerr << "somnilumina-report: unknown, extra or incomplete argument '" << Arg
                << "' (see --help)\n";
      return Nightlog::Report_Bad_Input;
    }
  }
  return Nightlog::Run_Report(Options, std::cout, std::cerr);
}
