#include "nightlog/log/recording_source.hpp"

namespace Nightlog {

Base::Result<std::unique_ptr<Recording_Reader::Source>> Open_Source(int Fd, const std::string& Path,
                                                                    const Recording_Rules&) {
  return Text_Source_Of(Fd, Path);
}

}  // namespace Nightlog
