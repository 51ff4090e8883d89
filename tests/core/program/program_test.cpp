// The program road on both FPGA roads: page supply per socket and left-out
// pages, program failures and where they are reported, host stops and
// refusals, verify after programming.
#include <gtest/gtest.h>

#include "core/program/program_fixture.h"

namespace progtest {
namespace {

class ProgramRoad : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Sequencer() const { return GetParam(); }
    Rig Base() {
        Rig r = Sequencer() ? Rig::Accelerated() : Rig::Standard();
        r.scheme = int(TestScheme::kNumber);
        return r;
    }
};

struct PageFault {
    unsigned socket;
    uint32_t logical;  // the failing page's logical block and page
    uint32_t page;
};

struct Expected {
    uint8_t mask;
    uint32_t detail;
};

// One row: the job's page supply and faults, and what the host must see.
struct Case {
    explicit Case(const char* n) : name(n) {}
    Case& PerSocket() { per_socket = true; return *this; }
    Case& LeaveOut(uint32_t key, uint8_t sockets) { null_sockets[key] = sockets; return *this; }
    Case& Fail(unsigned s, uint32_t b, uint32_t p) { fail.push_back({s, b, p}); return *this; }
    Case& Flip(unsigned s, uint32_t b, uint32_t p) { flip.push_back({s, b, p}); return *this; }
    Case& VerifyAfter() { verify_after = true; return *this; }
    Case& Refuse(int n) { refuse = n; return *this; }
    Case& StopAfter(int calls) { sysevt_after = calls; return *this; }
    Case& Active(uint8_t m) { active = m; return *this; }
    Case& Tiny(int s) { tiny_socket = s; return *this; }
    Case& Result(int r) { want_result = r; return *this; }
    Case& ProgramError(uint8_t m, uint32_t a) { program_errors.push_back({m, a}); return *this; }
    Case& VerifyErrorOnSequencer(uint8_t m, uint32_t a) { verify_errors_on_sequencer.push_back({m, a}); return *this; }

    const char* name;
    bool per_socket = false;
    std::map<uint32_t, uint8_t> null_sockets;
    std::vector<PageFault> fail;
    std::vector<PageFault> flip;  // a bit that reads inverted after programming
    bool verify_after = false;
    int refuse = 0;
    int sysevt_after = -1;
    uint8_t active = 0x0F;
    int tiny_socket = -1;
    int want_result = 0;
    std::vector<Expected> program_errors;
    std::vector<Expected> verify_errors_on_sequencer;  // the standard road verifies nothing
};

uint32_t Addr(uint32_t b, uint32_t p) { return b << 12 | p; }

std::string Describe(const std::vector<sim::DutError>& v) {
    std::string s;
    for (const sim::DutError& e : v) {
        char line[80];
        std::snprintf(line, sizeof line, "  code %u mask 0x%X at %s%s\n", unsigned(e.code), unsigned(e.mask),
                      Address(e.detail).c_str(), e.accepted ? "" : " (refused)");
        s += line;
    }
    return s.empty() ? "  none\n" : s;
}

void ExpectErrors(const std::vector<sim::DutError>& got, const std::vector<Expected>& want, const char* what) {
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i].mask == want[i].mask && got[i].detail == want[i].detail;
    std::string w;
    for (const Expected& e : want) {
        char line[64];
        std::snprintf(line, sizeof line, "  mask 0x%X at %s\n", unsigned(e.mask), Address(e.detail).c_str());
        w += line;
    }
    EXPECT_TRUE(same) << what << " reports:\n" << Describe(got) << "want:\n" << (w.empty() ? "  none\n" : w);
}

// Logical blocks 0..5 of the test scheme; factory bad blocks on sockets 0
// and 2 move their later blocks.
const std::array<std::vector<uint32_t>, 4> kBad = {{{3}, {}, {1}, {}}};

TEST_P(ProgramRoad, PagesFailuresStopsAndRefusals) {
    using K = TestScheme;
    const Case cases[] = {
        Case("every socket its own page, some pages and sockets left out")
            .PerSocket().LeaveOut(K::Key(1, 1), 0x5).LeaveOut(K::Key(2, 0), K::kNoData).LeaveOut(K::Key(4, 3), 0x8),
        Case("a socket out of the job: its buffers are never read").PerSocket().Active(0x0B).Tiny(2),
        Case("a page fails inside a block").Fail(1, 4, 1).ProgramError(0x2, Addr(4, 1)),
        Case("the last page of a block fails").Fail(3, 2, 3).ProgramError(0x8, Addr(2, 3)),
        Case("the last page of the job fails").Fail(0, 5, 3).ProgramError(0x1, Addr(5, 3)),
        Case("two sockets fail the same page").Fail(0, 2, 2).Fail(2, 2, 2).ProgramError(0x5, Addr(2, 2)),
        Case("the failing socket sits the next page out")
            .PerSocket().LeaveOut(K::Key(3, 2), 0x4).Fail(2, 3, 1).ProgramError(0x4, Addr(3, 1)),
        Case("the host refuses the failure").Fail(1, 4, 1).Refuse(1).Result(6).ProgramError(0x2, Addr(4, 1)),
        Case("the host refuses the failure of a page other sockets sat out")
            .PerSocket().LeaveOut(K::Key(3, 1), 0x1).Fail(2, 3, 1).Refuse(1).Result(6).ProgramError(0x4, Addr(3, 1)),
        Case("the host stops the job").StopAfter(3).Result(1),
        Case("verify after programming finds a bit that does not hold")
            .Flip(1, 2, 2).VerifyAfter().VerifyErrorOnSequencer(0x2, Addr(2, 2)),
    };
    Ready(Base());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + rig.Road() + ")");
        FreshDevices(kBad);
        TestScheme::config = TestScheme::Config();
        TestScheme::config.prog_blocks = 6;
        TestScheme::config.per_socket = c.per_socket;
        TestScheme::config.null_sockets = c.null_sockets;
        TestScheme::config.tiny_socket = c.tiny_socket;
        host().SetActiveSockets(c.active);
        nand->m_bVerifyAfterProg = c.verify_after;
        ASSERT_EQ(PowerUp(), 0);
        for (const PageFault& f : c.fail) dev(f.socket).InjectProgramFailure(Placement(f.logical)[f.socket], f.page);
        for (const PageFault& f : c.flip) dev(f.socket).InjectBitFlip(Placement(f.logical)[f.socket], f.page, 100, 3);
        host().RefuseDutErrors(c.refuse);
        if (c.sysevt_after >= 0) host().RaiseSysEvtAfter(uint64_t(c.sysevt_after));

        const sim::WindowRun run = Program(2);
        EXPECT_EQ(run.result, c.want_result);
        EXPECT_EQ(run.stopped, c.want_result != 0) << "a failed window ends the job";
        ExpectErrors(DutErrorsOf(PROGRAM), c.program_errors, "program");
        ExpectErrors(DutErrorsOf(VERIFY), Sequencer() ? c.verify_errors_on_sequencer : std::vector<Expected>{},
                     "verify");
        if (c.want_result == 0 && c.flip.empty()) {
            // The other sockets hold their layout (a failed socket is out of
            // the job and not looked at).
            const auto problems = SchemeLayoutProblems();
            EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
        }
        // Every socket the job still has is switched on again.
        EXPECT_EQ(host().EnabledSocketMask(), host().ActiveSocketMask());
        EXPECT_EQ(nand->m_DutMask, 0u);
        EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
        EXPECT_TRUE(host().Faults().empty()) << bbmtest::Join(host().Faults());
        nand->m_bVerifyAfterProg = false;
        PowerDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ProgramRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sequencer" : "Standard"; });

}  // namespace
}  // namespace progtest
