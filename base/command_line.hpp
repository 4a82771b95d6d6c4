// The frame of every program: one table of its options read one way (getopt_long), its --help
// built from that table, --version, and the one way out that turns a failure into its message
// and exit code.
//
// A program describes itself in a Program: its usage lines, its words before and after the
// options, and a table of Option rows. To add an option, add a row: its long name, its one-letter
// name if it has one, the name of its value (empty for an option that takes none), its help and
// what it does with the value. --help and --version are in every table without a row.
#pragma once

#include <charconv>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.hpp"
#include "base/result.hpp"

namespace Base {

struct Option {
  std::string_view Name;      // the long name without its dashes ("log-dir"); "" for none
  char Short = 0;             // the one-letter name ('o'), 0 for none
  std::string_view Argument;  // the value's name in the help ("FILE"); "" when it takes none
  std::string Help;           // words, filled to the help's width; '\n' starts a paragraph
  // Keeps the value ("" for an option without one). A failure is a usage error: its message
  // says what is wrong ("--speed needs a positive number, not '0'").
  std::function<Status(std::string_view Value)> Take;
};

struct Program {
  std::string_view Name;    // "somnilumina-sim"
  std::string Usage;        // the usage lines, from "usage: " on, each ended by a line end
  std::string Description;  // after the usage lines, before the options, as written
  std::vector<Option> Options;
  // Each argument that is no option, in order; without it the program takes none.
  std::function<Status(std::string_view Argument)> Operand;
  // The help of "--" (after which every argument is an operand); "" leaves it out of the help.
  std::string_view Dashes_Help;
  // Asked once every argument is taken: the options together (one that needs another). A
  // failure is a usage error.
  std::function<Status()> Check;
  std::string After;  // after the options, as written: the exit status and the like
};

// The Take of the commonest rows: the value kept as it is (in a std::string or a
// std::optional<std::string>), a flag set.
template <typename Text>
std::function<Status(std::string_view)> Keep(Text& Kept) {
  return [&Kept](std::string_view Value) -> Status {
    Kept = std::string(Value);
    return Done{};
  };
}
std::function<Status(std::string_view)> Set(bool& Flag);

// An option's value read whole as a number: the whole of Text, nothing before or after it, or
// nothing. A decimal number in any of strtod's forms; a whole number of type T as from_chars
// reads it (digits, and a minus sign where T has one).
std::optional<double> Decimal_Of(std::string_view Text);
template <typename T>
std::optional<T> Whole_Of(std::string_view Text) {
  T Value{};
  const auto [End, Code] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Code != std::errc{} || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// "PROGRAM VERSION" and a line end.
std::string Version_Text(const Program& Described);
// The usage lines, the description, each option with its help, the text after.
std::string Help_Text(const Program& Described);

// What the command line asks for once read.
enum class Asked { Run, Help, Version };

// Reads the arguments by the table: each option's Take and each operand in order, then Check.
// Both --opt=VALUE and --opt VALUE; a long name is taken only in full. A failure is a usage error
// (code Exit_Bad_Input) whose message names the bad argument as given (not yet escaped).
Result<Asked> Read_Command_Line(const Program& Described, int Argc, char** Argv);

// The one way in and out of a program: reads the command line; prints the help or the version,
// or runs Body. A usage error gives "PROGRAM: what is wrong" and the usage lines on stderr; a
// failure of Body "PROGRAM: its message"; both escaped for the terminal. Then stdout is flushed
// and its error checked. Gives the exit code: Exit_Ok, the failure's code (Exit_Failed when it
// has none), Exit_Bad_Input for a usage error.
int Run_Program(const Program& Described, int Argc, char** Argv,
                const std::function<Status()>& Body);
// The same for a program whose run, when it did its work, gives an answer of its own as its exit
// code (the log checker: 1 when a line is bad, every bad line listed on stdout).
int Run_Program(const Program& Described, int Argc, char** Argv,
                const std::function<Result<int>()>& Body);

}  // namespace Base
