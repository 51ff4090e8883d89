// Bad-block marks: special mark descriptors, the blocks the scheme asks to
// mark bad, the fill and the mark pattern of factory bad blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "core/program/program_fixture.h"

namespace progtest {
namespace {

using Marks = ProgramTest;

// ---- Special mark descriptors ------------------------------------------------------

struct MarkCase {
    explicit MarkCase(const char* n, std::vector<uint16_t> d) : name(n), descriptor(std::move(d)) {}
    // Spare word `w` of socket `s` (the others read 0xFFFF).
    MarkCase& Word(unsigned s, uint32_t w, uint16_t v) { words.push_back({s, w, v}); return *this; }
    MarkCase& Inverted(uint16_t flag) { flag_type = true; special_flag = flag; return *this; }
    MarkCase& Active(uint8_t m) { active = m; return *this; }
    MarkCase& Reads(size_t n) { want_reads = int(n); return *this; }
    MarkCase& Result(uint16_t r) { want = r; return *this; }

    struct SpareWord {
        unsigned socket;
        uint32_t word;
        uint16_t value;
    };
    const char* name;
    std::vector<uint16_t> descriptor;
    std::vector<SpareWord> words;
    bool flag_type = false;
    std::optional<uint16_t> special_flag;
    uint8_t active = 0x0F;
    int want_reads = -1;  // spare words read
    uint16_t want = 0;
};

TEST_F(Marks, SpecialDescriptorsCombineTheMarkWords) {
    const MarkCase cases[] = {
        MarkCase("only the end", {15}).Word(0, 0, 0).Reads(0),
        MarkCase("one whole word", {1, 15}).Word(2, 0, 0x00FF).Result(0x4),
        MarkCase("an AND word without a mismatch ends it", {1, 2, 15}).Word(3, 1, 0).Reads(1),
        MarkCase("AND of two words", {1, 1, 15}).Word(1, 0, 0).Word(1, 1, 0).Word(2, 0, 0).Result(0x2),
        MarkCase("AND that runs out of sockets stops reading", {1, 1, 2, 15}).Word(2, 0, 0).Word(3, 2, 0).Reads(2),
        MarkCase("OR of two words", {2, 2, 15}).Word(1, 0, 0).Word(3, 1, 0x7FFF).Result(0xA),
        MarkCase("the low byte", {3, 15}).Word(0, 0, 0x12FF).Word(1, 0, 0xFF34).Result(0x2),
        MarkCase("the high byte", {5, 15}).Word(0, 0, 0x12FF).Word(1, 0, 0xFF34).Result(0x1),
        MarkCase("words ahead of the mark are read and ignored", {0, 0, 2, 0, 15}).Word(0, 0, 0).Word(3, 2, 0)
            .Word(1, 3, 0).Reads(4).Result(0x8),
        MarkCase("inverted: a socket is bad when its word is the flag", {2, 15}).Inverted(0x0000).Word(3, 0, 0)
            .Result(0x8),
        MarkCase("inverted: only the sockets of the job count", {2, 15}).Inverted(0x0000).Active(0x0D)
            .Word(3, 0, 0).Word(1, 0, 0).Result(0x8),
        MarkCase("a descriptor without an end reads the spare area and no further", std::vector<uint16_t>(48, 2))
            .Word(2, 31, 0).Reads(32).Result(0x4),
    };
    Ready(Rig::Standard());
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDevices({});
        host().SetActiveSockets(c.active);
        host().ClearFeature("Bad Block Flag Type");
        host().ClearFeature("Special BB flag");
        if (c.flag_type) host().SetFeature("Bad Block Flag Type", 1);
        if (c.special_flag) host().SetFeature("Special BB flag", *c.special_flag);
        for (const MarkCase::SpareWord& w : c.words) {
            std::vector<uint8_t> page = dev(w.socket).RawPage(5, 0);
            const uint32_t at = rig.MainBytes() + 2 * w.word;
            page[at] = uint8_t(w.value >> 8);
            page[at + 1] = uint8_t(w.value);
            dev(w.socket).WriteRawPage(5, 0, page);
        }
        // The scan's way: the page read, the main area passed over, the
        // compare register at 0xFFFF.
        const uint32_t blocks[4] = {5, 5, 5, 5};
        nand->HardwareApi()->PinSet(nand->CePin(), PIN_LOW);
        ASSERT_EQ(nand->ReadPageForCompare(5, blocks, 0), 0);
        for (uint32_t k = 0; k < rig.main_words; ++k) (void)nand->DataPortRead();
        nand->CompareRegSet(0xFFFF);
        nand->CompareMaskRegSet(0x1234);
        fpga().EnableTrace(true);
        fpga().ClearTrace();

        auto r = host().Call([&] { return nand->SpecialBBmarkCompare(c.descriptor.data()); });
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, c.want);
        size_t reads = 0;
        for (const sim::BusCycle& cy : fpga().Trace()) reads += cy.kind == sim::BusCycle::DataOut;
        if (c.want_reads >= 0) {
            EXPECT_EQ(reads, size_t(c.want_reads));
        }
        EXPECT_EQ(fpga().Peek(sim::FpgaMap::kCompareMask, 2), 0x1234u) << "the caller's compare mask comes back";
        EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
        fpga().EnableTrace(false);
    }
}

TEST_F(Marks, AnInvertedMarkNeedsItsFlagValue) {
    Ready(Rig::Standard());
    host().SetFeature("Bad Block Flag Type", 1);
    const uint32_t blocks[4] = {5, 5, 5, 5};
    ASSERT_EQ(nand->ReadPageForCompare(5, blocks, 0), 0);
    const uint16_t descriptor[] = {2, 15};
    auto r = host().Call([&] { return nand->SpecialBBmarkCompare(descriptor); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 552u);
    EXPECT_EQ(r.exception->message, "Cannot find Special BB mark");
}

// ---- Blocks the scheme marks bad ---------------------------------------------------

// The scheme names block 5 on sockets 0 and 1 and block 3 on socket 1, where
// the factory marked it already: the first Program writes the scheme's page
// to pages 0 and 1 of each new one, on its socket only, and the image goes
// around them.
TEST_F(Marks, NewBadBlocksGetTheSchemesPageOnTheirSocketOnly) {
    for (int answer : {0, 1}) {
        SCOPED_TRACE("GetBlocksToMarkBad answers " + std::to_string(answer));
        Rig r = Rig::Standard();
        r.scheme = int(TestScheme::kNumber);
        r.bad = {{{}, {3}, {}, {}}};
        TestScheme::config = TestScheme::Config();
        TestScheme::config.prog_blocks = 8;
        TestScheme::config.mark_result = answer;
        TestScheme::config.mark = {{{5}, {5, 3}, {}, {}}};
        TestScheme::config.mark_pages = 2;
        TestScheme::config.mark_byte = 0x00;
        Ready(r);
        ASSERT_EQ(PowerUp(), 0);
        ASSERT_EQ(Program(3).result, 0);

        if (answer == 0) {
            const std::vector<uint8_t> zeros(rig.PageBytes(), 0x00);
            for (unsigned s : {0u, 1u})
                for (uint32_t p : {0u, 1u}) extra[std::make_tuple(s, 5u, p)] = zeros;
            EXPECT_TRUE(ConsoleHas("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:DUT0-5, DUT1-5, "));
        }
        for (unsigned s = 0; s < 4; ++s) EXPECT_LE(dev(s).ProgramCount(5, 0), 1u) << "written once, socket " << s;
        const auto problems = SchemeLayoutProblems();
        EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
        EXPECT_TRUE(host().DutErrors().empty());
        EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
        PowerDown();
    }
}

// ---- Factory bad blocks filled or marked ---------------------------------------------

struct FillCase {
    const char* name;
    bool feature;
    bool scheme_fill;
    bool erase_first;
};

// Pages 0 and 1 of each factory bad block become zeros on the sockets where
// it is bad; the other sockets' block holds what the image puts there.
TEST_F(Marks, FactoryBadBlocksAreFilledWithZerosWhereTheyAreBad) {
    const FillCase cases[] = {
        {"\"Fill bad block with zero\" 1", true, false, false},
        {"the scheme asks for it", false, true, false},
        {"the scheme asks for an erase first", false, true, true},
        {"nobody asks", false, false, false},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r = Rig::Standard();
        r.scheme = int(TestScheme::kNumber);
        r.bad = {{{3}, {}, {6, 9}, {}}};
        if (c.feature) r.features = {{"Fill bad block with zero", 1}};
        TestScheme::config = TestScheme::Config();
        TestScheme::config.prog_blocks = 8;
        TestScheme::config.fill_zeros = c.scheme_fill;
        TestScheme::config.erase_before_fill = c.erase_first;
        Ready(r);
        ASSERT_EQ(PowerUp(), 0);
        ASSERT_EQ(Program(3).result, 0);

        const bool filled = c.feature || c.scheme_fill;
        const std::vector<uint8_t> zeros(rig.PageBytes(), 0x00);
        if (filled)
            for (const auto& sb : {std::make_pair(0u, 3u), {2u, 6u}, {2u, 9u}})
                for (uint32_t p : {0u, 1u}) extra[std::make_tuple(sb.first, sb.second, p)] = zeros;
        const auto problems = SchemeLayoutProblems();
        EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
        // The erase of a bad block reaches the device, which refuses it.
        EXPECT_EQ(dev(0).FactoryBadEraseAttempts(), c.erase_first ? 1u : 0u);
        EXPECT_EQ(dev(2).FactoryBadEraseAttempts(), c.erase_first ? 2u : 0u);
        EXPECT_EQ(dev(1).FactoryBadEraseAttempts() + dev(3).FactoryBadEraseAttempts(), 0u);
        EXPECT_TRUE(host().DutErrors().empty());
        PowerDown();
    }
}

// "Fill00 to Initial BB": the power-up programs zeros into the mark pages
// of every factory bad block on the sockets where it is bad; the job around
// them is as without.
TEST_F(Marks, Fill00ToInitialBadBlocksZeroesTheirMarkPages) {
    Rig r = Rig::Standard();
    r.bad = {{{3}, {}, {6, 9}, {}}};
    r.features = {{"Fill00 to Initial BB", 1}};
    Ready(r);
    ASSERT_EQ(PowerUp(), 0);
    const std::vector<uint8_t> zeros(rig.PageBytes(), 0x00);
    for (const auto& sb : {std::make_pair(0u, 3u), {2u, 6u}, {2u, 9u}})
        for (uint32_t p : {0u, 1u}) {
            const std::string d = bbmtest::HexDiff(dev(sb.first).RawPage(sb.second, p), zeros);
            EXPECT_TRUE(d.empty()) << "socket " << sb.first << " block " << sb.second << " page " << p << "\n" << d;
            extra[std::make_tuple(sb.first, sb.second, p)] = zeros;
        }
    ASSERT_EQ(Program(4).result, 0);
    const auto problems = SchemeLayoutProblems();
    EXPECT_TRUE(problems.empty()) << bbmtest::Join(problems);
    EXPECT_EQ(host().ActiveSocketMask(), 0x0F);
    PowerDown();
}

// Image data that would write a bad-block mark into a mark page is refused
// before the page is written, on both roads; with "Check BB Marker In
// DataFile" 0 it is written. A refused job leaves the module fit for the
// next operation.
TEST_F(Marks, ImageDataWithABadBlockMarkIsRefused) {
    for (bool sequencer : {false, true}) {
        for (bool check : {true, false}) {
            SCOPED_TRACE(std::string(sequencer ? "sequencer road" : "standard road") +
                         (check ? "" : ", the check switched off"));
            Rig r = sequencer ? Rig::Accelerated() : Rig::Standard();
            if (!check) r.features = {{"Check BB Marker In DataFile", 0}};
            if (sequencer && !check) continue;  // one road is enough for the switch
            Ready(r);
            ASSERT_EQ(PowerUp(), 0);
            std::vector<uint8_t> marked = ImagePage(2, 1);
            marked[rig.MainBytes()] = 0x00;
            marked[rig.MainBytes() + 1] = 0x00;
            std::memcpy(&image[(2 * rig.pages + 1) * rig.PageBytes()], marked.data(), marked.size());
            host().SetImage(image);

            sim::ImageWindows windows(rig.BlockBytes(), 4);
            const uint32_t at = Placement(2)[0];
            auto run = windows.Deliver(image, rig.img_blocks, [&](ImagePageInfo& w) {
                auto c = host().Call([&] { return nand->Program(w); });
                if (c.Raised()) {
                    EXPECT_EQ(c.exception->code, 553u);
                    return -553;
                }
                return *c.value;
            });
            if (check) {
                EXPECT_EQ(run.result, -553);
                for (unsigned s = 0; s < 4; ++s)
                    EXPECT_EQ(dev(s).ProgramCount(Placement(2)[s], 1), 0u) << "the marked page stays unwritten";
                EXPECT_EQ(dev(0).ProgramCount(at, 0), 1u) << "the page before it is written";
                // The next operation finds the bus lines with the processor.
                EXPECT_EQ(BlankCheck(), 0);
                const auto found = DutErrorsOf(BLANKCHECK);
                ASSERT_EQ(found.size(), 1u) << "the first programmed page fails every socket";
                EXPECT_EQ(found[0].mask, 0x0F);
                EXPECT_EQ(found[0].detail, 0u) << Address(found[0].detail);
            } else {
                EXPECT_EQ(run.result, 0);
                EXPECT_EQ(dev(0).ProgramCount(at, 1), 1u);
            }
            EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
        }
    }
}

TEST_F(Marks, TheMarkPatternNeedsALargePageDevice) {
    Ready(Rig::Standard());
    ASSERT_EQ(PowerUp(), 0);
    auto r = host().Call([&] { nand->MarkBadBlock(); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 552u);
    EXPECT_EQ(r.exception->message, "MarkBadBlock() can only run with large page device!");
    EXPECT_TRUE(dev(0).BlocksWithData().empty()) << "nothing written";
}

// An 8-bit device of 2048 main bytes: every page of a factory bad block gets
// byte 5 of each spare segment cleared, on the sockets where it is bad.
TEST_F(Marks, TheMarkPatternGoesOnEveryPageOfABadBlock) {
    Rig r = Rig::Standard();
    r.width = 8;
    r.main_words = 2048;
    r.spare_words = 64;
    r.bad = {{{4}, {}, {}, {4, 9}}};
    Ready(r);
    ASSERT_EQ(PowerUp(), 0);
    auto call = host().Call([&] { nand->MarkBadBlock(); });
    ASSERT_FALSE(call.Raised()) << call.exception->what();
    for (unsigned s = 0; s < 4; ++s)
        for (uint32_t b = 0; b < rig.blocks; ++b)
            for (uint32_t p = 0; p < rig.pages; ++p) {
                std::vector<uint8_t> want(rig.PageBytes(), 0xFF);
                if (dev(s).IsFactoryBad(b)) {
                    const std::vector<uint8_t>& before = snapshot[{s, b}];
                    want.assign(before.begin() + long(p * rig.PageBytes()), before.begin() + long((p + 1) * rig.PageBytes()));
                    for (uint32_t at : {2053u, 2069u, 2085u, 2101u}) want[at] = 0;
                }
                const std::string d = bbmtest::HexDiff(dev(s).RawPage(b, p), want);
                EXPECT_TRUE(d.empty()) << "socket " << s << " block " << b << " page " << p << "\n" << d;
            }
    EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
}

}  // namespace
}  // namespace progtest
