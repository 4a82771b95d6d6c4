// Placeholder: replaced by the terminal console.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/host/host_services.hpp"

namespace Host {
namespace {
class Plain_Console final : public Pc::Console {
 public:
  void Init() override {}
  void Clear() override { std::fputs("\f", stdout); }
  void Write(std::string_view Text) override { std::fwrite(Text.data(), 1, Text.size(), stdout); }
  void End_Line() override { std::fputs("\r\n", stdout); }
  Pc::Key_Test Test_Key() override { return Pc::Key_Test::None; }
  Pc::Key_Test Wait_Key() override { return std::feof(stdin) ? Pc::Key_Test::Ended : Pc::Key_Test::Waiting; }
  Pc::Key_Result Read_Key() override {
    const int C = std::getchar();
    if (C == EOF) return {true, 0};
    return {false, static_cast<Pc::Byte>(C)};
  }
  Pc::Line_Result Read_Line() override {
    std::string Line;
    if (!std::getline(std::cin, Line)) return {true, {}};
    return {false, Line};
  }
  bool End_Requested() override { return false; }
};
}  // namespace
std::unique_ptr<Pc::Console> Make_Terminal_Console() { return std::make_unique<Plain_Console>(); }
void Install_Signal_Handlers() {}
bool End_Requested() { return false; }
void Restore_Terminal() {}
}  // namespace Host
