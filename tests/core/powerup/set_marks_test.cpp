// SetBadBlockMarks: the power-up's reading of the factory marks, the
// scheme's blocks to mark and the reports to the scheme in one call, on
// devices that are already powered; its errors are those of the power-up
// and leave the module able to power down.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/powerup/powerup_fixture.h"

namespace powertest {
namespace {

class SetMarksTest : public PowerUpTest {
public:
    // Powered devices whose marks changed after the power-up: socket 3's
    // block 12 now carries a mark in page 0.
    void PoweredWithANewMark() {
        TestScheme::Reset();
        Ready(SmallPart(), {{{4}, {9}, {}, {}}});
        auto up = PowerUp();
        ASSERT_FALSE(up.Raised()) << up.exception->what();
        ASSERT_EQ(*up.value, 0);
        std::vector<uint8_t> page = dev(3).RawPage(12, 0);
        page[2048] = page[2049] = 0x00;
        dev(3).WriteRawPage(12, 0, page);
        TestScheme::Reset();
        host().ClearRecords();
    }
    sim::CallResult<int> SetMarks() { return host().Call([&] { return nand->SetBadBlockMarks(); }); }
};

TEST_F(SetMarksTest, ReadsMarksAddsTheSchemesBlocksAndReportsThemWithoutWriting) {
    PoweredWithANewMark();
    // Socket 1 also asks for block 9, which is bad already.
    TestScheme::config.mark_result = 0;
    TestScheme::config.mark_blocks = {{{}, {3, 9}, {}, {}}};
    auto r = SetMarks();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);

    EXPECT_EQ(nand->m_MarkBadResult, 0u);
    ASSERT_NE(nand->m_SavedBBMap_p, nullptr);
    EXPECT_EQ(MapText(nand->m_SavedBBMap_p), ExpectedMapText({{{4}, {9}, {}, {12}}})) << "the factory map as read";
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText({{{4}, {3, 9}, {}, {12}}}));
    const std::vector<std::pair<uint16_t, uint32_t>> reports = {{0x2, 3}, {0x1, 4}, {0x2, 9}, {0x8, 12}};
    EXPECT_EQ(TestScheme::record.reports, reports);
    const std::vector<std::string> tail = {"ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify"};
    const auto& ev = TestScheme::record.events;
    ASSERT_GE(ev.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(ev.end() - long(tail.size()), ev.end()), tail);
    // The marks are the first program's to write: the block is untouched.
    EXPECT_EQ(dev(1).RawPage(3, 0), std::vector<uint8_t>(dev(1).RawPage(3, 0).size(), 0xFF));
    EXPECT_EQ(Violations(), "");

    auto down = PowerDown();
    EXPECT_FALSE(down.Raised()) << down.exception->what();
    EXPECT_EQ(nand->m_SavedBBMap_p, nullptr);
}

TEST_F(SetMarksTest, ItsErrorsAreThePowerUpsAndThePowerDownStillRuns) {
    struct Case {
        const char* name;
        std::function<void(SetMarksTest&)> arrange;  // on powered devices
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"the scheme refuses a bad block", [](SetMarksTest&) { TestScheme::config.refuse_report_block = 9; }, 553,
         "Unknown error calling ReportBadBlock"},
        {"the scheme finds the bad blocks unacceptable",
         [](SetMarksTest&) { TestScheme::config.read_notify_true = true; }, 553,
         "unexpected number or position of bad blocks see eventlog"},
        {"the host refuses an identity failure twice",
         [](SetMarksTest& t) {
             t.dev(1).InjectWrongIdentity({0x2C, 0xB5});
             t.host().RefuseDutErrors(2);
         },
         553, "Unknown error calling BadBlockMemUpdate"},
        {"a saved map is still there",
         [](SetMarksTest& t) {
             TestScheme::config.mark_result = 1;
             auto first = t.SetMarks();
             ASSERT_FALSE(first.Raised()) << first.exception->what();
         },
         553, "Memory Leak Detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoweredWithANewMark();
        c.arrange(*this);
        auto r = SetMarks();
        ASSERT_TRUE(r.Raised()) << "answered " << (r.value ? *r.value : -1);
        EXPECT_EQ(r.exception->code, c.code);
        EXPECT_EQ(r.exception->message, c.message);
        host().RefuseDutErrors(0);
        auto down = PowerDown();
        EXPECT_FALSE(down.Raised()) << down.exception->what();
        EXPECT_EQ(Violations(), "");
    }
}

TEST_F(SetMarksTest, BeforeInitializeItIsAnError) {
    Boot();
    Create();
    auto r = SetMarks();
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->message, "not intialized");
}

}  // namespace
}  // namespace powertest
