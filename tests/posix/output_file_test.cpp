// The output discipline of every file a program writes: which names are refused, what the name
// holds while a file is written and after, the temporary names, a growing file cut back after a
// failed write, and the temporary files removed when a signal ends the program.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/log_lock.hpp"
#include "platform/posix/output_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Test_Support::Read_File;
using Test_Support::Temp_Dir;
using Test_Support::Write_File;

Posix::Output_Rules Rules(Posix::Output_Form Form = Posix::Output_Form::Whole,
                          Posix::Special_Names Special = Posix::Special_Names::Refused) {
  Posix::Output_Rules Made;
  Made.Form = Form;
  Made.Special = Special;
  Made.What = "the file";
  return Made;
}

// The names in Folder, hidden ones included.
std::vector<std::string> Names_In(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

TEST(Output_File, A_Temporary_Name_Fits_Wherever_Its_Name_Fits) {
  for (const std::size_t Length : {1U, 8U, 13U, 14U, 15U, 100U, 248U, 249U, 255U}) {
    const std::string Name(Length, 'n');
    const std::string Pattern = Posix::Temporary_Pattern("/some/folder/" + Name);
    ASSERT_TRUE(Pattern.starts_with("/some/folder/.")) << Length;
    const std::string Temporary = Pattern.substr(std::string("/some/folder/").size());
    EXPECT_EQ(Temporary.size(), Length + 8 <= NAME_MAX ? Length + 8 : Length) << Length;
    EXPECT_TRUE(Temporary.ends_with(".XXXXXX")) << Length;
  }
  EXPECT_EQ(Posix::Temporary_Pattern("night.png"), ".night.png.XXXXXX");
}

TEST(Output_File, Names_That_Must_Not_Be_Written_Are_Refused_With_Why) {
  const Temp_Dir Folder("somni-output-refused");
  Write_File(Folder / "input.txt", "read by the run\n");
  Write_File(Folder / "own.out", "this program's log\n");
  Write_File(Folder / "plain.txt", "nothing special\n");
  fs::create_hard_link(Folder / "input.txt", Folder / "hard-input");
  fs::create_symlink(Folder / "input.txt", Folder / "link-input");
  fs::create_symlink(Folder / "own.out", Folder / "link-own");
  fs::create_directory(Folder / "sub");
  fs::create_symlink("/dev/null", Folder / "link-null");
  Posix::Output_Guard Guard;
  Guard.Inputs = {(Folder / "input.txt").string()};
  Guard.Own_Logs = {(Folder / "own.out").string(), (Folder / "not-yet.out").string()};
  struct Case {
    std::string Name;
    Posix::Output_Rules Rules;
    std::string Refusal;  // a part of the message; empty: allowed
  };
  const Posix::Output_Rules Devices = Rules(Posix::Output_Form::Whole, Posix::Special_Names::Written);
  Posix::Output_Rules New_Only = Rules(Posix::Output_Form::Growing);
  New_Only.Must_Be_New = true;
  const std::vector<Case> Cases = {
      {"", Rules(), "needs a file name"},
      {(Folder / "input.txt").string(), Rules(), "a file being read"},
      {(Folder / "hard-input").string(), Rules(), "a file being read"},
      {(Folder / "link-input").string(), Rules(), "a file being read"},
      {(Folder / "own.out").string(), Rules(), "the log this program writes"},
      {(Folder / "link-own").string(), Rules(), "the log this program writes"},
      {(Folder / "not-yet.out").string(), Rules(), "the log this program writes"},
      {(Folder / "sub").string(), Rules(), "is a folder"},
      {(Folder / "sub/").string(), Rules(), "is a folder name"},
      {(Folder / "missing/x").string(), Rules(), "no folder"},
      {(Folder / "plain.txt/x").string(), Rules(), "is not a folder"},
      {"/dev/null", Rules(), "is a device or special file"},
      {"/dev/null", Devices, ""},
      {(Folder / "link-null").string(), Rules(), ""},  // the link replaced, never written
      {(Folder / "link-null").string(), Devices, ""},
      {(Folder / "plain.txt").string(), Rules(), ""},
      {(Folder / "plain.txt").string(), New_Only, "exists"},
      {(Folder / "new.txt").string(), New_Only, ""},
  };
  for (const Case& C : Cases) {
    const Base::Status Got = Posix::Check_Output_Path(C.Name, C.Rules, Guard);
    if (C.Refusal.empty()) {
      EXPECT_TRUE(Got.Ok()) << C.Name << ": " << Got.Error();
    } else {
      ASSERT_FALSE(Got.Ok()) << C.Name;
      EXPECT_EQ(Got.Code(), Base::Exit_Bad_Input) << C.Name;
      EXPECT_NE(Got.Error().find(C.Refusal), std::string::npos) << C.Name << ": " << Got.Error();
    }
  }
}

TEST(Output_File, A_Log_Another_Program_Holds_Is_Refused_By_Any_Name) {
  const Temp_Dir Folder("somni-output-held");
  Write_File(Folder / "somni.out", "another night\r\n");
  fs::create_symlink(Folder / "somni.out", Folder / "link");
  Posix::Log_Lock Other;
  ASSERT_TRUE(Other.Take((Folder / "somni.out").string()));
  for (const char* Name : {"somni.out", "link"}) {
    Posix::Output_File File((Folder / Name).string(), Rules());
    const Base::Status Opened = File.Open();
    ASSERT_FALSE(Opened.Ok()) << Name;
    EXPECT_NE(Opened.Error().find("is a log in use by"), std::string::npos) << Opened.Error();
  }
  EXPECT_EQ(Read_File(Folder / "somni.out"), "another night\r\n");
  EXPECT_EQ(Names_In(Folder.Path()), (std::vector<std::string>{"link", "somni.out"}));
}

// A whole file: the name keeps what it held until Commit, then holds all of it; a link as the
// name is replaced and its target kept; dropped before Commit, nothing is left.
TEST(Output_File, A_Whole_File_Takes_Its_Name_Only_When_Committed) {
  const Temp_Dir Folder("somni-output-whole");
  Write_File(Folder / "target", "the link's target\n");
  fs::create_symlink(Folder / "target", Folder / "out");
  {
    Posix::Output_File File((Folder / "out").string(), Rules());
    ASSERT_TRUE(File.Open().Ok()) << File.Error();
    ASSERT_TRUE(File.Write("new contents\n"));
    EXPECT_TRUE(fs::is_symlink(Folder / "out"));
    EXPECT_EQ(Names_In(Folder.Path()).size(), 3U);  // out, target and the temporary file
    ASSERT_TRUE(File.Finish().Ok());
    ASSERT_TRUE(File.Commit().Ok()) << File.Error();
  }
  EXPECT_FALSE(fs::is_symlink(Folder / "out"));
  EXPECT_EQ(Read_File(Folder / "out"), "new contents\n");
  EXPECT_EQ(Read_File(Folder / "target"), "the link's target\n");
  {
    Posix::Output_File File((Folder / "out").string(), Rules());
    ASSERT_TRUE(File.Open().Ok());
    ASSERT_TRUE(File.Write("dropped\n"));
  }
  EXPECT_EQ(Read_File(Folder / "out"), "new contents\n");
  EXPECT_EQ(Names_In(Folder.Path()), (std::vector<std::string>{"out", "target"}));
}

// A growing file under a file-size limit: the piece that did not fit is cut off again, and the
// file ends with the last piece written whole. Run in a child, which the limit is set on.
TEST(Output_File, A_Growing_File_Is_Cut_Back_To_Its_Last_Whole_Piece) {
  const Temp_Dir Folder("somni-output-growing");
  Write_File(Folder / "target", "the link's target\n");
  fs::create_symlink(Folder / "target", Folder / "rec.txt");
  const std::string Path = (Folder / "rec.txt").string();
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    Posix::Output_File File(Path, Rules(Posix::Output_Form::Growing));
    if (!File.Open().Ok()) ::_exit(10);
    const std::string Line(30, 'x');
    for (int I = 0; I < 3; ++I)
      if (!File.Write(Line + "\n")) ::_exit(11);  // 93 bytes: they fit
    if (File.Write(Line + "\n")) ::_exit(12);     // 124: it does not
    if (File.Error().find("File too large") == std::string::npos) ::_exit(13);
    (void)File.Finish();
    ::_exit(0);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_EQ(fs::file_size(Folder / "rec.txt"), 93U);
  EXPECT_FALSE(fs::is_symlink(Folder / "rec.txt"));
  EXPECT_EQ(Read_File(Folder / "target"), "the link's target\n");
}

// SIGINT, SIGTERM and SIGHUP, each in a child with whole files under way: the child ends by
// the signal, as without the handler, and leaves no temporary file.
TEST(Output_File, A_Signal_Removes_Every_Temporary_File) {
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    const Temp_Dir Folder("somni-output-signal");
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      Posix::Remove_Temporaries_On_Signals();
      // More files than one block of the handler's list holds.
      std::vector<std::unique_ptr<Posix::Output_File>> Files;
      for (int I = 0; I < 100; ++I) {
        Files.push_back(std::make_unique<Posix::Output_File>(
            (Folder / ("p" + std::to_string(I))).string(), Rules()));
        if (!Files.back()->Open().Ok()) ::_exit(10);
      }
      Files.erase(Files.begin() + 10);  // one dropped: its slot is free again
      ::raise(Signal);
      ::_exit(11);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "signal " << Signal << ": status " << Status;
    EXPECT_EQ(WTERMSIG(Status), Signal);
    EXPECT_EQ(Names_In(Folder.Path()), std::vector<std::string>{}) << "signal " << Signal;
  }
}

}  // namespace
