// The fixed-buffer formatter against printf's "%*d" and "%*u", which follow the same rule
// (padded with spaces, a minus inside the width, a wider value written whole, width 0 bare):
// every 16-bit value, signed and unsigned, in every width the monitor uses and beyond the 8-byte blank store.
#include <gtest/gtest.h>

#include <limits>

#include "monitor/text_format.hpp"
#include "tests/monitor/test_support.hpp"

namespace Monitor_Test {
namespace {

TEST(Text_Format, Every_Signed_Value_In_Every_Width_As_Printf_Gives_It) {
  for (int Width = 0; Width <= 9; ++Width)
    for (int Value = std::numeric_limits<Pc::Integer>::min();
         Value <= std::numeric_limits<Pc::Integer>::max(); ++Value) {
      Monitor::Fixed_Text<16> Text;
      Text.Signed(static_cast<Pc::Integer>(Value), Width);
      ASSERT_EQ(Text.View(), Format("%*d", Width, Value)) << "width " << Width;
    }
}

TEST(Text_Format, Every_Unsigned_Value_In_Every_Width_As_Printf_Gives_It) {
  for (int Width = 0; Width <= 9; ++Width)
    for (unsigned Value = 0; Value <= std::numeric_limits<Pc::Word>::max(); ++Value) {
      Monitor::Fixed_Text<16> Text;
      Text.Unsigned(static_cast<Pc::Word>(Value), Width);
      ASSERT_EQ(Text.View(), Format("%*u", Width, Value)) << "width " << Width;
    }
}

TEST(Text_Format, Pieces_Follow_Each_Other_And_The_Line_End_Is_Cr_Lf) {
  Monitor::Fixed_Text<32> Text;
  Text.Text("a").Signed(-5, 3).Unsigned(7, 2).Text(":").End_Line();
  EXPECT_EQ(Text.View(), "a -5 7:\r\n");
  EXPECT_EQ(Text.Line(), "a -5 7:");
  Monitor::Fixed_Text<8> Bare;
  Bare.Text("x");
  EXPECT_EQ(Bare.Line(), "x");
  Monitor::Fixed_Text<32> Lines;
  Lines.Text("one").End_Line().Text("two").End_Line().Text("three");
  EXPECT_EQ(Lines.Line(0), "one");
  EXPECT_EQ(Lines.Line(1), "two");
  EXPECT_EQ(Lines.Line(2), "three");
  EXPECT_EQ(Lines.Line(3), "");
}

TEST(Text_Format, A_Text_Filled_To_Its_Capacity_Holds_It_All) {
  Monitor::Fixed_Text<8> Text;
  Text.Text("ab").Signed(-32768, 6);
  EXPECT_EQ(Text.View(), "ab-32768");
}

}  // namespace
}  // namespace Monitor_Test
