// Inside the recording reader: where its values come from. The text format and the lab's
// EDF/BDF files are each a source; the file's first bytes choose one, never its name.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "nightlog/log/recording_reader.hpp"

namespace Nightlog {

class Recording_Reader::Source {
 public:
  virtual ~Source() = default;
  // The next value; Error gets "PATH...: what is wrong" with Bad.
  virtual Recording_Reader::Step Next(Pc::Integer& Value, std::string& Error) = 0;
  virtual Recording_Header Header() const = 0;
};

// The source for the open regular file Fd (which it takes over and closes), chosen by the
// file's first bytes; or what is wrong with the file's header.
Base::Result<std::unique_ptr<Recording_Reader::Source>> Open_Source(int Fd, const std::string& Path,
                                                                    const Recording_Rules& Rules);

std::unique_ptr<Recording_Reader::Source> Text_Source_Of(int Fd, const std::string& Path);

}  // namespace Nightlog
