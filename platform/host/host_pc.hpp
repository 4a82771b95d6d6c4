// The virtual PC on a Linux host.
#pragma once

#include <memory>

#include "platform/pc.hpp"

namespace Host {

class Host_Pc {
 public:
  Host_Pc();
  ~Host_Pc();
  Host_Pc(const Host_Pc&) = delete;
  Host_Pc& operator=(const Host_Pc&) = delete;

  Pc::Machine& Machine() { return *Machine_; }
  // Stops the tone, darkens nothing (the LEDs keep their last byte as the port does), stops the
  // tick, sends the console's last text and restores the terminal. Runs once, at the end; the
  // machine's services are not used after it.
  void Shut_Down();

 private:
  struct Parts;
  std::unique_ptr<Parts> Parts_;
  std::unique_ptr<Pc::Machine> Machine_;
};

}  // namespace Host
