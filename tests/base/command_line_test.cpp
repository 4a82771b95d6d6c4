/*
 * Checks how a program's table of options turns a command line into stored values, error messages,
 * help text and an exit code. Example builds one small table whose handlers write into a Taken, so
 * each test can compare what was stored with what was typed. Read passes words to the reader
 * inside the test process. Run_Framed instead runs the whole program frame in a forked child,
 * because exit codes and the two output streams can only be judged from outside.
 */
#include "base/command_line.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A small program's table and what its rows took.
struct Taken {
  // Optional, so that an option never given differs from one given: the rule on --fast and the
  // picture asks only whether a value is there.
  std::optional<std::string> File;
  std::optional<std::string> Picture;
  bool Fast = false;
  std::vector<std::string> Operands;
};

// The handlers keep a reference to Got, so Got must outlive the returned Program and every read
// made with it.
Base::Program Example(Taken& Got, bool With_Operands = true) {
  Base::Program Described;
  Described.Name = "example";
  Described.Usage = "usage: example [--file FILE] [--fast] [-o PICTURE] [ARG...]\n";
  Described.Options = {
      {"file", 0, "FILE", "the file",
       [&Got](std::string_view Value) -> Base::Status {
         // Refuses before storing, so a refused value leaves File as it was. This is the one
         // handler that fails, and it shows that a handler's own message reaches the caller
         // unchanged.
         if (Value == "refused") return Base::Usage_Error("--file refuses '" + std::string(Value) + "'");
         Got.File = std::string(Value);
         return Base::Done{};
       }},
      {"fast", 0, "", "go fast",
       [&Got](std::string_view) -> Base::Status {
         Got.Fast = true;
         return Base::Done{};
       }},
      {"", 'o', "PICTURE", "the picture",
       [&Got](std::string_view Value) -> Base::Status {
         Got.Picture = std::string(Value);
         return Base::Done{};
       }},
      {"a-very-long-option-name", 0, "VALUE",
       "a help long enough to be filled over more than one line of the help text, at the "
       "column of the others\nand a second paragraph",
       [](std::string_view) -> Base::Status { return Base::Done{}; }},
  };
  // With no Operand handler set, the reader turns down any plain word, also one after "--".
  if (With_Operands)
    Described.Operand = [&Got](std::string_view Text) -> Base::Status {
      Got.Operands.emplace_back(Text);
      return Base::Done{};
    };
  // Judges the options together from what the handlers stored, so it depends on their having run
  // first and not on the order in which the options were typed.
  Described.Check = [&Got]() -> Base::Status {
    if (Got.Fast && Got.Picture) return Base::Usage_Error("--fast draws no picture");
    return Base::Done{};
  };
  return Described;
}

// Reads Words (the program's name first) as a command line.
Base::Result<Base::Asked> Read(const Base::Program& Described, std::vector<std::string> Words) {
  // The reader wants writable char pointers as main gets them. Words is this function's own copy,
  // so the pointers stay good for the whole call. The closing null is not counted: {"example",
  // "-x"} gives a count of 2 and three pointers.
  std::vector<char*> Argv;
  for (std::string& Word : Words) Argv.push_back(Word.data());
  Argv.push_back(nullptr);
  return Base::Read_Command_Line(Described, static_cast<int>(Words.size()), Argv.data());
}

TEST(Command_Line, Values_Come_Both_Ways_And_Operands_In_Order) {
  struct Case {
    std::vector<std::string> Words;
    std::string File;
    std::string Picture;
    std::vector<std::string> Operands;
  };
  // The less obvious rows: a separate value is taken even when it looks like an option ("--odd");
  // only the first "=" splits, so "--file=a=b" stores "a=b"; after "--" the word "--fast" is an
  // operand; of two --file the later one stays.
  const std::vector<Case> Cases = {
      {{"example", "--file=a.txt", "-o", "p.png"}, "a.txt", "p.png", {}},
      {{"example", "--file", "a.txt", "-op.png"}, "a.txt", "p.png", {}},
      {{"example", "x", "--file", "--odd", "y"}, "--odd", "", {"x", "y"}},
      {{"example", "--file=a=b", "--", "--fast", "-"}, "a=b", "", {"--fast", "-"}},
      {{"example", "--file", "1", "--file", "2"}, "2", "", {}},
  };
  for (const Case& C : Cases) {
    Taken Got;
    const auto Read_Back = Read(Example(Got), C.Words);
    ASSERT_TRUE(Read_Back.Ok()) << C.Words[1] << ": " << Read_Back.Error();
    EXPECT_EQ(Read_Back.Value(), Base::Asked::Run);
    EXPECT_EQ(Got.File.value_or(""), C.File) << C.Words[1];
    EXPECT_EQ(Got.Picture.value_or(""), C.Picture) << C.Words[1];
    EXPECT_EQ(Got.Operands, C.Operands) << C.Words[1];
    // Guards the row with "--": had "--fast" been read there as an option, its handler would have
    // set this.
    EXPECT_FALSE(Got.Fast) << C.Words[1];
  }
}

TEST(Command_Line, Every_Usage_Error_Says_What_Is_Wrong_With_Code_2) {
  struct Case {
    std::vector<std::string> Words;
    std::string Message;
    // Off for the two "extra" rows only; with a handler for operands that word would be accepted
    // and there would be no error to compare.
    bool With_Operands = true;
  };
  const std::vector<Case> Cases = {
      {{"example", "--bogus"}, "unknown option '--bogus'"},
      {{"example", "--bogus=1"}, "unknown option '--bogus'"},
      {{"example", "-x"}, "unknown option '-x'"},
      {{"example", "--file"}, "--file needs FILE"},
      {{"example", "-o"}, "-o needs PICTURE"},
      {{"example", "--file="}, "--file needs FILE, not an empty text"},
      {{"example", "--fast=yes"}, "--fast takes no value"},
      {{"example", "--help=me"}, "--help takes no value"},
      // A beginning of a long name is no name.
      {{"example", "--fi", "a"}, "unknown option '--fi' (did you mean --file?)"},
      {{"example", "--file", "refused"}, "--file refuses 'refused'"},
      {{"example", "--fast", "-o", "p.png"}, "--fast draws no picture"},
      {{"example", "extra"}, "unexpected argument 'extra'", false},
      {{"example", "--", "extra"}, "unexpected argument 'extra'", false},
  };
  for (const Case& C : Cases) {
    Taken Got;
    const auto Read_Back = Read(Example(Got, C.With_Operands), C.Words);
    // An ASSERT leaves the whole test at the first row that fails it, so the rows after it are not
    // tried.
    ASSERT_FALSE(Read_Back.Ok()) << C.Words[1];
    EXPECT_EQ(Read_Back.Error(), C.Message);
    EXPECT_EQ(Read_Back.Code(), Base::Exit_Bad_Input) << C.Words[1];
  }
}

TEST(Command_Line, Help_And_Version_Are_Asked_For_In_Every_Program) {
  for (const auto& [Words, Wanted] :
       std::vector<std::pair<std::vector<std::string>, Base::Asked>>{
           {{"example", "--help"}, Base::Asked::Help},
           {{"example", "-h"}, Base::Asked::Help},
           {{"example", "--version"}, Base::Asked::Version},
           {{"example", "--version", "--help"}, Base::Asked::Help},
           // The options together are not checked for the help.
           {{"example", "--fast", "-o", "p.png", "--help"}, Base::Asked::Help}}) {
    Taken Got;
    const auto Read_Back = Read(Example(Got), Words);
    ASSERT_TRUE(Read_Back.Ok()) << Words[1] << ": " << Read_Back.Error();
    EXPECT_EQ(Read_Back.Value(), Wanted) << Words[1];
  }
  Taken Got;
  EXPECT_EQ(Base::Version_Text(Example(Got)), std::string("example ") + SOMNI_PROJECT_VERSION + "\n");
}

TEST(Command_Line, The_Help_Is_Built_From_The_Table) {
  Taken Got;
  const std::string Help = Base::Help_Text(Example(Got));
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(Help.rfind("usage: example [--file FILE]", 0), 0U) << Help;
  // The help column begins after 15 characters: two spaces, then the label filled up to 13.
  // "--file FILE" has 11 and gets two more spaces, "--fast" has 6 and gets seven.
  for (const char* Line : {"\n  --file FILE  the file\n", "\n  --fast       go fast\n",
                           "\n  -o PICTURE   the picture\n", "\n  -h, --help   this text\n",
                           "\n  --version    the program's name and version\n",
                           // A label too wide to stand beside its help has it on the next line.
                           "\n  --a-very-long-option-name VALUE\n               a help long"})
    EXPECT_NE(Help.find(Line), std::string::npos) << Line << " not in\n" << Help;
  // A paragraph of its own, at the same column.
  EXPECT_NE(Help.find("\n               and a second paragraph\n"), std::string::npos) << Help;
  // getline drops the newline, so the limit of 84 counts the visible characters alone.
  std::istringstream Lines(Help);
  for (std::string Line; std::getline(Lines, Line);) EXPECT_LE(Line.size(), 84U) << Line;
}

// Runs the program's frame in a child process whose stdout is Stdout_Path (a file made anew,
// or a device) and whose stderr is caught; gives the exit code. Out: what reached stdout when
// it is a file of its own.
int Run_Framed(const Base::Program& Described, std::vector<std::string> Words,
               const std::function<Base::Status()>& Body, std::string& Out, std::string& Err,
               const std::string& Stdout_Path = {}) {
  // Named by this process: the tests may run side by side.
  const std::string Own = testing::TempDir() + "command_line_" + std::to_string(getpid());
  const std::string Out_Path = Own + "_out.txt";
  const std::string Err_Path = Own + "_err.txt";
  const std::string Target = Stdout_Path.empty() ? Out_Path : Stdout_Path;
  // fork copies unwritten buffers too. Text still waiting here would be written a second time by
  // the child, into the output the test compares.
  std::cout.flush();
  std::fflush(stdout);
  const pid_t Child = fork();
  if (Child == 0) {
    const int Out_Fd = open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Err_Fd = open(Err_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 99 marks a child that could not set up its streams, apart from the codes the tests expect.
    if (Out_Fd < 0 || Err_Fd < 0 || dup2(Out_Fd, STDOUT_FILENO) < 0 || dup2(Err_Fd, STDERR_FILENO) < 0)
      _exit(99);
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    const int Code = Base::Run_Program(Described, static_cast<int>(Words.size()), Argv.data(), Body);
    std::cerr.flush();
    // Leaves at once with _exit: returning would let the child carry on with the remaining tests
    // as a second test process.
    _exit(Code);
  }
  int Status = 0;
  // -1 stands for no exit code at all, as when a signal ended the child; Out and Err then keep
  // their former contents.
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
  auto Read = [](const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  };
  // A device is not read back: /dev/full, for one, gives zero bytes without end.
  Out = Stdout_Path.empty() ? Read(Out_Path) : std::string();
  Err = Read(Err_Path);
  std::remove(Out_Path.c_str());
  std::remove(Err_Path.c_str());
  return WEXITSTATUS(Status);
}

TEST(Command_Line, One_Way_Out_Gives_The_Message_Escaped_And_The_Code) {
  Taken Got;
  // One Got serves all the runs below. The handlers store into the child's copy of it, so the File
  // set by one run is gone in the next, and the last run, without options, succeeds.
  const Base::Program Described = Example(Got);
  std::string Out;
  std::string Err;
  // The body says on stdout that it ran.
  const auto Body = [&]() -> Base::Status {
    std::cout << "ran\n";
    if (Got.File) return Base::Failure{"cannot read '" + *Got.File + "'", Base::Exit_Failed};
    return Base::Done{};
  };
  // A usage error: the message, then the usage lines; the body never runs.
  EXPECT_EQ(Run_Framed(Described, {"example", "--b\x1b]0;x\x07"}, Body, Out, Err), Base::Exit_Bad_Input);
  // The escape byte arrives as the four characters \x1B, so a terminal showing the message does
  // not act on it. The usage lines follow only for an error in the command line, not for a failure
  // of the body.
  EXPECT_EQ(Err, "example: unknown option '--b\\x1B]0;x\\x07'\n" + Described.Usage);
  EXPECT_EQ(Out, "");
  // The body's failure, escaped, with its code.
  EXPECT_EQ(Run_Framed(Described, {"example", "--file", "a\x1b[2Jb"}, Body, Out, Err), Base::Exit_Failed);
  EXPECT_EQ(Err, "example: cannot read 'a\\x1B[2Jb'\n");
  EXPECT_EQ(Out, "ran\n");
  // The help on stdout, nothing run.
  EXPECT_EQ(Run_Framed(Described, {"example", "--help"}, Body, Out, Err), Base::Exit_Ok);
  EXPECT_EQ(Out, Base::Help_Text(Described));
  EXPECT_EQ(Err, "");
  EXPECT_EQ(Run_Framed(Described, {"example"}, Body, Out, Err), Base::Exit_Ok);
  EXPECT_EQ(Out, "ran\n");
  EXPECT_EQ(Err, "");
}

// stdout is flushed and closed at the end: output that could not be written is a failure.
TEST(Command_Line, Output_That_Could_Not_Be_Written_Fails_The_Run) {
  Taken Got;
  const Base::Program Described = Example(Got);
  std::string Out;
  std::string Err;
  const auto Writes = []() -> Base::Status {
    // Writes through both iostream and stdio, since the frame has to bring out the text of both,
    // in the order written.
    std::cout << "a line of the table\n";
    std::printf("and one through stdio\n");
    return Base::Done{};
  };
  EXPECT_EQ(Run_Framed(Described, {"example"}, Writes, Out, Err), Base::Exit_Ok);
  EXPECT_EQ(Out, "a line of the table\nand one through stdio\n");
  EXPECT_EQ(Err, "");
  // Every write to /dev/full fails for lack of space, so a body that reports success still ends as
  // a failed run.
  EXPECT_EQ(Run_Framed(Described, {"example"}, Writes, Out, Err, "/dev/full"), Base::Exit_Failed);
  EXPECT_EQ(Err, "example: cannot write to standard output: No space left on device\n");
  // The body does not run here; the text that gets lost is the version line, which the frame
  // prints itself.
  EXPECT_EQ(Run_Framed(Described, {"example", "--version"}, Writes, Out, Err, "/dev/full"),
            Base::Exit_Failed);
  EXPECT_EQ(Err, "example: cannot write to standard output: No space left on device\n");
  // A failure of the work keeps its code; the lost output is said after it.
  const auto Fails = []() -> Base::Status {
    std::cout << "half a table\n";
    return Base::Bad_Input("bad.txt:3: not a value");
  };
  EXPECT_EQ(Run_Framed(Described, {"example"}, Fails, Out, Err, "/dev/full"), Base::Exit_Bad_Input);
  // (The message's own flush of stdout met the error first: its reason is not known then.)
  EXPECT_EQ(Err.rfind("example: bad.txt:3: not a value\n"
                      "example: cannot write to standard output",
                      0),
            0U)
      << Err;
}

}  // namespace
