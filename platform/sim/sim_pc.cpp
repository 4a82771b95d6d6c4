#include "platform/sim/sim_pc.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <thread>

#include "platform/sim/sample_clock.hpp"
#include "platform/sim/sensor_source.hpp"
#include "platform/sim/sim_files.hpp"

namespace Sim {

namespace {

constexpr std::uint64_t Ns_Per_Ms = 1'000'000ULL;
// A button read and a key test stand for the BIOS calls' own time.
constexpr std::uint64_t Bios_Call_Ns = Ns_Per_Ms;
constexpr std::uint64_t Ns_Per_Day = 24ULL * 3600ULL * Ns_Per_Second;
constexpr std::uint64_t Ns_Per_Hundredth = 10ULL * Ns_Per_Ms;
constexpr Pc::Byte Switches_Released = 0xF0;  // AL bits 4 to 7 set: every button up
constexpr Pc::Byte Goggle_Button_Bit = 0x10;  // button 1 of joystick A
// While the parallel port is not held, an LED write looks for it again at most this often, as
// the host's port does (its retry of the claim).
constexpr std::uint64_t Port_Retry_Ns = 5 * Ns_Per_Second;

void No_Handler(void*) {}

std::uint64_t Start_Of_Day_Ns(const Pc::Clock_Time& Start) {
  return ((Start.Hour * 60ULL + Start.Minute) * 60ULL + Start.Second) * Ns_Per_Second +
         Start.Hundredths * Ns_Per_Hundredth;
}

std::string Seconds_Text(std::uint64_t Ns) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%llu.%03llu", static_cast<unsigned long long>(Ns / Ns_Per_Second),
                static_cast<unsigned long long>((Ns / Ns_Per_Ms) % 1000));
  return Text;
}

}  // namespace

struct Sim_Pc::State {
  explicit State(Options Given)
      : Setup(std::move(Given)), Files(Setup.Files_In_Memory ? Sim_Files::Where::Memory : Sim_Files::Where::Directory,
              Setup.Log_Dir, Setup.Script.Faults, [this] { return Now; }) {}

  Options Setup;
  std::uint64_t Now = 0;
  std::uint64_t Next_Tick = 1;
  std::uint64_t Next_Tick_Ns = Pc::Tick_Time_Ns(1);  // the time of tick Next_Tick
  std::uint64_t Pending_Ticks = 0;
  bool Enabled = true;
  bool In_Handler = false;
  Pc::Vector Table[256];
  std::vector<Vector_Set> Vector_Log;
  std::vector<Port_Access> Port_Log;
  std::map<Pc::Word, Pc::Byte> Port_Input;
  std::map<std::uint32_t, Pc::Byte> Memory;
  std::vector<Pc::Registers> Serial_Log;
  Pc::Word Tone = 0;
  Pc::Byte Led = 0;
  // The device faults still to come, in order of time, and the devices as the faults so far
  // left them. A fault takes effect at the first device access at or after its time, its line
  // in the devices file with its own time: no device line of a later time comes before it.
  std::deque<Device_Fault> Pending_Faults;
  std::uint64_t Next_Fault_Ns = UINT64_MAX;
  bool Goggles_In = true;
  bool Sound_In = true;
  bool Port_Held_Elsewhere = false;
  bool Port_Claimed = true;
  std::uint64_t Port_Last_Try_Ns = 0;
  const bool Paced = Setup.Speed > 0;  // run at Setup.Speed times real time
  // The time of day at t = 0, in nanoseconds since midnight.
  const std::uint64_t Start_Ns = Start_Of_Day_Ns(Setup.Script.Start);
  // The second of the day that the clock last read fell in: its end in virtual time (the
  // second before it may have begun before t = 0) and its hour, minute and second. None until
  // the first read.
  std::uint64_t Second_End_Ns = 0;
  Pc::Clock_Time Second_Time;
  bool Have_Sample = false;
  std::uint64_t Last_Sample = 0;
  Sample_Steps Samples{Setup.Script.Rate};  // the sample after Last_Sample and its time
  // The input stream: bytes with their arrival times.
  std::deque<std::pair<std::uint64_t, Pc::Byte>> Input;
  std::uint64_t End_Ns = 0;
  bool Told_Input_Ran_Out = false;
  bool Finished = false;
  std::chrono::steady_clock::time_point Real_Start = std::chrono::steady_clock::now();

  struct Console_Part final : Pc::Console {
    State& S;
    explicit Console_Part(State& Owner) : S(Owner) {}
    void Init() override {}
    void Clear() override { S.Out("\f"); }
    void Write(std::string_view Text) override { S.Out(Text); }
    void End_Line() override { S.Out("\r\n"); }
    Pc::Key_Test Test_Key() override {
      Pc::Key_Test Result = Pc::Key_Test::None;
      if (S.Ended()) Result = Pc::Key_Test::Ended;
      else if (S.Arrived()) Result = Pc::Key_Test::Waiting;
      S.Advance_To(S.Now + Bios_Call_Ns);
      return Result;
    }
    Pc::Key_Test Wait_Key() override { return S.Wait_For_Input(); }
    Pc::Key_Result Read_Key() override {
      if (S.Wait_For_Input() == Pc::Key_Test::Ended) return {true, 0};
      const Pc::Byte Code = S.Input.front().second;
      S.Input.pop_front();
      return {false, Code};
    }
    Pc::Line_Result Read_Line() override {
      Pc::Line_Result Line;
      for (;;) {
        if (S.Wait_For_Input() == Pc::Key_Test::Ended) {
          Line.Ended = true;
          return Line;
        }
        const Pc::Byte Code = S.Input.front().second;
        S.Input.pop_front();
        if (Code == Pc::Code_Enter) return Line;
        if (Code == 0) {
          // An extended key has no character: drop its scan code too.
          if (S.Wait_For_Input() != Pc::Key_Test::Ended) S.Input.pop_front();
          continue;
        }
        Line.Text.push_back(static_cast<char>(Code));
      }
    }
    bool End_Requested() override { return S.Ended(); }
  };

  // A console of the caller's: the key test still takes its millisecond, and after a wait on
  // a real person the pace starts afresh.
  struct Forwarding_Console final : Pc::Console {
    State& S;
    explicit Forwarding_Console(State& Owner) : S(Owner) {}
    Pc::Console& Inner() { return *S.Setup.Console; }
    void Init() override { Inner().Init(); }
    void Clear() override { Inner().Clear(); }
    void Write(std::string_view Text) override { Inner().Write(Text); }
    void End_Line() override { Inner().End_Line(); }
    Pc::Key_Test Test_Key() override {
      const Pc::Key_Test Result = Inner().Test_Key();
      S.Advance_To(S.Now + Bios_Call_Ns);
      return Result;
    }
    Pc::Key_Test Wait_Key() override {
      const Pc::Key_Test Result = Inner().Wait_Key();
      S.Resync_Pace();
      return Result;
    }
    Pc::Key_Result Read_Key() override {
      const Pc::Key_Result Result = Inner().Read_Key();
      S.Resync_Pace();
      return Result;
    }
    Pc::Line_Result Read_Line() override {
      Pc::Line_Result Result = Inner().Read_Line();
      S.Resync_Pace();
      return Result;
    }
    bool End_Requested() override { return Inner().End_Requested(); }
  };

  struct Clock_Part final : Pc::Clock {
    State& S;
    explicit Clock_Part(State& Owner) : S(Owner) {}
    // The monitor reads the clock on every pass, a hundred times in each second: the hour,
    // minute and second are worked out once a second, the hundredths from the second's start.
    // A second of the day never spans midnight, so the wrap falls between two of them.
    Pc::Clock_Time Time_Of_Day() override {
      if (S.Now >= S.Second_End_Ns) S.Enter_Second();
      Pc::Clock_Time Time = S.Second_Time;
      Time.Hundredths =
          static_cast<Pc::Word>((S.Now + Ns_Per_Second - S.Second_End_Ns) / Ns_Per_Hundredth);
      return Time;
    }
  };

  struct Delay_Part final : Pc::Delay {
    State& S;
    explicit Delay_Part(State& Owner) : S(Owner) {}
    void Wait_Milliseconds(Pc::Word Milliseconds) override { S.Delay_For(Milliseconds * Ns_Per_Ms); }
  };

  struct Interrupts_Part final : Pc::Interrupts {
    State& S;
    explicit Interrupts_Part(State& Owner) : S(Owner) {}
    Pc::Vector Get_Vector(Pc::Byte Number) override { return S.Table[Number]; }
    void Set_Vector(Pc::Byte Number, Pc::Vector Handler) override {
      S.Table[Number] = Handler;
      S.Vector_Log.push_back({S.Now, Number, Handler});
    }
    void Disable() override {
      if (!S.In_Handler) S.Enabled = false;
    }
    void Enable() override {
      if (S.In_Handler) return;
      S.Enabled = true;
      S.Deliver_Pending();
    }
    void Wait_For_Interrupt() override { S.Advance_To(S.Next_Tick_Ns); }
  };

  struct Joystick_Part final : Pc::Bios_Joystick {
    State& S;
    explicit Joystick_Part(State& Owner) : S(Owner) {}
    // Unplugged goggles read as the host reads a joystick that is gone: every axis 0, every
    // button released (the sleeper's presses go nowhere).
    Pc::Registers Call(Pc::Registers In) override {
      Pc::Registers Out = In;
      Out.Carry = false;
      if (In.Dx == Pc::Joystick_Read_Switches) {
        S.Take_Due_Faults();
        Pc::Byte Al = Switches_Released;
        if (S.Goggles_In && S.Button_Held()) Al = static_cast<Pc::Byte>(Al & ~Goggle_Button_Bit);
        Out.Ax = Al;
        S.Advance_To(S.Now + Bios_Call_Ns);
      } else if (In.Dx == Pc::Joystick_Read_Axes) {
        const std::uint64_t N = S.Next_Sample();
        S.Take_Due_Faults();
        const Pc::Integer Value = S.Sensor_At(N);
        Out.Ax = S.Goggles_In ? static_cast<Pc::Word>(Value) : Pc::Word{0};
        Out.Bx = Out.Cx = Out.Dx = 0;
      } else {
        Out.Carry = true;
      }
      return Out;
    }
  };

  struct Speaker_Part final : Pc::Speaker {
    State& S;
    explicit Speaker_Part(State& Owner) : S(Owner) {}
    // Without its sound card the speaker is asked as before, and the devices file says that
    // the tone is not heard, as the host's speaker notes an output it has lost.
    void Tone(Pc::Word Hertz) override {
      S.Take_Due_Faults();
      if (!Pc::Speaker_Divisor(Hertz)) return;
      if (S.Tone == Hertz) return;
      const bool Was_Silent = S.Tone == 0;
      S.Tone = Hertz;
      if (S.Sound_In) {
        if (Was_Silent) S.Sounded(S.Now);
        S.Device_Line(S.Now, "tone " + std::to_string(Hertz));
      } else {
        S.Device_Line(S.Now, "tone " + std::to_string(Hertz) + " not heard");
      }
      S.Tell(Device_Change::Kind::Tone);
    }
    void Off() override {
      S.Take_Due_Faults();
      if (S.Tone == 0) return;
      S.Tone = 0;
      if (S.Sound_In) S.Silenced(S.Now);
      S.Device_Line(S.Now, "tone off");
      S.Tell(Device_Change::Kind::Tone);
    }
  };

  struct Ports_Part final : Pc::Io_Ports {
    State& S;
    explicit Ports_Part(State& Owner) : S(Owner) {}
    Pc::Byte In(Pc::Word Port) override {
      const auto Found = S.Port_Input.find(Port);
      const Pc::Byte Value = Found == S.Port_Input.end() ? Pc::Byte{0xFF} : Found->second;
      if (S.Setup.Keep_Port_Log) S.Port_Log.push_back({S.Now, false, Port, Value});
      return Value;
    }
    void Out(Pc::Word Port, Pc::Byte Value) override {
      S.Take_Due_Faults();
      if (S.Setup.Keep_Port_Log) S.Port_Log.push_back({S.Now, true, Port, Value});
      if (Port == Pc::Led_Port) {
        S.Led = Value;
        if (S.Port_Reached())
          S.Device_Line(S.Now, "led " + std::to_string(Value));
        else
          S.Device_Line(S.Now, "led " + std::to_string(Value) + " not seen");
        S.Tell(Device_Change::Kind::Led);
      } else {
        char Text[32];
        std::snprintf(Text, sizeof Text, "port %X %02X", static_cast<unsigned>(Port),
                      static_cast<unsigned>(Value));
        S.Device_Line(S.Now, Text);
      }
    }
  };

  struct Memory_Part final : Pc::Memory {
    State& S;
    explicit Memory_Part(State& Owner) : S(Owner) {}
    Pc::Byte Read_Byte(Pc::Word Segment, Pc::Word Offset) override {
      const auto Found = S.Memory.find(Linear(Segment, Offset));
      return Found == S.Memory.end() ? Pc::Byte{0} : Found->second;
    }
  };

  struct Serial_Part final : Pc::Bios_Serial {
    State& S;
    explicit Serial_Part(State& Owner) : S(Owner) {}
    Pc::Registers Call(Pc::Registers In) override {
      S.Serial_Log.push_back(In);
      return In;
    }
  };

  struct Exit_Part final : Pc::Exit_Chain {
    State& S;
    explicit Exit_Part(State& Owner) : S(Owner) {}
    [[noreturn]] void Halt(int Exit_Code) override {
      Run();
      S.Finish();
      std::exit(Exit_Code);
    }
  };

  static std::uint32_t Linear(Pc::Word Segment, Pc::Word Offset) {
    return (static_cast<std::uint32_t>(Segment) << 4) + Offset;
  }

  // Straight to the stream's buffer: millions of short writes a night, and none of them needs
  // what the stream's own write does around it (its sentry).
  void Out(std::string_view Text) {
    if (Setup.Transcript != nullptr)
      Setup.Transcript->rdbuf()->sputn(Text.data(), static_cast<std::streamsize>(Text.size()));
  }

  void Device_Line(std::uint64_t At_Ns, std::string_view What) {
    if (Setup.Devices == nullptr) return;
    const std::string Time = Seconds_Text(At_Ns);
    std::string Line;
    Line.reserve(Time.size() + What.size() + 2);
    Line.append(Time).append(1, ' ').append(What).append(1, '\n');
    Setup.Devices->write(Line.data(), static_cast<std::streamsize>(Line.size()));
  }

  void Tell(Device_Change::Kind What, std::uint64_t Button_Until_Ns = 0,
            Device_Fault::Kind Fault = Device_Fault::Kind::Goggles_Unplug) {
    if (Setup.On_Device_Change)
      Setup.On_Device_Change({What, Now, Led, Tone, Button_Until_Ns, Fault});
  }

  // The faults whose time has come, each with its line at its own time.
  void Take_Due_Faults() {
    if (Next_Fault_Ns > Now) return;
    Take_Faults_To(Now);
  }

  [[gnu::noinline]] void Take_Faults_To(std::uint64_t Until_Ns) {
    while (!Pending_Faults.empty() && Pending_Faults.front().At_Ns <= Until_Ns) {
      const Device_Fault Fault = Pending_Faults.front();
      Pending_Faults.pop_front();
      Take_Fault(Fault);
    }
    Next_Fault_Ns = Pending_Faults.empty() ? UINT64_MAX : Pending_Faults.front().At_Ns;
  }

  void Take_Fault(const Device_Fault& Fault) {
    using Kind = Device_Fault::Kind;
    Device_Line(Fault.At_Ns, Device_Fault_Name(Fault.What));
    switch (Fault.What) {
      case Kind::Goggles_Unplug: Goggles_In = false; break;
      case Kind::Goggles_Plug: Goggles_In = true; break;
      case Kind::Sound_Lost:
        // A tone that sounds falls silent for the sleeper, who cannot answer it.
        if (Sound_In && Tone != 0) Silenced(Fault.At_Ns);
        Sound_In = false;
        break;
      case Kind::Sound_Back:
        // A tone asked for while the card was gone sounds again on it, as on the host, whose
        // speaker opens the output again while a tone is asked.
        if (!Sound_In && Tone != 0) {
          Sounded(Fault.At_Ns);
          Device_Line(Fault.At_Ns, "tone " + std::to_string(Tone));
        }
        Sound_In = true;
        break;
      case Kind::Port_Taken:
        // The port is lost at once; the claim is tried again no sooner than a retry from now.
        Port_Held_Elsewhere = true;
        Port_Claimed = false;
        Port_Last_Try_Ns = Fault.At_Ns;
        break;
      case Kind::Port_Free: Port_Held_Elsewhere = false; break;
      case Kind::Terminal_Gone: break;  // the end request: set with the machine
    }
    Tell(Device_Change::Kind::Fault, 0, Fault.What);
  }

  // Whether an LED write reaches the port: while the port is not held, a write that comes a
  // retry after the last try claims it, unless another program still holds it.
  bool Port_Reached() {
    if (Port_Claimed) return true;
    if (Now - Port_Last_Try_Ns < Port_Retry_Ns) return false;
    Port_Last_Try_Ns = Now;
    Port_Claimed = !Port_Held_Elsewhere;
    return Port_Claimed;
  }

  void Note(const std::string& What) {
    if (Setup.Diagnostics != nullptr) *Setup.Diagnostics << "somnilumina-sim: " << What << '\n';
  }

  bool Ended() const { return Now >= End_Ns; }
  bool Arrived() const { return !Input.empty() && Input.front().first <= Now; }

  // For the readers that wait: a byte that has arrived, else time moves to the next arrival,
  // unless the end request comes first or there is no input left.
  Pc::Key_Test Wait_For_Input() {
    if (Arrived()) return Pc::Key_Test::Waiting;
    if (Ended()) return Pc::Key_Test::Ended;
    if (Input.empty()) {
      if (!Told_Input_Ran_Out) Note("the script's input ran out");
      Told_Input_Ran_Out = true;
      return Pc::Key_Test::Ended;
    }
    const std::uint64_t Arrival = Input.front().first;
    if (Arrival >= End_Ns) {
      Advance_To(End_Ns);
      return Pc::Key_Test::Ended;
    }
    Advance_To(Arrival);
    return Pc::Key_Test::Waiting;
  }

  // The sleeper's answers (the script's answer rule): a press for each sounding, taken back
  // while it lies ahead if the speaker falls silent by its start. Presses that have ended are
  // dropped as time passes them.
  std::deque<Button_Hold> Answers;
  bool Answer_Seen = false;  // a button read has seen the latest answer held

  void Sounded(std::uint64_t At_Ns) {
    if (!Setup.Script.Answer) return;
    const Answer_Rule& Rule = *Setup.Script.Answer;
    Answers.push_back({At_Ns + Rule.After_Ns, At_Ns + Rule.After_Ns + Rule.Hold_Ns});
    Answer_Seen = false;
  }

  void Silenced(std::uint64_t At_Ns) {
    if (!Answers.empty() && !Answer_Seen && At_Ns <= Answers.back().From_Ns) Answers.pop_back();
  }

  [[gnu::noinline]] bool Answer_Held() {
    while (!Answers.empty() && Answers.front().Until_Ns <= Now) Answers.pop_front();
    if (!Answers.empty() && Answers.back().From_Ns <= Now) Answer_Seen = true;
    return std::any_of(Answers.begin(), Answers.end(),
                       [&](const Button_Hold& Hold) { return Hold.From_Ns <= Now; });
  }

  bool Button_Held() {
    return std::any_of(Setup.Script.Button.begin(), Setup.Script.Button.end(),
                       [&](const Button_Hold& Hold) { return Hold.From_Ns <= Now && Now < Hold.Until_Ns; }) ||
           (!Answers.empty() && Answer_Held());
  }

  std::uint64_t Sample_Time(std::uint64_t N) const { return Pc::Sample_Time_Ns(N, Setup.Script.Rate); }
  std::uint64_t First_Sample_From(std::uint64_t Ns) const {
    return Pc::First_Sample_From(Ns, Setup.Script.Rate);
  }

  // The sample due (Pc::Due_Sample). A read comes at most one sample after the one before
  // (every pass of the loop takes longer than a sample): then, while the next sample's time has
  // not gone by, it is the one due, its time is already known, and there is nothing to divide.
  std::uint64_t Next_Sample() {
    if (!Have_Sample || Now > Samples.Time_Ns())
      Samples.Start_At(Pc::Due_Sample(Have_Sample ? std::optional(Last_Sample) : std::nullopt, Now,
                                      Setup.Script.Rate));
    const std::uint64_t N = Samples.Sample();
    Have_Sample = true;
    Last_Sample = N;
    const std::uint64_t At_Ns = Samples.Time_Ns();
    Samples.Step();
    Advance_To(At_Ns);
    return N;
  }

  void Enter_Second() {
    const std::uint64_t Day_Ns = (Start_Ns + Now) % Ns_Per_Day;
    const std::uint64_t Into_Second = Day_Ns % Ns_Per_Second;
    const std::uint64_t Second_Of_Day = Day_Ns / Ns_Per_Second;
    Second_End_Ns = Now + (Ns_Per_Second - Into_Second);
    Second_Time.Second = static_cast<Pc::Word>(Second_Of_Day % 60);
    Second_Time.Minute = static_cast<Pc::Word>(Second_Of_Day / 60 % 60);
    Second_Time.Hour = static_cast<Pc::Word>(Second_Of_Day / 3600);
  }

  // The sensor command in force, found by a cursor that only moves forward: sample numbers
  // only grow, so each segment is passed once however many the script has.
  struct Sensor_Cursor {
    std::size_t Next = 0;                  // the first segment not yet reached
    const Sensor_Segment* Active = nullptr;
    std::uint64_t Active_First = 0;        // the active segment's first sample
    std::uint64_t Next_First = 0;          // the first sample of segment Next
    std::uint64_t Last_N = 0;
    Recording_Replay Recording;            // the active segment's file
  };
  Sensor_Cursor Cursor;

  void Start_Cursor() {
    auto& Segments = Setup.Script.Sensor;
    std::stable_sort(Segments.begin(), Segments.end(),
                     [](const auto& A, const auto& B) { return A.From_Ns < B.From_Ns; });
    Cursor = {};
    Cursor.Next_First = Segments.empty() ? UINT64_MAX : First_Sample_From(Segments.front().From_Ns);
  }

  Pc::Integer Sensor_At(std::uint64_t N) {
    if (Setup.Sensor_Model) return Setup.Sensor_Model(Sample_Time(N));
    // Never the case from Next_Sample; a caller that goes back starts the cursor again.
    if (N < Cursor.Last_N) Start_Cursor();
    Cursor.Last_N = N;
    const auto& Segments = Setup.Script.Sensor;
    bool Moved = false;
    while (N >= Cursor.Next_First) {
      Cursor.Active = &Segments[Cursor.Next];
      Cursor.Active_First = Cursor.Next_First;
      ++Cursor.Next;
      Cursor.Next_First = Cursor.Next < Segments.size()
                              ? First_Sample_From(Segments[Cursor.Next].From_Ns)
                              : UINT64_MAX;
      Moved = true;
    }
    const Sensor_Segment* Active = Cursor.Active;
    if (Active == nullptr) return 0;
    const std::uint64_t J = N - Cursor.Active_First;
    switch (Active->Form) {
      case Sensor_Segment::Kind::Steady: return Active->First;
      case Sensor_Segment::Kind::Alternate: return J % 2 == 0 ? Active->First : Active->Second;
      case Sensor_Segment::Kind::Values: {
        const std::span<const Pc::Integer> Values =
            Active->Borrowed_Values.empty() ? std::span<const Pc::Integer>(Active->Values)
                                            : Active->Borrowed_Values;
        return J < Values.size() ? Values[J] : Pc::Integer{0};
      }
      case Sensor_Segment::Kind::File: {
        if (Moved) Cursor.Recording = Recording_Replay(Active->Path, Active->Count, Active->Rules);
        const Pc::Integer Value = Cursor.Recording.Value_At(J);
        if (const std::string Fault = Cursor.Recording.Take_Fault(); !Fault.empty())
          Note(Escaped(Fault) + " (the sensor reads 0 from here)");
        return Value;
      }
    }
    return 0;
  }

  void Run_Tick() {
    const Pc::Vector Handler = Table[Pc::User_Timer_Tick];
    In_Handler = true;
    if (Handler.Entry != nullptr) Handler.Entry(Handler.Data);
    In_Handler = false;
  }

  void Deliver_Pending() {
    while (Pending_Ticks > 0 && Enabled) {
      --Pending_Ticks;
      Run_Tick();
    }
  }

  void Resync_Pace() {
    if (Setup.Speed <= 0) return;
    const auto Virtual = std::chrono::duration<double>(static_cast<double>(Now) / 1e9 / Setup.Speed);
    Real_Start = std::chrono::steady_clock::now() -
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(Virtual);
  }

  void Pace() {
    if (!Paced) return;
    const auto Real = std::chrono::duration<double>(static_cast<double>(Now) / 1e9 / Setup.Speed);
    std::this_thread::sleep_until(Real_Start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Real));
  }

  // Moving t on is the sim's commonest step (three times a pass); a tick falls due in one of
  // twenty of them, and the tick loop is kept out of line so that the rest stays small.
  void Advance_To(std::uint64_t Target) {
    if (Next_Tick_Ns <= Target) Deliver_Ticks_To(Target);
    Now = std::max(Now, Target);
    if (Next_Recorded_Ns <= Now) Record_To(Now);
    Pace();
  }

  // What the goggles give for sample N: the sensor, or 0 while they are unplugged then. Asked
  // of samples whose faults may not be taken yet: the goggles' faults due by the sample's
  // time count, but none is taken here (taking one writes its devices line).
  Pc::Integer Goggle_Reading(std::uint64_t N) {
    const Pc::Integer Value = Sensor_At(N);
    return Goggles_In_At(Sample_Time(N)) ? Value : Pc::Integer{0};
  }
  bool Goggles_In_At(std::uint64_t At_Ns) const {
    bool In = Goggles_In;
    for (const Device_Fault& Fault : Pending_Faults) {
      if (Fault.At_Ns > At_Ns) break;
      if (Fault.What == Device_Fault::Kind::Goggles_Unplug) In = false;
      if (Fault.What == Device_Fault::Kind::Goggles_Plug) In = true;
    }
    return In;
  }

  // The recording: every sample whose time has come, in order, read as the monitor's reads
  // are (the sensor cursor only moves forward, and a read never takes a sample before the
  // last one recorded: its time is at or after now).
  std::uint64_t Next_Recorded = 0;
  std::uint64_t Next_Recorded_Ns = Setup.Recorder != nullptr ? 0 : UINT64_MAX;
  [[gnu::noinline]] void Record_To(std::uint64_t Target) {
    Posix::Sensor_Recorder& Recorder = *Setup.Recorder;
    if (Next_Recorded == 0) Recorder.Start(Time_At_Start(), Setup.Record_Date);
    while (Next_Recorded_Ns <= Target && !Recorder.Failed()) {
      Recorder.Add(Goggle_Reading(Next_Recorded));
      Next_Recorded_Ns = Sample_Time(++Next_Recorded);
    }
    if (Recorder.Failed()) {
      Next_Recorded_Ns = UINT64_MAX;  // nothing more is written: said once, the night goes on
      Note(Escaped(Recorder.Error()));
    }
  }

  Pc::Clock_Time Time_At_Start() const {
    const std::uint64_t Day_Ns = Start_Ns % Ns_Per_Day;
    Pc::Clock_Time T;
    T.Hour = static_cast<Pc::Word>(Day_Ns / (3600 * Ns_Per_Second));
    T.Minute = static_cast<Pc::Word>(Day_Ns / (60 * Ns_Per_Second) % 60);
    T.Second = static_cast<Pc::Word>(Day_Ns / Ns_Per_Second % 60);
    T.Hundredths = static_cast<Pc::Word>(Day_Ns % Ns_Per_Second / (Ns_Per_Second / 100));
    return T;
  }

  [[gnu::noinline]] void Deliver_Ticks_To(std::uint64_t Target) {
    while (Next_Tick_Ns <= Target) {
      Now = std::max(Now, Next_Tick_Ns);
      ++Next_Tick;
      Next_Tick_Ns = Pc::Tick_Time_Ns(Next_Tick);
      Pace();
      if (Enabled) Run_Tick();
      else ++Pending_Ticks;
    }
  }

  // Once the end request has come, a delay ends at the request's time: one under way is cut
  // there, a later one takes no time. With a caller's console the request is a signal at a real
  // moment: it is looked for at every tick.
  void Delay_For(std::uint64_t Length_Ns) {
    const std::uint64_t Target = Now + Length_Ns;
    if (Setup.Console == nullptr) {
      Advance_To(std::min(Target, std::max(Now, End_Ns)));
      return;
    }
    while (Now < Target && !Setup.Console->End_Requested())
      Advance_To(std::min(Target, Next_Tick_Ns));
  }

  void Finish() {
    if (Finished) return;
    Finished = true;
    if (Next_Recorded_Ns <= Now) Record_To(Now);
    Take_Faults_To(Now);
    if (Tone != 0) {
      Tone = 0;
      Device_Line(Now, "tone off");
      Tell(Device_Change::Kind::Tone);
    }
    if (Setup.Transcript != nullptr) Setup.Transcript->flush();
    if (Setup.Devices != nullptr) Setup.Devices->flush();
  }

  Console_Part Scripted_Console{*this};
  Forwarding_Console Caller_Console{*this};
  Clock_Part Clock{*this};
  Delay_Part Delay{*this};
  Sim_Files Files;
  Interrupts_Part Interrupts{*this};
  Joystick_Part Joystick{*this};
  Speaker_Part Speaker{*this};
  Ports_Part Ports{*this};
  Memory_Part Memory_Service{*this};
  Serial_Part Serial{*this};
  Exit_Part Exit{*this};
  Pc::Machine Machine{Setup.Console != nullptr ? static_cast<Pc::Console&>(Caller_Console)
                                               : static_cast<Pc::Console&>(Scripted_Console),
                      Clock, Delay, Files, Interrupts, Joystick, Speaker,
                      Ports, Memory_Service, Serial, Exit};
};

Sim_Pc::Sim_Pc(Options Setup) : State_(std::make_unique<State>(std::move(Setup))) {
  for (auto& Entry : State_->Table) Entry = {No_Handler, nullptr};
  State_->End_Ns = State_->Setup.Script.End_Request_Ns();
  // A hang-up of the terminal is an end request, as on the host.
  for (const Device_Fault& Fault : State_->Setup.Script.Device_Faults) {
    if (Fault.What == Device_Fault::Kind::Terminal_Gone)
      State_->End_Ns = std::min(State_->End_Ns, Fault.At_Ns);
    State_->Pending_Faults.push_back(Fault);
  }
  std::stable_sort(State_->Pending_Faults.begin(), State_->Pending_Faults.end(),
                   [](const Device_Fault& A, const Device_Fault& B) { return A.At_Ns < B.At_Ns; });
  State_->Next_Fault_Ns =
      State_->Pending_Faults.empty() ? UINT64_MAX : State_->Pending_Faults.front().At_Ns;
  State_->Start_Cursor();
  for (const auto& Event : State_->Setup.Script.Input)
    for (const Pc::Byte Code : Event.Bytes) State_->Input.emplace_back(Event.At_Ns, Code);
  // A refusal is kept by the files: Log_Held says it.
  if (!State_->Setup.Lock_Log_Name.empty())
    (void)State_->Files.Lock_Log(State_->Setup.Lock_Log_Name);
}

Base::Status Sim_Pc::Log_Held() const {
  if (State_->Files.Refusal().empty()) return Base::Done{};
  return Base::Failure{State_->Files.Refusal(), Base::Exit_Failed};
}

Sim_Pc::~Sim_Pc() = default;

Pc::Machine& Sim_Pc::Machine() { return State_->Machine; }
std::uint64_t Sim_Pc::Now_Ns() const { return State_->Now; }
void Sim_Pc::Advance_To(std::uint64_t Ns) { State_->Advance_To(Ns); }
void Sim_Pc::Advance_By(std::uint64_t Ns) { State_->Advance_To(State_->Now + Ns); }
std::uint64_t Sim_Pc::Ticks_Delivered() const { return State_->Next_Tick - 1 - State_->Pending_Ticks; }

void Sim_Pc::Press_Button(std::uint64_t Duration_Ns) {
  State_->Setup.Script.Button.push_back({State_->Now, State_->Now + Duration_Ns});
  State_->Tell(Device_Change::Kind::Button, State_->Now + Duration_Ns);
}
void Sim_Pc::Resync_Pace() { State_->Resync_Pace(); }

void Sim_Pc::Device_Fault_Now(Device_Fault::Kind What) {
  if (What == Device_Fault::Kind::Terminal_Gone) return;
  State_->Take_Faults_To(State_->Now);
  State_->Take_Fault({State_->Now, What});
}
bool Sim_Pc::Goggles_Plugged() const { return State_->Goggles_In; }
bool Sim_Pc::Sound_Present() const { return State_->Sound_In; }
bool Sim_Pc::Port_Taken() const { return State_->Port_Held_Elsewhere; }

void Sim_Pc::Set_Memory_Byte(Pc::Word Segment, Pc::Word Offset, Pc::Byte Value) {
  State_->Memory[State::Linear(Segment, Offset)] = Value;
}
void Sim_Pc::Set_Memory_Word(Pc::Word Segment, Pc::Word Offset, Pc::Word Value) {
  Set_Memory_Byte(Segment, Offset, Pc::Low_Byte(Value));
  Set_Memory_Byte(Segment, static_cast<Pc::Word>(Offset + 1), Pc::High_Byte(Value));
}
void Sim_Pc::Set_Port_Input(Pc::Word Port, Pc::Byte Value) { State_->Port_Input[Port] = Value; }
const std::vector<Port_Access>& Sim_Pc::Port_Log() const { return State_->Port_Log; }
void Sim_Pc::Clear_Port_Log() { State_->Port_Log.clear(); }
bool Sim_Pc::Interrupts_Enabled() const { return State_->Enabled; }
const std::vector<Vector_Set>& Sim_Pc::Vector_Log() const { return State_->Vector_Log; }
const std::vector<Pc::Registers>& Sim_Pc::Serial_Bios_Log() const { return State_->Serial_Log; }
Pc::Word Sim_Pc::Tone_Hertz() const { return State_->Tone; }
Pc::Byte Sim_Pc::Led_Byte() const { return State_->Led; }
void Sim_Pc::Finish() { State_->Finish(); }
std::optional<std::string> Sim_Pc::Memory_File(std::string_view Name) const {
  return State_->Files.Memory_Contents(Name);
}

}  // namespace Sim
