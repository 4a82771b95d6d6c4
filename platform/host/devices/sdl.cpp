// SDL start-up for the goggle devices, the device log, and the factories of the host devices.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/host/devices/joystick.hpp"
#include "platform/host/devices/log_folding.hpp"
#include "platform/host/devices/ports.hpp"
#include "platform/host/devices/sdl_support.hpp"
#include "platform/host/devices/speaker.hpp"
#include "platform/host/host_services.hpp"

namespace Host {

namespace {

constexpr std::string_view Own_Source = "somnilumina";
constexpr mode_t Log_Directory_Mode = 0755;
constexpr mode_t Log_File_Mode = 0644;
// A log grown past this is started afresh: when a program opens it, and when a line would take
// it past the limit (the lines a library writes to file descriptor 2 count too).
constexpr off_t Log_Size_Limit = Device_Log_Size_Limit;

// Makes Path and the folders above it; true when it is there at the end.
bool Make_Directories(const std::string& Path) {
  for (std::size_t Slash = Path.find('/', 1);; Slash = Path.find('/', Slash + 1)) {
    const std::string Part = Path.substr(0, Slash);
    if (::mkdir(Part.c_str(), Log_Directory_Mode) != 0 && errno != EEXIST) return false;
    if (Slash == std::string::npos) return true;
  }
}

std::string Log_Folder() {
  const char* State_Home = std::getenv("XDG_STATE_HOME");
  if (State_Home != nullptr && State_Home[0] == '/')
    return std::string(State_Home) + "/somnilumina";
  const char* Home = std::getenv("HOME");
  if (Home != nullptr && Home[0] == '/') return std::string(Home) + "/.local/state/somnilumina";
  return {};
}

std::string Stamped(std::string_view Source, std::string_view Text);

struct Device_Log {
  std::string Path;
  int Fd = -1;  // the log, or /dev/null when there is none
  // The lines' order, the folding of repeated blocks and the size check, from any thread.
  std::mutex Lock;
  Log_Folding Folding{[](const std::string& Text) { return Stamped("devices log", Text); }};
};

// Opened at the first use and kept for the process's life (messages may come from any thread).
// Made once and never destroyed: a thread left behind at the end may still write a line.
Device_Log& The_Log() {
  static Device_Log& Log = *new Device_Log;
  static std::once_flag Opened;
  std::call_once(Opened, [] {
    Device_Log& Made = Log;
    const std::string Folder = Log_Folder();
    if (!Folder.empty() && Make_Directories(Folder)) {
      Made.Path = Folder + "/devices.log";
      struct stat Found {};
      const bool Too_Big = ::stat(Made.Path.c_str(), &Found) == 0 && Found.st_size > Log_Size_Limit;
      Made.Fd = ::open(Made.Path.c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (Too_Big ? O_TRUNC : 0),
                       Log_File_Mode);
      if (Made.Fd < 0) Made.Path.clear();
    }
    if (Made.Fd < 0) Made.Fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // What is held or counted at the end is written then.
    std::atexit(Flush_Device_Log);
  });
  return Log;
}

void Write_All(int Fd, std::string_view Text) {
  while (!Text.empty()) {
    const ssize_t Written = ::write(Fd, Text.data(), Text.size());
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return;
    Text.remove_prefix(static_cast<std::size_t>(Written));
  }
}

// Writes the lines in one write each, first starting the log afresh where they would take it
// past its limit. Under Log.Lock.
void Write_Lines(Device_Log& Log, const std::vector<std::string>& Lines) {
  for (const std::string& Line : Lines) {
    struct stat Now {};
    if (!Log.Path.empty() && ::fstat(Log.Fd, &Now) == 0 &&
        Now.st_size + static_cast<off_t>(Line.size()) > Log_Size_Limit &&
        ::ftruncate(Log.Fd, 0) == 0)
      Write_All(Log.Fd, Stamped("devices log", "started afresh: it had reached its limit of " +
                                                   std::to_string(Log_Size_Limit / 1024) + " KB"));
    Write_All(Log.Fd, Line);
  }
}

// One line, "2024-05-01 22:00:03 [pid] source: text", in one write so that threads do not mix;
// a block of lines said again just as before is folded (Log_Folding).
void Log_Line(std::string_view Source, std::string_view Text) {
  Device_Log& Log = The_Log();
  if (Log.Fd < 0) return;
  std::string Key(Source);
  Key += ": ";
  Key += Text;
  while (!Key.empty() && Key.back() == '\n') Key.pop_back();
  std::string Line = Stamped(Source, Text);
  const std::lock_guard Hold(Log.Lock);
  // The program's own notes are few and each one counts: they are never folded.
  Write_Lines(Log, Log.Folding.Take(Key, std::move(Line), Source != Own_Source));
}

std::string Stamped(std::string_view Source, std::string_view Text) {
  char Stamp[64] = "";
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  if (localtime_r(&Now, &Local) != nullptr)
    std::strftime(Stamp, sizeof Stamp, "%Y-%m-%d %H:%M:%S", &Local);
  std::string Line = Stamp;
  Line += " [" + std::to_string(::getpid()) + "] ";
  Line += Source;
  Line += ": ";
  Line += Text;
  if (Line.back() != '\n') Line += '\n';
  return Line;
}

void Sdl_Log_To_File(void*, int, SDL_LogPriority, const char* Message) {
  Log_Line("sdl", Message != nullptr ? Message : "");
}

}  // namespace

void Log_Device_Line(std::string_view Source, std::string_view Text) { Log_Line(Source, Text); }

void Flush_Device_Log() {
  Device_Log& Log = The_Log();
  if (Log.Fd < 0) return;
  const std::lock_guard Hold(Log.Lock);
  Write_Lines(Log, Log.Folding.Flush());
}

// libasound reports its errors through a handler that prints to stderr; this one writes them
// to the device log instead.
extern "C" {
static void Alsa_Message_To_Log(const char* File, int Line, const char* Function, int Err,
                                const char* Format, ...) {
  char Text[512] = "";
  if (Format != nullptr) {
    std::va_list Arguments;
    va_start(Arguments, Format);
    std::vsnprintf(Text, sizeof Text, Format, Arguments);
    va_end(Arguments);
  }
  std::string Where = std::string(File != nullptr ? File : "?") + ":" + std::to_string(Line) +
                      " (" + (Function != nullptr ? Function : "?") + ") ";
  if (Err != 0) Where += std::string(std::strerror(Err < 0 ? -Err : Err)) + ": ";
  Log_Line("alsa", Where + Text);
}
}

namespace {

// Where fd 2 points while some scope wants library messages off it: the first such scope
// turns it to the log, the last one gives it back.
struct Stderr_Turn {
  std::mutex Lock;
  int Users = 0;
  int Saved = -1;
};

Stderr_Turn& The_Turn() {
  static Stderr_Turn Turn;
  return Turn;
}

bool Turn_Stderr_To_Log() {
  Device_Log& Log = The_Log();
  if (Log.Fd < 0) return false;
  Stderr_Turn& Turn = The_Turn();
  const std::lock_guard Hold(Turn.Lock);
  if (Turn.Users++ > 0) return true;
  std::fflush(stderr);
  Turn.Saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  // With fd 2 closed nothing would reach the terminal anyway; it stays closed.
  if (Turn.Saved >= 0 && ::dup2(Log.Fd, STDERR_FILENO) < 0) {
    ::close(Turn.Saved);
    Turn.Saved = -1;
  }
  return true;
}

void Give_Stderr_Back() {
  Stderr_Turn& Turn = The_Turn();
  const std::lock_guard Hold(Turn.Lock);
  if (--Turn.Users > 0 || Turn.Saved < 0) return;
  std::fflush(stderr);
  ::dup2(Turn.Saved, STDERR_FILENO);
  ::close(Turn.Saved);
  Turn.Saved = -1;
}

}  // namespace

void Prepare_Device_Libraries() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    SDL_LogSetOutputFunction(Sdl_Log_To_File, nullptr);
    snd_lib_error_set_handler(Alsa_Message_To_Log);
    // Joysticks are found by watching /dev/input, as SDL does in containers: it works with no
    // udev daemon (a minimal system, a rescue shell), and a read of the stick costs no poll of
    // udev's socket. Set before SDL starts, and only where the user has not chosen.
    ::setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 0);
    // The same for SDL's USB device watch, which runs even with its game pad drivers off.
    ::setenv("SDL_HIDAPI_JOYSTICK_DISABLE_UDEV", "1", 0);
    // SDL's ALSA driver opens the PCM named by AUDIODEV for its default output, "default"
    // without it. It is put in the environment here, while no other thread reads it, with the
    // value SDL would use, so that the speaker's fallback to a card's plughw device later
    // changes an existing entry in place (which is safe against a reader on another thread)
    // rather than growing the environment.
    ::setenv(Alsa_Device_Variable, Alsa_Default_Device, 0);
  });
}

std::string Device_Log_Path() { return The_Log().Path; }

Sdl_Subsystem::Sdl_Subsystem(Uint32 Flags) : Flags_(Flags) {
  Prepare_Device_Libraries();
  // Set before every start: SDL_Quit, wherever it is called, forgets the hints.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // The goggles are a plain game-port adapter: SDL's own USB drivers for known game pads add a
  // second device watch (and a poll per read) and nothing the goggles need.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
  const Signals_Held_Back Held;
  if (SDL_InitSubSystem(Flags_) == 0) {
    Ready_ = true;
  } else {
    Error_ = SDL_GetError();
    Log_Line("sdl", "cannot start: " + Error_);
  }
}

Sdl_Subsystem::~Sdl_Subsystem() {
  if (Ready_) SDL_QuitSubSystem(Flags_);
}

Signals_Held_Back::Signals_Held_Back() {
  sigset_t From_Outside;
  sigfillset(&From_Outside);
  for (const int Fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&From_Outside, Fault);
  pthread_sigmask(SIG_BLOCK, &From_Outside, &Saved_);
}

Signals_Held_Back::~Signals_Held_Back() { pthread_sigmask(SIG_SETMASK, &Saved_, nullptr); }

Stderr_To_Log::Stderr_To_Log(const char* What) {
  Log_Line(Own_Source, What);
  Counted_ = Turn_Stderr_To_Log();
}

Stderr_To_Log::~Stderr_To_Log() {
  if (Counted_) Give_Stderr_Back();
}

Stderr_Off_Terminal::Stderr_Off_Terminal() {
  if (::isatty(STDERR_FILENO) == 1) Counted_ = Turn_Stderr_To_Log();
}

Stderr_Off_Terminal::~Stderr_Off_Terminal() {
  if (Counted_) Give_Stderr_Back();
}

std::unique_ptr<Pc::Bios_Joystick> Make_Sdl_Joystick(Pass_Waiter* Waiter) {
  return std::make_unique<Sdl_Joystick>(Stick_Pace::Sample_Clock, Waiter);
}
std::unique_ptr<Pc::Speaker> Make_Sdl_Speaker() { return std::make_unique<Sdl_Speaker>(); }
std::unique_ptr<Pc::Io_Ports> Make_Host_Ports() { return std::make_unique<Parport_Ports>(); }

std::string Take_Device_End_Warning() { return Take_Port_End_Warning(); }

}  // namespace Host
