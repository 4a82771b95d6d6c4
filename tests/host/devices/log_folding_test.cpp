// The devices log's folding of repeated blocks of lines and its size limit while it is written.
#include "platform/host/devices/log_folding.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/devices/device_log.hpp"
#include "tests/host/devices/test_support.hpp"

namespace {

// The lines written for the given keys, one after the other, and at the end.
std::vector<std::string> Fold(const std::vector<std::string>& Keys) {
  Host::Log_Folding Folding([](const std::string& Text) { return "[" + Text + "]"; });
  std::vector<std::string> Written;
  for (const std::string& Key : Keys)
    for (std::string& Line : Folding.Take(Key, Key)) Written.push_back(std::move(Line));
  for (std::string& Line : Folding.Flush()) Written.push_back(std::move(Line));
  return Written;
}

std::vector<std::string> Times(std::vector<std::string> Block, int N) {
  std::vector<std::string> All;
  for (int I = 0; I < N; ++I) All.insert(All.end(), Block.begin(), Block.end());
  return All;
}

std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

using Lines = std::vector<std::string>;

TEST(Log_Folding, A_Block_Said_Again_Is_Written_Once_And_Counted) {
  struct Case {
    const char* Name;
    Lines In;
    Lines Out;
  };
  const Lines Scan = {"alsa: conf a", "alsa: conf b", "alsa: conf c", "alsa: conf d"};
  const std::vector<Case> Cases = {
      {"no repeat", {"a", "b", "c"}, {"a", "b", "c"}},
      {"a block again and again, then another line", Join(Times(Scan, 4), {"sdl: lost"}),
       Join(Scan, {"[the same 4 lines again, 3 times]", "sdl: lost"})},
      {"once again", Join(Times(Scan, 2), {"x"}), Join(Scan, {"[the same 4 lines again, once]", "x"})},
      {"one line again", {"a", "a", "a", "a", "a", "a", "b"},
       {"a", "[the same line again, 5 times]", "b"}},
      // Fewer lines than a count is worth are written again.
      {"a short repeat", {"a", "b", "a", "b", "x"}, {"a", "b", "a", "b", "x"}},
      // A repeat broken part way: the whole blocks counted, then the part on its own.
      {"whole blocks then a part", Join(Times(Scan, 3), {"alsa: conf a", "y"}),
       Join(Scan, {"[the same 4 lines again, 2 times]", "alsa: conf a", "y"})},
      // Lines repeated inside a block do not hide the block's own repeat.
      {"a scan with repeats inside it",
       Join(Times({"s: card", "s: param", "s: error", "s: param", "s: error", "s: end"}, 3), {"z"}),
       {"s: card", "s: param", "s: error", "s: param", "s: error", "s: end",
        "[the same 6 lines again, 2 times]", "z"}},
      // A line between two copies of a block (an underrun between two device scans) does not
      // keep the second from being counted.
      {"a line between the copies", Join(Join(Scan, {"alsa: underrun"}), Join(Scan, {"z"})),
       Join(Scan, {"alsa: underrun", "[the same 4 lines again, once]", "z"})},
      // The count so far at the end of the program.
      {"still repeating at the end", Times(Scan, 3), Join(Scan, {"[the same 4 lines again, 2 times]"})},
  };
  for (const Case& C : Cases) EXPECT_EQ(Fold(C.In), C.Out) << C.Name;
}

TEST(Log_Folding, The_Programs_Own_Notes_Are_Never_Held_Or_Folded) {
  Host::Log_Folding Folding([](const std::string& Text) { return "[" + Text + "]"; });
  EXPECT_EQ(Folding.Take("a", "a"), Lines{"a"});
  EXPECT_EQ(Folding.Take("note", "note", false), Lines{"note"});
  EXPECT_EQ(Folding.Take("note", "note", false), Lines{"note"});
  EXPECT_EQ(Folding.Take("a", "a"), Lines{});  // held: it may start a repeat
  EXPECT_EQ(Folding.Take("note", "note", false), (Lines{"a", "note"}));
}

TEST(Log_Folding, A_Long_Repeat_Says_Its_Count_Now_And_Then) {
  const Lines Block = {"p", "q"};
  const Lines Got = Fold(Times(Block, 1 + 2 * Host::Log_Fold_Report_Every + 5));
  const std::string Every = "[the same 2 lines again, " + std::to_string(Host::Log_Fold_Report_Every) + " times]";
  EXPECT_EQ(Got, (Lines{"p", "q", Every, Every, "[the same 2 lines again, 5 times]"}));
}

std::string Read_All(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

long long Size_Of(const std::string& Path) {
  struct stat Found {};
  return ::stat(Path.c_str(), &Found) == 0 ? static_cast<long long>(Found.st_size) : -1;
}

// A sound library's device scan, 109 lines every few seconds all night: kilobytes, not megabytes.
TEST(Devices_Log, A_Scan_Said_All_Night_Takes_One_Block_And_A_Count) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Path = Host::Device_Log_Path();
  ASSERT_FALSE(Path.empty());
  Host::Log_Device_Line("test", "before the scans");
  Host::Flush_Device_Log();
  const long long Before = Size_Of(Path);
  for (int Scan = 0; Scan < 170; ++Scan)
    for (int Line = 0; Line < 109; ++Line)
      Host::Log_Device_Line("alsa", "conf.c:5204 (snd_config_expand) Unknown parameter " +
                                        std::to_string(Line));
  Host::Log_Device_Line("test", "after the scans");
  Host::Flush_Device_Log();
  const long long Grew = Size_Of(Path) - Before;
  EXPECT_LT(Grew, 16 * 1024) << "the devices log grew by " << Grew << " bytes";
  const std::string Log = Read_All(Path);
  EXPECT_NE(Log.find("the same 109 lines again, 100 times"), std::string::npos);
  EXPECT_NE(Log.find("the same 109 lines again, 69 times"), std::string::npos);
  EXPECT_NE(Log.find("Unknown parameter 108"), std::string::npos);
  EXPECT_NE(Log.find("after the scans"), std::string::npos);
}

TEST(Devices_Log, Never_Grows_Past_Its_Limit_While_It_Is_Written) {
  Device_Test::Use_Test_Sdl_Environment();
  const std::string Path = Host::Device_Log_Path();
  ASSERT_FALSE(Path.empty());
  long long Largest = 0;
  for (int Line = 0; Line < 30000; ++Line) {
    Host::Log_Device_Line("test", "a line that is never the same: " + std::to_string(Line));
    if (Line % 1000 == 0) Largest = std::max(Largest, Size_Of(Path));
  }
  Largest = std::max(Largest, Size_Of(Path));
  EXPECT_LE(Largest, static_cast<long long>(Host::Device_Log_Size_Limit));
  const std::string Log = Read_All(Path);
  EXPECT_NE(Log.find("started afresh"), std::string::npos);
  EXPECT_NE(Log.find("never the same: 29999"), std::string::npos);
}

}  // namespace
