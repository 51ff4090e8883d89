// A whole program job as the host runs it (Initialize, PowerUp, Erase,
// BlankCheck, Program window by window, PowerDown) on four simulated
// sockets, on the standard FPGA and on the accelerated FPGA.
#include <gtest/gtest.h>

#include "core/program/program_fixture.h"

namespace progtest {
namespace {

struct JobCase {
    const char* name;
    int scheme;
    std::array<std::vector<uint32_t>, 4> bad;
    bool per_socket;
    std::map<uint32_t, uint8_t> null_sockets;
    std::vector<TestSchemePreProg> preprog;
    uint32_t prog_blocks;  // the test scheme's logical blocks (0: its default)
    uint32_t window_blocks;
};

class ProgramJob : public ProgramTest {
protected:
    // Every good block holds old data before the job (with good marks, as a
    // programmed device has them), so that the erase has something to do.
    void FillWithOldData() {
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < rig.blocks; ++b) {
                if (dev(s).IsFactoryBad(b)) continue;
                std::vector<uint8_t> old(rig.BlockBytes(), uint8_t(0x5A ^ b));
                for (uint32_t p = 0; p < rig.pages; ++p) {
                    old[p * rig.PageBytes() + rig.MainBytes()] = 0xFF;
                    old[p * rig.PageBytes() + rig.MainBytes() + 1] = 0xFF;
                }
                dev(s).LoadRawBlock(b, old);
            }
    }

    // The job on one road; the devices' contents afterwards.
    std::array<std::vector<std::vector<uint8_t>>, 4> RunJob(const JobCase& c, bool sequencer) {
        SCOPED_TRACE(sequencer ? "sequencer road" : "standard road");
        Rig r = sequencer ? Rig::Accelerated() : Rig::Standard();
        r.scheme = c.scheme;
        r.bad = c.bad;
        TestScheme::config = TestScheme::Config();
        TestScheme::config.per_socket = c.per_socket;
        TestScheme::config.null_sockets = c.null_sockets;
        TestScheme::config.preprog = c.preprog;
        TestScheme::config.prog_blocks = c.prog_blocks;
        Ready(r);
        FillWithOldData();

        EXPECT_EQ(PowerUp(), 0);
        EXPECT_EQ(Erase(), 0);
        EXPECT_EQ(BlankCheck(), 0);
        const sim::WindowRun run = Program(c.window_blocks);
        EXPECT_EQ(run.result, 0);
        EXPECT_GT(run.windows, 2u) << "the image comes in several windows";

        const auto problems = SchemeLayoutProblems();
        EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
        EXPECT_TRUE(host().DutErrors().empty());
        EXPECT_EQ(host().ActiveSocketMask(), 0x0F);
        for (const TestSchemePreProg& pp : c.preprog) {
            if (uint32_t(pp.block) >= rig.img_blocks) continue;
            EXPECT_FALSE(host().BlockUsage(1, uint32_t(pp.block))) << "pre-programmed block " << pp.block;
        }
        PowerDown();
        EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
        EXPECT_TRUE(host().Faults().empty()) << bbmtest::Join(host().Faults());
        return DeviceContents();
    }
};

TEST_F(ProgramJob, BothRoadsLayTheImageOutAndLeaveTheSameDevices) {
    const JobCase cases[] = {
        {"Skip Bad Blocks with factory bad blocks on three sockets", 1, {{{3}, {}, {1, 7}, {12}}}, false, {}, {}, 0, 3},
        {"one page per socket, pages and sockets left out, pre-programmed blocks",
         int(TestScheme::kNumber),
         {{{}, {2}, {}, {9}}},
         true,
         {{TestScheme::Key(0, 2), 0x6}, {TestScheme::Key(3, 0), TestScheme::kNoData}, {TestScheme::Key(7, 3), 0x1}},
         {{4, {{14, 14, 15, 14}}}, {30, {{15, 15, 14, 15}}}},
         12,
         4},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto standard = RunJob(c, false);
        const auto sequencer = RunJob(c, true);
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < rig.blocks; ++b) {
                const std::string d = bbmtest::HexDiff(sequencer[s][b], standard[s][b]);
                EXPECT_TRUE(d.empty()) << "socket " << s << " block " << b << " (sequencer against standard):\n" << d;
            }
    }
}

// One job in which each operation finds a fault on another socket: the
// erase of one block fails on socket 1, a programmed word survives on
// socket 3, a page fails to program on socket 2. Each is reported once at
// its address and the socket leaves the job; socket 0 gets the whole image.
class ProgramJobFaults : public ProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramJobFaults, EachSocketFailsAtItsFaultAndTheOthersComplete) {
    Rig r = GetParam() ? Rig::Accelerated() : Rig::Standard();
    r.bad = {{{5}, {}, {}, {}}};
    Ready(r);
    ASSERT_EQ(PowerUp(), 0);
    const uint32_t eraseBlock = 6, blankLogical = 4, progLogical = 9;
    dev(1).InjectEraseFailure(eraseBlock);
    dev(2).InjectProgramFailure(Placement(progLogical)[2], 1);

    EXPECT_EQ(Erase(), 0);
    // A word the erase did not clear (written after it).
    std::vector<uint8_t> page(rig.PageBytes(), 0xFF);
    page[300] = 0x00;
    dev(3).WriteRawPage(Placement(blankLogical)[3], 2, page);
    EXPECT_EQ(BlankCheck(), 0);
    EXPECT_EQ(Program(4).result, 0);

    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].code, uint32_t(ERASE));
    EXPECT_EQ(errors[0].mask, 0x2);
    EXPECT_EQ(errors[0].detail, eraseBlock << 12) << Address(errors[0].detail);
    EXPECT_EQ(errors[1].code, uint32_t(BLANKCHECK));
    EXPECT_EQ(errors[1].mask, 0x8);
    EXPECT_EQ(errors[1].detail, blankLogical << 12 | 2) << Address(errors[1].detail);
    EXPECT_EQ(errors[2].code, uint32_t(PROGRAM));
    EXPECT_EQ(errors[2].mask, 0x4);
    EXPECT_EQ(errors[2].detail, progLogical << 12 | 1) << Address(errors[2].detail);
    EXPECT_EQ(host().ActiveSocketMask(), 0x1);
    const auto problems = SchemeLayoutProblems();
    EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
    PowerDown();
    EXPECT_TRUE(host().Faults().empty()) << bbmtest::Join(host().Faults());
}

INSTANTIATE_TEST_SUITE_P(Roads, ProgramJobFaults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sequencer" : "Standard"; });

}  // namespace
}  // namespace progtest
