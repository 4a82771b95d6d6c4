// The one result shape of the file, recording and parse paths: a value, or the message that
// says why there is none ("FILE:LINE: what is wrong"), ready for the user. A caller checks it
// one way, Ok(), and then takes Value() or Error(). Header only and free of the platform, so
// that every folder may use it.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace Base {

// The failing side of a Result: its message, never empty, and for a caller that answers
// failures differently (an exit code for each) the code of this one; 0 where no one asks.
struct [[nodiscard]] Failure {
  std::string Message;
  int Code = 0;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Both are implicit, so that a function returns either its value or Failure{Message}.
  Result(T Value) : Value_(std::move(Value)) {}
  Result(Failure Failed) : Error_(std::move(Failed.Message)), Code_(Failed.Code) {
    assert(!Error_.empty() && "a failure says what is wrong");
  }

  bool Ok() const { return Value_.has_value(); }

  // Only when Ok().
  T& Value() & {
    assert(Ok());
    return *Value_;
  }
  const T& Value() const& {
    assert(Ok());
    return *Value_;
  }
  T&& Value() && {
    assert(Ok());
    return std::move(*Value_);
  }

  // Empty when Ok().
  const std::string& Error() const { return Error_; }
  // The failure's code; 0 when Ok().
  int Code() const { return Code_; }
  // The failure as it is, to be handed on as the failure of a Result of another kind. Only when
  // not Ok().
  Failure Failed() const {
    assert(!Ok());
    return Failure{Error_, Code_};
  }

 private:
  std::optional<T> Value_;
  std::string Error_;
  int Code_ = 0;
};

// The value of a Result that has nothing to give but its success.
struct Done {};
using Status = Result<Done>;

}  // namespace Base
