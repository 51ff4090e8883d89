// Schemes 0 ("None"), 1 ("Skip Bad Blocks") and 181 (the skip scheme under
// another number) driven through the bench on several geometries.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "glue/LM_Phapi.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

// Arguments are bus width in bits, main bytes per page, blocks, pages per block and allowed bad
// blocks. The skip scheme offers blocks minus allowed bad blocks: 40 - 4 = 36 logical blocks here,
// then 21, 14 and 10 for the geometries below.
const Geometry kX8Small = Geometry::Small(8, 512, 40, 8, 4);
const Geometry kX16Large = Geometry::Small(16, 2048, 24, 4, 3);
const Geometry kX8Big = Geometry::Small(8, 4096, 16, 2, 2);
const Geometry kX16Big = Geometry::Small(16, 4096, 12, 2, 2);

std::vector<SchemeCase> SkipFamilyRows() {
    std::vector<SchemeCase> rows;
    const BadBlocks kSocket1Has3And4 = {{{}, {3, 4}, {}, {}}};
    // Both numbers get the same four rows, which pins 181 to the behaviour of 1. The number leads
    // each row's name so that a failure shows which one broke.
    for (int scheme : {1, 181}) {
        const std::string n = std::to_string(scheme);
        {
            SchemeCase c;
            c.name = n + ": bad blocks 3 and 4 on socket index 1 move logical 3 to block 5 there only";
            c.scheme = scheme;
            c.geo = kX16Large;
            c.bad = kSocket1Has3And4;
            // On socket index 1 logical 3 passes over blocks 3 and 4 to land on 5, and logical 4
            // follows on 6. Logical 2 lies below the first bad block and stays.
            c.translations = {{2, {2, 2, 2, 2}}, {3, {3, 5, 3, 3}}, {4, {4, 6, 4, 4}}};
            // 24 blocks less the 3 allowed bad ones. The count does not depend on how many bad
            // blocks a socket really has: socket index 1 has two, the others none.
            c.prog_blocks = 21;
            c.read_blocks = 21;
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + ": every socket skips its own bad blocks, 8-bit 512-byte pages, split windows";
            c.scheme = scheme;
            c.geo = kX8Small;
            // Index 0 loses blocks 1 to 3, so logical 35 goes to 38; its bad block 39 lies beyond
            // that and shifts nothing. Index 3 has the full 4 allowed bad blocks below its end, so
            // logical 35, the last one, lands on the last block, 39.
            c.bad = {{{1, 2, 3, 39}, {7}, {}, {20, 21, 22, 23}}};
            // 7 divides neither the 40 device blocks nor the 36 logical ones, so the windows
            // cannot all be full.
            c.window_blocks = 7;
            c.translations = {{1, {4, 1, 1, 1}}, {19, {22, 20, 19, 19}}, {35, {38, 36, 35, 39}}};
            c.failed_sockets = 0;
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + ": 8-bit 4096-byte pages, bad block 0 fails that socket only";
            c.scheme = scheme;
            c.geo = kX8Big;
            // The geometry allows 2 bad blocks, so index 2 is within the limit and fails for block
            // 0 alone.
            c.bad = {{{}, {}, {0, 5}, {9}}};
            c.failed_sockets = 0x04;
            c.dut_errors = {{0x04, 6}};
            // Log lines count sockets backwards: Skt number = 4 - socket index. Index 2 happens to
            // be Skt2, but index 0 is Skt4 and index 1 is Skt3. The masks go by index, so index 2
            // is 0x04.
            c.log_lines = {"Block 0 is bad on Skt2"};
            rows.push_back(c);
        }
        {
            SchemeCase c;
            c.name = n + ": 16-bit 4096-byte pages, host flags leave blocks out";
            c.scheme = scheme;
            c.geo = kX16Big;
            c.bad = {{{4}, {4, 5}, {}, {}}};
            c.unused_blocks = {1, 6};
            rows.push_back(c);
        }
    }
    {
        // This row and the next set no scheme and rely on the default of SchemeCase being the 1 in
        // their names.
        SchemeCase c;
        c.name = "1: too many bad blocks fail the socket and cap its list";
        c.geo = kX8Small;
        // Six bad blocks where 4 are allowed. The log lists five of them, 5 to 9, one more than
        // the limit, and drops block 10.
        c.bad = {{{5, 6, 7, 8, 9, 10}, {}, {}, {}}};
        c.failed_sockets = 0x01;
        c.dut_errors = {{0x01, 6}};
        c.log_lines = {"Skt4 bad blocks= < 6> found(only  5 listed) 5, 6, 7, 8, 9,",
                       "To many bad blocks on Skt4, need:6 blocks"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "1: the built-in device programs 8032 logical blocks";
        c.geo = Geometry::BuiltIn();
        // Counts and translations are enough here; a whole image of the built-in device would be
        // too large to compare page by page.
        c.pages = false;
        c.bad = {{{1, 100, 8191}, {}, {4000, 4001}, {}}};
        c.prog_blocks = 8032;
        c.read_blocks = 8032;
        // Two bad blocks below the target shift logical 8031 to 8033 on indexes 0 and 2. Block
        // 8191 is bad on index 0 as well but lies above the target and does not count.
        c.translations = {{8031, {8033, 8031, 8033, 8031}}};
        rows.push_back(c);
    }
    return rows;
}

std::vector<SchemeCase> NoneRows() {
    std::vector<SchemeCase> rows;
    {
        SchemeCase c;
        c.name = "0: one to one, bad blocks programmed as they are, block 0 fails nobody";
        c.scheme = 0;
        c.geo = kX16Large;
        c.bad = {{{0}, {3, 4}, {}, {}}};
        // This scheme does not move data away from bad blocks, so the layout check must accept
        // programmed bad blocks; without the flag the row would fail.
        c.bad_blocks_may_be_programmed = true;
        c.translations = {{3, {3, 3, 3, 3}}, {23, {23, 23, 23, 23}}};
        // All 24 blocks count: unlike the skip scheme, nothing is held back for the 3 allowed bad
        // blocks.
        c.prog_blocks = 24;
        c.read_blocks = 24;
        c.failed_sockets = 0;
        // The bad blocks are still collected and logged although the layout ignores them.
        c.log_lines = {"Bad blocking scheme = None", "Skt4 bad blocks= < 1> 0,", "Skt3 bad blocks= < 2> 3, 4,"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "0: the built-in device programs all 8192 blocks";
        c.scheme = 0;
        c.geo = Geometry::BuiltIn();
        c.pages = false;
        c.bad = {{{0, 1, 2}, {}, {}, {8191}}};
        c.bad_blocks_may_be_programmed = true;
        c.prog_blocks = 8192;
        c.read_blocks = 8192;
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "0: a longer image than device programs only the device's blocks";
        c.scheme = 0;
        c.geo = kX8Small.WithImageBlocks(44);
        c.pages = false;
        c.prog_blocks = 40;
        // The two counts part here: programming stops at the device's 40 blocks, while the read
        // count follows the 44 blocks of the image.
        c.read_blocks = 44;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "0: 8-bit 512-byte pages in windows of 3 blocks";
        c.scheme = 0;
        c.geo = kX8Small;
        c.window_blocks = 3;
        // Windows of 3 blocks start at 0, 3, 6 and 9, so the bad block is the first of a window on
        // all four sockets.
        c.bad = {{{9}, {9}, {9}, {9}}};
        c.bad_blocks_may_be_programmed = true;
        rows.push_back(c);
    }
    return rows;
}

TEST(SkipScheme, PlacesEveryLogicalBlockOnItsSocketsGoodBlocks) {
    for (const SchemeCase& c : SkipFamilyRows()) RunCase(c);
}

TEST(NoneScheme, ProgramsTheImageOneToOne) {
    for (const SchemeCase& c : NoneRows()) RunCase(c);
}

TEST(SkipScheme, RaisesError40WhenTheGoodBlocksRunOut) {
    struct Row {
        const char* name;
        // One bit per socket index. 0x0D clears bit 1, the very socket that has the bad blocks,
        // and the error is expected all the same.
        uint8_t sockets;
        BadBlocks bad;
        uint32_t logical;
    };
    // 16 blocks, at most 2 bad: logical 14 would need block 16 on socket index 1.
    for (const Row& row : {Row{"active socket", 0x0F, {{{}, {12, 13}, {}, {}}}, 14},
                           Row{"socket without a device counts too", 0x0D, {{{}, {12, 13}, {}, {}}}, 14}}) {
        SCOPED_TRACE(row.name);
        // 16 - 2 gives logical blocks 0 to 13, so 14 is one past the programmed range. Index 1 has
        // lost blocks 12 and 13 and would need 14 + 2 = 16, while the other sockets could still
        // place it.
        SchemeBench bench(Geometry::Small(8, 512, 16, 2, 2));
        bench.SetActiveSockets(row.sockets);
        bench.Build(1);
        ASSERT_FALSE(bench.PowerUp(row.bad));
        auto r = bench.host().Call([&] { return bench.Translate(row.logical); });
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 40u);
        // Code 40 comes without a text, so the code and the class name are what identifies it.
        EXPECT_FALSE(r.exception->has_message);
        EXPECT_EQ(r.exception->file, "BBMgr_Skip");
        // The scheme must still translate after the exception: 13 + 2 = 15 is the last block of
        // the device.
        EXPECT_EQ(bench.Translate(13)[1], 15u) << "the last block that fits";
        EXPECT_EQ(bench.Translate(13)[0], 13u);
    }
    // More allowed bad blocks than blocks: the count is the image's, and the
    // walk reports what does not fit.
    SchemeBench bench(Geometry::Small(8, 512, 8, 2, 10));
    bench.Build(1);
    bench.PowerUp({{{3}, {}, {}, {}}});
    EXPECT_EQ(bench.scheme()->NumBlocksProgGet(), 8u);
    // Seven good blocks face eight logical ones. Logical 6 takes block 7, and logical 7 would need
    // block 8, so the walk over the whole range has to raise.
    auto r = bench.host().Call([&] { return bench.TranslateAll(); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 40u);
}

// A skip-style scheme that starts skipping at block 2: the two-argument
// translation reaches its own three-argument form.
struct SkipFromTwo : BBMgr_Skip {
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    // The start block passed in is dropped and 2 is used instead. Overriding this overload alone
    // would hide the two-argument form from callers of the struct, which is why the base name is
    // brought in above.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) override {
        BBMgr_Skip::BlockNumTranslate(logical, phys, 2);
    }
};

TEST(SkipScheme, DerivedSchemesReachTheThreeArgumentTranslation) {
    SchemeBench bench(Geometry::Small(8, 512, 16, 2, 2));
    // The object is made here and not by bench.Build, so the test registers the host itself before
    // the scheme is constructed.
    theLM_Phapi.LMRegisterAPI(&bench.host());
    BadBlockMgr::BB_SCHEME_PARAMS p = bench.geometry().Params(&bench.host());
    BadBlockMgr* s = BBSchemeConstruct<SkipFromTwo>(&p);
    ASSERT_NE(s, nullptr);
    // The calls follow the life of a device: initialise, announce new devices, then report bad
    // blocks in ascending order. The first argument of a report is a socket mask, so both blocks
    // belong to index 0.
    s->Initialize();
    s->NewDevicesNotify();
    s->ReportBadBlock(0x01, 1);
    s->ReportBadBlock(0x01, 3);
    uint32_t phys[4] = {};
    s->BlockNumTranslate(1, phys);
    EXPECT_EQ(phys[0], 1u) << "below the start block nothing is skipped";
    // Bad block 1 lies below the start and is not counted, so only block 3 is passed over and
    // logical 3 lands on 4. Counting from block 0 would give 5.
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[0], 4u);
    EXPECT_EQ(phys[1], 3u);
    // The object releases itself here, and s must not be used afterwards. The next line checks
    // that its buffers went back to the host.
    s->DeleteObj();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

TEST(NoneScheme, MarkerOffsetSettingMovesTheMarkOnlyOn2048WordPages) {
    struct Row {
        const char* name;
        // 4096 bytes make 2048 words, 2048 bytes make 1024.
        uint32_t main_bytes;  // on a 16-bit bus
        std::optional<uint32_t> setting;
        uint32_t offset;
        bool error;
    };
    // The value 1 is the one that matters: it moves the mark on 2048-word pages and raises on
    // 1024-word pages. Values 0 and 2 are passed over without an error, even on the small page.
    for (const Row& row : {Row{"1 on 2048 words", 4096, 1u, 48, false}, Row{"absent", 4096, std::nullopt, 0, false},
                           Row{"0 is ignored", 2048, 0u, 0, false}, Row{"2 is ignored", 2048, 2u, 0, false},
                           Row{"1 on 1024 words", 2048, 1u, 0, true}}) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(16, row.main_bytes, 16));
        if (row.setting) bench.host().SetFeature("Bad Block Marker Offset", *row.setting);
        auto r = bench.host().Call([&] { return bench.Build(0); });
        if (row.error) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(r.exception->file, "BBMgr_None");
            // Build raised, so the caller got no object that it could delete. The count shows that
            // the failed construction cleaned up after itself.
            EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0) << "the half-built object's buffer goes back";
            continue;
        }
        // The streamed text is evaluated just when the assertion fails, so r.exception is not
        // touched when nothing was raised.
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(bench.MarkOffset(), row.offset);
    }
    // Same page size and setting as the first row, which gave 48; with scheme 1 the mark stays at
    // 0.
    SchemeBench bench(Geometry::Small(16, 4096, 16));
    bench.host().SetFeature("Bad Block Marker Offset", 1);
    bench.Build(1);
    EXPECT_EQ(bench.MarkOffset(), 0u) << "only None reads the setting";
}

}  // namespace
