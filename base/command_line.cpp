/*
 * Turns a program's option table into a parsed command line, a help text and an exit code.
 * Run_Program drives it: Read_Command_Line hands each argument to its row's Take or to Operand,
 * then runs Check, and the outcome selects the help, the version or the program's body. Standard
 * output is closed last, so that a late write error still reaches the exit code. Parsing goes
 * through getopt_long, whose position and results are process-wide variables, so two command lines
 * must not be read at once.
 */
#include "base/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/escaped_text.hpp"
#include "base/text_fill.hpp"

#ifndef SOMNI_VERSION
#error "SOMNI_VERSION is the project's version, given by the build"
#endif

namespace Base {

namespace {

// These set the help's columns. With a widest label of 18, the help text starts at column 2 + 18 +
// 2 = 22 of the 84.
constexpr std::size_t Help_Width = 84;
constexpr std::size_t Label_Indent = 2;
constexpr std::size_t Widest_Label_Beside = 18;  // a wider label has its help on the next line
constexpr std::size_t Label_Gap = 2;
// getopt_long gives a long option's row as its value from here on (above every byte).
constexpr int First_Row_Value = 256;

// The rows every program has, after its own.
std::vector<Option> With_Standard_Rows(const Program& Described) {
  // Works on a copy, so the program's own table is unchanged. The two added rows must stay last
  // and in this order, because Read_Command_Line finds them by position. They have no Take and are
  // handled before one would be called.
  std::vector<Option> Rows = Described.Options;
  Rows.push_back({"help", 'h', "", "this text", nullptr});
  Rows.push_back({"version", 0, "", "the program's name and version", nullptr});
  return Rows;
}

// Builds labels such as "-h, --help" or "--jobs N"; a row without a long name gives its letter
// alone.
std::string Label_Of(const Option& Row) {
  std::string Label;
  if (Row.Short != 0) Label += std::string("-") + Row.Short;
  if (!Row.Name.empty()) Label += (Label.empty() ? "--" : ", --") + std::string(Row.Name);
  if (!Row.Argument.empty()) Label += " " + std::string(Row.Argument);
  return Label;
}

// How the option is named in a message: its long name, else its letter.
std::string Shown_Name(const Option& Row) {
  return Row.Name.empty() ? std::string("-") + Row.Short : "--" + std::string(Row.Name);
}

// The help of one row: its label, then its paragraphs filled from Column on.
std::string Row_Text(const std::string& Label, std::string_view Help, std::size_t Column) {
  std::string Out(Label_Indent, ' ');
  Out += Label;
  // A label that would leave less than the gap before Column gets its own line. With Column 22,
  // "--jobs N" ends at 10 and is padded by 12, while "--script-for COMBINATION" ends at 26 and
  // pushes its help down.
  if (Out.size() + Label_Gap > Column) {
    Out += '\n';
    Out.append(Column, ' ');
  } else {
    Out.append(Column - Out.size(), ' ');
  }
  bool First = true;
  while (true) {
    // Each pass fills one paragraph. The first continues after the label, so only later ones are
    // indented here; when no line end is left, substr takes the rest and the loop stops.
    const std::size_t End = Help.find('\n');
    if (!First) Out.append(Column, ' ');
    Out += Filled(Help.substr(0, End), Column, Column, Help_Width);
    First = false;
    if (End == std::string_view::npos) break;
    Help.remove_prefix(End + 1);
  }
  return Out;
}

// Everything written to stdout (through std::cout or stdio) sent out, and stdout closed: a
// failure says why some of it could not be written (a full disk, a file size limit, a device
// that takes nothing). stdout closed from the start is no failure while nothing was written.
Status Close_Standard_Output() {
  // errno is cleared before each step so that an old value isn't taken for this one's reason. The
  // first reason found is kept in Error.
  errno = 0;
  std::cout.flush();
  // The stream's bad state persists, so this also catches a write that failed earlier in the run;
  // its reason may be gone by now, and the message then goes without one.
  const bool Stream_Failed = std::cout.bad();
  int Error = errno;
  errno = 0;
  const bool Flush_Failed = std::fflush(stdout) != 0;
  if (Error == 0) Error = errno;
  const bool Write_Failed = Stream_Failed || Flush_Failed || std::ferror(stdout) != 0;
  errno = 0;
  const bool Close_Failed = std::fclose(stdout) != 0;
  if (Error == 0) Error = errno;
  // A close that fails with EBADF after no failed write means that stdout was not open, which is
  // accepted. Any other close error counts, since some devices report lost data only then.
  if (!Write_Failed && (!Close_Failed || errno == EBADF)) return Done{};
  std::string Message = "cannot write to standard output";
  if (Error != 0) Message += std::string(": ") + std::strerror(Error);
  return Failure{Message, Exit_Failed};
}

}  // namespace

std::optional<double> Decimal_Of(std::string_view Text) {
  const std::string Value(Text);
  char* End = nullptr;
  // strtod needs a closing NUL, which a string_view may lack, hence the copy. "2.5s" stops at the
  // s, short of the end, and gives nothing. Forms such as "1e3" and "inf" pass, so a range is the
  // caller's to check.
  const double Got = std::strtod(Value.c_str(), &End);
  if (Value.empty() || End != Value.c_str() + Value.size()) return std::nullopt;
  return Got;
}

std::function<Status(std::string_view)> Set(bool& Flag) {
  // Flag is held by reference and must outlive the returned function. The value is ignored, and
  // repeating the option changes nothing.
  return [&Flag](std::string_view) -> Status {
    Flag = true;
    return Done{};
  };
}

std::string Version_Text(const Program& Described) {
  return std::string(Described.Name) + " " + SOMNI_VERSION + "\n";
}

std::string Help_Text(const Program& Described) {
  const std::vector<Option> Rows = With_Standard_Rows(Described);
  std::size_t Widest = 0;
  for (const Option& Row : Rows) {
    const std::size_t Width = Label_Of(Row).size();
    // A label wider than the limit is left out of the maximum, so one long option doesn't push
    // every other row's help to the right.
    if (Width <= Widest_Label_Beside) Widest = std::max(Widest, Width);
  }
  if (!Described.Dashes_Help.empty()) Widest = std::max<std::size_t>(Widest, 2);
  const std::size_t Column = Label_Indent + Widest + Label_Gap;
  std::string Out = Described.Usage + Described.Description;
  for (const Option& Row : Rows) Out += Row_Text(Label_Of(Row), Row.Help, Column);
  if (!Described.Dashes_Help.empty()) Out += Row_Text("--", Described.Dashes_Help, Column);
  return Out + Described.After;
}

Result<Asked> Read_Command_Line(const Program& Described, int Argc, char** Argv) {
  const std::vector<Option> Rows = With_Standard_Rows(Described);
  const std::size_t Help_Row = Rows.size() - 2;
  const std::size_t Version_Row = Rows.size() - 1;
  // getopt_long wants its names ended by a NUL byte: they are copied.
  std::vector<std::string> Names;
  // Long keeps pointers into these strings. Without the reserve, a growing vector would move them
  // and leave the earlier pointers dangling.
  Names.reserve(Rows.size());
  std::vector<option> Long;
  // '-': every operand comes in order as the value 1; ':': a missing value is told apart.
  std::string Letters = "-:";
  for (std::size_t I = 0; I < Rows.size(); ++I) {
    const Option& Row = Rows[I];
    const int Takes = Row.Argument.empty() ? no_argument : required_argument;
    if (!Row.Name.empty()) {
      Names.emplace_back(Row.Name);
      // The row's index is coded into the value: row 2 returns 258, which can't collide with a
      // letter or with the 1 that marks an operand.
      Long.push_back({Names.back().c_str(), Takes, nullptr, First_Row_Value + static_cast<int>(I)});
    }
    if (Row.Short != 0) Letters += std::string(1, Row.Short) + (Takes == no_argument ? "" : ":");
  }
  Long.push_back({nullptr, 0, nullptr, 0});
  // The way back from getopt's value to a row: 258 gives row 2, a letter is searched for, and -1
  // means that no row has it.
  auto Row_Of = [&](int Value) -> std::ptrdiff_t {
    if (Value >= First_Row_Value) return Value - First_Row_Value;
    for (std::size_t I = 0; I < Rows.size(); ++I)
      if (Rows[I].Short != 0 && Rows[I].Short == Value) return static_cast<std::ptrdiff_t>(I);
    return -1;
  };
  auto Take_Operand = [&](std::string_view Text) -> Status {
    if (!Described.Operand) return Usage_Error("unexpected argument '" + std::string(Text) + "'");
    return Described.Operand(Text);
  };

  Asked Wanted = Asked::Run;
  optind = 0;  // a fresh start, whatever was read before
  opterr = 0;
  while (true) {
    // Noted before the call, because getopt_long moves optind on and the messages must quote the
    // argument it was reading. The first call starts at 1, although optind is 0.
    const int Before = std::max(optind, 1);
    int Long_Index = -1;
    const int Got = getopt_long(Argc, Argv, Letters.c_str(), Long.data(), &Long_Index);
    if (Got == -1) break;
    // The argument as given, up to its '=' (for the messages).
    const std::string Given = Before < Argc ? std::string(Argv[Before]) : std::string();
    const std::string Given_Name = Given.substr(0, Given.find('='));
    if (Got == 1) {
      // Wrapping the message again gives the failure the usage error's code, whatever code the
      // handler chose.
      if (Status Taken = Take_Operand(optarg); !Taken.Ok()) return Usage_Error(Taken.Error());
      continue;
    }
    if (Got == '?') {
      // For '?', optopt is 0 after an unknown long name, the letter after an unknown letter, and
      // the row's value when a flag was given one. So --csv=1 finds its row and is told that it
      // takes no value.
      const std::ptrdiff_t Row = optopt == 0 ? -1 : Row_Of(optopt);
      if (Row >= 0)
        return Usage_Error(Shown_Name(Rows[static_cast<std::size_t>(Row)]) + " takes no value");
      if (optopt != 0 && optopt < First_Row_Value)
        return Usage_Error("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
      return Usage_Error("unknown option '" + Given_Name + "'");
    }
    // For a missing value Got is only ':', and optopt says which option lacks it.
    const std::ptrdiff_t Row_Index = Row_Of(optopt != 0 && Got == ':' ? optopt : Got);
    if (Row_Index < 0) return Usage_Error("unknown option '" + Given_Name + "'");
    const Option& Row = Rows[static_cast<std::size_t>(Row_Index)];
    if (Got == ':')
      return Usage_Error(Shown_Name(Row) + " needs " + std::string(Row.Argument));
    // A long name only in full: getopt_long would take a beginning of one as well.
    if (Long_Index >= 0 && Given_Name != "--" + std::string(Row.Name))
      return Usage_Error("unknown option '" + Given_Name + "' (did you mean --" +
                         std::string(Row.Name) + "?)");
    const std::string_view Value = Row.Argument.empty() || optarg == nullptr ? "" : optarg;
    if (!Row.Argument.empty() && Value.empty())
      return Usage_Error(Shown_Name(Row) + " needs " + std::string(Row.Argument) +
                         ", not an empty text");
    if (static_cast<std::size_t>(Row_Index) == Help_Row) {
      // Reading goes on after --help, so a bad option later on the line is still an error. Help
      // also wins over --version, whichever comes first.
      Wanted = Asked::Help;
      continue;
    }
    if (static_cast<std::size_t>(Row_Index) == Version_Row) {
      if (Wanted != Asked::Help) Wanted = Asked::Version;
      continue;
    }
    if (Status Taken = Row.Take(Value); !Taken.Ok()) return Usage_Error(Taken.Error());
  }
  // Operands before "--" were delivered in the loop; those after it are left from optind on and
  // are taken here.
  for (int I = optind; I < Argc; ++I)
    if (Status Taken = Take_Operand(Argv[I]); !Taken.Ok()) return Usage_Error(Taken.Error());
  if (Wanted != Asked::Run) return Wanted;
  if (Described.Check)
    if (Status Checked = Described.Check(); !Checked.Ok()) return Usage_Error(Checked.Error());
  return Wanted;
}

int Run_Program(const Program& Described, int Argc, char** Argv,
                const std::function<Status()>& Body) {
  // The lambda's Result<int> return type selects the other overload, which does the work; a plain
  // success becomes Exit_Ok.
  return Run_Program(Described, Argc, Argv, [&]() -> Result<int> {
    const Status Ran = Body();
    if (!Ran.Ok()) return Ran.Failed();
    return Exit_Ok;
  });
}

int Run_Program(const Program& Described, int Argc, char** Argv,
                const std::function<Result<int>()>& Body) {
  const std::string Name(Described.Name);
  const Result<Asked> Read = Read_Command_Line(Described, Argc, Argv);
  int Code = Exit_Ok;
  if (!Read.Ok()) {
    // The message may quote raw bytes from the command line, so it is escaped; the usage lines are
    // the program's own and keep their line ends.
    std::cerr << Name << ": " << Escaped(Read.Error()) << '\n' << Described.Usage << std::flush;
    return Exit_Bad_Input;
  }
  if (Read.Value() == Asked::Help) {
    std::cout << Help_Text(Described);
  } else if (Read.Value() == Asked::Version) {
    std::cout << Version_Text(Described);
  } else if (const Result<int> Ran = Body(); !Ran.Ok()) {
    std::cerr << Name << ": " << Escaped(Ran.Error()) << '\n' << std::flush;
    // A failure whose code was left at 0 would otherwise end the program as a success.
    Code = Ran.Code() != Exit_Ok ? Ran.Code() : Exit_Failed;
  } else {
    Code = Ran.Value();
  }
  if (const Status Closed = Close_Standard_Output(); !Closed.Ok()) {
    std::cerr << Name << ": " << Closed.Error() << '\n' << std::flush;
    // An earlier code takes precedence: if the body gave 2 and the close fails too, the close
    // error is printed and the exit code stays 2.
    if (Code == Exit_Ok) Code = Closed.Code();
  }
  return Code;
}

}  // namespace Base
