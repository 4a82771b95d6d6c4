// The timer tick's schedule on the host: tick times in whole nanoseconds and the monotonic clock
// they are measured on.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/pc.hpp"

namespace Host {

inline constexpr std::uint64_t Ns_Per_Second = 1'000'000'000ULL;

// Tick K falls at floor(K × 65536 × 10^9 / 1193182) ns. The product K × 65536 × 10^9 leaves 64
// bits after about 4.3 hours of ticks, so the quotient is formed in two parts: 65536 × 10^9 is
// split into whole multiples of 1193182 and a remainder, which gives the same floor exactly.
inline constexpr std::uint64_t Tick_Numerator_Ns = Pc::Ticks_Divisor * Ns_Per_Second;
inline constexpr std::uint64_t Whole_Ns_Per_Tick = Tick_Numerator_Ns / Pc::Timer_Input_Hz;
inline constexpr std::uint64_t Rest_Ns_Per_Tick = Tick_Numerator_Ns % Pc::Timer_Input_Hz;

constexpr std::uint64_t Tick_Time_Ns(std::uint64_t K) {
  return K * Whole_Ns_Per_Tick + K * Rest_Ns_Per_Tick / Pc::Timer_Input_Hz;
}

// The number of ticks whose time has come Elapsed_Ns after the start: the largest K with
// Tick_Time_Ns(K) <= Elapsed_Ns.
constexpr std::uint64_t Ticks_Due(std::uint64_t Elapsed_Ns) {
  // Dividing by one nanosecond more than the whole part of the period never overshoots, and
  // falls short by at most a tick in a day.
  std::uint64_t K = Elapsed_Ns / (Whole_Ns_Per_Tick + 1);
  while (Tick_Time_Ns(K + 1) <= Elapsed_Ns) ++K;
  return K;
}

inline std::uint64_t Monotonic_Ns() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<std::uint64_t>(Now.tv_sec) * Ns_Per_Second +
         static_cast<std::uint64_t>(Now.tv_nsec);
}

inline timespec To_Timespec(std::uint64_t Ns) {
  timespec Time{};
  Time.tv_sec = static_cast<time_t>(Ns / Ns_Per_Second);
  Time.tv_nsec = static_cast<long>(Ns % Ns_Per_Second);
  return Time;
}

// Sleeps until the monotonic clock reads Deadline_Ns. A signal handled meanwhile does not cut
// the sleep short.
inline void Sleep_Until_Ns(std::uint64_t Deadline_Ns) {
  const timespec Deadline = To_Timespec(Deadline_Ns);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Deadline, nullptr) == EINTR) {
  }
}

}  // namespace Host
