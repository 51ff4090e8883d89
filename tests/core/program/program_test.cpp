// The program road on both FPGA roads: layout, page supply, failures.
#include <gtest/gtest.h>

#include "core/program/program_fixture.h"

namespace progtest {
namespace {

class ProgramRoad : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    Rig Base() { return GetParam() ? Rig::Accelerated() : Rig::Standard(); }
};

TEST_P(ProgramRoad, SchemeOneLaysTheImageOutOverTheBadBlocks) {
    Rig r = Base();
    r.bad = {{{3}, {}, {1, 7}, {5}}};
    Ready(r);
    ASSERT_EQ(PowerUp(), 0);
    ASSERT_EQ(Erase(), 0);
    ASSERT_EQ(BlankCheck(), 0);
    const sim::WindowRun run = Program();
    EXPECT_EQ(run.result, 0);
    EXPECT_GT(run.windows, 1u);
    EXPECT_TRUE(host().DutErrors().empty());
    const auto problems = SchemeLayoutProblems();
    EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
    EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
    EXPECT_TRUE(host().Faults().empty()) << bbmtest::Join(host().Faults());
}

INSTANTIATE_TEST_SUITE_P(Roads, ProgramRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sequencer" : "Standard"; });

}  // namespace
}  // namespace progtest
