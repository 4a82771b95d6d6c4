#include "nightlog/log/recording_source.hpp"

#include <unistd.h>

#include <cerrno>

#include "nightlog/log/edf_recording.hpp"

namespace Nightlog {

Base::Result<std::unique_ptr<Recording_Reader::Source>> Open_Source(int Fd, const std::string& Path,
                                                                    const Recording_Rules& Rules) {
  unsigned char First[8] = {};
  std::size_t Got = 0;
  while (Got < sizeof First) {
    const ssize_t Read = ::pread(Fd, First + Got, sizeof First - Got, static_cast<off_t>(Got));
    if (Read < 0 && errno == EINTR) continue;
    if (Read <= 0) break;
    Got += static_cast<std::size_t>(Read);
  }
  if (Got == sizeof First && Edf_Kind_Of(First) != Edf_Kind::None)
    return Open_Edf_Source(Fd, Path, Rules);
  return Text_Source_Of(Fd, Path);
}

}  // namespace Nightlog
