// The local clock and the sleeping delay of the host.
#include <time.h>

#include "platform/host/host_services.hpp"
#include "platform/host/timing_schedule.hpp"

namespace Host {

namespace {

constexpr long Ns_Per_Hundredth = 10'000'000L;
constexpr std::uint64_t Ns_Per_Millisecond = 1'000'000ULL;

class Local_Clock final : public Pc::Clock {
 public:
  // Hundredths are cut, not rounded: 12:00:00.999 reads 12:00:00.99.
  Pc::Clock_Time Time_Of_Day() override {
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    tm Local{};
    localtime_r(&Now.tv_sec, &Local);
    return {static_cast<Pc::Word>(Local.tm_hour), static_cast<Pc::Word>(Local.tm_min),
            static_cast<Pc::Word>(Local.tm_sec),
            static_cast<Pc::Word>(Now.tv_nsec / Ns_Per_Hundredth)};
  }
};

class Sleep_Delay final : public Pc::Delay {
 public:
  // An absolute deadline: a signal that interrupts the sleep neither shortens nor lengthens it.
  void Wait_Milliseconds(Pc::Word Milliseconds) override {
    Sleep_Until_Ns(Monotonic_Ns() + std::uint64_t{Milliseconds} * Ns_Per_Millisecond);
  }
};

}  // namespace

std::unique_ptr<Pc::Clock> Make_Local_Clock() { return std::make_unique<Local_Clock>(); }
std::unique_ptr<Pc::Delay> Make_Sleep_Delay() { return std::make_unique<Sleep_Delay>(); }

}  // namespace Host
