// The log reader against the record layouts: valid lines of every kind (with the widened and
// negative fields the monitor can write), and lines that look close to a record but are not.
#include "nightlog/log/log_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Nightlog::Read_Log;
using Nightlog::Record_Kind;

// An empty string in Lines still yields a bare CR LF, which the reader sees as one empty line,
// while an empty vector yields no bytes and so no lines.
std::string Crlf(const std::vector<std::string>& Lines) {
  std::string Bytes;
  for (const std::string& Line : Lines) Bytes += Line + "\r\n";
  return Bytes;
}

struct Valid_Case {
  const char* Line;
  Record_Kind Kind;
};

TEST(Log_Reader, Takes_Each_Record_Kind_In_Its_Layout) {
  const std::vector<Valid_Case> Cases = {
      {"# 0 23:15: 7 Button Pressed", Record_Kind::Button},
      {"# 3  0: 0: 0 Button Pressed", Record_Kind::Button},
      {" 57 12     34  2: 5: 9", Record_Kind::Level},
      {"199 50   3640  0: 0: 0", Record_Kind::Level},
      {"  3  2      0 23:59:59", Record_Kind::Level},
      {"#    3:41:27 REM Detected, Event Queued", Record_Kind::Event},
      {"#   12: 0: 1 Alarm Reset", Record_Kind::Event},
      {"#   12: 0: 1 Queued REM Detection Processed, LEDs ON", Record_Kind::Event},
      {"#   12: 0: 1 Alarm On", Record_Kind::Event},
      {"#   12: 0: 1 LEDs OFF", Record_Kind::Event},
      {"# File Purged, Limits Are: 3 180 30 300 3", Record_Kind::Purge},
      {"# File Purged, Limits Are: -1 0 32767 -32768 3", Record_Kind::Purge},
      {"# 0  6:30: 0 File Closed", Record_Kind::Close},
      {"#12  6:30: 0 File Closed", Record_Kind::Close},
  };
  // Each line is read as a log of its own, so no case can lean on the state a line before it left
  // in the reader.
  for (const Valid_Case& Case : Cases) {
    const Nightlog::Log_Contents Got = Read_Log(Crlf({Case.Line}));
    EXPECT_TRUE(Got.Bad.empty()) << Case.Line << ": " << (Got.Bad.empty() ? "" : Got.Bad[0].Reason());
    // ASSERT rather than EXPECT, because Records[0] is indexed next; a failure here ends the test,
    // and the cases after it are not run.
    ASSERT_EQ(Got.Records.size(), 1U) << Case.Line;
    EXPECT_EQ(Got.Records[0].Kind, Case.Kind) << Case.Line;
  }
}

TEST(Log_Reader, Reads_The_Fields) {
  const auto Got = Read_Log(Crlf({" 57 12     34  2: 5: 9", "# 1 23:15: 7 Button Pressed",
                                  "# File Purged, Limits Are: 4 100 20 450 2"}));
  ASSERT_EQ(Got.Records.size(), 3U);
  EXPECT_EQ(Got.Records[0].Reading, 57);
  EXPECT_EQ(Got.Records[0].Level, 12);
  EXPECT_EQ(Got.Records[0].Counter_Seconds, 34);
  EXPECT_EQ(Got.Records[0].Time, (Nightlog::Clock{2, 5, 9}));
  EXPECT_EQ(Got.Records[1].Mode, 1);
  EXPECT_EQ(Got.Records[1].Line, 2U);
  // The five purge numbers are placed by position: of 4 100 20 450 2 the fourth is
  // Min_Rem_Interval and the fifth Alarm_Count.
  EXPECT_EQ(Got.Records[2].Values.Min_Rem_Interval, 450);
  EXPECT_EQ(Got.Records[2].Values.Alarm_Count, 2);
}

// The heading supplies the time and the seven lines under it one value each, yet all eight must
// come out as a single record. A threshold of 3 is written "=  3", so 100 takes a column more than
// usual, and the reader must not depend on a fixed width there.
TEST(Log_Reader, Takes_A_Limits_Record_Of_Eight_Lines_With_Wide_And_Negative_Values) {
  const auto Got = Read_Log(Crlf({
      "#   22:30: 0 New Limits Are:",
      "#   REM threshold = 100",
      "#   Flash Duration =  -5",
      "#   Time between REM detection & LED activations =  30",
      "#   Minimum time between REM detections = 300",
      "#   Number of REM detections before turning on alarm =  3",
      "#   Alarm Frequency = 65535",
      "#   Flash Delay =  200",
  }));
  // Bad[0] in the message is only evaluated when the assertion fails, which is just when Bad has
  // an element.
  ASSERT_TRUE(Got.Bad.empty()) << Got.Bad[0].Line << ": " << Got.Bad[0].Reason();
  ASSERT_EQ(Got.Records.size(), 1U);
  const auto& R = Got.Records[0];
  EXPECT_EQ(R.Kind, Record_Kind::Limits);
  EXPECT_EQ(R.Time, (Nightlog::Clock{22, 30, 0}));
  EXPECT_EQ(R.Values.Rem_Threshold, 100);
  EXPECT_EQ(R.Values.Flash_Duration, -5);
  // 65535 would not survive in a signed 16-bit field, and the -5 above would not survive in an
  // unsigned one.
  EXPECT_EQ(R.Values.Alarm_Frequency, 65535);
  EXPECT_EQ(R.Values.Flash_Delay, 200);
}

// Holds raw bytes where Valid_Case holds a line, because some cases need a wrong or absent line
// end that Crlf cannot make.
struct Bad_Case {
  std::string Bytes;
  std::size_t Line;    // the line reported
  const char* Reason;  // a part of the reason
};

TEST(Log_Reader, Rejects_Lines_Near_A_Record_With_Line_And_Reason) {
  // Many cases sit one step past a valid line of the first test: reading 200 against 199, 3641
  // seconds against 3640. The reason expected tells how far the line was recognised: "REM
  // detected" with a small d matches no kind at all, while a trailing space after "LEDs OFF" still
  // gives a faulty event record. Columns count from 1: the button line has 27 characters, so the
  // 0x1A after it is at column 28.
  const std::vector<Bad_Case> Cases = {
      {Crlf({" 57 12     34  2:05:09"}), 1, "not a level record"},   // zero-padded minute
      {Crlf({" 57  1     34  2: 5: 9"}), 1, "level 1"},               // never logged
      {Crlf({"200 12     34  2: 5: 9"}), 1, "reading 200"},
      {Crlf({" 57 12   3641  2: 5: 9"}), 1, "3641 seconds"},
      {Crlf({" 57 12     34 24: 5: 9"}), 1, "impossible time"},
      {Crlf({" 57 12    34  2: 5: 9"}), 1, "not a level record"},    // one column short
      {Crlf({"# 2 23:15: 7 Button Pressed"}), 1, "button record"},     // no mode 2
      {Crlf({"#  0 23:15: 7 Button Pressed"}), 1, "button record"},
      {Crlf({"#   3:41:27 REM Detected, Event Queued"}), 1, "event record"},
      {Crlf({"#    3:41:27 REM detected, Event Queued"}), 1, "six record kinds"},
      {Crlf({"#   12: 0: 1 LEDs OFF "}), 1, "event record"},
      {Crlf({"# File Purged, Limits Are: 3 180 30 300"}), 1, "purge record"},
      {Crlf({"# File Purged, Limits Are: 3  180 30 300 3"}), 1, "purge record"},
      {Crlf({"#51  6:30: 0 File Closed"}), 1, "close record"},
      {Crlf({"hello"}), 1, "six record kinds"},
      {Crlf({""}), 1, "empty line"},
      {"# 0 23:15: 7 Button Pressed\n", 1, "LF alone"},
      {Crlf({"# 0 23:15: 7 Button Pressed"}) + " 57 12     34", 2, "cut short"},
      {Crlf({"# 0 23:15: 7 Button Pressed\x1A"}), 1, "0x1A at column 28"},
      // A full disk used to leave half a record and append the next to it.
      {Crlf({" 12  6   190116 16   2742 22:45:17"}), 1, "not a level record"},
      {Crlf({"#   # 0 21:56:40 File Closed"}), 1, "close record"},
  };
  for (const Bad_Case& Case : Cases) {
    const auto Got = Read_Log(Case.Bytes);
    ASSERT_EQ(Got.Bad.size(), 1U) << Case.Bytes;
    EXPECT_EQ(Got.Bad[0].Line, Case.Line) << Case.Bytes;
    EXPECT_NE(Got.Bad[0].Reason().find(Case.Reason), std::string::npos)
        << Case.Bytes << " gave: " << Got.Bad[0].Reason();
    // Each line ends up either as a record or as a bad line, never both or neither: the cut-short
    // case has 1 + 1 = 2 lines. The sum holds only because no case contains a limits record, which
    // takes eight lines for one record.
    EXPECT_EQ(Got.Records.size() + Got.Bad.size(), Got.Line_Count) << Case.Bytes;
  }
}

TEST(Log_Reader, Wants_The_Limits_Lines_In_Order) {
  const std::vector<std::string> Limits = {
      "#   22:30: 0 New Limits Are:",
      "#   REM threshold =  3",
      "#   Flash Duration = 180",
      "#   Time between REM detection & LED activations =  30",
      "#   Minimum time between REM detections = 300",
      "#   Number of REM detections before turning on alarm =  3",
      "#   Alarm Frequency =  400",
      "#   Flash Delay =  200",
  };
  {
    std::vector<std::string> Swapped = Limits;
    std::swap(Swapped[2], Swapped[3]);
    const auto Got = Read_Log(Crlf(Swapped));
    ASSERT_FALSE(Got.Bad.empty());
    EXPECT_EQ(Got.Bad[0].Line, 1U);
    EXPECT_NE(Got.Bad[0].Reason().find("line 3"), std::string::npos) << Got.Bad[0].Reason();
    EXPECT_TRUE(Got.Records.empty());
  }
  {
    // Cut after six lines, then a record of its own: the record still counts.
    std::vector<std::string> Cut(Limits.begin(), Limits.begin() + 6);
    Cut.push_back("# 0  6:30: 0 File Closed");
    const auto Got = Read_Log(Crlf(Cut));
    ASSERT_EQ(Got.Bad.size(), 1U);
    EXPECT_EQ(Got.Bad[0].Line, 1U);
    EXPECT_NE(Got.Bad[0].Reason().find("line 7"), std::string::npos) << Got.Bad[0].Reason();
    ASSERT_EQ(Got.Records.size(), 1U);
    EXPECT_EQ(Got.Records[0].Kind, Record_Kind::Close);
  }
  {
    // A value line with no heading before it belongs to no record.
    const auto Got = Read_Log(Crlf({Limits[4]}));
    ASSERT_EQ(Got.Bad.size(), 1U);
    EXPECT_NE(Got.Bad[0].Reason().find("outside a limits record"), std::string::npos);
  }
  {
    // The braces hold two iterators, so the vector is built from that range: the heading and two
    // values. No later line breaks the record here; only the end of the log shows that it is
    // incomplete.
    const auto Got = Read_Log(Crlf({Limits.begin(), Limits.begin() + 3}));
    ASSERT_EQ(Got.Bad.size(), 1U);
    EXPECT_NE(Got.Bad[0].Reason().find("file ends"), std::string::npos);
  }
}

TEST(Log_Reader, Counts_Lines_And_Goes_On_After_A_Bad_One) {
  const auto Got = Read_Log(Crlf({"# 0 23:15: 7 Button Pressed", "garbage", "#   23:16: 0 Alarm On"}));
  EXPECT_EQ(Got.Line_Count, 3U);
  ASSERT_EQ(Got.Records.size(), 2U);
  EXPECT_EQ(Got.Records[1].Line, 3U);
  ASSERT_EQ(Got.Bad.size(), 1U);
  EXPECT_EQ(Got.Bad[0].Line, 2U);
  // No bytes means no lines, unlike a lone CR LF, which counts as one empty line.
  EXPECT_EQ(Read_Log("").Line_Count, 0U);
}

// The reader joins pieces into lines: a log fed in pieces cut anywhere reads as the whole.
TEST(Log_Reader, Reads_The_Same_Whatever_The_Pieces) {
  // Thirteen lines: a button record, a limits record of eight lines, then four bad ones, which are
  // garbage, an empty line, a level record ended by LF alone and a last line without an end. That
  // makes the two records and four bad lines asserted below.
  const std::string Bytes =
      Crlf({"# 0 23:15: 7 Button Pressed", "#   23:16: 0 New Limits Are:", "#   REM threshold =  5",
            "#   Flash Duration = 120", "#   Time between REM detection & LED activations =  20",
            "#   Minimum time between REM detections = 450",
            "#   Number of REM detections before turning on alarm =  2",
            "#   Alarm Frequency =  800", "#   Flash Delay =  100", "garbage", ""}) +
      " 57 12     34  2: 5: 9\n 57 1";
  const auto Whole = Read_Log(Bytes);
  ASSERT_EQ(Whole.Records.size(), 2U);
  ASSERT_EQ(Whole.Bad.size(), 4U);
  // Both ends are included, so an empty first piece and an empty second piece are tried too, as is
  // a cut between CR and LF.
  for (std::size_t Cut = 0; Cut <= Bytes.size(); ++Cut) {
    // Records and bad lines go into one list as text, so a single comparison also checks the order
    // in which they arrive across the two kinds.
    struct Into final : Nightlog::Log_Reader::Sink {
      std::vector<std::string> Seen;
      void Take(const Nightlog::Record& R) override {
        // Flash_Delay comes from the last line of the limits record, so it shows whether the
        // record was followed to its end. Kind_Name is found through the namespace of its
        // argument.
        Seen.push_back("record " + std::to_string(R.Line) + " " + std::string(Kind_Name(R.Kind)) +
                       " " + std::to_string(R.Values.Flash_Delay));
      }
      void Take(const Nightlog::Bad_Line& B) override {
        Seen.push_back("bad " + std::to_string(B.Line) + " " + B.Reason());
      }
    } Pieces, All;
    Nightlog::Log_Reader Cut_Reader(Pieces);
    Cut_Reader.Feed(std::string_view(Bytes).substr(0, Cut));
    Cut_Reader.Feed(std::string_view(Bytes).substr(Cut));
    // The last line has no line end, so only Finish can tell the reader that nothing more will
    // come and that the line is to be reported.
    Cut_Reader.Finish();
    Nightlog::Log_Reader One(All);
    One.Feed(Bytes);
    One.Finish();
    EXPECT_EQ(Pieces.Seen, All.Seen) << "cut at " << Cut;
    EXPECT_EQ(Cut_Reader.Line_Count(), 13U);
  }
  EXPECT_NE(Whole.Bad[2].Reason().find("LF alone"), std::string::npos) << Whole.Bad[2].Reason();
  EXPECT_NE(Whole.Bad[3].Reason().find("no line end"), std::string::npos);
}

// A line far longer than any record is no record, and only its length is kept.
TEST(Log_Reader, A_Line_Too_Long_For_A_Record_Is_A_Bad_Line) {
  // The longest length still allowed, the first one past it, and 1048576 characters.
  for (const std::size_t Length : {Nightlog::Log_Reader::Longest_Line,
                                   Nightlog::Log_Reader::Longest_Line + 1, std::size_t{1} << 20}) {
    const auto Got = Read_Log(std::string(Length, 'x') + "\r\n# 0 23:15: 7 Button Pressed\r\n");
    ASSERT_EQ(Got.Bad.size(), 1U);
    ASSERT_EQ(Got.Records.size(), 1U);
    EXPECT_EQ(Got.Records[0].Line, 2U);
    const bool Too_Long = Length > Nightlog::Log_Reader::Longest_Line;
    // Longest_Line itself is allowed: such a line is still bad, but for another reason than its
    // length. The CR is not counted, or the first length would already be too long.
    EXPECT_EQ(Got.Bad[0].Code == Nightlog::Bad_Code::Too_Long, Too_Long) << Length;
    if (Too_Long) {
      EXPECT_NE(Got.Bad[0].Reason().find("a line of " + std::to_string(Length) + " characters"),
                std::string::npos) << Got.Bad[0].Reason();
    }
  }
}

// Bad lines past the listed number are counted, not kept.
TEST(Log_Reader, Lists_The_First_Bad_Lines_And_Counts_The_Rest) {
  // Each LF ends an empty line, so every line is bad and the nth bad line is line n. That is why
  // the last one listed has the number Bad_Lines_Listed.
  const auto Got = Read_Log(std::string(Nightlog::Bad_Lines_Listed * 3, '\n'));
  EXPECT_EQ(Got.Bad.size(), Nightlog::Bad_Lines_Listed);
  EXPECT_EQ(Got.Bad_Count, Nightlog::Bad_Lines_Listed * 3);
  EXPECT_EQ(Got.Bad.back().Line, Nightlog::Bad_Lines_Listed);
  // A line with two faults gives both in one reason, the line end first.
  EXPECT_EQ(Got.Bad.back().Reason(), "line ends with LF alone, not CR LF; empty line");
}

}  // namespace
