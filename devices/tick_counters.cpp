#include "devices/tick_counters.hpp"

#include <cassert>

namespace Devices {

void Tick_Counters::Install_Tick_Counters() {
  assert(!Installed_ && "the tick counters are installed once");
  Saved_Exit_ = Machine_.Exit.Head();
  Machine_.Exit.Set_Head({&Tick_Counters::Remove_Tick_Counters, this});
  Saved_Tick_Vector_ = Machine_.Interrupts.Get_Vector(Pc::User_Timer_Tick);
  Machine_.Interrupts.Set_Vector(Pc::User_Timer_Tick, {&Tick_Counters::Tick_Handler, this});
  Installed_ = true;
  Reset_Counter(0);
  Reset_Counter(1);
  Reset_Counter(2);
}

// Entered as an interrupt is, with interrupts already off; they stay off while the previous
// handler gets the same tick.
void Tick_Counters::Tick_Handler(void* Self) {
  auto& Ticks = *static_cast<Tick_Counters*>(Self);
  for (auto& Counter : Ticks.Counters_) Counter = static_cast<Pc::Word>(Counter + 1);
  const Pc::Vector Previous = Ticks.Saved_Tick_Vector_;
  if (Previous.Entry != nullptr) Previous.Entry(Previous.Data);
}

void Tick_Counters::Remove_Tick_Counters(void* Self) {
  auto& Ticks = *static_cast<Tick_Counters*>(Self);
  Ticks.Machine_.Interrupts.Set_Vector(Pc::User_Timer_Tick, Ticks.Saved_Tick_Vector_);
  Ticks.Installed_ = false;
  Ticks.Machine_.Exit.Set_Head(Ticks.Saved_Exit_);
}

void Tick_Counters::Reset_Counter(Pc::Byte Counter) {
  assert(Counter < Counters_.size());
  Pc::Interrupts_Off Guard(Machine_.Interrupts);
  Counters_[Counter] = 0;
}

Pc::Word Tick_Counters::Read_Ticks(Pc::Byte Counter) {
  assert(Counter < Counters_.size());
  Pc::Interrupts_Off Guard(Machine_.Interrupts);
  return Counters_[Counter];
}

Pc::Word Tick_Counters::Elapsed_Seconds(Pc::Byte Counter) {
  return static_cast<Pc::Word>(Read_Ticks(Counter) / Ticks_Per_Second);
}

// The waits end on the same tick as a tight poll of the counter would, but halt between ticks
// instead of spinning: no busy CPU on the host, and virtual time moves on in the sim.
void Tick_Counters::Wait_Ticks(Pc::Word Ticks) {
  Reset_Counter(0);
  while (Read_Ticks(0) < Ticks) Machine_.Interrupts.Wait_For_Interrupt();
}

void Tick_Counters::Wait_Seconds(Pc::Word Seconds) {
  Reset_Counter(0);
  while (Elapsed_Seconds(0) < Seconds) Machine_.Interrupts.Wait_For_Interrupt();
}

}  // namespace Devices
