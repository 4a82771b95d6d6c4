// Placeholder: replaced by the tick thread, the local clock and the sleeping delay.
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/host/host_services.hpp"

namespace Host {
namespace {
void No_Handler(void*) {}
class Table_Interrupts final : public Pc::Interrupts {
 public:
  Table_Interrupts() {
    for (auto& V : Table_) V = {No_Handler, nullptr};
  }
  Pc::Vector Get_Vector(Pc::Byte Number) override { return Table_[Number]; }
  void Set_Vector(Pc::Byte Number, Pc::Vector Handler) override { Table_[Number] = Handler; }
  void Disable() override {}
  void Enable() override {}
  void Wait_For_Interrupt() override {}

 private:
  Pc::Vector Table_[256];
};
class Local_Clock final : public Pc::Clock {
 public:
  Pc::Clock_Time Time_Of_Day() override {
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    return {static_cast<Pc::Word>(Local.tm_hour), static_cast<Pc::Word>(Local.tm_min),
            static_cast<Pc::Word>(Local.tm_sec), 0};
  }
};
class Sleep_Delay final : public Pc::Delay {
 public:
  void Wait_Milliseconds(Pc::Word Ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
  }
};
}  // namespace
std::unique_ptr<Pc::Interrupts> Make_Tick_Interrupts() { return std::make_unique<Table_Interrupts>(); }
std::unique_ptr<Pc::Clock> Make_Local_Clock() { return std::make_unique<Local_Clock>(); }
std::unique_ptr<Pc::Delay> Make_Sleep_Delay() { return std::make_unique<Sleep_Delay>(); }
}  // namespace Host
