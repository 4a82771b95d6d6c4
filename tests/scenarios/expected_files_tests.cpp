// Every scenario's log and devices file, byte for byte against the files under expected/.
// These prove only that nothing changed; the other tests say why the lines that matter are
// what they are.
#include <gtest/gtest.h>

#include "tests/scenarios/scenario_support.hpp"

namespace {

using namespace Scenario;

class Expected_Files : public ::testing::TestWithParam<Run_Setup> {};

TEST_P(Expected_Files, LogAndDevicesMatchByteForByte) {
  const Run_Setup& Setup = GetParam();
  if (Setup.Uses_Shared_Data && !Shared_Data_Present())
    GTEST_SKIP() << "the recordings are not in " << Shared_Data_Dir();
  const Run_Result& Got = Result_Of(Setup.Name);
  EXPECT_EQ(Got.Exit_Code, 0);
  // Every script ends with its own F1, not with its input running out.
  EXPECT_EQ(Got.Diagnostics, "");
  EXPECT_TRUE(Got.Log_Exists);
  Check_Expected_Files(Setup, Got);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Expected_Files, ::testing::ValuesIn(All_Scenarios()),
                         [](const ::testing::TestParamInfo<Run_Setup>& Info) {
                           return Info.param.Name;
                         });

}  // namespace
