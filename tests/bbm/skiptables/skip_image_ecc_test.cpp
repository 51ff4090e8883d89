// Schemes 251 "Skip BCH24-EC" and 254 "Skip with Check image ECC": skip
// layouts for images that bring their own spare-area ECC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skiptables_util.h"

namespace {

using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;
using namespace skiptables;

constexpr int kBch24 = 251;
constexpr int kCheck = 254;
// 24 blocks with 4 allowed bad ones leave 20 logical blocks, 0 to 19.
const Geometry kGeo = Geometry::Small(8, 2048, 24, 4, 4);

std::vector<SchemeCase> Rows() {
    std::vector<SchemeCase> rows;
    // Running scheme 1 through the same row ties the layout of 251 to that of the plain skip
    // scheme.
    for (int scheme : {1, kBch24}) {
        SchemeCase c;
        c.name = std::to_string(scheme) + ": skips like Skip Bad Blocks, a bad block 0 fails the socket";
        c.scheme = scheme;
        c.geo = kGeo;
        c.bad = {{{}, {3, 4}, {0}, {23}}};
        // Index 1 passes over 3 and 4, so 19 goes to 21. Index 2 has failed for its bad block 0
        // but still translates, one block up. Block 23 on index 3 lies above the last target, 19,
        // and shifts nothing.
        c.translations = {{3, {3, 5, 4, 3}}, {19, {19, 21, 20, 19}}};
        c.prog_blocks = 20;
        c.failed_sockets = 0x04;
        c.dut_errors = {{0x04, 6}};
        c.log_lines = {"Block 0 is bad on Skt2"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "254: logical 0 on block 0 even when it is bad; nobody fails for it";
        c.scheme = kCheck;
        c.geo = kGeo;
        c.bad = {{{0}, {0, 1}, {}, {5}}};
        c.bad_blocks_may_be_programmed = true;  // block 0 by design
        // A bad block 0 still counts as skipped for the blocks after it. On index 0 logical 1 goes
        // to 2, not to 1: block 1 is where logical 0 would have gone, and it stays empty. On index
        // 1 blocks 0 and 1 are bad, so logical 1 goes to 3.
        c.translations = {{0, {0, 0, 0, 0}}, {1, {2, 3, 1, 1}}, {5, {6, 7, 5, 6}}};
        c.prog_blocks = 20;
        c.failed_sockets = 0;
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "254: too many bad blocks fail the socket and cut its list";
        c.scheme = kCheck;
        c.geo = kGeo;
        c.bad = {{{}, {}, {2, 3, 4, 5, 6, 7}, {}}};
        c.failed_sockets = 0x04;
        c.dut_errors = {{0x04, 6}};
        c.log_lines = {"To many bad blocks on Skt2, need:6 blocks"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "254: a bad block in the required good area fails, block 0 there does not";
        c.scheme = kCheck;
        c.geo = kGeo;
        // The area covers blocks 0 to 3. Index 1 fails for block 3, the last one inside; block 4
        // on index 2 is just outside, and block 0 is exempt on indexes 0 and 2.
        c.features = {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 4}};
        c.bad = {{{0}, {3}, {0, 4}, {}}};
        c.bad_blocks_may_be_programmed = true;
        c.failed_sockets = 0x02;
        c.dut_errors = {{0x02, 6}};
        c.log_lines = {"Bad block in Required good block area on Skt3"};
        rows.push_back(c);
    }
    {
        SchemeCase c;
        c.name = "254: a refused failure is answered";
        c.scheme = kCheck;
        c.geo = kGeo;
        // Five bad blocks are one more than allowed, which raises the failure that the host then
        // refuses.
        c.bad = {{{1, 2, 3, 4, 5}, {}, {}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        rows.push_back(c);
    }
    return rows;
}

TEST(SkipImageEcc, PlacesBlocksAndFailsSocketsAsTheirSchemeSays) {
    for (const SchemeCase& c : Rows()) RunCase(c);
}

TEST(SkipImageEcc, BuiltInDeviceTooManyBadBlocksMessage) {
    SchemeBench bench(Geometry::BuiltIn());
    ASSERT_NE(bench.Build(kCheck), nullptr);
    bbmtest::BadBlocks bad;
    // Blocks 10, 20 and so on to 1610: 161 bad blocks, one over the limit of 160, with block 0
    // left good.
    for (uint32_t b = 1; b <= 161; ++b) bad[0].push_back(b * 10);
    EXPECT_FALSE(bench.PowerUp(bad));
    // The number in the line is not the count reported. It is 162, two above the limit of 160,
    // just as the small geometry with a limit of 4 logs 6.
    EXPECT_TRUE(Contains(bench.host().EventLog(), "To many bad blocks on Skt4, need:162 blocks"));
    EXPECT_EQ(bench.host().FailedSocketMask(), 0x01);
    uint32_t* table = nullptr;
    EXPECT_EQ(bench.scheme()->GetBadBlockTable(0, &table), 160u) << "the list is cut to 160";
}

TEST(SkipImageEcc, TranslationPastTheDeviceNamesTheScheme) {
    // With 8 allowed bad blocks the two bad ones do not fail the socket. Index 2 has good blocks 0
    // to 4 and 7, so logical 5 takes block 7 and logical 6 would need block 8, one past the
    // device.
    SchemeBench bench(Geometry::Small(8, 2048, 8, 2, 8));
    ASSERT_NE(bench.Build(kCheck), nullptr);
    ASSERT_FALSE(bench.PowerUp({{{}, {}, {5, 6}, {}}}));
    auto r = bench.host().Call([&] { return bench.Translate(6); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 40u);
    EXPECT_EQ(r.exception->file, "BBMgr_Skip_with_Check_image_ECC");
}

TEST(SkipImageEcc, EraseAndDestructorLines) {
    struct Row {
        int scheme;
        bool erase;
        std::string own;
    };
    for (const Row& row : {Row{kBch24, false, "BBMgr_Skip_BCH24EC: dtor"},
                           Row{kCheck, true, "BBMgr_Skip_with_Check_image_ECC: dtor"}}) {
        SCOPED_TRACE(row.scheme);
        SchemeBench bench(kGeo);
        ASSERT_NE(bench.Build(row.scheme), nullptr);
        EXPECT_EQ(bench.scheme()->NeedBBMStyleErase(), row.erase);
        // Drops what building printed, so that the lines read below come from the destruction.
        bench.ClearConsole();
        bench.Destroy();
        // The derived destructor runs before those of its bases, hence the scheme's own line comes
        // first.
        EXPECT_EQ(DtorLines(bench.ConsoleLines()),
                  (std::vector<std::string>{row.own, "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    }
}

}  // namespace
