// Start-up and the first tone.
//  1. The monitor (the real somnilumina) started on a pseudo-terminal, to the first byte of its
//     intro screen: the median of several starts, with the machine's own audio driver and with
//     SDL's disk driver. Target: under 30 ms.
//  2. The speaker's first tone, in this process on the disk driver writing to a named pipe: the
//     time from the Tone call to the first sample of the tone read from the pipe, for a tone
//     asked once the output is open (the monitor's case: its first tone comes minutes after
//     start-up; target 50 ms) and for one asked in the same instant as the speaker was made
//     (the worst case: it waits for the output to open). The disk driver holds back up to 4 KB
//     in its file buffer, which a sound card does not: the pipe figures are upper bounds.
//
//   bench_startup [STARTS]   how many starts to take the median of, 15 by default
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/devices/speaker.hpp"

namespace {

constexpr double Start_Target_Ms = 30;
constexpr double Tone_Target_Ms = 50;

double Now_Ms() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<double>(Now.tv_sec) * 1e3 + static_cast<double>(Now.tv_nsec) * 1e-6;
}

// Starts the monitor on a new pseudo-terminal and gives the milliseconds to its first output;
// negative when none came within two seconds.
double Time_To_Intro(const std::string& Folder, bool Disk_Audio) {
  int Screen = -1, Terminal = -1;
  if (::openpty(&Screen, &Terminal, nullptr, nullptr, nullptr) != 0) return -1;
  const double Start = Now_Ms();
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::setsid();
    ::ioctl(Terminal, TIOCSCTTY, 0);
    for (int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(Terminal, Fd);
    ::close(Terminal);
    ::close(Screen);
    if (::chdir(Folder.c_str()) != 0) std::_Exit(2);
    ::setenv("XDG_STATE_HOME", Folder.c_str(), 1);
    if (Disk_Audio) {
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
    ::execl(SOMNI_MONITOR_PATH, SOMNI_MONITOR_PATH, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(Terminal);
  pollfd Wanted{Screen, POLLIN, 0};
  double Took = -1;
  if (::poll(&Wanted, 1, 2000) == 1) Took = Now_Ms() - Start;
  ::kill(Pid, SIGTERM);
  // Drain what it shows while it ends, so that no write of its can block.
  char Buffer[4096];
  for (int Round = 0; Round < 200; ++Round) {
    int Status = 0;
    if (::waitpid(Pid, &Status, WNOHANG) == Pid) break;
    if (::poll(&Wanted, 1, 10) == 1 && ::read(Screen, Buffer, sizeof Buffer) <= 0) {
    }
  }
  ::close(Screen);
  return Took;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? -1 : Values[Values.size() / 2];
}

// Milliseconds from now until a sample other than silence comes out of the pipe; negative
// after two seconds without.
double Until_Sound(int Reader, double From) {
  std::vector<short> Chunk(4096);
  while (Now_Ms() - From < 2000) {
    const ssize_t Got = ::read(Reader, Chunk.data(), Chunk.size() * sizeof(short));
    for (ssize_t I = 0; I < Got / static_cast<ssize_t>(sizeof(short)); ++I)
      if (Chunk[static_cast<std::size_t>(I)] != 0) return Now_Ms() - From;
    if (Got <= 0) ::usleep(200);
  }
  return -1;
}

// The first tone on a fresh speaker; Wait_First says whether the output is open before the
// tone is asked.
double First_Tone(const std::string& Fifo, bool Wait_First) {
  const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Reader < 0) return -1;
  double Took = -1;
  {
    Host::Sdl_Speaker Speaker;
    if (Wait_First) {
      Speaker.Wait_Open(2'000'000'000);
      // What the output played so far is silence; it is not counted.
      std::vector<char> Old(65536);
      while (::read(Reader, Old.data(), Old.size()) > 0) {
      }
    }
    const double Asked = Now_Ms();
    Speaker.Tone(400);
    Took = Until_Sound(Reader, Asked);
    Speaker.Off();
  }
  ::close(Reader);
  return Took;
}

}  // namespace

int main(int Argc, char** Argv) {
  int Starts = 15;
  if (Argc > 1) {
    Starts = std::atoi(Argv[1]);
    if (Starts < 1) {
      std::fprintf(stderr, "usage: bench_startup [STARTS]   (a positive number; 15 by default)\n");
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string Folder =
      (std::filesystem::temp_directory_path() / ("somni-startup-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(Folder);

  std::printf("%-44s %10s %10s %8s\n", "measure", "median ms", "target", "");
  bool All_Ok = true;
  for (const bool Disk : {false, true}) {
    std::vector<double> Times;
    for (int Start = 0; Start < Starts; ++Start) {
      const double Took = Time_To_Intro(Folder, Disk);
      if (Took >= 0) Times.push_back(Took);
    }
    const double Took = Median(Times);
    const bool Ok = Took >= 0 && Took < Start_Target_Ms;
    All_Ok = All_Ok && Ok;
    std::printf("%-44s %10.1f %10s %8s\n",
                Disk ? "start to intro screen (disk audio)" : "start to intro screen (own audio)", Took,
                "< 30", Ok ? "PASS" : "FAIL");
  }

  const std::string Fifo = Folder + "/tone.fifo";
  ::mkfifo(Fifo.c_str(), 0600);
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", Fifo.c_str(), 1);
  ::setenv("XDG_STATE_HOME", Folder.c_str(), 1);
  std::vector<double> Open_Times, Cold_Times;
  for (int Round = 0; Round < std::min(Starts, 5); ++Round) {
    Open_Times.push_back(First_Tone(Fifo, true));
    Cold_Times.push_back(First_Tone(Fifo, false));
  }
  const double Open_Tone = Median(Open_Times);
  const bool Tone_Ok = Open_Tone >= 0 && Open_Tone < Tone_Target_Ms;
  All_Ok = All_Ok && Tone_Ok;
  std::printf("%-44s %10.1f %10s %8s\n", "first tone, output open (to the pipe)", Open_Tone, "< 50",
              Tone_Ok ? "PASS" : "FAIL");
  std::printf("%-44s %10.1f %10s %8s\n", "first tone asked as the speaker is made", Median(Cold_Times),
              "", "(info)");
  std::printf("overall: %s\n", All_Ok ? "PASS" : "FAIL");
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
  return All_Ok ? 0 : 1;
}
