// The I/O ports: the LED port is the parallel port's data register through ppdev; there is no
// other port hardware on the host.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/devices_host.hpp"

namespace Host {

namespace {

constexpr Pc::Byte No_Hardware = 0xFF;  // what a read of an empty port gives

std::int64_t Monotonic_Ns() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return std::int64_t{Now.tv_sec} * 1'000'000'000 + Now.tv_nsec;
}

std::string Errno_Text(const char* What) { return std::string(What) + ": " + std::strerror(errno); }

}  // namespace

Parport_Ports::Parport_Ports(std::string Device_Path) : Path_(std::move(Device_Path)) {
  Try_Claim();
}

Parport_Ports::~Parport_Ports() {
  if (Fd_ < 0) return;
  ::ioctl(Fd_, PPRELEASE);
  ::close(Fd_);
}

bool Parport_Ports::Try_Claim() {
  Last_Try_Ns_ = Monotonic_Ns();
  const int Fd = ::open(Path_.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    Error_ = Errno_Text("cannot open");
    return false;
  }
  if (::ioctl(Fd, PPCLAIM) != 0) {
    Error_ = Errno_Text("cannot claim the port");
    ::close(Fd);
    return false;
  }
  Fd_ = Fd;
  Error_.clear();
  return true;
}

void Parport_Ports::Let_Go(std::string Why) {
  ::ioctl(Fd_, PPRELEASE);
  ::close(Fd_);
  Fd_ = -1;
  Error_ = std::move(Why);
  Last_Try_Ns_ = Monotonic_Ns();
}

Pc::Byte Parport_Ports::In(Pc::Word Port) {
  if (Port != Parallel_Data_Port || Fd_ < 0) return No_Hardware;
  unsigned char Data = 0;
  if (::ioctl(Fd_, PPRDATA, &Data) != 0) return No_Hardware;
  return Data;
}

void Parport_Ports::Out(Pc::Word Port, Pc::Byte Value) {
  if (Port != Parallel_Data_Port) return;
  if (Fd_ < 0 && (Monotonic_Ns() - Last_Try_Ns_ < Parport_Retry_Ns || !Try_Claim())) return;
  unsigned char Data = Value;
  if (::ioctl(Fd_, PPWDATA, &Data) != 0) Let_Go(Errno_Text("cannot write the data register"));
}

Port_Status Parport_Ports::Status() const { return {Path_, Fd_ >= 0, Error_}; }

}  // namespace Host
