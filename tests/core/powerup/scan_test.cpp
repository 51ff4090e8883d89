// The plain reading of the factory marks: mark pages, bus widths and page
// sizes, 8-bit marks of 16-bit devices, mark descriptors, two dies, zero
// fill of the marked pages, a socket that stays busy.
#include <gtest/gtest.h>

#include "core/powerup/powerup_fixture.h"
#include "platform/bytes.h"

namespace powertest {
namespace {

using AlgorithmTypes::PROGRAM;
using AlgorithmTypes::READ;

// Asks the module, not the simulated device, which pages of the block it will read for marks, in
// the order of its own index.
std::vector<int> MarkPagesOf(PowerUpNand& n, int block) {
    std::vector<int> pages;
    for (int j = 0; j < n.GetBBMarkPages(block); ++j) pages.push_back(n.GetRealBBMarkPage(block, j));
    return pages;
}

// A page with the given spare words (word index, value); everything else erased.
std::vector<uint8_t> SparePage(const sim::NandGeometry& g, std::vector<std::pair<uint32_t, uint16_t>> words) {
    std::vector<uint8_t> page(g.PageBytes(), 0xFF);
    for (const auto& w : words) {
        // The spare area follows the main words, so spare word 2 of a 16-bit page with 1024 main
        // words starts at byte (1024 + 2) * 2 = 2052.
        const size_t at = (size_t(g.mainWords) + w.first) * g.BytesPerWord();
        // An 8-bit device has one byte per word, and only the low byte of the given value is kept.
        if (g.busWidth == 16)
            be::Store16(&page[at], w.second);
        else
            page[at] = uint8_t(w.second);
    }
    return page;
}

TEST_F(PowerUpTest, MarkPagesFollowDieFlagsAndAreTheOnesRead) {
    struct Case {
        uint32_t die_flags;
        std::vector<int> pages;          // of a 4-page block
        std::vector<uint32_t> marked_on;  // the device's mark pages
        bool found;
    };
    // On a 4-page block 0x40 selects page 0, 0x20 page 2 and 0x10 page 3, and the bits add up;
    // with none of them set, pages 0 and 1 are read. The 0x50 and 0x70 rows mark just one of the
    // selected pages, so one marked page is enough. The last two rows mark only pages that are not
    // selected, and the block must then pass as good.
    const Case cases[] = {
        {0x00, {0, 1}, {0, 1}, true},        {0x40, {0}, {0}, true},
        {0x20, {2}, {2}, true},              {0x10, {3}, {3}, true},
        {0x50, {0, 3}, {3}, true},           {0x70, {0, 2, 3}, {2}, true},
        {0x30, {2, 3}, {2, 3}, true},        {0x10, {3}, {0, 1}, false},
        {0x00, {0, 1}, {3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DieFlags 0x" << std::hex << c.die_flags << " marks on "
                                        << testing::PrintToString(c.marked_on));
        // Starting again from the defaults keeps one case's flags from reaching the next.
        parms = devdef::_parms;
        parms.DieFlags = c.die_flags;
        sim::NandGeometry g = SmallPart();
        g.markPages = c.marked_on;
        Ready(g, {{{}, {11}, {}, {}}});
        // Asked before the power-up, so the page choice depends on the definition and not on
        // anything the scan has read.
        EXPECT_EQ(MarkPagesOf(*nand, 11), c.pages);
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), c.found ? " 11:0x2" : " (none)");
        EXPECT_TRUE(Violations().empty()) << Violations();
    }
}

TEST_F(PowerUpTest, MarksAreReadOnEveryBusWidthAndPageSize) {
    struct Case {
        const char* name;
        unsigned width;
        uint32_t main, spare;
        unsigned style;
        bool confirm;
        uint32_t bb_mark_spec;  // of the device definition
    };
    // The first two geometries both come to 2112 bytes a page and the last two to 528, so within
    // each pair it is the bus width that changes, not the amount of data.
    const Case cases[] = {
        {"16-bit large page, two-byte read", 16, 1024, 32, 3, true, 0x8000},
        {"8-bit large page, two-byte read", 8, 2048, 64, 3, true, 0x8000},
        {"8-bit small page, spare-area read", 8, 512, 16, 1, false, 0},
        {"16-bit small page, built-in mark descriptor", 16, 256, 8, 1, false, 0x8000},
    };
    // Block 5 is bad on sockets 0 and 3, which must merge into one entry, 0x1 | 0x8 = 0x9. Block
    // 31 is the last of the device and catches a scan that ends one block early.
    const BadLists bad = {{{2, 5}, {}, {31}, {5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms = devdef::_parms;
        params = devdef::alg_params;
        parms.BBMarkSpec = c.bb_mark_spec;
        sim::NandGeometry g = SmallPart();
        g.busWidth = c.width;
        g.mainWords = c.main;
        g.spareWords = c.spare;
        g.addressStyle = c.style;
        g.readConfirm = c.confirm;
        Ready(g, bad);
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, 0);
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText(bad));
        EXPECT_TRUE(host().DutErrors().empty());
        EXPECT_TRUE(Violations().empty()) << Violations();
    }
}

TEST_F(PowerUpTest, EightBitMarkOfASixteenBitDeviceComparesTheChosenByte) {
    struct Case {
        uint32_t option;  // host option 8
        uint16_t word;    // spare word 2 of the mark pages
        bool bad;
    };
    // Option 0 looks at the high byte and option 1 at the low byte. The word 0x00FF has a high
    // byte of 0x00, so it is bad under option 0 and good under option 1; 0xFF00 is the reverse.
    const Case cases[] = {{0, 0x00FF, true}, {0, 0xFF00, false}, {1, 0xFF00, true}, {1, 0x00FF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " word 0x" << std::hex << c.word);
        use8bit_marking = true;
        parms.BBMarkSpec = 0;  // the 8-bit mark then sits in spare word 2
        Ready();
        host().SetOptionFlag(8, c.option);
        // Both mark pages get the same word, so the verdict does not depend on which of them is
        // read.
        for (uint32_t p : {0u, 1u}) dev(1).WriteRawPage(4, p, SparePage(SmallPart(), {{2, c.word}}));
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), c.bad ? " 4:0x2" : " (none)");
    }
}

TEST_F(PowerUpTest, TheSchemesMarkDescriptorDecides) {
    struct Case {
        const char* name;
        std::vector<uint16_t> descriptor;
        std::vector<std::pair<uint32_t, uint16_t>> words;  // spare words of block 6, socket 0
        bool bad;
    };
    // Words not listed stay 0xFFFF. The AND form needs spare words 1 and 2 both at zero, so word 1
    // alone leaves the block good. The OR form accepts word 2 alone, but a zero in word 3 lies
    // outside the words it compares. For the byte forms, 0xFF00 has a marked low byte and 0x00FF a
    // marked high byte. A lone end code compares nothing, so even a zeroed word 0 passes.
    const Case cases[] = {
        {"AND: both words marked", {0, 1, 1, 15}, {{1, 0}, {2, 0}}, true},
        {"AND: one word unmarked", {0, 1, 1, 15}, {{1, 0}}, false},
        {"OR: one word marked", {0, 2, 2, 15}, {{2, 0}}, true},
        {"OR: none marked", {0, 2, 2, 15}, {{3, 0}}, false},
        {"low byte marked", {4, 15}, {{0, 0xFF00}}, true},
        {"low byte clean", {4, 15}, {{0, 0x00FF}}, false},
        {"high byte marked", {6, 15}, {{0, 0x00FF}}, true},
        {"only the end code", {15}, {{0, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the previous case's descriptor and records would carry over; the new
        // descriptor has to be set after it.
        TestScheme::Reset();
        TestScheme::config.special_mark = c.descriptor;
        Ready();
        for (uint32_t p : {0u, 1u}) dev(0).WriteRawPage(6, p, SparePage(SmallPart(), c.words));
        auto r = PowerUp();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), c.bad ? " 6:0x1" : " (none)");
        EXPECT_TRUE(Violations().empty()) << Violations();
    }
}

TEST_F(PowerUpTest, InvertedMarkShowsTheSchemesFlagValue) {
    TestScheme::config.special_mark = {1, 15};
    features = {{"Bad Block Flag Type", 1}, {"Special BB flag", 0x5A5A}};
    Ready();
    for (uint32_t p : {0u, 1u}) dev(2).WriteRawPage(9, p, SparePage(SmallPart(), {{0, 0x5A5A}}));
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), " 9:0x4") << "erased words are good, the flag is bad";

    // Without the flag value the inverted form cannot be had.
    features = {{"Bad Block Flag Type", 1}};
    // TestScheme is not reset, so the descriptor is still {1, 15} and the dropped feature is the
    // only change from the run above.
    Ready();
    r = PowerUp();
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 552u);
    EXPECT_EQ(r.exception->message, "Cannot find Special BB mark");
}

TEST_F(PowerUpTest, BothDiesAreScanned) {
    // The last two numbers are the first and last block of each die, both inclusive: 0 to 15 and
    // 16 to 31.
    NandDieInfo dies[2] = {{0xB3, PIN_NAME_E(8), 0, 15}, {0xB5, PIN_NAME_E(9), 16, 31}};
    die_info = dies;
    ce_pins = {8, 9};
    parms.DieFlags = (1u << 8) | (1u << 12);
    sim::NandGeometry g = SmallPart();
    g.dies = 2;
    g.dieIdentity = {{0x2C, 0xB3}, {0x2C, 0xB5}};
    // Blocks 15 and 16 lie on either side of the die boundary and 31 is the last block, so a wrong
    // range or a missing block offset for the second die changes the map. Socket 0 has one bad
    // block in each die.
    const BadLists bad = {{{3, 20}, {}, {16, 31}, {15}}};
    Ready(g, bad);
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText(bad));
    EXPECT_TRUE(host().DutErrors().empty());
    EXPECT_TRUE(Violations().empty()) << Violations();

    // host().Call hands a raised exception back in the result instead of letting it leave the
    // test.
    auto id = host().Call([&] { return nand->IDCheck(); });
    ASSERT_FALSE(id.Raised());
    EXPECT_EQ(*id.value, 1);
    EXPECT_TRUE(host().DutErrors().empty()) << "each die answers with its own identity";
}

TEST_F(PowerUpTest, Fill00ZeroesTheMarkPagesOfTheBadSocketsOnly) {
    features = {{"Fill00 to Initial BB", 1}};
    // Block 5 is bad on sockets 1 and 3 but good on 0 and 2, which shows whether the fill is
    // limited to the bad sockets of a block.
    const BadLists bad = {{{}, {5}, {}, {5, 9}}};
    Ready(SmallPart(), bad);
    // Only page 1 of block 9 fails to program, so page 0 of that block must still end up zeroed.
    dev(3).InjectProgramFailure(9, 1);
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    const std::vector<uint8_t> zeros(SmallPart().PageBytes(), 0);
    for (uint32_t p : {0u, 1u}) {
        EXPECT_EQ(dev(1).RawPage(5, p), zeros) << p;
        EXPECT_EQ(dev(3).RawPage(5, p), zeros) << p;
        EXPECT_TRUE(dev(0).PageErased(5, p));
        EXPECT_TRUE(dev(2).PageErased(5, p));
    }
    EXPECT_EQ(dev(3).RawPage(9, 0), zeros);
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText(bad));
    // The failed program of block 9 page 1 is reported, not passed over.
    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, uint32_t(PROGRAM));
    EXPECT_EQ(errors[0].mask, 0x08);
    // The detail packs the block above bit 12 and the page below it: block 9, page 1 gives 0x9001.
    EXPECT_EQ(errors[0].detail, (9u << 12) | 1u);

    // The power-down reads the marks again but leaves the pages alone.
    ASSERT_FALSE(PowerDown().Raised());
    // A second fill during the power-down would make this 3.
    EXPECT_EQ(dev(1).ProgramCount(5, 0), 2u) << "the factory's program and the fill";
    EXPECT_FALSE(LogHasPrefix("Inconsistent Bad Block Info")) << EventLogText();
    EXPECT_TRUE(Violations().empty()) << Violations();
}

TEST_F(PowerUpTest, ASocketThatStaysBusyIsFailedAndTheOthersGoOn) {
    const BadLists bad = {{{4}, {5}, {6}, {7}}};
    Ready(SmallPart(), bad);
    // Socket 1 stops answering after its factory mark on block 5 is in place, so that mark exists
    // but cannot be read.
    dev(1).SetNeverReady(true);
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    const std::vector<sim::DutError> errors = host().DutErrors();
    // Exactly one error is expected: once failed, the socket must not be reported again for the
    // remaining blocks.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, uint32_t(READ));
    EXPECT_EQ(errors[0].mask, 0x02);
    // Block 5 is missing because its socket dropped out. A failed socket adds no bad blocks to the
    // map, while the marks of the other three are still collected.
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText({{{4}, {}, {6}, {7}}}));
}

TEST_F(PowerUpTest, IsBlockBadAnswersFromThePrimaryMap) {
    Ready(SmallPart(), {{{}, {}, {12}, {}}});
    ASSERT_FALSE(PowerUp().Raised());
    // The arguments are socket, then block. The two negative checks change one of them at a time,
    // so swapping them or ignoring the socket would be noticed.
    EXPECT_TRUE(nand->IsBlockBad(2, 12));
    EXPECT_FALSE(nand->IsBlockBad(1, 12));
    EXPECT_FALSE(nand->IsBlockBad(2, 11));
    // Valid blocks are 0 to 31, so 32 is the first one refused. The exception code 32 below is the
    // code of the failed assertion and matches the block number only by coincidence.
    auto r = host().Call([&] { return nand->IsBlockBad(2, 32); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->message, "assert failed: nBlockNum<m_DevBlocks");
}

}  // namespace
}  // namespace powertest
