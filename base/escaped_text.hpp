// Text for a terminal from outside the program (a file's bytes, a device's name): made safe to
// print, whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace Base {

// Control bytes, C1 controls and bytes that are no UTF-8 text become \xNN; printable ASCII and
// valid UTF-8 pass unchanged. Escaping an escaped text changes nothing.
std::string Escaped(std::string_view Text);

}  // namespace Base
