// Runs a command and gives its peak resident memory: "peak_rss_kb=N" on stderr after it ends,
// from the kernel's account of the child (wait4), so that the command needs no help of its own.
// The exit status is the command's (128 + N for a signal N).
//
// usage: reliability_peak_rss COMMAND [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: reliability_peak_rss COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t Child = fork();
  if (Child < 0) {
    std::perror("reliability_peak_rss: fork");
    return 2;
  }
  if (Child == 0) {
    execvp(Argv[1], Argv + 1);
    std::perror("reliability_peak_rss: exec");
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  while (wait4(Child, &Status, 0, &Usage) < 0) {
  }
  std::fprintf(stderr, "peak_rss_kb=%ld\n", Usage.ru_maxrss);
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
  return WEXITSTATUS(Status);
}
