// SDL start-up for the goggle devices, the device log, and the factories of the host devices.
#include <dlfcn.h>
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

#include "platform/host/devices_host.hpp"
#include "platform/host/devices_sdl_support.hpp"
#include "platform/host/host_services.hpp"

namespace Host {

namespace {

constexpr mode_t Log_Directory_Mode = 0755;
constexpr mode_t Log_File_Mode = 0644;
// A log grown past this is started afresh when a program opens it.
constexpr off_t Log_Size_Limit = 1 << 20;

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

struct Device_Log {
  std::string Path;
  int Fd = -1;  // the log, or /dev/null when there is none
};

// Opened at the first use and kept for the process's life (messages may come from any thread).
const Device_Log& The_Log() {
  static const Device_Log Log = [] {
    Device_Log Made;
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
    return Made;
  }();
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

// One line, "2024-05-01 22:00:03 [pid] source: text", in one write so that threads do not mix.
void Log_Line(std::string_view Source, std::string_view Text) {
  const Device_Log& Log = The_Log();
  if (Log.Fd < 0) return;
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
  Write_All(Log.Fd, Line);
}

void Sdl_Log_To_File(void*, int, SDL_LogPriority, const char* Message) {
  Log_Line("sdl", Message != nullptr ? Message : "");
}

}  // namespace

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

using Alsa_Error_Handler = void (*)(const char*, int, const char*, int, const char*, ...);
using Alsa_Set_Handler = int (*)(Alsa_Error_Handler);

// Once per process, before SDL starts: SDL's own log and libasound's errors go to the device
// log. libasound is looked up at run time, so there is no link dependency on it; SDL loads the
// same library, so the handler set here is the one it prints through.
void Quiet_Libraries() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    SDL_LogSetOutputFunction(Sdl_Log_To_File, nullptr);
    void* Alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (Alsa == nullptr) return;  // no ALSA, nothing of it to silence; kept open otherwise
    void* Symbol = ::dlsym(Alsa, "snd_lib_error_set_handler");
    if (Symbol == nullptr) return;
    Alsa_Set_Handler Set_Handler = nullptr;
    static_assert(sizeof Set_Handler == sizeof Symbol);
    std::memcpy(&Set_Handler, &Symbol, sizeof Symbol);
    Set_Handler(Alsa_Message_To_Log);
  });
}

}  // namespace

std::string Device_Log_Path() { return The_Log().Path; }

Sdl_Subsystem::Sdl_Subsystem(Uint32 Flags) : Flags_(Flags) {
  Quiet_Libraries();
  // Set before every start: SDL_Quit, wherever it is called, forgets the hints.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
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
  const Device_Log& Log = The_Log();
  if (Log.Fd < 0) return;
  Log_Line("somnilumina", What);
  std::fflush(stderr);
  Saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (Saved_ < 0) return;  // fd 2 is closed: nothing would reach the terminal anyway
  if (::dup2(Log.Fd, STDERR_FILENO) < 0) {
    ::close(Saved_);
    Saved_ = -1;
  }
}

Stderr_To_Log::~Stderr_To_Log() {
  if (Saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(Saved_, STDERR_FILENO);
  ::close(Saved_);
}

std::unique_ptr<Pc::Bios_Joystick> Make_Sdl_Joystick() { return std::make_unique<Sdl_Joystick>(); }
std::unique_ptr<Pc::Speaker> Make_Sdl_Speaker() { return std::make_unique<Sdl_Speaker>(); }
std::unique_ptr<Pc::Io_Ports> Make_Host_Ports() { return std::make_unique<Parport_Ports>(); }

}  // namespace Host
