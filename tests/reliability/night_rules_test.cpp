// The checks of the seeded nights against nights made bad by hand: a night that passes them, and
// the same night with a torn record, a detection without its LEDs ON, a last LED write of 01h,
// a missing close record. Each is caught by its own check and reported with the seed.
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability/night_rules.hpp"
#include "tests/reliability/seeded_night.hpp"

namespace {

using Reliability::Night_Outputs;

// A short night without faults: the settings made short by F3, a detection at about 27 s, its
// LEDs at about 33 s, the nine beeps at about 48 s, F1 at 70 s.
Reliability::Night_Run Good_Night(Reliability::Night_Plan& Plan) {
  Plan.Seed = 42;
  Plan.Script =
      "start 23:00:00.00\n"
      "at 0 key space\nat 0 key space\n"
      "sensor 0 steady 120\n"
      "at 2 key F3\nat 2 line 3\nat 2 line 10\nat 2 line 5\nat 2 line 20\nat 2 line 3\n"
      "at 2 line 400\nat 2 line 200\n"
      "at 5 button 0.5\n"
      "sensor 15 alternate 60 140\n"
      "sensor 35 steady 120\n"
      "at 70 key F1\n";
  Plan.Ends_By_Ns = 70'000'000'000ULL;
  Plan.Services = {false, false, false, false, false};
  return Reliability::Run_Night(Plan);
}

// Removes the first line that contains Part (with its line end) from Text.
std::string Without_Line(std::string Text, const std::string& Part) {
  const std::size_t At = Text.find(Part);
  if (At == std::string::npos) return Text;
  const std::size_t Start = Text.rfind('\n', At) == std::string::npos ? 0 : Text.rfind('\n', At) + 1;
  const std::size_t End = Text.find('\n', At);
  return Text.erase(Start, End == std::string::npos ? std::string::npos : End + 1 - Start);
}

void Drop_Screen_Line(Night_Outputs& Night, const std::string& Part) {
  for (auto Line = Night.Screen.begin(); Line != Night.Screen.end(); ++Line) {
    if (Line->find(Part) != std::string::npos) {
      Night.Screen.erase(Line);
      return;
    }
  }
  ADD_FAILURE() << "no screen line with " << Part;
}

class Night_Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    const Reliability::Night_Run Run = Good_Night(Plan);
    ASSERT_EQ(Run.Setup_Error, "");
    Good = Run.Outputs;
    ASSERT_TRUE(Good.Log.has_value());
    // The night has what the bad ones take away.
    ASSERT_NE(Good.Log->find("REM Detected, Event Queued"), std::string::npos) << *Good.Log;
    ASSERT_NE(Good.Log->find("LEDs ON"), std::string::npos);
    ASSERT_NE(Good.Log->find("File Closed"), std::string::npos);
  }

  // The check that fails first, and its report.
  std::string First_Failed(const Night_Outputs& Night) {
    const auto Failure = Reliability::First_Failure(Night);
    if (!Failure) return "none";
    const std::string Report = Reliability::Failure_Report(Plan.Seed, *Failure, Plan.Replay);
    EXPECT_NE(Report.find("night seed 42: check \"" + std::string(Failure->Check.Name) + "\""),
              std::string::npos)
        << Report;
    EXPECT_NE(Report.find(Plan.Script), std::string::npos) << "the script is not in the report";
    return std::string(Failure->Check.Name);
  }

  Reliability::Night_Plan Plan;
  Night_Outputs Good;
};

TEST_F(Night_Rules, A_Good_Night_Passes_Every_Check) { EXPECT_EQ(First_Failed(Good), "none"); }

TEST_F(Night_Rules, A_Torn_Record_Fails_The_Whole_Records_Check) {
  Night_Outputs Bad = Good;
  // A record cut short, as a write that fails half-way leaves it if nothing cuts it back.
  const std::size_t Detection = Bad.Log->find("REM Detected");
  Bad.Log->erase(Detection + 5, Bad.Log->find('\n', Detection) - Detection - 4);
  EXPECT_EQ(First_Failed(Bad), "the log is whole records");
}

TEST_F(Night_Rules, A_Detection_Without_Its_Leds_On_Fails_Unless_Its_Append_Failed) {
  Night_Outputs Bad = Good;
  Bad.Log = Without_Line(*Bad.Log, "LEDs ON");
  Drop_Screen_Line(Bad, "LEDs ON");
  EXPECT_EQ(First_Failed(Bad), "every detection is followed by its LEDs ON");

  // The same log, when the screen says that the LEDs ON met a full disk: the rule holds.
  Night_Outputs Failed_Append = Good;
  Failed_Append.Log = Without_Line(*Failed_Append.Log, "LEDs ON");
  for (std::size_t I = 0; I < Failed_Append.Screen.size(); ++I) {
    if (Failed_Append.Screen[I].find("LEDs ON") != std::string::npos) {
      Failed_Append.Screen.insert(Failed_Append.Screen.begin() + static_cast<std::ptrdiff_t>(I),
                                  "Could not append Out_File.");
      break;
    }
  }
  EXPECT_EQ(First_Failed(Failed_Append), "none");
}

TEST_F(Night_Rules, A_Last_Led_Write_Of_01h_Or_A_Tone_Left_Sounding_Fails) {
  Night_Outputs Lit = Good;
  Lit.Devices += "70.500 led 1\n";
  EXPECT_EQ(First_Failed(Lit), "the last LED write is 00h");
  Night_Outputs Unseen = Good;
  Unseen.Devices += "70.500 led 1 not seen\n";
  EXPECT_EQ(First_Failed(Unseen), "the last LED write is 00h");
  Night_Outputs Sounding = Good;
  Sounding.Devices += "70.500 tone 400\n";
  EXPECT_EQ(First_Failed(Sounding), "the speaker is silent at the end");
}

TEST_F(Night_Rules, A_Missing_Close_Record_Fails_The_Orderly_End) {
  Night_Outputs Bad = Good;
  Bad.Log = Without_Line(*Bad.Log, "File Closed");
  Drop_Screen_Line(Bad, "File Closed");
  EXPECT_EQ(First_Failed(Bad), "an orderly end writes the close record");
  // The screen still saying "File Closed" of a log without it: a record reported and lost.
  Night_Outputs Lost = Good;
  Lost.Log = Without_Line(*Lost.Log, "File Closed");
  EXPECT_EQ(First_Failed(Lost), "the log holds what the screen reported written");
}

TEST_F(Night_Rules, An_Early_End_And_Time_Going_Back_Fail) {
  Night_Outputs Early = Good;
  Early.Ends_By_Ns = Good.End_Ns + 1;
  EXPECT_EQ(First_Failed(Early), "nothing but the script ends the night");
  Night_Outputs Back = Good;
  Back.Devices += "1.000 led 0\n";
  EXPECT_EQ(First_Failed(Back), "virtual time never goes back");
}

// Unplugged goggles, a lost card and a taken port all night long: the night still ends at its
// F1, in order.
TEST(Night_Rules_Faults, Devices_Out_All_Night_End_It_In_Order) {
  Reliability::Night_Plan Plan;
  Good_Night(Plan);
  Plan.Script += "at 1 goggles unplug\nat 1 sound lost\nat 1 port taken\n";
  const Reliability::Night_Run Run = Reliability::Run_Night(Plan);
  const auto Failure = Reliability::First_Failure(Run.Outputs);
  EXPECT_FALSE(Failure) << Reliability::Failure_Report(Plan.Seed, *Failure, Plan.Replay);
  EXPECT_GE(Run.Outputs.End_Ns, 70'000'000'000ULL);
  EXPECT_NE(Run.Outputs.Devices.find("led 1 not seen"), std::string::npos);
}

}  // namespace
