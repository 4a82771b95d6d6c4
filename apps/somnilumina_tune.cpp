// Replays a recording through the monitor on the simulated PC for each combination of a grid
// of settings and prints what each would have given.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_line.hpp"
#include "nightlog/log/recording_options.hpp"
#include "nightlog/tune/tune.hpp"
#include "nightlog/tune/tune_terminal.hpp"
#include "platform/posix/file_size_limit.hpp"

namespace {

using Base::Keep;

// Tune's table. To add an option, add a row to Options (see base/command_line.hpp).
Base::Program Tune_Program(Nightlog::Tune_Request& Asked, std::optional<std::string>& Recording) {
  // A --rem after a --night is that night's; before any, the one recording's.
  auto Take_Rem = [&Asked](std::string_view Text) -> Base::Status {
    // An empty list means that no --night has been read yet, so the text goes to the single
    // recording's periods; given twice there, the later text replaces the earlier.
    if (Asked.Nights.empty()) {
      Asked.Rem_Periods = std::string(Text);
      return Base::Done{};
    }
    // The reader calls these handlers in command-line order, so the last night is the one waiting
    // for its periods: --night a --rem X --night b --rem Y pairs a with X and b with Y.
    Nightlog::Night_Request& Last = Asked.Nights.back();
    // An empty text marks periods not given yet. The mark holds because Read_Command_Line refuses
    // an empty option value before this handler is called, so a given --rem can't look like a
    // missing one.
    if (!Last.Rem_Periods.empty())
      return Base::Usage_Error("--night " + Last.Recording_Path + ": --rem is given twice for it");
    Last.Rem_Periods = std::string(Text);
    return Base::Done{};
  };
  auto Take_Night = [&Asked](std::string_view Path) -> Base::Status {
    // A night still without periods is refused as soon as the next one opens, since a later --rem
    // would go to the new night. The last night has no successor to trigger this, so Check tests
    // it again.
    if (!Asked.Nights.empty() && Asked.Nights.back().Rem_Periods.empty())
      return Base::Usage_Error("--night " + Asked.Nights.back().Recording_Path +
                               ": no --rem PERIODS for it before the next --night");
    // The third text names the night by its place. The size is read before the push, so the first
    // night is "--night 1" and the second "--night 2".
    Asked.Nights.push_back({std::string(Path), "", "--night " + std::to_string(Asked.Nights.size() + 1)});
    return Base::Done{};
  };
  // The handlers stored in this table write through references to Asked and Recording, not into
  // the table. Both must outlive the returned Program, and they hold the settings once the command
  // line has been read.
  Base::Program Described;
  Described.Name = "somnilumina-tune";
  Described.Usage =
      "usage: somnilumina-tune RECORDING [--rem PERIODS] [--grid GRID] [--answer S|never]\n"
      "                        [--csv] [--start H:MM:SS] [--jobs N] [--channel LABEL]\n"
      "                        [--uv-per-count UV] [--count-at-zero COUNT]\n"
      "       somnilumina-tune --night RECORDING --rem PERIODS [--night ...] [--nights FILE]\n"
      "                        [--grid GRID] [--answer S|never] [--csv] [--jobs N]\n"
      "       somnilumina-tune RECORDING --script-for COMBINATION [--answer S|never]\n"
      "                        [--start H:MM:SS]\n";
  // Printed as written, unlike the options' help, which is filled to a width. Its lines are
  // therefore broken by hand, and the empty last line sets the text apart from the options that
  // follow.
  Described.Description =
      "Replays RECORDING (sensor counts at 100 Hz, one per line; lines beginning with # are\n"
      "comments, and the first one holding a time of day H:MM:SS gives the recording's start;\n"
      "or a sleep lab's EDF or BDF file, one of its signals taken as counts: see --channel)\n"
      "through the monitor on the simulated PC, once for each combination of settings in the\n"
      "grid, all cores at once. A replay models a sleeper who does two things and nothing\n"
      "else: presses the goggle button at the recording's start, so that the monitor watches,\n"
      "and answers every alarm S seconds after it starts (the nine beeps go unanswered). The\n"
      "monitor's own code runs it: the start-up screens take a key, F3 enters the combination\n"
      "as typed lines, and the night ends with the recording.\n"
      "For each combination: REM detections, cues (flash periods started by a detection),\n"
      "alarms, cues per hour, and the clock times of the cues and the alarms.\n"
      "Over several nights (--night, --nights) each night is replayed under every combination\n"
      "from its own start; the counts are summed, with a column a night of its REM periods\n"
      "cued, and the rows ranked by the sums. With three nights or more, each night is also\n"
      "held out: the combination that the other nights recommend, and how it does there.\n"
      "The first line says what put the best row ahead of the next and by how much; cautions\n"
      "follow where one cue decides, where the recordings hold under 3 hours in all or no\n"
      "stretch outside REM longer than an hour, and where there is only one night. Where no\n"
      "REM period lies within any recording, or no row cues one, nothing is recommended.\n"
      "\n";
  // The third field decides how a row is parsed: a name there makes the option demand a value, and
  // an empty one, as for csv, makes it a flag. The order of the rows is their order in the help.
  Described.Options = {
      {"grid", 0, "GRID", Nightlog::Grid_Option_Help(), Keep(Asked.Grid_Text)},
      {"answer", 0, "S|never",
       "the sleeper answers every alarm S seconds after it starts (default 30, decimals "
       "allowed), holding the button 0.5 s; never: nobody answers, and the first alarm sounds "
       "to the end of the recording",
       Keep(Asked.Answer_Text)},
      {"rem", 0, "PERIODS",
       "where REM lay: clock times H:MM[:SS]-H:MM[:SS] split by commas "
       "(\"23:05-23:19:19,1:10-1:32\"; one that ends before it starts is taken across midnight "
       "when that makes it shorter than 12 hours), or a file of 30-s sleep stages in CSV with a "
       "header naming onset_s (seconds from the recording's start) and stage (REM is R), or an "
       "EDF+ hypnogram (REM is \"Sleep stage R\" or \"REM\"; onsets from its own start). A REM "
       "period is one stretch, or one run of R epochs (of R annotations without a gap). A cue is in REM (a hit) when the "
       "detection that queued it and its LEDs ON both lie in the same period. Each row then "
       "gets the periods cued (with at least one hit), the cues in and outside REM and the "
       "median time from a cued period's start to its first hit's LEDs ON; the rows are "
       "ranked: most periods cued, then fewest cues outside REM, then shortest median time; "
       "rows equal in all three tie (rank 2=).\nThe first line recommends the best (or names "
       "all that tie). After a --night, that night's periods.",
       Take_Rem},
      {"night", 0, "RECORDING",
       "one night of several: its recording, followed by its --rem PERIODS; give one pair a "
       "night. Each recording is replayed from its own start (its # start line, else 22:00:00).",
       Take_Night},
      {"nights", 0, "FILE",
       "more nights, a line each: the recording's path, blanks, then its REM periods "
       "(stretches or a stages file); a relative path is taken from the file's folder, and "
       "lines beginning with # are comments",
       Keep(Asked.Nights_File)},
      {"script-for", 0, "COMBINATION",
       "prints the somnilumina-sim script that replays one combination (one value per named "
       "setting: Rem_Threshold=4,Led_Delay=10), the one that tune itself runs: "
       "somnilumina-sim --script of it gives the log of that row",
       Keep(Asked.Script_For)},
      {"csv", 0, "",
       "the table as CSV, a column for each setting by its name; over several nights a row "
       "per night and combination, the night's number and recording first",
       Base::Set(Asked.Csv)},
      {"start", 0, "H:MM:SS",
       "the recording's start time of day (default: its # start line, else 22:00:00)",
       Keep(Asked.Start_Text)},
      {"jobs", 0, "N", "replays at once (default: one per core)",
       [&Asked](std::string_view Text) -> Base::Status {
         // Whole_Of refuses text around the digits, a minus sign and a number too large for
         // unsigned, so "4x" and "-1" give nothing; 0 does parse and is caught by the range test.
         const std::optional<unsigned> N = Base::Whole_Of<unsigned>(Text);
         if (!N || *N < 1 || *N > 1024)
           return Base::Usage_Error("--jobs needs a number from 1 to 1024, not '" +
                                    std::string(Text) + "'");
         Asked.Jobs = *N;
         return Base::Done{};
       }},
  };
  // The rows for reading a recording are made elsewhere from Asked.Rules and joined to this table,
  // so they are parsed like the rest and come after --jobs in the help.
  for (Base::Option& Row : Nightlog::Recording_Rule_Options(Asked.Rules))
    Described.Options.push_back(std::move(Row));
  Described.Operand = [&Recording](std::string_view Path) -> Base::Status {
    // Called once for each argument that is no option. The optional tells a first recording from
    // an extra one, which is refused rather than replacing the first.
    if (Recording)
      return Base::Usage_Error("one recording at a time: extra argument '" + std::string(Path) +
                               "'");
    Recording = std::string(Path);
    return Base::Done{};
  };
  // These rules span several options, so they wait until every argument has been taken.
  // Read_Command_Line skips them when help or the version is asked for: --night a --help prints
  // the help, although a has no periods.
  Described.Check = [&]() -> Base::Status {
    // One --night is enough to count as several here, and so is --nights alone; what matters is
    // the form of the request, not how many nights it holds.
    const bool Several = !Asked.Nights.empty() || Asked.Nights_File;
    // This also catches a --rem placed before the first --night: it was stored as the single
    // recording's periods, so --rem X --night a --rem Y is refused.
    if (Several && (Recording || Asked.Rem_Periods))
      return Base::Usage_Error("give the nights either as --night REC --rem PERIODS (each) and "
                               "--nights FILE, or as one RECORDING --rem PERIODS, not both");
    // Only the last night can still lack periods at this point, because Take_Night stopped at any
    // earlier one.
    if (!Asked.Nights.empty() && Asked.Nights.back().Rem_Periods.empty())
      return Base::Usage_Error("--night " + Asked.Nights.back().Recording_Path +
                               ": no --rem PERIODS for it");
    if (!Recording && !Several) return Base::Usage_Error("no recording given");
    if (Several && (Asked.Script_For || Asked.Start_Text))
      return Base::Usage_Error("--script-for and --start are for one recording; with several "
                               "nights each takes its own '# start'");
    // A script replays one named combination, so a grid, a ranking by REM periods and a table
    // format have nothing to act on; they are refused rather than ignored.
    if (Asked.Script_For && (Asked.Grid_Text || Asked.Rem_Periods || Asked.Csv))
      return Base::Usage_Error("--script-for prints one script: no --grid, --rem or --csv with it");
    return Base::Done{};
  };
  Described.After =
      "\n"
      "While a grid runs for more than a second, a progress line on stderr (when it is a\n"
      "terminal) says how many replays are done and about how long the rest will take.\n"
      "\n"
      "Exit status: 0 the table (or script) was printed; 1 a replay failed (named by its\n"
      "combination), no table; 2 bad input (a missing or unreadable file, a line of the\n"
      "recording or the stages file that is no value, a recording too short to enter the\n"
      "settings, a bad grid, period or option, a --script-for combination that parameter\n"
      "entry refuses), with a one-line message naming the night, and no table.\n";
  return Described;
}

}  // namespace

int main(int Argc, char** Argv) {
  // Done before anything is written, so that output beyond a file size limit can come back as a
  // write error for Run_Program to report.
  Posix::Ignore_File_Size_Signal();
  // These two are declared outside the call because the option table fills them while the command
  // line is read, and the body below reads them afterwards.
  Nightlog::Tune_Request Asked;
  std::optional<std::string> Recording;
  return Base::Run_Program(Tune_Program(Asked, Recording), Argc, Argv, [&] {
    // With --night or --nights there is no single recording, and the path stays empty; Check has
    // already refused a command line that names neither.
    Asked.Recording_Path = Recording.value_or("");
    // Notes go to stderr, apart from the table or script, which goes to stdout and may be
    // redirected to a file.
    Asked.Notes = &std::cerr;
    // The callbacks in Told refer to this object, so it has to live until Run_Tune returns.
    Nightlog::Progress_Line Progress;
    Nightlog::Tune_Progress Told;
    // When the progress line isn't shown, Report is left unset, and Run_Tune gets no callback for
    // its counts. Ended is set in both cases.
    if (Progress.Shown())
      Told.Report = [&](std::size_t Done, std::size_t Total) { Progress.Report(Done, Total); };
    Told.Ended = [&] { Progress.Clear(); };
    return Nightlog::Run_Tune(Asked, std::cout, Told);
  });
}
