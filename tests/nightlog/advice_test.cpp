// Tuning over several nights and how sure its advice is: the sums against single-night runs,
// the choice of the other nights for each night held out, the margin and the cue that decides
// it, the cautions, and the first lines that recommend nothing.
#include "nightlog/tune/advice.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "nightlog/log/recording.hpp"

namespace {

using namespace Nightlog;

constexpr long Hour = 3600;

// A night of quiet eyes, Hours long from 22:00, with REM where given (seconds on the night's
// line of time, 22:00 is 79200).
Tune_Night Night_Of(double Hours, std::vector<Rem_Period> Rem, std::string Name = "night.txt") {
  Tune_Night N;
  N.Name = std::move(Name);
  N.Replay.Start = {22, 0, 0};
  N.Replay.Answer_Ns = Default_Answer_Ns;
  N.Replay.Values = std::make_shared<const std::vector<Pc::Integer>>(
      static_cast<std::size_t>(Hours * Hour * Recording_Rate), 110);
  N.Rem = std::move(Rem);
  return N;
}

// A row with given cues (detection, LEDs ON) on each night.
Tune_Row Row_With(int Threshold, const std::vector<std::vector<Cue>>& Nights) {
  Tune_Row Row;
  Monitor::Set_Defaults(Row.Values);
  Row.Values.Rem_Threshold = static_cast<Pc::Integer>(Threshold);
  for (const std::vector<Cue>& Cues : Nights) {
    Replay_Outcome One;
    One.Cue_Pairs = Cues;
    One.Cues = static_cast<int>(Cues.size());
    Row.Per_Night.push_back(One);
  }
  return Row;
}

std::vector<std::vector<Rem_Period>> Rem_Of(const std::vector<Tune_Night>& Nights) {
  std::vector<std::vector<Rem_Period>> Rem;
  for (const Tune_Night& N : Nights) Rem.push_back(N.Rem);
  return Rem;
}

Grid Threshold_Grid() {
  const auto G = Parse_Grid("Rem_Threshold=2-9");
  EXPECT_TRUE(G.Ok()) << G.Error();
  return G.Value();
}

// REM from 1:00 to 1:20 after a 22:00 start: the night's line of time.
constexpr double Rem_From = 25 * Hour;
constexpr double Rem_Until = 25 * Hour + 1200;
const Cue Hit{static_cast<long>(Rem_From) + 60, static_cast<long>(Rem_From) + 90};
const Cue Hit_Later{static_cast<long>(Rem_From) + 300, static_cast<long>(Rem_From) + 330};
const Cue Miss{23 * Hour + 1770, 23 * Hour + 1800};  // 23:30:00, detected 23:29:30
const Cue Miss_Too{24 * Hour, 24 * Hour + 30};

TEST(Tune_Held_Out, Each_Night_Gets_The_Choice_Of_The_Others_And_Is_Told_How_It_Does) {
  // Threshold 2 is best on nights 1 and 2 and worst on night 3, threshold 3 the reverse;
  // threshold 4 is middling everywhere and best over all three.
  std::vector<Tune_Night> Nights;
  for (int N = 0; N < 3; ++N) Nights.push_back(Night_Of(8, {{Rem_From, Rem_Until}}));
  std::vector<Tune_Row> Rows = {
      Row_With(2, {{Hit}, {Hit}, {Miss, Miss_Too}}),
      Row_With(3, {{Miss}, {Miss}, {Hit}}),
      Row_With(4, {{Hit, Miss}, {Hit, Miss}, {Hit, Miss}}),
  };
  Rank_Nights(Rows, Rem_Of(Nights));
  ASSERT_EQ(Rows.front().Values.Rem_Threshold, 4);
  EXPECT_EQ(Rows.front().Outcome.Score.Rem_Periods_Cued, 3);
  EXPECT_EQ(Rows.front().Outcome.Score.Cues_Outside_Rem, 3);

  const std::vector<Held_Out_Night> Held = Hold_Out(Rows);
  ASSERT_EQ(Held.size(), 3U);
  const int Chosen[] = {4, 4, 2};  // without night 3, threshold 2 cues both periods cleanly
  for (std::size_t K = 0; K < 3; ++K) {
    SCOPED_TRACE("night " + std::to_string(K + 1));
    ASSERT_NE(Held[K].Chosen, nullptr);
    EXPECT_EQ(Held[K].Chosen->Values.Rem_Threshold, Chosen[K]);
    EXPECT_FALSE(Held[K].Holds);
    EXPECT_EQ(Held[K].Best_Cued, 1);
    EXPECT_EQ(Held[K].Best_Outside, 0);
  }
  EXPECT_EQ(Held[2].Here.Rem_Periods_Cued, 0);
  EXPECT_EQ(Held[2].Here.Cues_Outside_Rem, 2);

  std::ostringstream Out;
  Print_Tune(Out, Rows, Threshold_Grid(), Nights, true);
  const std::string Text = Out.str();
  EXPECT_NE(Text.find("holds on 0 of 3 nights"), std::string::npos) << Text;
  EXPECT_NE(Text.find("  night 3: chosen on the other 2 nights: Rem_Threshold=2: cues 0 of 1 REM "
                      "period here, 2 outside; the best here cues 1, 0 outside\n"),
            std::string::npos)
      << Text;
  // A column a night of its periods cued.
  EXPECT_NE(Text.find("     1/1    1/1    1/1\n"), std::string::npos) << Text;

  // With a night where the choice of the others does as well as the best there, it holds.
  Rows.push_back(Row_With(5, {{Hit}, {Hit}, {Hit}}));
  Rank_Nights(Rows, Rem_Of(Nights));
  for (const Held_Out_Night& H : Hold_Out(Rows)) {
    EXPECT_EQ(H.Chosen->Values.Rem_Threshold, 5);
    EXPECT_TRUE(H.Holds);
  }
  // Under three nights there is nothing to hold out.
  for (Tune_Row& Row : Rows) Row.Per_Night.pop_back();
  Nights.pop_back();
  Rank_Nights(Rows, Rem_Of(Nights));
  EXPECT_TRUE(Hold_Out(Rows).empty());
}

TEST(Tune_Advice, The_First_Line_Says_What_Decided_And_By_How_Much_And_Names_The_Deciding_Cue) {
  const std::vector<Tune_Night> Two = {Night_Of(8, {{Rem_From, Rem_Until}}),
                                       Night_Of(8, {{Rem_From, Rem_Until}})};
  const struct {
    const char* Name;
    std::vector<Tune_Row> Rows;
    const char* Margin;
    const char* Caution;  // "" for none of these
  } Cases[] = {
      {"one cue outside REM",
       {Row_With(2, {{Hit}, {Hit}}), Row_With(3, {{Hit}, {Hit, Miss}})},
       "; ahead by 1 cue outside REM on 1 night (next: Rem_Threshold=3)",
       "Caution: one cue decides the ranking: the next row's cue outside REM at 23:30:00 "
       "(detected 23:29:30) on night 2: without it the two rows would tie on it."},
      {"two cues outside REM",
       {Row_With(2, {{Hit}, {Hit}}), Row_With(3, {{Hit, Miss}, {Hit, Miss}})},
       "; ahead by 2 cues outside REM on 2 nights (next: Rem_Threshold=3)", ""},
      {"one period cued",
       {Row_With(2, {{Hit}, {Hit}}), Row_With(3, {{Hit}, {}})},
       "; ahead by 1 REM period cued on 1 night (next: Rem_Threshold=3)",
       "Caution: one cue decides the ranking: the next row misses the REM period from 01:00:00 "
       "on night 2, which this one cues at 01:01:30 (detected 01:01:00)."},
      {"the time to the first cue",
       {Row_With(2, {{Hit}, {Hit}}), Row_With(3, {{Hit}, {Hit_Later}})},
       "; ahead by 2.0 min to the first cue (median) on 1 night (next: Rem_Threshold=3)",
       "Caution: only the time to the first cue decides the ranking"},
      {"a few seconds to the first cue",
       {Row_With(2, {{Hit}, {Hit}}), Row_With(3, {{Hit}, {{Hit.Detected_At, Hit.Leds_On_At + 4}}})},
       "; ahead by 2 s to the first cue (median) on 1 night (next: Rem_Threshold=3)",
       "Caution: only the time to the first cue decides the ranking"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<Tune_Row> Rows = C.Rows;
    Rank_Nights(Rows, Rem_Of(Two));
    const Advice A = Advise(Rows, Threshold_Grid(), Two, true);
    EXPECT_TRUE(A.First_Line.starts_with("Recommended: Rem_Threshold=2 : cues 2 of 2 REM periods "
                                         "on 2 nights, 0 cues outside REM"))
        << A.First_Line;
    EXPECT_TRUE(A.First_Line.ends_with(C.Margin)) << A.First_Line;
    const std::string Caution = C.Caution;
    bool Found = false;
    for (const std::string& Line : A.Cautions) Found = Found || Line.starts_with(Caution);
    if (!Caution.empty()) {
      EXPECT_TRUE(Found) << Caution << "\n" << (A.Cautions.empty() ? "" : A.Cautions.front());
    }
    // Sixteen hours with seven-hour stretches outside REM, two nights: nothing else to say.
    EXPECT_EQ(A.Cautions.size(), Caution.empty() ? 0U : 1U);
  }
}

TEST(Tune_Advice, Each_Caution_Comes_From_What_The_Nights_Hold) {
  const std::vector<Rem_Period> Middle = {{Rem_From, Rem_Until}};
  const struct {
    const char* Name;
    std::vector<Tune_Night> Nights;
    bool Short, No_Long_Stretch, One_Night;
  } Cases[] = {
      {"two long nights", {Night_Of(8, Middle), Night_Of(8, Middle)}, false, false, false},
      {"one long night", {Night_Of(8, Middle)}, false, false, true},
      {"two nights of 1.4 hours", {Night_Of(1.4, {{22 * Hour, 22 * Hour + 600}}),
                                   Night_Of(1.4, {{22 * Hour, 22 * Hour + 600}})},
       true, false, false},
      // REM every 50 minutes: no quiet hour anywhere, though the nights are long.
      {"REM every 50 minutes",
       {Night_Of(4, {{22 * Hour + 3000, 22 * Hour + 3300}, {22 * Hour + 6300, 22 * Hour + 6600},
                     {22 * Hour + 9600, 22 * Hour + 9900}, {22 * Hour + 12900, 26 * Hour}}),
        Night_Of(4, {{22 * Hour + 3000, 26 * Hour}})},
       false, true, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::vector<Cue>> Cues(C.Nights.size(), std::vector<Cue>{});
    std::vector<Tune_Row> Rows = {Row_With(2, Cues)};
    // A hit on the first night, so that there is something to recommend.
    Rows[0].Per_Night[0].Cue_Pairs = {{static_cast<long>(C.Nights[0].Rem[0].From) + 10,
                                       static_cast<long>(C.Nights[0].Rem[0].From) + 40}};
    Rank_Nights(Rows, Rem_Of(C.Nights));
    const Advice A = Advise(Rows, Threshold_Grid(), C.Nights, true);
    ASSERT_TRUE(A.First_Line.starts_with("Recommended: ")) << A.First_Line;
    auto Has = [&](std::string_view Start) {
      for (const std::string& Line : A.Cautions)
        if (Line.starts_with(Start)) return true;
      return false;
    };
    EXPECT_EQ(Has("Caution: the recording"), C.Short);
    EXPECT_EQ(Has("Caution: no stretch outside REM is longer than an hour"), C.No_Long_Stretch);
    EXPECT_EQ(Has("Caution: one night only"), C.One_Night);
    EXPECT_EQ(A.Cautions.size(), (C.Short ? 1U : 0U) + (C.No_Long_Stretch ? 1U : 0U) +
                                     (C.One_Night ? 1U : 0U));
  }
}

TEST(Tune_Advice, Nothing_Is_Recommended_Where_Nothing_Can_Be_Cued) {
  const std::vector<Tune_Night> Outside_Both = {
      Night_Of(2, {{10 * Hour, 11 * Hour}}, "a.txt"), Night_Of(2, {{12 * Hour, 13 * Hour}}, "b.txt")};
  std::vector<Tune_Row> Rows = {Row_With(2, {{Miss}, {}}), Row_With(3, {{}, {}})};
  Rank_Nights(Rows, Rem_Of(Outside_Both));
  Advice A = Advise(Rows, Threshold_Grid(), Outside_Both, true);
  EXPECT_EQ(A.First_Line,
            "No recommendation: no REM period lies within any of the 2 recordings, so no "
            "combination can cue one.");
  ASSERT_EQ(A.Notes.size(), 2U);
  EXPECT_EQ(A.Notes[1], "Note: night 2 (b.txt): no REM period lies within its recording "
                        "(22:00:00 to 00:00:00); are the periods those of this night?");

  // One night within, one not: a note for the one, and the ranking goes on.
  const std::vector<Tune_Night> One_Within = {Night_Of(8, {{Rem_From, Rem_Until}}, "a.txt"),
                                              Outside_Both[1]};
  Rows = {Row_With(2, {{Hit}, {}}), Row_With(3, {{}, {}})};
  Rank_Nights(Rows, Rem_Of(One_Within));
  A = Advise(Rows, Threshold_Grid(), One_Within, true);
  EXPECT_TRUE(A.First_Line.starts_with("Recommended: Rem_Threshold=2")) << A.First_Line;
  ASSERT_EQ(A.Notes.size(), 1U);
  EXPECT_TRUE(A.Notes[0].starts_with("Note: night 2 (b.txt)")) << A.Notes[0];

  // REM within the recordings, but no row has a hit.
  Rows = {Row_With(2, {{Miss}, {}}), Row_With(3, {{}, {Miss}})};
  Rank_Nights(Rows, Rem_Of(One_Within));
  A = Advise(Rows, Threshold_Grid(), One_Within, true);
  EXPECT_EQ(A.First_Line,
            "No recommendation: no combination cues a REM period (none of their cues is in "
            "REM), so none can be told from another by what matters.");
}

// The real recordings, the wake one then the REM one, and the other way about from another
// start: each night of a run over both is the run of that night alone.
TEST(Tune_Nights, The_Sums_Over_Nights_Are_Those_Of_Single_Night_Runs) {
  const std::filesystem::path Data = SOMNI_DATA_DIR;
  auto Read = [](const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  };
  const std::string Wake = Read(Data / "wake_eog_counts_100hz.txt");
  const std::string Rem = Read(Data / "rem_eog_counts_100hz.txt");
  ASSERT_FALSE(Wake.empty() || Rem.empty()) << "the real recordings are not in " << Data;
  std::vector<Replay_Night> Replays;
  std::vector<std::vector<Rem_Period>> Periods;
  for (const auto& [Text, Start, Stretch] :
       {std::tuple{"# start 22:00:00\n" + Wake + Rem, Clock{22, 0, 0}, "22:05:00-22:19:19"},
        std::tuple{"# start 23:50:00\n" + Rem + Wake, Clock{23, 50, 0}, "23:50:00-0:04:19"}}) {
    const auto Parsed = Parse_Recording(Text, "night");
    ASSERT_TRUE(Parsed.Ok()) << Parsed.Error();
    ASSERT_EQ(*Parsed.Value().Start, Start);
    Replay_Night Night;
    Night.Start = Start;
    Night.Answer_Ns = Default_Answer_Ns;
    Night.Values = std::make_shared<const std::vector<Pc::Integer>>(Parsed.Value().Values);
    Replays.push_back(Night);
    const auto Got = Rem_Periods_Of_Clocks(Stretch, Start.Seconds_Of_Day());
    ASSERT_TRUE(Got.Ok()) << Got.Error();
    Periods.push_back(Got.Value());
  }
  const auto Grid = Parse_Grid("Rem_Threshold=2/4,Min_Rem_Interval=60/300,Led_Delay=10");
  ASSERT_TRUE(Grid.Ok()) << Grid.Error();
  const std::vector<Monitor::Settings> Combos = Combinations(Grid.Value());
  std::size_t Last_Total = 0;
  std::vector<Tune_Row> Both = Run_Nights(Replays, Combos, 3, [&](std::size_t, std::size_t Total) {
    Last_Total = Total;
  });
  EXPECT_TRUE(Last_Total == 0 || Last_Total == 2 * Combos.size());  // replays over all nights
  Rank_Nights(Both, Periods);
  std::vector<std::vector<Tune_Row>> Single;
  for (std::size_t N = 0; N < 2; ++N) {
    Single.push_back(Run_Grid(Replays[N], Combos, 2));
    Rank(Single.back(), Periods[N]);
  }
  int Cues = 0;
  for (const Tune_Row& Row : Both) {
    SCOPED_TRACE(Combination_Text(Row.Values, Grid.Value()));
    ASSERT_EQ(Row.Per_Night.size(), 2U);
    int Cued = 0, Outside = 0, Detections = 0, Alarms = 0, Row_Cues = 0;
    for (std::size_t N = 0; N < 2; ++N) {
      const auto Same = std::find_if(Single[N].begin(), Single[N].end(), [&](const Tune_Row& S) {
        return Combination_Text(S.Values, Grid.Value()) == Combination_Text(Row.Values, Grid.Value());
      });
      ASSERT_NE(Same, Single[N].end());
      const Replay_Outcome& Alone = Same->Outcome;
      const Replay_Outcome& Here = Row.Per_Night[N];
      EXPECT_EQ(Here.Cue_At, Alone.Cue_At);
      EXPECT_EQ(Here.Detection_At, Alone.Detection_At);
      EXPECT_EQ(Here.Alarm_At, Alone.Alarm_At);
      EXPECT_EQ(Here.Score.Rem_Periods_Cued, Alone.Score.Rem_Periods_Cued);
      EXPECT_EQ(Here.Score.Cues_Outside_Rem, Alone.Score.Cues_Outside_Rem);
      Cued += Alone.Score.Rem_Periods_Cued;
      Outside += Alone.Score.Cues_Outside_Rem;
      Detections += Alone.Detections;
      Alarms += Alone.Alarms;
      Row_Cues += Alone.Cues;
    }
    EXPECT_EQ(Row.Outcome.Score.Rem_Periods, 2);
    EXPECT_EQ(Row.Outcome.Score.Rem_Periods_Cued, Cued);
    EXPECT_EQ(Row.Outcome.Score.Cues_Outside_Rem, Outside);
    EXPECT_EQ(Row.Outcome.Detections, Detections);
    EXPECT_EQ(Row.Outcome.Alarms, Alarms);
    EXPECT_EQ(Row.Outcome.Cues, Row_Cues);
    Cues += Row_Cues;
  }
  EXPECT_GT(Cues, 0);
  for (std::size_t I = 1; I < Both.size(); ++I)
    if (Both[I].Rank != 0) {
      EXPECT_LE(Both[I - 1].Rank, Both[I].Rank);
    }
}

TEST(Tune_Nights, A_Recording_Must_Hold_What_The_Settings_Entry_Needs) {
  // Fewest_Samples is the least that lets a replay enter its settings: one sample fewer and
  // the night ends before parameter entry has read them.
  Monitor::Settings Other;
  Monitor::Set_Defaults(Other);
  Other.Rem_Threshold = 5;
  for (const std::size_t Samples : {Fewest_Samples() - 1, Fewest_Samples()}) {
    Replay_Night Night;
    Night.Start = {22, 0, 0};
    Night.Values = std::make_shared<const std::vector<Pc::Integer>>(Samples, 110);
    const Replay_Outcome Got = Replay(Night, Other);
    EXPECT_EQ(Got.Ran.Ok(), Samples == Fewest_Samples()) << Samples << ": " << Got.Ran.Error();
  }
}

TEST(Tune_Nights, A_Nights_File_Names_Recordings_And_Stages_From_Its_Folder) {
  const auto Got = Parse_Nights_File(
      "# my nights\n"
      "one.txt 1:10-1:32,3:05-3:40\n"
      "\n"
      "/abs/two.txt\tstages.csv\n",
      "dir/nights.txt");
  ASSERT_TRUE(Got.Ok()) << Got.Error();
  ASSERT_EQ(Got.Value().size(), 2U);
  EXPECT_EQ(Got.Value()[0].Recording_Path, "dir/one.txt");
  EXPECT_EQ(Got.Value()[0].Rem_Periods, "1:10-1:32,3:05-3:40");
  EXPECT_EQ(Got.Value()[0].Where, "dir/nights.txt:2");
  EXPECT_EQ(Got.Value()[1].Recording_Path, "/abs/two.txt");
  EXPECT_EQ(Got.Value()[1].Rem_Periods, "dir/stages.csv");
  EXPECT_EQ(Got.Value()[1].Where, "dir/nights.txt:4");
  EXPECT_EQ(Parse_Nights_File("one.txt 1:10-1:32\nlonely.txt\n", "n.txt").Error(),
            "n.txt:2: a night is its recording, then its REM periods (stretches or a stages "
            "file), not 'lonely.txt' alone");
  EXPECT_NE(Parse_Nights_File("# nothing\n", "n.txt").Error().find("no nights"), std::string::npos);
}

}  // namespace
