// The scheme's own mark styles ("bad block detection"): page checks through
// the compare logic, table pages read into host buffers, and the fallbacks
// when the scheme cannot give a map.
#include <gtest/gtest.h>

#include "core/powerup/powerup_fixture.h"
#include "platform/bytes.h"

namespace powertest {
namespace {

using AlgorithmTypes::BBSCAN;

// With 1024 main words in front of the spare area, this is spare word 3, at bytes 2054 and 2055 of
// the raw page.
constexpr uint32_t kSpare3 = 1024 + 3;  // a spare word of the built-in page layout

// A page holding these 16-bit words from word `first` on, the rest erased.
std::vector<uint8_t> PageWith(uint32_t first, const std::vector<uint16_t>& words) {
    std::vector<uint8_t> page(SmallPart().PageBytes(), 0xFF);
    // Word n lands in bytes 2n and 2n+1, high byte first, so PageWith(1000, two words) fills bytes
    // 2000 to 2003. There is no bounds check: first plus the number of words must stay within the
    // page.
    for (size_t i = 0; i < words.size(); ++i) be::Store16(&page[2 * (first + i)], words[i]);
    return page;
}

// Empty when equal; else the first differing offset and both bytes.
std::string PageDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    // The sizes must agree first, because the loop below indexes both vectors with the length of
    // `got`.
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        char t[80];
        std::snprintf(t, sizeof t, "offset 0x%zX: got 0x%02X, want 0x%02X", i, unsigned(got[i]), unsigned(want[i]));
        return t;
    }
    return "";
}

// Runs the power-up with a mark style chosen by the scheme. The tests fill the other
// TestScheme::config fields first, call ReadyStyle, and only then write raw pages or change the
// active sockets.
class SchemeStyles : public PowerUpTest {
protected:
    // The scheme answers the style; "bad block detection" turns it on.
    void ReadyStyle(int style, uint32_t detection, const BadLists& bad = {}) {
        TestScheme::config.style = style;
        // This replaces the whole feature list, so a feature set before the call is lost.
        features = {{"bad block detection", detection}};
        Ready(SmallPart(), bad);
    }
};

// Each map entry is a block with one bit per socket. Block 6 gives 0x2 for socket 1. On block 9
// the second query ignores the bits in 0x00FF: 0xFF34 from socket 2 still matches, 0x34FF from
// socket 3 does not, which leaves 0x8. The factory mark on block 4 of socket 0 would show as 4:0x1
// and must be absent.
TEST_F(SchemeStyles, PageCheckComparesTheSchemesWordsOnEveryBlock) {
    // The second query compares the high byte only.
    TestScheme::config.checks = {{1, kSpare3, 0xFFFF, 0x0000}, {2, kSpare3, 0xFFFF, 0x00FF}};
    TestScheme::config.info_answer = true;
    ReadyStyle(1, 2, {{{4}, {}, {}, {}}});
    // Block 6 differs on socket 1 in page 1; in page 2 of block 9 socket 2
    // differs only in the masked low byte, socket 3 in the high byte.
    dev(1).WriteRawPage(6, 1, PageWith(kSpare3, {0x1234}));
    dev(2).WriteRawPage(9, 2, PageWith(kSpare3, {0xFF34}));
    dev(3).WriteRawPage(9, 2, PageWith(kSpare3, {0x34FF}));
    // Counted after the setup, so buffers already held at this point do not disturb the comparison
    // at the end.
    const size_t buffers = host().OutstandingBuffers().size();
    auto r = PowerUp();
    // This has to be an ASSERT: the next line dereferences r.value, which holds nothing when the
    // call raised.
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), " 6:0x2 9:0x8")
        << "the scheme's map replaces the factory marks";
    EXPECT_EQ(TestScheme::record.page_queries.size(), 64u) << "two queries on each of 32 blocks";
    // Both queries run on a block before the next block starts: entry 5 is 2 * 2 + 1, the query
    // with index 1 on block 2. A scan that finished one query over all blocks first would have
    // block 5 here.
    EXPECT_EQ(TestScheme::record.page_queries[5], (std::pair<int, int>{1, 2}));
    EXPECT_TRUE(ConsoleHas("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"));
    EXPECT_TRUE(Violations().empty()) << Violations();
    EXPECT_EQ(host().OutstandingBuffers().size(), buffers) << "the three query buffers went back";
}

TEST_F(SchemeStyles, PageCheckStopsWhenTheAnswerNamesAnActiveSocket) {
    struct Case {
        const char* name;
        uint8_t job;
        size_t queries;
    };
    // The scheme names socket 0 (0x01) in its answer. With job 0x0F that socket is active and the
    // scan ends after one query. With 0x0E the two masks share no bit, so the single check runs on
    // all 32 blocks.
    const Case cases[] = {{"active socket named", 0x0F, 1}, {"only a socket outside the job", 0x0E, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset clears the recorded queries, so each count belongs to one case. It must come
        // before ReadyStyle, which writes the style into the same config.
        TestScheme::Reset();
        TestScheme::config.checks = {{0, kSpare3, 0xFFFF, 0}};
        TestScheme::config.stop_sockets = 0x01;
        TestScheme::config.info_answer = true;
        ReadyStyle(1, 1);
        host().SetActiveSockets(c.job);
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(TestScheme::record.page_queries.size(), c.queries);
    }
}

TEST_F(SchemeStyles, TablePagesAreReadIntoHostBuffersPerSocket) {
    TestScheme::config.table_pages = {{30, 0}, {31, 2}};
    TestScheme::config.info_answer = true;
    ReadyStyle(2, 1, {{{7}, {}, {}, {}}});
    // A table is a list of block numbers closed by 0xFFFF. Socket 0 lists 3 and 11, socket 2 lists
    // 5 on the second table page, and the map joins both pages. The factory mark on block 7 does
    // not appear in it.
    dev(0).WriteRawPage(30, 0, PageWith(0, {3, 11, 0xFFFF}));
    dev(2).WriteRawPage(31, 2, PageWith(0, {5, 0xFFFF}));
    // These words add nothing to the map but matter for the buffer comparison below: they sit far
    // into the page and their two bytes differ, so a short read or swapped bytes would show.
    dev(3).WriteRawPage(30, 0, PageWith(1000, {0xA55A, 0x0102}));  // not a list: word 0 is erased
    const size_t buffers = host().OutstandingBuffers().size();
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), " 3:0x1 5:0x4 11:0x1");

    // The loops below index table_reads, so a wrong count has to stop the test here.
    ASSERT_EQ(TestScheme::record.table_reads.size(), 2u);
    const std::pair<uint32_t, uint32_t> where[2] = {{30, 0}, {31, 2}};
    for (size_t i = 0; i < 2; ++i)
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "table page " << i << ", socket " << s);
            EXPECT_EQ(PageDiff(TestScheme::record.table_reads[i][s], dev(s).RawPage(where[i].first, where[i].second)),
                      "");
        }
    EXPECT_TRUE(Violations().empty()) << Violations();
    EXPECT_EQ(host().OutstandingBuffers().size(), buffers) << "the four page buffers went back";
}

TEST_F(SchemeStyles, TableReadingEndsWithARefusedPageOrOneOutsideTheDevice) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pages;
        int refuse_from;
        size_t reads;
    };
    // The device has blocks 0 to 31 with pages 0 to 3. A refused page has already been read and
    // counts, hence one read in the first case. An address outside the device is not read and also
    // ends the list: block 31 after block 32 is never reached. A refuse_from of -1 refuses
    // nothing.
    const Case cases[] = {
        {"analysis refused at the first page", {{30, 0}, {31, 0}}, 0, 1},
        {"a block past the device", {{30, 0}, {32, 0}, {31, 0}}, -1, 1},
        {"a page past the block", {{30, 4}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScheme::Reset();
        TestScheme::config.table_pages = c.pages;
        TestScheme::config.table_refuse_from = c.refuse_from;
        TestScheme::config.info_answer = true;
        ReadyStyle(2, 1);
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(TestScheme::record.table_reads.size(), c.reads);
        EXPECT_TRUE(Violations().empty()) << Violations();
    }
}

// info_answer stays unset after the reset, so the scheme supplies no map. In these cases detection
// 2 and 3 fall back to the factory marks, while detection 1 fails the sockets and raises.
TEST_F(SchemeStyles, WithoutTheSchemesMapTheDetectionValueDecides) {
    struct Case {
        const char* name;
        int style;
        uint32_t detection;
        bool fallback;  // else every active socket is failed and the power-up ends
    };
    const Case cases[] = {
        {"page check, detection 2", 1, 2, true},
        {"page check, detection 1", 1, 1, false},
        {"table, detection 3", 2, 3, true},
        {"table, detection 1", 2, 1, false},
    };
    const BadLists bad = {{{2}, {}, {8}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestScheme::Reset();
        TestScheme::config.base_page_check = true;  // the base analysis: 0xFF00, stop at once
        TestScheme::config.table_pages = {{30, 0}};
        ReadyStyle(c.style, c.detection, bad);
        host().SetActiveSockets(0x07);
        auto r = PowerUp();
        if (c.fallback) {
            ASSERT_FALSE(r.Raised()) << r.exception->what();
            EXPECT_TRUE(LogHas("Use BBMARK_DEFAULT BB mark style As error met\n")) << EventLogText();
            EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText(bad)) << "the factory marks";
            EXPECT_TRUE(host().DutErrors().empty());
        } else {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->message, "Unknown error calling BadBlockMemUpdate");
            EXPECT_TRUE(LogHas("BB mark style As error met\n")) << EventLogText();
            ASSERT_EQ(host().DutErrors().size(), 1u);
            EXPECT_EQ(host().DutErrors()[0].code, uint32_t(BBSCAN));
            // The mask is the job of three sockets; socket 3 was not active and must not be
            // failed.
            EXPECT_EQ(host().DutErrors()[0].mask, 0x07);
        }
        if (c.style == 1) {
            EXPECT_EQ(TestScheme::record.page_queries.size(), 1u) << "stopped at the first page";
        }
        // Checked after both outcomes, since a power-up that raises must leave the same scan mode
        // as one that succeeds.
        EXPECT_EQ(host().ScanMode(), 1u);
    }
}

TEST_F(SchemeStyles, NoActiveSocketLeftEndsTheScan) {
    TestScheme::config.table_pages = {{30, 0}};
    TestScheme::config.info_answer = true;
    ReadyStyle(2, 2);
    host().SetActiveSockets(0x01);
    // Socket 0 is the only one in the job, so its failed identity empties the active set.
    // Detection 2 does not help here: the power-up raises instead of falling back to the factory
    // marks.
    dev(0).InjectWrongIdentity({0x2C, 0x00});
    auto r = PowerUp();
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->message, "Unknown error calling BadBlockMemUpdate");
    EXPECT_TRUE(ConsoleHas("No active sockets left!"));
    EXPECT_EQ(host().ScanMode(), 1u);
}

}  // namespace
}  // namespace powertest
