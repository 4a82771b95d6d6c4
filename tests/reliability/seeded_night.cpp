#include "tests/reliability/seeded_night.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <streambuf>
#include <utility>

#include "monitor/context.hpp"
#include "monitor/event_log.hpp"
#include "platform/sim/script.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/split_mix.hpp"
#include "tests/reliability/night_compare.hpp"

namespace Reliability {

namespace {

constexpr std::uint64_t Ns_Per_Second = 1'000'000'000ULL;
constexpr std::uint64_t Ns_Per_Ms = 1'000'000ULL;

// Numbers drawn for a night.
class Draw {
 public:
  explicit Draw(std::uint64_t Seed) : Random_(Seed) {}
  std::uint64_t Below(std::uint64_t Limit) { return Random_.Below(Limit); }
  std::int64_t Between(std::int64_t Low, std::int64_t High) {
    return Low + static_cast<std::int64_t>(Random_.Below(static_cast<std::uint64_t>(High - Low + 1)));
  }
  bool One_In(std::uint64_t N) { return Random_.Below(N) == 0; }
  template <class T, std::size_t N>
  const T& Pick(const T (&Items)[N]) { return Items[Random_.Below(N)]; }
  template <class T>
  T Pick(std::initializer_list<T> Items) { return Items.begin()[Random_.Below(Items.size())]; }

 private:
  Sim::Split_Mix Random_;
};

// A time in whole milliseconds as the script writes it.
std::string Seconds(std::uint64_t Ms) {
  std::string Text = std::to_string(Ms / 1000);
  if (Ms % 1000 != 0) {
    char Fraction[8];
    std::snprintf(Fraction, sizeof Fraction, ".%03llu", static_cast<unsigned long long>(Ms % 1000));
    Text += Fraction;
  }
  return Text;
}

// Mostly short nights, now and then a long one: the run's time goes to many nights.
std::uint64_t Night_Length_Ms(Draw& D) {
  const std::uint64_t Roll = D.Below(100);
  std::uint64_t Minutes = 0;
  if (Roll < 80) Minutes = static_cast<std::uint64_t>(D.Between(10, 40));
  else if (Roll < 97) Minutes = static_cast<std::uint64_t>(D.Between(40, 180));
  else Minutes = static_cast<std::uint64_t>(D.Between(180, 540));
  return Minutes * 60 * 1000 + D.Below(60'000);
}

// The seven answers of F3, in the order it asks: threshold, flash duration, LED delay, minimum
// interval, alarm count, frequency, flash delay. Most sets fit (the interval longer than the
// flash and the delay together); some do not, and the entry asks for all seven again.
std::vector<std::string> Settings_Answers(Draw& D, bool Fitting) {
  const std::int64_t Flash = D.Between(1, 120);
  const std::int64_t Delay = D.Between(0, 40);
  const std::int64_t Interval =
      Fitting ? Flash + Delay + D.Between(1, 300) : D.Between(0, Flash + Delay);
  return {std::to_string(D.Between(1, 12)),      std::to_string(Flash),
          std::to_string(Delay),                 std::to_string(Interval),
          std::to_string(D.Between(1, 4)),       std::to_string(D.Between(100, 3000)),
          std::to_string(D.Between(10, 250))};
}

// A wrong answer: the entry shows its help and asks again (a blank line keeps it waiting).
std::string Bad_Answer(Draw& D) {
  static const char* const Bad[] = {"abc", "99999", "-", "1.5", "", "   ", "+", "0x10", "x12"};
  return D.Pick(Bad);
}

void F3_Lines(Draw& D, std::uint64_t& At_Ms, std::ostringstream& Out) {
  Out << "at " << Seconds(At_Ms) << " key F3\n";
  const bool First_Fits = !D.One_In(8);
  for (int Set = 0; Set < (First_Fits ? 1 : 2); ++Set) {
    const std::vector<std::string> Answers = Settings_Answers(D, Set == 1 || First_Fits);
    for (const std::string& Answer : Answers) {
      if (D.One_In(5)) {
        At_Ms += 100 + D.Below(900);
        Out << "at " << Seconds(At_Ms) << " line " << Bad_Answer(D) << "\n";
      }
      At_Ms += 100 + D.Below(2000);
      Out << "at " << Seconds(At_Ms) << " line " << Answer << "\n";
    }
  }
}

// The sensor from a time: resting eyes, eye movements of every strength, the goggles off the
// face, a real recording.
void Sensor_Line(Draw& D, std::uint64_t At_Ms, const std::string& Data_Dir,
                 std::ostringstream& Out) {
  Out << "sensor " << Seconds(At_Ms) << " ";
  switch (D.Below(10)) {
    case 0: case 1: case 2: Out << "steady " << D.Between(90, 150); break;
    case 3: case 4: case 5: {
      const std::int64_t Middle = D.Between(60, 180);
      const std::int64_t Half = D.Pick({1, 2, 3, 5, 10, 20, 40, 60});
      Out << "alternate " << Middle - Half << " " << Middle + Half;
      break;
    }
    case 6: Out << "value " << D.Pick({0, -5, 255, 300, 1}); break;
    case 7: Out << "alternate " << D.Between(-40, 300) << " " << D.Between(-40, 300); break;
    default:
      Out << "file " << Data_Dir << "/"
          << (D.One_In(2) ? "rem_eog_counts_100hz.txt" : "wake_eog_counts_100hz.txt");
      break;
  }
  Out << "\n";
}

void Stray_Key(Draw& D, std::uint64_t At_Ms, std::ostringstream& Out) {
  static const char* const Keys[] = {"a", "x", "7", "space", "enter", "esc", "tab", "backspace",
                                     "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "up",
                                     "down", "home", "del"};
  Out << "at " << Seconds(At_Ms) << " key " << D.Pick(Keys) << "\n";
}

// The time of day reads as the clock counts: 23:59:59 wraps to 0:00:00 on some nights.
std::string Start_Line(Draw& D) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "start %d:%02d:%02d.%02d\n",
                static_cast<int>(D.Pick({21, 22, 23, 23, 0, 1})), static_cast<int>(D.Below(60)),
                static_cast<int>(D.Below(60)), static_cast<int>(D.Below(100)));
  return Text;
}

// The transcript kept as its telling lines, whatever its length.
class Telling_Buffer final : public std::streambuf {
 public:
  // The screen showed the log check of start-up, and the monitor ran after it.
  bool Monitor_Ran() const { return Log_Checked_ && !Start_Refused_; }
  std::vector<std::string> Take() {
    if (!Line_.empty()) Kept_.Add(std::move(Line_));
    return Kept_.Lines();
  }

 protected:
  int_type overflow(int_type C) override {
    if (C == traits_type::eof()) return traits_type::not_eof(C);
    Put(traits_type::to_char_type(C));
    return C;
  }
  std::streamsize xsputn(const char* Text, std::streamsize Count) override {
    for (std::streamsize I = 0; I < Count; ++I) Put(Text[I]);
    return Count;
  }

 private:
  void Put(char C) {
    if (C == '\n') {
      if (Line_.ends_with("Out_File does not exist, Creating...\r")) Log_Checked_ = true;
      if (Line_.ends_with("Unable to Create Out_File.\r")) Start_Refused_ = true;
      Kept_.Add(std::move(Line_));
      Line_.clear();
    } else {
      Line_.push_back(C);
    }
  }
  Screen_Lines Kept_;
  std::string Line_;
  bool Log_Checked_ = false;
  bool Start_Refused_ = false;
};

// The machine's clock, watched: a read that finds virtual time behind the one before is
// counted.
class Watched_Clock final : public Pc::Clock {
 public:
  Watched_Clock(Pc::Clock& Inner, const Sim::Sim_Pc& Machine) : Inner_(Inner), Machine_(Machine) {}
  Pc::Clock_Time Time_Of_Day() override {
    const std::uint64_t Now = Machine_.Now_Ns();
    if (Now < Last_Ns_) ++Backward_;
    Last_Ns_ = Now;
    return Inner_.Time_Of_Day();
  }
  std::uint64_t Backward() const { return Backward_; }

 private:
  Pc::Clock& Inner_;
  const Sim::Sim_Pc& Machine_;
  std::uint64_t Last_Ns_ = 0;
  std::uint64_t Backward_ = 0;
};

}  // namespace

Night_Plan Plan_Night(std::uint64_t Seed, const std::string& Data_Dir) {
  Draw D(Seed);
  Night_Plan Plan;
  Plan.Seed = Seed;
  const std::uint64_t Length_Ms = Night_Length_Ms(D);
  std::ostringstream Out;
  Out << "# A seeded night (reliability_seeded_nights), seed " << Seed << ".\n";
  Out << Start_Line(D);
  // The two screens, each a key (some of them late).
  std::uint64_t At_Ms = D.One_In(4) ? D.Below(5000) : 0;
  Out << "at " << Seconds(At_Ms) << " key space\n";
  At_Ms += D.One_In(4) ? D.Below(5000) : 0;
  Out << "at " << Seconds(At_Ms) << " key " << (D.One_In(3) ? "F1" : "space") << "\n";
  Out << "sensor 0 steady " << D.Between(100, 140) << "\n";
  if (D.One_In(2)) {
    Out << "answer " << D.Pick({"0.1", "2", "5", "12.5", "30", "60"});
    if (D.One_In(2)) Out << " " << D.Pick({"0.2", "0.5", "1", "3"});
    Out << "\n";
  }
  std::uint64_t Sensor_Ms = 0;
  std::uint64_t Event_Ms = At_Ms + 500;
  // Sensor changes every half a minute to ten minutes; inputs every few seconds to minutes.
  while (true) {
    Sensor_Ms += 30'000 + D.Below(600'000);
    if (Sensor_Ms >= Length_Ms) break;
    Sensor_Line(D, Sensor_Ms, Data_Dir, Out);
  }
  if (D.One_In(2)) Out << "at " << Seconds(Event_Ms + D.Below(3000)) << " button 0.5\n";
  while (true) {
    Event_Ms += 1000 + D.Below(D.One_In(3) ? 60'000 : 400'000);
    if (Event_Ms + 60'000 >= Length_Ms) break;
    switch (D.Below(20)) {
      case 0: case 1: case 2: case 3: case 4: case 5:
        Out << "at " << Seconds(Event_Ms) << " button " << D.Pick({"0.1", "0.3", "0.5", "1", "2.5"}) << "\n";
        break;
      case 6: Out << "at " << Seconds(Event_Ms) << " button " << D.Pick({"8", "30", "75"}) << "\n"; break;
      case 7: case 8: Out << "at " << Seconds(Event_Ms) << " key F2\n"; break;
      case 9: case 10: F3_Lines(D, Event_Ms, Out); break;
      case 11: Out << "at " << Seconds(Event_Ms) << " key F4\n"; break;
      default: Stray_Key(D, Event_Ms, Out); break;
    }
  }
  // The end: F1, the end request, or both.
  const std::uint64_t Roll = D.Below(3);
  if (Roll != 1) Out << "at " << Seconds(Length_Ms) << " key F1\n";
  const std::uint64_t End_Ms = Roll == 0 ? Length_Ms : Length_Ms + (Roll == 1 ? 0 : 60'000);
  Out << "end " << Seconds(End_Ms) << "\n";
  Plan.Script = Out.str();
  Plan.Length_Ns = Length_Ms * Ns_Per_Ms;
  Plan.Ends_By_Ns = Length_Ms * Ns_Per_Ms;
  // Every service fails, the terminal on one night in ten.
  Plan.Services = {true, true, true, true, D.One_In(10)};
  return Plan;
}

Night_Run Run_Night(Night_Plan& Plan) {
  Night_Run Run;
  Base::Result<Sim::Script> Parsed = Sim::Parse_Script(Plan.Script, "seeded night", "");
  if (!Parsed.Ok()) {
    Run.Setup_Error = Parsed.Error();
    return Run;
  }
  Sim::Script Night = std::move(Parsed).Value();
  const Sim::Seeded_Faults Added = Sim::Add_Random_Faults(Night, Plan.Seed, Plan.Services);
  Plan.Replay = Plan.Script;
  for (const std::string& Line : Added.Lines()) Plan.Replay += Line + "\n";
  Run.Faults.Files = Added.Files.size();
  for (const Sim::Device_Fault& Fault : Added.Devices) {
    using Kind = Sim::Device_Fault::Kind;
    switch (Fault.What) {
      case Kind::Goggles_Unplug: case Kind::Goggles_Plug: ++Run.Faults.Goggles; break;
      case Kind::Sound_Lost: case Kind::Sound_Back: ++Run.Faults.Sound; break;
      case Kind::Port_Taken: case Kind::Port_Free: ++Run.Faults.Port; break;
      case Kind::Terminal_Gone: ++Run.Faults.Terminal; break;
    }
  }

  Telling_Buffer Screen;
  std::ostream Transcript(&Screen);
  std::ostringstream Devices;
  std::ostringstream Diagnostics;
  Sim::Options Options;
  Options.Script = std::move(Night);
  Options.Files_In_Memory = true;
  Options.Transcript = &Transcript;
  Options.Devices = &Devices;
  Options.Diagnostics = &Diagnostics;
  Options.Keep_Port_Log = false;
  Sim::Sim_Pc Machine(std::move(Options));
  Pc::Machine& Sim_Machine = Machine.Machine();
  Watched_Clock Clock(Sim_Machine.Clock, Machine);
  Pc::Machine Used{Sim_Machine.Console, Clock,
                   Sim_Machine.Delay,   Sim_Machine.Files,
                   Sim_Machine.Interrupts, Sim_Machine.Joystick,
                   Sim_Machine.Speaker, Sim_Machine.Ports,
                   Sim_Machine.Memory,  Sim_Machine.Serial_Bios,
                   Sim_Machine.Exit};
  Night_Outputs& Got = Run.Outputs;
  Got.Exit_Code = Monitor::Somnilumina_Main(Used);
  Got.End_Ns = Machine.Now_Ns();
  Machine.Finish();
  Got.Screen = Screen.Take();
  Got.Monitor_Ran = Screen.Monitor_Ran();
  Got.Log = Machine.Memory_File(Monitor::Log_Name);
  Got.Devices = Devices.str();
  Got.Backward_Steps = Clock.Backward();
  Got.Ends_By_Ns = Plan.Ends_By_Ns;
  for (const Sim::Device_Fault& Fault : Added.Devices)
    if (Fault.What == Sim::Device_Fault::Kind::Terminal_Gone)
      Got.Ends_By_Ns = std::min(Got.Ends_By_Ns, Fault.At_Ns);
  return Run;
}

}  // namespace Reliability
