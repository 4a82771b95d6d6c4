// The sim's disk faults: what each does to the file and to the error status, the script lines
// that place them, and the faults a seed places.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/sim/file_faults.hpp"
#include "platform/sim/script.hpp"
#include "platform/sim/sim_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using Sim::File_Fault;
constexpr std::uint64_t Second = Pc::Ns_Per_Second;

using Where = Sim::Sim_Files::Where;

// The same rig on a real directory and in memory: every fault does the same in both.
struct Disk_Rig {
  Disk_Rig(Where Kept, std::vector<File_Fault> Faults)
      : Files(Kept, Dir.Path().string(), std::move(Faults), [this] { return Now; }) {}
  // Appends Text by the log's own steps: open, seek to the end, write, close, one status.
  Pc::Word Append(std::string_view Text) {
    Pc::File_Handle File = Files.Open_Existing("somni.out");
    const std::uint64_t Size = Files.Size(File);
    Pc::Byte Tail[1] = {};
    if (Size > 0) {
      Files.Seek(File, Size - 1);
      (void)Files.Read(File, Tail);
    }
    Files.Seek(File, Size);
    Files.Write(File, std::span(reinterpret_cast<const Pc::Byte*>(Text.data()), Text.size()));
    Files.Close(File);
    return Files.Io_Result();
  }
  Pc::Word Create() {
    Pc::File_Handle File = Files.Create("somni.out");
    Files.Close(File);
    return Files.Io_Result();
  }
  std::string Log() const {
    const auto In_Memory = Files.Memory_Contents("somni.out");
    return In_Memory ? *In_Memory : Test_Support::Read_File(Dir / "somni.out");
  }
  bool Log_Exists() const {
    return Files.Memory_Contents("somni.out") || std::filesystem::exists(Dir / "somni.out");
  }

  Test_Support::Temp_Dir Dir{"somni-sim-files"};
  std::uint64_t Now = 0;
  Sim::Sim_Files Files;
};

class Sim_Files_Both : public ::testing::TestWithParam<Where> {};

INSTANTIATE_TEST_SUITE_P(Kept, Sim_Files_Both, ::testing::Values(Where::Directory, Where::Memory),
                         [](const ::testing::TestParamInfo<Where>& Info) {
                           return Info.param == Where::Memory ? "Memory" : "Directory";
                         });

TEST_P(Sim_Files_Both, Memory_Files_Leave_Nothing_In_The_Directory) {
  Disk_Rig Rig(GetParam(), {});
  ASSERT_EQ(Rig.Create(), 0);
  EXPECT_EQ(Rig.Append("one\r\n"), 0);
  EXPECT_EQ(Rig.Append("two\r\n"), 0);
  EXPECT_EQ(Rig.Log(), "one\r\ntwo\r\n");
  EXPECT_EQ(std::filesystem::exists(Rig.Dir / "somni.out"), GetParam() == Where::Directory);
  // Opening a file that is not there fails with DOS's "file not found" either way.
  Pc::File_Handle Missing = Rig.Files.Open_Existing("other.out");
  EXPECT_FALSE(Missing.Is_Open());
  EXPECT_EQ(Rig.Files.Io_Result(), 2);
  // A write past the end leaves zeros between, and a cut at the position shortens the file.
  Pc::File_Handle File = Rig.Files.Open_Existing("somni.out");
  Rig.Files.Seek(File, 12);
  const Pc::Byte X[1] = {'x'};
  Rig.Files.Write(File, X);
  Rig.Files.Seek(File, 3);
  Rig.Files.Truncate(File);
  Rig.Files.Seek(File, 0);
  Pc::Byte Back[8] = {};
  EXPECT_EQ(Rig.Files.Read(File, Back), 3U);
  Rig.Files.Close(File);
  EXPECT_EQ(Rig.Files.Io_Result(), 0);
  EXPECT_EQ(Rig.Log(), "one");
}

TEST_P(Sim_Files_Both, A_Full_Disk_Keeps_Half_Of_Each_Write_Until_Restored) {
  Disk_Rig Rig(GetParam(), {{10 * Second, File_Fault::Kind::Append}, {20 * Second, File_Fault::Kind::Restore}});
  ASSERT_EQ(Rig.Create(), 0);
  EXPECT_EQ(Rig.Append("first\r\n"), 0);
  Rig.Now = 10 * Second;  // from the fault's time on
  EXPECT_EQ(Rig.Append("0123456789\r\n"), ENOSPC);
  EXPECT_EQ(Rig.Append("abc"), ENOSPC);  // 3 bytes: 1 is kept
  Rig.Now = 20 * Second - 1;
  EXPECT_NE(Rig.Append("xy"), 0);
  Rig.Now = 20 * Second;
  EXPECT_EQ(Rig.Append("last\r\n"), 0);
  EXPECT_EQ(Rig.Log(), "first\r\n012345ax" "last\r\n");
  // The status was read: nothing is pending.
  EXPECT_EQ(Rig.Files.Io_Result(), 0);
}

TEST_P(Sim_Files_Both, A_Refused_Create_Leaves_The_File_As_It_Was_And_Skips_The_Rest) {
  Disk_Rig Rig(GetParam(), {{5 * Second, File_Fault::Kind::Create}, {6 * Second, File_Fault::Kind::Restore}});
  ASSERT_EQ(Rig.Create(), 0);
  ASSERT_EQ(Rig.Append("kept\r\n"), 0);
  Rig.Now = 5 * Second;
  Pc::File_Handle File = Rig.Files.Create("somni.out");
  EXPECT_FALSE(File.Is_Open());
  // Once the create failed, the append that follows in the same sequence does nothing.
  File = Rig.Files.Open_Existing("somni.out");
  EXPECT_FALSE(File.Is_Open());
  Rig.Files.Close(File);
  EXPECT_EQ(Rig.Files.Io_Result(), EACCES);
  EXPECT_EQ(Rig.Append("more\r\n"), 0);  // appending still works
  EXPECT_EQ(Rig.Log(), "kept\r\nmore\r\n");
  Rig.Now = 6 * Second;
  EXPECT_EQ(Rig.Create(), 0);
  EXPECT_EQ(Rig.Log(), "");
}

TEST_P(Sim_Files_Both, The_Log_Disappears_At_The_Remove_Time_And_A_Create_Brings_It_Back) {
  Disk_Rig Rig(GetParam(), {{7 * Second, File_Fault::Kind::Remove}});
  ASSERT_EQ(Rig.Create(), 0);
  Rig.Now = 7 * Second - 1;
  EXPECT_EQ(Rig.Append("before\r\n"), 0);
  Rig.Now = 7 * Second;
  EXPECT_NE(Rig.Append("after\r\n"), 0);
  EXPECT_FALSE(Rig.Log_Exists());
  EXPECT_NE(Rig.Append("still gone\r\n"), 0);
  EXPECT_EQ(Rig.Create(), 0);  // once only: the new log stays
  EXPECT_EQ(Rig.Append("anew\r\n"), 0);
  EXPECT_EQ(Rig.Log(), "anew\r\n");
}

TEST_P(Sim_Files_Both, An_Unreadable_File_Fails_Its_Reads_But_Not_An_Empty_Read_Or_A_Create) {
  Disk_Rig Rig(GetParam(), {{0, File_Fault::Kind::Read}});
  ASSERT_EQ(Rig.Create(), 0);
  EXPECT_EQ(Rig.Append("one\r\n"), 0);  // empty: nothing to read
  EXPECT_EQ(Rig.Append("two\r\n"), EIO);
  EXPECT_EQ(Rig.Log(), "one\r\n");
  EXPECT_EQ(Rig.Create(), 0);
  EXPECT_EQ(Rig.Log(), "");
}

TEST(Fault_Script, Fault_Lines_Are_Read_In_Order_Of_Time) {
  const Base::Result<Sim::Script> Parsed = Sim::Parse_Script(
      "at 9 fault restore\nat 1.5 fault APPEND\nat 3 fault create\nat 4 fault remove\n"
      "at 5 fault read\n",
      "night.txt", "");
  ASSERT_TRUE(Parsed.Ok()) << Parsed.Error();
  const std::vector<File_Fault> Expected = {
      {1'500'000'000, File_Fault::Kind::Append}, {3 * Second, File_Fault::Kind::Create},
      {4 * Second, File_Fault::Kind::Remove},    {5 * Second, File_Fault::Kind::Read},
      {9 * Second, File_Fault::Kind::Restore}};
  EXPECT_EQ(Parsed.Value().Faults, Expected);
  // A fault line is a line of the night: the end request comes 24 hours after the last one.
  EXPECT_EQ(Parsed.Value().End_Request_Ns(), (9 + 24 * 3600) * Second);

  for (const char* Bad : {"at 1 fault\n", "at 1 fault flood\n", "at 1 fault append now\n"}) {
    const Base::Result<Sim::Script> Wrong = Sim::Parse_Script(Bad, "night.txt", "");
    EXPECT_FALSE(Wrong.Ok()) << Bad;
    EXPECT_EQ(Wrong.Error().rfind("night.txt:1: ", 0), 0U) << Wrong.Error();
  }
}

TEST(Random_Faults, A_Seed_Gives_The_Same_Faults_Every_Time_Within_The_Night) {
  constexpr std::uint64_t Span = 8 * 3600 * Second;
  std::vector<std::vector<File_Fault>> Seen;
  for (std::uint64_t Seed = 0; Seed < 50; ++Seed) {
    const std::vector<File_Fault> Faults = Sim::Random_Faults(Seed, Span);
    EXPECT_EQ(Faults, Sim::Random_Faults(Seed, Span)) << "seed " << Seed;
    ASSERT_FALSE(Faults.empty());
    std::size_t Opened = 0;
    std::size_t Restored = 0;
    for (std::size_t I = 0; I < Faults.size(); ++I) {
      EXPECT_LE(Faults[I].At_Ns, Span);
      EXPECT_EQ(Faults[I].At_Ns % 1'000'000, 0U) << "whole milliseconds";
      if (I > 0) {
        EXPECT_LE(Faults[I - 1].At_Ns, Faults[I].At_Ns);
      }
      const File_Fault::Kind What = Faults[I].What;
      if (What == File_Fault::Kind::Restore) ++Restored;
      else if (What != File_Fault::Kind::Remove) ++Opened;
    }
    EXPECT_EQ(Opened, Restored) << "seed " << Seed;
    Seen.push_back(Faults);
  }
  // Different seeds place different faults.
  std::size_t Repeats = 0;
  for (std::size_t I = 0; I < Seen.size(); ++I)
    for (std::size_t J = I + 1; J < Seen.size(); ++J) Repeats += Seen[I] == Seen[J] ? 1U : 0U;
  EXPECT_EQ(Repeats, 0U);
}

TEST(Random_Faults, Added_To_A_Script_They_Leave_Its_End_Where_It_Was) {
  auto Parsed = Sim::Parse_Script("at 0 key space\nat 100 key F1\n", "night.txt", "");
  ASSERT_TRUE(Parsed.Ok());
  Sim::Script Night = Parsed.Value();
  const std::uint64_t End = Night.End_Request_Ns();
  const std::vector<File_Fault> Added = Sim::Add_Random_Faults(Night, 42).Files;
  EXPECT_EQ(Night.End_Request_Ns(), End);
  EXPECT_EQ(Night.Faults, Added);
  for (const auto& Fault : Added) EXPECT_LE(Fault.At_Ns, 100 * Second) << Sim::Fault_Line(Fault);
  EXPECT_EQ(Sim::Fault_Line({12'345'678'900, File_Fault::Kind::Append}), "at 12.345 fault append");
}

}  // namespace
