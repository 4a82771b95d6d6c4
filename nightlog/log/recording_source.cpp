#include "nightlog/log/recording_source.hpp"

#include "nightlog/log/edf_recording.hpp"

namespace Nightlog {

Base::Result<std::unique_ptr<Recording_Reader::Source>> Open_Source(int Fd, const std::string& Path,
                                                                    const Recording_Rules& Rules) {
  if (Edf_Kind_Of_File(Fd) != Edf_Kind::None) return Open_Edf_Source(Fd, Path, Rules);
  return Text_Source_Of(Fd, Path);
}

}  // namespace Nightlog
