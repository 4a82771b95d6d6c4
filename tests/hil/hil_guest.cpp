// somni-hil-guest: the test driver that runs inside the emulated PC of the device rig.
//
//   somni-hil-guest drive --script FILE --out DIR [--range MAX] [--user UID:GID[:G1,G2...]]
//                         [--no-joystick] [--timeout S] -- PROGRAM ARGS...
//   somni-hil-guest claim SECONDS [--try S] [DEVICE]
//
// drive: makes the goggles a uinput joystick (ABS_X the sensor and ABS_Y at rest, both
// 0..MAX as a USB game-port adapter reports them; BTN_TRIGGER the goggle button), starts
// PROGRAM on a pseudo terminal (as UID:GID with the given groups when --user is given), and
// plays the script against it: sensor values at 100 Hz, button presses, keys and typed lines,
// unplugging and plugging the joystick, signals, requests to the machine outside. It keeps the
// transcript of the terminal (DIR/transcript, with DIR/timing: "SECONDS OFFSET" per chunk),
// every action done with its time (DIR/actions; the line after "start" gives the start's
// CLOCK_MONOTONIC time) and how the program ended. While it runs it sends "HIL-ALIVE" on the
// control line every second, so that the host sees at once when the whole guest has stopped.
//
// claim: holds the parallel port (PPCLAIM on DEVICE, default /dev/parport0) for SECONDS, as
// another program using the printer port would, then lets it go by closing the device. Each
// line it prints starts with the CLOCK_MONOTONIC time. A claim that sleeps (the port is held)
// is given up after S seconds with --try; without it, it waits as long as the kernel makes it.
// Every second while it holds the port, and just before it lets go, it lists every thread of
// the machine that sleeps in a claim of a parallel port ("waiting in PPCLAIM now: none",
// "waiting in PPCLAIM at release: none", or PID/TID/NAME...): a port handed over to such a
// waiter is what the kernel's hand-over fault needs.
//
// Script lines, times in seconds from the start of PROGRAM, '#' starts a comment:
//   at T key NAME               space enter esc tab F1..F12 ctrl-d ctrl-backslash, or one char
//   at T line TEXT              the characters of TEXT, then Enter
//   at T button DUR | hold      the goggle button held for DUR seconds, or from T on
//   at T release                lets a held button go
//   at T sensor value C         the sensor count C (0..255), scaled to the adapter's range
//   at T sensor raw V           the adapter's own value V (0..MAX)
//   at T sensor file PATH       one count a line, one line a sample; 0 after the last line
//   at T sensor alternate A B   A, B, A, ... one count a sample
//   at T unplug | plug          destroys / re-creates the joystick device
//   at T signal TERM|INT|HUP|QUIT
//   at T host TEXT              writes "HIL-HOST TEXT" to the control line (HIL_CONTROL)
//   at T mark TEXT              only a line in the actions file
//   at T spawn NAME PROG ARGS   starts PROG beside the program (as root, output to DIR/NAME.out);
//                               its end is logged ("spawned NAME exit N")
//   after "TEXT" D ACTION...    ACTION (as after "at T") D seconds after TEXT first appears
//                               in the transcript after the previous line's action was done
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <linux/uinput.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int Exit_Ok = 0;
constexpr int Exit_Failed = 1;
constexpr int Exit_Usage = 2;
constexpr std::int64_t Ns_Per_Second = 1'000'000'000;
constexpr std::int64_t Sample_Period_Ns = Ns_Per_Second / 100;
constexpr int Highest_Count = 255;  // the game port's count
constexpr unsigned short Terminal_Rows = 25;
constexpr unsigned short Terminal_Columns = 80;

std::int64_t Now_Ns() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return std::int64_t{Now.tv_sec} * Ns_Per_Second + Now.tv_nsec;
}

[[noreturn]] void Fail(const std::string& Why) {
  std::fprintf(stderr, "somni-hil-guest: %s\n", Why.c_str());
  std::exit(Exit_Failed);
}

std::string Errno_Text(const std::string& What) { return What + ": " + std::strerror(errno); }

std::string Seconds_Text(std::int64_t Ns) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.6f", static_cast<double>(Ns) / 1e9);
  return Text;
}

// ---------------------------------------------------------------------------------------------
// The goggles as a uinput joystick.

class Uinput_Joystick {
 public:
  explicit Uinput_Joystick(int Range_Max) : Range_Max_(Range_Max) {}
  ~Uinput_Joystick() { Destroy(); }
  Uinput_Joystick(const Uinput_Joystick&) = delete;
  Uinput_Joystick& operator=(const Uinput_Joystick&) = delete;

  [[nodiscard]] bool Create(std::string& Error) {
    if (Fd_ >= 0) return true;
    const int Fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
      Error = Errno_Text("cannot open /dev/uinput");
      return false;
    }
    bool Ok = ::ioctl(Fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(Fd, UI_SET_EVBIT, EV_ABS) == 0 &&
              ::ioctl(Fd, UI_SET_KEYBIT, BTN_TRIGGER) == 0 &&
              ::ioctl(Fd, UI_SET_KEYBIT, BTN_THUMB) == 0;
    for (const int Axis : {ABS_X, ABS_Y}) {
      uinput_abs_setup Abs{};
      Abs.code = static_cast<__u16>(Axis);
      Abs.absinfo.minimum = 0;
      Abs.absinfo.maximum = Range_Max_;
      Abs.absinfo.value = Range_Max_ / 2;
      Ok = Ok && ::ioctl(Fd, UI_SET_ABSBIT, Axis) == 0 && ::ioctl(Fd, UI_ABS_SETUP, &Abs) == 0;
    }
    uinput_setup Setup{};
    Setup.id.bustype = BUS_USB;
    Setup.id.vendor = 0x1209;  // the open-hardware test range
    Setup.id.product = 0x0001;
    Setup.id.version = 1;
    std::snprintf(Setup.name, sizeof Setup.name, "HIL game port adapter");
    Ok = Ok && ::ioctl(Fd, UI_DEV_SETUP, &Setup) == 0 && ::ioctl(Fd, UI_DEV_CREATE) == 0;
    if (!Ok) {
      Error = Errno_Text("cannot set up the uinput joystick");
      ::close(Fd);
      return false;
    }
    Fd_ = Fd;
    Last_Value_ = -1;
    return true;
  }

  void Destroy() {
    if (Fd_ < 0) return;
    ::ioctl(Fd_, UI_DEV_DESTROY);
    ::close(Fd_);
    Fd_ = -1;
  }

  bool Present() const { return Fd_ >= 0; }

  void Set_Axis(int Value) {
    if (Fd_ < 0) return;
    Last_Value_ = Value;
    Emit(EV_ABS, ABS_X, Value);
    Emit(EV_SYN, SYN_REPORT, 0);
  }

  void Set_Button(bool Held) {
    if (Fd_ < 0) return;
    Emit(EV_KEY, BTN_TRIGGER, Held ? 1 : 0);
    Emit(EV_SYN, SYN_REPORT, 0);
  }

 private:
  void Emit(int Type, int Code, int Value) {
    input_event Event{};
    Event.type = static_cast<__u16>(Type);
    Event.code = static_cast<__u16>(Code);
    Event.value = Value;
    if (::write(Fd_, &Event, sizeof Event) != static_cast<ssize_t>(sizeof Event)) {
      std::fprintf(stderr, "somni-hil-guest: uinput write: %s\n", std::strerror(errno));
    }
  }

  int Range_Max_;
  int Fd_ = -1;
  int Last_Value_ = -1;
};

// ---------------------------------------------------------------------------------------------
// The script.

struct Action {
  std::string Verb;                // key line button release sensor unplug plug signal host mark
  std::vector<std::string> Words;  // the rest of the line, split on blanks
  std::string Rest;                // the rest of the line as written (for line, host, mark)
};

struct Step {
  std::int64_t At_Ns = 0;       // for "at"
  std::optional<std::string> After_Text;  // for "after"
  std::int64_t Delay_Ns = 0;
  Action What;
  int Line_Number = 0;
};

std::optional<std::int64_t> Seconds_Ns(const std::string& Text) {
  char* End = nullptr;
  errno = 0;
  const double Value = std::strtod(Text.c_str(), &End);
  if (errno != 0 || End == Text.c_str() || *End != '\0' || Value < 0 || Value > 1e6)
    return std::nullopt;
  return static_cast<std::int64_t>(std::llround(Value * static_cast<double>(Ns_Per_Second)));
}

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> Words;
  std::istringstream In(Text);
  std::string Word;
  while (In >> Word) Words.push_back(Word);
  return Words;
}

std::string Trim(const std::string& Text) {
  const auto First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return "";
  const auto Last = Text.find_last_not_of(" \t\r");
  return Text.substr(First, Last - First + 1);
}

Action Parse_Action(const std::string& Text, int Line_Number) {
  Action Got;
  const std::string Body = Trim(Text);
  const auto Blank = Body.find(' ');
  Got.Verb = Body.substr(0, Blank);
  Got.Rest = Blank == std::string::npos ? "" : Body.substr(Blank + 1);
  Got.Words = Split(Got.Rest);
  static const char* const Verbs[] = {"key",    "line", "button", "release", "sensor", "unplug",
                                      "plug",   "signal", "host", "mark",   "spawn"};
  bool Known = false;
  for (const char* Verb : Verbs) Known = Known || Got.Verb == Verb;
  if (!Known) Fail("script line " + std::to_string(Line_Number) + ": unknown action '" + Got.Verb + "'");
  return Got;
}

std::vector<Step> Read_Script(const std::string& Path) {
  std::ifstream In(Path);
  if (!In) Fail("cannot read the script " + Path);
  std::vector<Step> Steps;
  std::string Raw;
  int Line_Number = 0;
  while (std::getline(In, Raw)) {
    ++Line_Number;
    std::string Text = Raw;
    // A '#' inside a quoted text is part of it; elsewhere it starts a comment.
    bool Quoted = false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
      if (Text[I] == '"') Quoted = !Quoted;
      if (Text[I] == '#' && !Quoted) {
        Text.resize(I);
        break;
      }
    }
    Text = Trim(Text);
    if (Text.empty()) continue;
    Step S;
    S.Line_Number = Line_Number;
    const std::string Where = "script line " + std::to_string(Line_Number);
    if (Text.starts_with("at ")) {
      const auto Words = Split(Text);
      if (Words.size() < 3) Fail(Where + ": 'at T ACTION' expected");
      const auto At = Seconds_Ns(Words[1]);
      if (!At) Fail(Where + ": bad time '" + Words[1] + "'");
      S.At_Ns = *At;
      const auto Action_Start = Text.find(Words[2], 3 + Words[1].size());
      S.What = Parse_Action(Text.substr(Action_Start), Line_Number);
    } else if (Text.starts_with("after \"")) {
      const auto Close = Text.find('"', 7);
      if (Close == std::string::npos) Fail(Where + ": unclosed quote");
      S.After_Text = Text.substr(7, Close - 7);
      const std::string Tail = Trim(Text.substr(Close + 1));
      const auto Blank = Tail.find(' ');
      if (Blank == std::string::npos) Fail(Where + ": 'after \"TEXT\" D ACTION' expected");
      const auto Delay = Seconds_Ns(Tail.substr(0, Blank));
      if (!Delay) Fail(Where + ": bad delay");
      S.Delay_Ns = *Delay;
      S.What = Parse_Action(Tail.substr(Blank + 1), Line_Number);
    } else {
      Fail(Where + ": lines start with 'at' or 'after'");
    }
    Steps.push_back(S);
  }
  return Steps;
}

// ---------------------------------------------------------------------------------------------
// The sensor source, one count per sample of the 100 Hz clock.

struct Sensor_Source {
  enum class Kind { Value, Raw, File, Alternate } What = Kind::Value;
  int First = 0;
  int Second = 0;
  std::vector<int> Samples;
  std::int64_t Start_Sample = 0;

  // The adapter value for sample N, given the adapter's top value.
  int Adapter_Value(std::int64_t N, int Range_Max) const {
    int Count = First;
    switch (What) {
      case Kind::Raw:
        return First;
      case Kind::Value:
        break;
      case Kind::Alternate:
        Count = (N - Start_Sample) % 2 == 0 ? First : Second;
        break;
      case Kind::File: {
        const std::int64_t Index = N - Start_Sample;
        Count = Index >= 0 && Index < static_cast<std::int64_t>(Samples.size())
                    ? Samples[static_cast<std::size_t>(Index)]
                    : 0;
        break;
      }
    }
    if (Count < 0) Count = 0;
    if (Count > Highest_Count) Count = Highest_Count;
    return static_cast<int>(std::lround(Count * static_cast<double>(Range_Max) / Highest_Count));
  }
};

std::vector<int> Read_Counts(const std::string& Path) {
  std::ifstream In(Path);
  if (!In) Fail("cannot read the sensor file " + Path);
  std::vector<int> Counts;
  std::string Line;
  while (std::getline(In, Line)) {
    Line = Trim(Line);
    if (Line.empty()) continue;
    Counts.push_back(std::atoi(Line.c_str()));
  }
  return Counts;
}

// ---------------------------------------------------------------------------------------------
// The key names, as an xterm sends them.

std::optional<std::string> Key_Bytes(const std::string& Name) {
  static const std::pair<const char*, const char*> Names[] = {
      {"space", " "},         {"enter", "\r"},        {"esc", "\033"},     {"tab", "\t"},
      {"F1", "\033OP"},       {"F2", "\033OQ"},       {"F3", "\033OR"},    {"F4", "\033OS"},
      {"F5", "\033[15~"},     {"F6", "\033[17~"},     {"F7", "\033[18~"},  {"F8", "\033[19~"},
      {"F9", "\033[20~"},     {"F10", "\033[21~"},    {"F11", "\033[23~"}, {"F12", "\033[24~"},
      {"ctrl-d", "\004"},     {"ctrl-backslash", "\034"}, {"ctrl-c", "\003"}, {"ctrl-z", "\032"}};
  for (const auto& [Key, Bytes] : Names)
    if (Name == Key) return std::string(Bytes);
  if (Name.size() == 1) return Name;
  return std::nullopt;
}

std::optional<int> Signal_Number(const std::string& Name) {
  if (Name == "TERM") return SIGTERM;
  if (Name == "INT") return SIGINT;
  if (Name == "HUP") return SIGHUP;
  if (Name == "QUIT") return SIGQUIT;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// drive

struct Drive_Options {
  std::string Script;
  std::string Out_Dir;
  int Range_Max = 1023;
  std::optional<uid_t> Uid;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;
  bool Joystick = true;
  std::int64_t Timeout_Ns = 600 * Ns_Per_Second;
  std::vector<std::string> Command;
};

[[noreturn]] void Start_Child(const Drive_Options& Options, const std::string& Slave_Name) {
  ::setsid();
  const int Slave = ::open(Slave_Name.c_str(), O_RDWR);
  if (Slave < 0) _exit(126);
  ::ioctl(Slave, TIOCSCTTY, 0);
  winsize Size{};
  Size.ws_row = Terminal_Rows;
  Size.ws_col = Terminal_Columns;
  ::ioctl(Slave, TIOCSWINSZ, &Size);
  ::dup2(Slave, STDIN_FILENO);
  ::dup2(Slave, STDOUT_FILENO);
  ::dup2(Slave, STDERR_FILENO);
  if (Slave > STDERR_FILENO) ::close(Slave);
  if (Options.Uid) {
    if (::setgroups(Options.Groups.size(), Options.Groups.data()) != 0 ||
        ::setgid(Options.Gid) != 0 || ::setuid(*Options.Uid) != 0) {
      std::perror("somni-hil-guest: dropping privileges");
      _exit(126);
    }
  }
  std::vector<char*> Argv;
  for (const std::string& Word : Options.Command) Argv.push_back(const_cast<char*>(Word.c_str()));
  Argv.push_back(nullptr);
  ::execvp(Argv[0], Argv.data());
  std::perror("somni-hil-guest: exec");
  _exit(127);
}

class Driver {
 public:
  Driver(const Drive_Options& Options, std::vector<Step> Steps)
      : Options_(Options), Steps_(std::move(Steps)), Stick_(Options.Range_Max) {}

  int Run() {
    const std::string Dir = Options_.Out_Dir;
    Transcript_ = std::fopen((Dir + "/transcript").c_str(), "wb");
    Timing_ = std::fopen((Dir + "/timing").c_str(), "w");
    Actions_ = std::fopen((Dir + "/actions").c_str(), "w");
    if (Transcript_ == nullptr || Timing_ == nullptr || Actions_ == nullptr)
      Fail(Errno_Text("cannot write in " + Dir));
    if (const char* Control = std::getenv("HIL_CONTROL")) Control_Path_ = Control;

    if (Options_.Joystick) {
      std::string Error;
      if (!Stick_.Create(Error)) Fail(Error);
      Stick_.Set_Axis(Sensor_.Adapter_Value(0, Options_.Range_Max));
      // The input layer announces the new device; give the kernel a moment to make its node.
      ::usleep(300'000);
    }

    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
      Fail(Errno_Text("cannot make a pseudo terminal"));
    const std::string Slave_Name = ::ptsname(Master);
    if (Options_.Uid) {
      // The program's own terminal belongs to its user, as at a login.
      if (::chown(Slave_Name.c_str(), *Options_.Uid, Options_.Gid) != 0)
        Fail(Errno_Text("cannot give the terminal to the user"));
    }
    Start_Ns_ = Now_Ns();
    Child_ = ::fork();
    if (Child_ < 0) Fail(Errno_Text("fork"));
    if (Child_ == 0) Start_Child(Options_, Slave_Name);
    Log("start " + Options_.Command.front());
    Log("clock " + Seconds_Text(Start_Ns_));
    // The host notes when this line arrives, to put the guest's times beside its own traces.
    Send_Control("HIL-SYNC " + Options_.Out_Dir);

    std::int64_t Next_Sample = 1;
    int Status = 0;
    bool Exited = false;
    bool Timed_Out = false;
    while (!Exited) {
      Run_Due_Steps(Now_Ns() - Start_Ns_, Master);
      // The sensor: one value per instant of the 100 Hz clock; instants that went by are
      // skipped, as a device that samples on its own would. The clock is read after the steps,
      // since a step (reading a sensor file) takes time: a stale instant would fall before a
      // new source's first sample.
      const std::int64_t Now = Now_Ns() - Start_Ns_;
      if (Now >= Next_Sample * Sample_Period_Ns) {
        const std::int64_t Sample = Now / Sample_Period_Ns;
        // A source set between two instants starts at the next one, whose value it has put on
        // the axis already: the instant that went by before it belongs to no source.
        if (Sample >= Sensor_.Start_Sample)
          Stick_.Set_Axis(Sensor_.Adapter_Value(Sample, Options_.Range_Max));
        Next_Sample = Sample + 1;
      }
      std::int64_t Wait_Ns = Next_Sample * Sample_Period_Ns - (Now_Ns() - Start_Ns_);
      if (const auto Due = Next_Due_Ns()) Wait_Ns = std::min(Wait_Ns, *Due - (Now_Ns() - Start_Ns_));
      if (Wait_Ns < 0) Wait_Ns = 0;
      pollfd Poll{Master, POLLIN, 0};
      const int Ready = ::poll(&Poll, 1, static_cast<int>(Wait_Ns / 1'000'000));
      if (Ready > 0) {
        char Buffer[4096];
        const ssize_t Got = ::read(Master, Buffer, sizeof Buffer);
        if (Got > 0) Take_Output(Buffer, static_cast<std::size_t>(Got));
      }
      const pid_t Done = ::waitpid(Child_, &Status, WNOHANG);
      if (Done == Child_) Exited = true;
      Reap_Spawned(false);
      if (Now_Ns() - Last_Alive_Ns_ >= Ns_Per_Second) {
        Last_Alive_Ns_ = Now_Ns();
        Send_Control("HIL-ALIVE");
      }
      if (!Exited && Now_Ns() - Start_Ns_ > Options_.Timeout_Ns) {
        Log("timeout, killing");
        ::kill(Child_, SIGKILL);
        ::waitpid(Child_, &Status, 0);
        Exited = true;
        Timed_Out = true;
      }
    }
    // What the program wrote last.
    for (;;) {
      pollfd Poll{Master, POLLIN, 0};
      if (::poll(&Poll, 1, 50) <= 0) break;
      char Buffer[4096];
      const ssize_t Got = ::read(Master, Buffer, sizeof Buffer);
      if (Got <= 0) break;
      Take_Output(Buffer, static_cast<std::size_t>(Got));
    }
    if (WIFEXITED(Status))
      Log("exit " + std::to_string(WEXITSTATUS(Status)));
    else if (WIFSIGNALED(Status))
      Log("killed " + std::to_string(WTERMSIG(Status)));
    if (Timed_Out) Log("timed out");
    Reap_Spawned(true);
    ::close(Master);
    std::fclose(Transcript_);
    std::fclose(Timing_);
    std::fclose(Actions_);
    return Exit_Ok;
  }

 private:
  std::optional<std::int64_t> Next_Due_Ns() const {
    std::optional<std::int64_t> Due;
    if (Button_Release_Ns_) Due = *Button_Release_Ns_;
    for (std::size_t I = Next_Step_; I < Steps_.size(); ++I) {
      const Step& S = Steps_[I];
      std::optional<std::int64_t> At;
      if (!S.After_Text) At = S.At_Ns;
      else if (Seen_At_Ns_) At = *Seen_At_Ns_ + S.Delay_Ns;
      if (At && (!Due || *At < *Due)) Due = At;
      break;  // steps run in their order
    }
    return Due;
  }

  void Run_Due_Steps(std::int64_t Now, int Master) {
    if (Button_Release_Ns_ && Now >= *Button_Release_Ns_) {
      Stick_.Set_Button(false);
      Button_Release_Ns_.reset();
      Log("button up");
    }
    while (Next_Step_ < Steps_.size()) {
      const Step& S = Steps_[Next_Step_];
      std::int64_t Due = S.At_Ns;
      if (S.After_Text) {
        if (!Seen_At_Ns_) {
          const auto Found = Transcript_Text_.find(*S.After_Text, Search_From_);
          if (Found == std::string::npos) return;
          Seen_At_Ns_ = Now;
          Search_From_ = Found + S.After_Text->size();
          Log("seen \"" + *S.After_Text + "\"");
        }
        Due = *Seen_At_Ns_ + S.Delay_Ns;
      }
      if (Now < Due) return;
      Do(S, Master);
      Seen_At_Ns_.reset();
      // An "after" looks at what comes after the text that the one before it waited for.
      ++Next_Step_;
    }
  }

  void Do(const Step& S, int Master) {
    const Action& A = S.What;
    const std::string Where = "script line " + std::to_string(S.Line_Number);
    const std::int64_t Now = Now_Ns() - Start_Ns_;
    if (A.Verb == "key") {
      if (A.Words.size() != 1) Fail(Where + ": key NAME");
      const auto Bytes = Key_Bytes(A.Words[0]);
      if (!Bytes) Fail(Where + ": unknown key " + A.Words[0]);
      Write_All(Master, *Bytes);
      Log("key " + A.Words[0]);
    } else if (A.Verb == "line") {
      Write_All(Master, A.Rest + "\r");
      Log("line " + A.Rest);
    } else if (A.Verb == "button") {
      if (A.Words.size() != 1) Fail(Where + ": button DUR | hold");
      Stick_.Set_Button(true);
      Log("button down");
      if (A.Words[0] != "hold") {
        const auto Duration = Seconds_Ns(A.Words[0]);
        if (!Duration) Fail(Where + ": bad duration");
        Button_Release_Ns_ = Now + *Duration;
      }
    } else if (A.Verb == "release") {
      Stick_.Set_Button(false);
      Button_Release_Ns_.reset();
      Log("button up");
    } else if (A.Verb == "sensor") {
      Set_Sensor(A, Where);
      Log("sensor " + A.Rest + " from sample " + std::to_string(Sensor_.Start_Sample));
    } else if (A.Verb == "unplug") {
      Stick_.Destroy();
      Log("unplug");
    } else if (A.Verb == "plug") {
      std::string Error;
      if (!Stick_.Create(Error)) Fail(Error);
      Stick_.Set_Axis(Sensor_.Adapter_Value(Now / Sample_Period_Ns, Options_.Range_Max));
      Log("plug");
    } else if (A.Verb == "signal") {
      const auto Number = A.Words.size() == 1 ? Signal_Number(A.Words[0]) : std::nullopt;
      if (!Number) Fail(Where + ": signal TERM|INT|HUP|QUIT");
      ::kill(Child_, *Number);
      Log("signal " + A.Words[0]);
    } else if (A.Verb == "host") {
      Log("host " + A.Rest);
      Send_Control("HIL-HOST " + A.Rest);
    } else if (A.Verb == "mark") {
      Log("mark " + A.Rest);
    } else if (A.Verb == "spawn") {
      if (A.Words.size() < 2) Fail(Where + ": spawn NAME PROGRAM ARGS...");
      Spawn(A.Words);
    }
  }

  // A program beside the driven one, as root, with its output in DIR/NAME.out.
  void Spawn(const std::vector<std::string>& Words) {
    const std::string Output = Options_.Out_Dir + "/" + Words[0] + ".out";
    const pid_t Pid = ::fork();
    if (Pid < 0) Fail(Errno_Text("fork"));
    if (Pid == 0) {
      const int Fd = ::open(Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (Fd < 0) _exit(126);
      ::dup2(Fd, STDOUT_FILENO);
      ::dup2(Fd, STDERR_FILENO);
      const int Null = ::open("/dev/null", O_RDONLY);
      if (Null >= 0) ::dup2(Null, STDIN_FILENO);
      std::vector<char*> Argv;
      for (std::size_t I = 1; I < Words.size(); ++I)
        Argv.push_back(const_cast<char*>(Words[I].c_str()));
      Argv.push_back(nullptr);
      ::execvp(Argv[0], Argv.data());
      std::perror("somni-hil-guest: exec");
      _exit(127);
    }
    Spawned_.push_back({Pid, Words[0]});
    Log("spawn " + Words[0] + " pid " + std::to_string(Pid));
  }

  // Notes the end of every spawned program that has ended; at the end, waits for the rest.
  void Reap_Spawned(bool Wait) {
    for (auto It = Spawned_.begin(); It != Spawned_.end();) {
      int Status = 0;
      const pid_t Done = ::waitpid(It->first, &Status, Wait ? 0 : WNOHANG);
      if (Done != It->first) {
        ++It;
        continue;
      }
      Log("spawned " + It->second +
          (WIFEXITED(Status) ? " exit " + std::to_string(WEXITSTATUS(Status))
                             : " killed " + std::to_string(WTERMSIG(Status))));
      It = Spawned_.erase(It);
    }
  }

  void Set_Sensor(const Action& A, const std::string& Where) {
    const auto& W = A.Words;
    Sensor_Source Next;
    if (W.size() == 2 && W[0] == "value") {
      Next.What = Sensor_Source::Kind::Value;
      Next.First = std::atoi(W[1].c_str());
    } else if (W.size() == 2 && W[0] == "raw") {
      Next.What = Sensor_Source::Kind::Raw;
      Next.First = std::atoi(W[1].c_str());
    } else if (W.size() == 2 && W[0] == "file") {
      Next.What = Sensor_Source::Kind::File;
      Next.Samples = Read_Counts(W[1]);
    } else if (W.size() == 3 && W[0] == "alternate") {
      Next.What = Sensor_Source::Kind::Alternate;
      Next.First = std::atoi(W[1].c_str());
      Next.Second = std::atoi(W[2].c_str());
    } else {
      Fail(Where + ": sensor value C | raw V | file PATH | alternate A B");
    }
    // The new source starts at the first sample from now on, now being after a file was read.
    const std::int64_t Now = Now_Ns() - Start_Ns_;
    Next.Start_Sample = (Now + Sample_Period_Ns - 1) / Sample_Period_Ns;
    Sensor_ = std::move(Next);
    Stick_.Set_Axis(Sensor_.Adapter_Value(Sensor_.Start_Sample, Options_.Range_Max));
  }

  void Send_Control(const std::string& Line) {
    if (Control_Path_.empty()) return;
    FILE* Control = std::fopen(Control_Path_.c_str(), "w");
    if (Control == nullptr) return;
    std::fprintf(Control, "%s\n", Line.c_str());
    std::fclose(Control);
  }

  void Take_Output(const char* Data, std::size_t Size) {
    std::fprintf(Timing_, "%.6f %zu\n", static_cast<double>(Now_Ns() - Start_Ns_) / 1e9,
                 Transcript_Text_.size());
    std::fwrite(Data, 1, Size, Transcript_);
    std::fflush(Transcript_);
    Transcript_Text_.append(Data, Size);
  }

  static void Write_All(int Fd, const std::string& Bytes) {
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t Put = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
      if (Put < 0 && errno == EINTR) continue;
      if (Put <= 0) return;
      Done += static_cast<std::size_t>(Put);
    }
  }

  void Log(const std::string& What) {
    std::fprintf(Actions_, "%.6f %s\n", static_cast<double>(Now_Ns() - Start_Ns_) / 1e9,
                 What.c_str());
    std::fflush(Actions_);
  }

  const Drive_Options& Options_;
  std::vector<Step> Steps_;
  std::size_t Next_Step_ = 0;
  Uinput_Joystick Stick_;
  Sensor_Source Sensor_;
  std::optional<std::int64_t> Button_Release_Ns_;
  std::optional<std::int64_t> Seen_At_Ns_;
  std::size_t Search_From_ = 0;
  std::string Transcript_Text_;
  std::string Control_Path_;
  std::int64_t Start_Ns_ = 0;
  pid_t Child_ = -1;
  std::vector<std::pair<pid_t, std::string>> Spawned_;
  std::int64_t Last_Alive_Ns_ = 0;
  FILE* Transcript_ = nullptr;
  FILE* Timing_ = nullptr;
  FILE* Actions_ = nullptr;
};

std::optional<Drive_Options> Parse_Drive(int Argc, char** Argv) {
  Drive_Options Options;
  int I = 2;
  for (; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    const bool Has_Value = I + 1 < Argc;
    if (Arg == "--") {
      ++I;
      break;
    }
    if (Arg == "--script" && Has_Value) {
      Options.Script = Argv[++I];
    } else if (Arg == "--out" && Has_Value) {
      Options.Out_Dir = Argv[++I];
    } else if (Arg == "--range" && Has_Value) {
      Options.Range_Max = std::atoi(Argv[++I]);
      if (Options.Range_Max < 1) return std::nullopt;
    } else if (Arg == "--timeout" && Has_Value) {
      const auto Timeout = Seconds_Ns(Argv[++I]);
      if (!Timeout) return std::nullopt;
      Options.Timeout_Ns = *Timeout;
    } else if (Arg == "--no-joystick") {
      Options.Joystick = false;
    } else if (Arg == "--user" && Has_Value) {
      // UID:GID[:G1,G2,...]
      std::string Ranges = Argv[++I];
      std::replace(Ranges.begin(), Ranges.end(), ':', ' ');
      std::replace(Ranges.begin(), Ranges.end(), ',', ' ');
      const auto Numbers = Split(Ranges);
      if (Numbers.size() < 2) return std::nullopt;
      Options.Uid = static_cast<uid_t>(std::atoi(Numbers[0].c_str()));
      Options.Gid = static_cast<gid_t>(std::atoi(Numbers[1].c_str()));
      for (std::size_t G = 2; G < Numbers.size(); ++G)
        Options.Groups.push_back(static_cast<gid_t>(std::atoi(Numbers[G].c_str())));
    } else {
      return std::nullopt;
    }
  }
  for (; I < Argc; ++I) Options.Command.emplace_back(Argv[I]);
  if (Options.Script.empty() || Options.Out_Dir.empty() || Options.Command.empty())
    return std::nullopt;
  return Options;
}

// Every thread of the machine that sleeps in a claim of a parallel port, as PID/TID/NAME.
std::vector<std::string> Claim_Waiters() {
  std::vector<std::string> Found;
  DIR* Processes = ::opendir("/proc");
  if (Processes == nullptr) return {"cannot read /proc"};
  while (const dirent* Process = ::readdir(Processes)) {
    const std::string Pid = Process->d_name;
    if (Pid.find_first_not_of("0123456789") != std::string::npos) continue;
    DIR* Tasks = ::opendir(("/proc/" + Pid + "/task").c_str());
    if (Tasks == nullptr) continue;
    while (const dirent* Task = ::readdir(Tasks)) {
      const std::string Tid = Task->d_name;
      if (Tid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string Base = "/proc/" + Pid + "/task/" + Tid + "/";
      std::string Where;
      std::getline(std::ifstream(Base + "wchan"), Where);
      std::ifstream Stack(Base + "stack");
      for (std::string Frame; std::getline(Stack, Frame);) Where += " " + Frame;
      if (Where.find("parport_claim_or_block") == std::string::npos) continue;
      std::string Name;
      std::getline(std::ifstream(Base + "comm"), Name);
      Found.push_back(Pid + "/" + Tid + "/" + Name);
    }
    ::closedir(Tasks);
  }
  ::closedir(Processes);
  return Found;
}

void Say(const std::string& What) {
  std::printf("%s %s\n", Seconds_Text(Now_Ns()).c_str(), What.c_str());
  std::fflush(stdout);
}

void On_Alarm(int) {}

// claim SECONDS [--try S] [DEVICE]
int Claim(int Argc, char** Argv) {
  if (Argc < 3) return Exit_Usage;
  const auto Hold = Seconds_Ns(Argv[2]);
  if (!Hold) return Exit_Usage;
  std::optional<std::int64_t> Try_Ns;
  const char* Device = "/dev/parport0";
  for (int I = 3; I < Argc; ++I) {
    if (std::string_view(Argv[I]) == "--try" && I + 1 < Argc) {
      Try_Ns = Seconds_Ns(Argv[++I]);
      if (!Try_Ns) return Exit_Usage;
    } else {
      Device = Argv[I];
    }
  }
  const int Fd = ::open(Device, O_RDWR | O_CLOEXEC);
  if (Fd < 0) Fail(Errno_Text(std::string("cannot open ") + Device));
  if (Try_Ns) {
    // The signal ends a claim that sleeps (no SA_RESTART); the claim is then given up.
    struct sigaction Action{};
    Action.sa_handler = On_Alarm;
    ::sigaction(SIGALRM, &Action, nullptr);
    itimerval Timer{};
    Timer.it_value.tv_sec = static_cast<time_t>(*Try_Ns / Ns_Per_Second);
    Timer.it_value.tv_usec = static_cast<suseconds_t>(*Try_Ns % Ns_Per_Second / 1000);
    ::setitimer(ITIMER_REAL, &Timer, nullptr);
  }
  const std::int64_t Asked = Now_Ns();
  Say(std::string("claiming ") + Device);
  const int Result = ::ioctl(Fd, PPCLAIM);
  const int Error = errno;
  const std::string Took = Seconds_Text(Now_Ns() - Asked);
  if (Result != 0) {
    ::close(Fd);
    if (Error == EINTR) {
      Say("given up after " + Took + " s: it was still waiting");
    } else {
      Say("claim failed after " + Took + " s: " + strerrorname_np(Error) + " (" +
          std::strerror(Error) + ")");
    }
    return Exit_Failed;
  }
  if (Try_Ns) {
    const itimerval Off{};
    ::setitimer(ITIMER_REAL, &Off, nullptr);
  }
  Say(std::string("claimed ") + Device + " after " + Took + " s");
  auto Waiters_Text = [] {
    std::string List;
    for (const std::string& W : Claim_Waiters()) List += (List.empty() ? "" : " ") + W;
    return List.empty() ? std::string("none") : List;
  };
  // While it holds the port, who sleeps in a claim is listed every second, so that a waiter is
  // seen while the program that would wait is still running, not only at the release.
  const std::int64_t Release_At = Now_Ns() + *Hold;
  for (std::int64_t Left = *Hold; Left > 0; Left = Release_At - Now_Ns()) {
    const std::int64_t Step = std::min<std::int64_t>(Left, Ns_Per_Second);
    const timespec Span{static_cast<time_t>(Step / Ns_Per_Second),
                        static_cast<long>(Step % Ns_Per_Second)};
    while (nanosleep(&Span, nullptr) != 0 && errno == EINTR) {
    }
    if (Release_At - Now_Ns() > 0) Say("waiting in PPCLAIM now: " + Waiters_Text());
  }
  Say("waiting in PPCLAIM at release: " + Waiters_Text());
  ::close(Fd);
  Say(std::string("released ") + Device);
  return Exit_Ok;
}

const char* const Usage =
    "usage: somni-hil-guest drive --script FILE --out DIR [--range MAX] [--user UID:GID[:G,...]]\n"
    "                             [--no-joystick] [--timeout S] -- PROGRAM ARGS...\n"
    "       somni-hil-guest claim SECONDS [--try S] [DEVICE]\n";

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc >= 2 && std::string_view(Argv[1]) == "drive") {
    const auto Options = Parse_Drive(Argc, Argv);
    if (!Options) {
      std::fputs(Usage, stderr);
      return Exit_Usage;
    }
    ::signal(SIGPIPE, SIG_IGN);
    Driver D(*Options, Read_Script(Options->Script));
    return D.Run();
  }
  if (Argc >= 2 && std::string_view(Argv[1]) == "claim") {
    const int Result = Claim(Argc, Argv);
    if (Result == Exit_Usage) std::fputs(Usage, stderr);
    return Result;
  }
  std::fputs(Usage, stderr);
  return Exit_Usage;
}
