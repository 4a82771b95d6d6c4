// Lines ended by CR LF, as the console and the log end them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Test_Support {

// Each line followed by CR LF.
std::string Crlf(std::initializer_list<std::string_view> Lines);
std::string Crlf(const std::vector<std::string>& Lines);
// The lines of a text ended by CR LF, without their ends; an unended last piece comes as a
// line of its own.
std::vector<std::string> Crlf_Lines(std::string_view Text);

}  // namespace Test_Support
