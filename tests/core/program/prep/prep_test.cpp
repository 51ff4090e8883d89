// The preparations of the program road on both FPGA roads: free pages left
// out, the scheme's blocks pre-programmed.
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

const std::array<std::vector<uint32_t>, 4> kBad = {{{3}, {}, {1}, {}}};

std::string Describe(const std::vector<sim::DutError>& v) {
    std::string s;
    for (const sim::DutError& e : v)
        s += "  code " + std::to_string(e.code) + " mask " + std::to_string(e.mask) + " at " + Address(e.detail) + "\n";
    return s.empty() ? "  none\n" : s;
}

// Pages of all 0xFF: "Skip Free Pages" leaves each of them out,
// "Skip Last Free Space" only the run at the end of a block; the next job,
// whose image has data there, programs them.
TEST_P(ProgramRoad, FreePagesAreLeftOutForTheJobThatHasThem) {
    Rig r = Base();
    r.features = {{"Skip Free Pages", 1}};
    Ready(r);
    struct Row {
        const char* name;
        bool free_pages, last_free;
        std::set<std::pair<uint32_t, uint32_t>> skipped;  // logical (block, page)
    };
    const Row rows[] = {
        {"Skip Free Pages", true, false, {{1, 1}, {2, 2}, {2, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}}},
        {"Skip Last Free Space", false, true, {{2, 2}, {2, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " (" + rig.Road() + ")");
        FreshDevices(kBad);
        TestScheme::config = TestScheme::Config();
        TestScheme::config.prog_blocks = 6;
        nand->m_bSkipFreePages = row.free_pages;
        nand->m_bSkipLastFreeSpace = row.last_free;
        for (auto bp : {std::make_pair(1u, 1u), {2u, 2u}, {2u, 3u}, {4u, 0u}, {4u, 1u}, {4u, 2u}, {4u, 3u}})
            SetImagePage(bp.first, bp.second, 0xFF);
        ASSERT_EQ(PowerUp(), 0);
        ASSERT_EQ(Program(2).result, 0);
        for (uint32_t b = 0; b < 6; ++b)
            for (uint32_t p = 0; p < rig.pages; ++p) {
                const std::array<uint32_t, 4> at = Placement(b);
                for (unsigned s = 0; s < 4; ++s)
                    EXPECT_EQ(dev(s).ProgramCount(at[s], p), row.skipped.count({b, p}) ? 0u : 1u)
                        << "socket " << s << " logical " << b << " page " << p;
            }
        auto problems = SchemeLayoutProblems();
        EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
        PowerDown();

        // A later job with data on those pages: nothing of the first job's
        // records may leave them out.
        FreshDevices(kBad);
        ASSERT_EQ(PowerUp(), 0);
        ASSERT_EQ(Program(2).result, 0);
        problems = SchemeLayoutProblems();
        EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
        PowerDown();
    }
}

// The scheme's blocks are pre-programmed at the first Program of the job:
// an image block (taken from the host's image; its program flag is cleared
// so the main pass leaves it alone) and a block beyond the image (the
// scheme's own pages). The next power-up gives the flag back.
TEST_P(ProgramRoad, PreProgrammedBlocksAreWrittenOnceAndTheirFlagsComeBack) {
    Ready(Base());
    TestScheme::config.prog_blocks = 6;
    TestScheme::config.preprog = {{2, {{12, 13, 14, 15}}}, {40, {{10, 10, 11, 10}}}};
    // The flags were sized for the scheme's answer at Initialize (none).
    FreshDevices(kBad);
    ASSERT_EQ(PowerUp(), 0);
    ASSERT_EQ(Program(2).result, 0);

    EXPECT_FALSE(host().BlockUsage(1, 2)) << "the main pass must not program block 2 again";
    ASSERT_NE(nand->m_PreProgFlags_p, nullptr);
    EXPECT_EQ(nand->m_PreProgFlags_p[0], 1);
    EXPECT_EQ(nand->m_PreProgFlags_p[1], 0) << "a block beyond the image has no host flag";
    bool read = false;
    for (const sim::ImageRead& r : host().ImageReads())
        read |= r.offset == 2ull * rig.BlockBytes() && r.len == rig.BlockBytes() && r.given == r.len;
    EXPECT_TRUE(read) << "block 2 comes from the host's image";
    for (unsigned s = 0; s < 4; ++s)
        for (uint32_t p = 0; p < rig.pages; ++p) {
            EXPECT_EQ(dev(s).ProgramCount(12 + s, p), 1u) << "socket " << s << " page " << p;
            EXPECT_EQ(dev(s).ProgramCount(Placement(2)[s], p), 0u) << "socket " << s << " page " << p;
        }
    const auto problems = SchemeLayoutProblems();
    EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
    EXPECT_TRUE(host().DutErrors().empty()) << Describe(host().DutErrors());
    PowerDown();

    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(host().BlockUsage(1, 2)) << "the power-up gives the flag back";
    EXPECT_EQ(nand->m_PreProgFlags_p[0], 0);
    PowerDown();

    // A pre-programmed page that does not read back fails its socket at the
    // page (operation 5); the job goes on.
    FreshDevices(kBad);
    ASSERT_EQ(PowerUp(), 0);
    dev(1).InjectBitFlip(13, 2, 40, 6);
    ASSERT_EQ(Program(2).result, 0);
    const std::vector<sim::DutError> verify = host().DutErrors();
    ASSERT_EQ(verify.size(), 1u) << Describe(verify);
    EXPECT_EQ(verify[0].code, uint32_t(VERIFY));
    EXPECT_EQ(verify[0].mask, 0x2);
    EXPECT_EQ(verify[0].detail, 2u << 12 | 2) << Address(verify[0].detail);
    EXPECT_EQ(host().ActiveSocketMask(), 0x0D);
    PowerDown();
}

INSTANTIATE_TEST_SUITE_P(Roads, ProgramRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sequencer" : "Standard"; });

}  // namespace
}  // namespace progtest
