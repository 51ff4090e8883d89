// Identity checks: the safety loop of the power-up, the check before every
// block of the scan, the host's IDCheck with extra identities; and the
// single-socket page program.
#include <gtest/gtest.h>

#include "core/powerup/powerup_fixture.h"

namespace powertest {
namespace {

using AlgorithmTypes::IDCHECK;
using AlgorithmTypes::PROGRAM;

// Counts command cycles in the trace, so EnableTrace(true) has to be called before the action
// under test; otherwise there is nothing to count.
size_t CommandCount(const sim::FpgaModel& fpga, uint8_t cmd) {
    size_t n = 0;
    for (const sim::BusCycle& c : fpga.Trace())
        if (c.kind == sim::BusCycle::Command && c.value[0] == cmd) ++n;
    return n;
}

TEST_F(PowerUpTest, WrongOrDeadSocketsAreFailedWhileTheOthersPowerUp) {
    // A different bad block per socket tells in the map and the reports whose marks were read.
    // Sockets are indexed from 0 here, while the log numbers them 4 minus the index, so dev(0) is
    // socket 4 and dev(2) is socket 2.
    BadLists bad = {{{3}, {4}, {5}, {6}}};
    Ready(SmallPart(), bad);
    dev(0).SetDead(true);                      // no answer at all: the bus floats
    dev(2).InjectWrongIdentity({0x2C, 0xB5});  // right maker, wrong device
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);

    // One entry per failed socket: mask is the socket's bit and flag the byte that was expected at
    // the first difference, the maker byte for the dead device and the device byte for the one
    // whose maker was right.
    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, uint32_t(IDCHECK));
    EXPECT_EQ(errors[0].mask, 0x01);
    EXPECT_EQ(errors[0].detail, 0u);
    EXPECT_EQ(errors[0].flag, 0x2Cu) << "the maker byte was expected";
    EXPECT_EQ(errors[1].code, uint32_t(IDCHECK));
    EXPECT_EQ(errors[1].mask, 0x04);
    EXPECT_EQ(errors[1].flag, 0xB3u) << "the device byte was expected";
    EXPECT_TRUE(LogHas("StdNand::IDCheckLoop: count = 256")) << EventLogText();
    EXPECT_TRUE(LogHas("StdNand::IDCheckLoop(): failed on socket(s): 4, ")) << EventLogText();
    EXPECT_TRUE(LogHas("StdNand::IDCheckLoop(): failed on socket(s): 2, ")) << EventLogText();

    // Only the good sockets' blocks are in the map and reach the scheme.
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText({{{}, {4}, {}, {6}}}));
    // Pairs of socket mask and block: only sockets 1 and 3 report, with masks 0x2 and 0x8, which
    // together make the active mask 0x0A.
    EXPECT_EQ(TestScheme::record.reports, (std::vector<std::pair<uint16_t, uint32_t>>{{0x2, 4}, {0x8, 6}}));
    EXPECT_TRUE(LogHas("Skt4 bad blocks= <disabled> ")) << EventLogText();
    EXPECT_EQ(host().ActiveSocketMask(), 0x0A);
}

TEST_F(PowerUpTest, ForcelyClosedSafetyCheckReadsNoIdentity) {
    features = {{"forcely close safety ID check", 1}};
    Ready(SmallPart(), {{{}, {8}, {}, {}}});
    // A wrong identity would fail this socket if it were read; the empty error list below shows
    // that it was not.
    dev(3).InjectWrongIdentity({0x2C, 0xB5});
    fpga().EnableTrace(true);
    auto r = PowerUp();
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(CommandCount(fpga(), 0x90), 0u) << "straight from the reset to the marks";
    EXPECT_FALSE(LogHasPrefix("StdNand::IDCheckLoop"));
    EXPECT_TRUE(host().DutErrors().empty());
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText({{{}, {8}, {}, {}}}));
}

TEST_F(PowerUpTest, TheScanChecksTheIdentityBeforeEveryBlock) {
    Ready(SmallPart(), {{{2}, {2, 9}, {}, {}}});
    fpga().EnableTrace(true);
    ASSERT_EQ(nand->BadBlockMemUpdate(nand->m_PrimaryBadBlockInfo_p), 0);
    EXPECT_EQ(CommandCount(fpga(), 0x90), 32u) << "one identity read per block";

    // A device that stops answering after the safety loop is failed at the
    // first block and its marks are not taken for bad blocks.
    Ready(SmallPart(), {{{2}, {2, 9}, {}, {}}});
    // Only the maker differs. The socket is failed at block 0, so its marks on blocks 2 and 9 must
    // be missing from the map while block 2 of dev(0) stays.
    dev(1).InjectWrongIdentity({0x2D, 0xB3});
    ASSERT_EQ(nand->BadBlockMemUpdate(nand->m_PrimaryBadBlockInfo_p), 0);
    EXPECT_TRUE(LogHas("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 3, ")) << EventLogText();
    ASSERT_EQ(host().DutErrors().size(), 1u);
    EXPECT_EQ(host().DutErrors()[0].code, uint32_t(IDCHECK));
    EXPECT_EQ(host().DutErrors()[0].mask, 0x02);
    EXPECT_EQ(MapText(nand->m_PrimaryBadBlockInfo_p), ExpectedMapText({{{2}, {}, {}, {}}}));

    // Refused: the scan ends with a failure, the scan mode back on.
    Ready(SmallPart());
    dev(1).InjectWrongIdentity({0x2D, 0xB3});
    // With the failure refused, the scan ends with 1 instead of going on with the remaining
    // sockets; scan mode must be on again even on this way out.
    host().RefuseDutErrors(1);
    EXPECT_EQ(nand->BadBlockMemUpdate(nand->m_PrimaryBadBlockInfo_p), 1);
    EXPECT_EQ(host().ScanMode(), 1u);
}

TEST_F(PowerUpTest, IdCheckComparesMakerDeviceAndExtraIdentities) {
    // The answer follows the host and not the devices: a wrong identity still answers 1 when the
    // host accepts the failure, and 0 only when it refuses it. For an extra identity, detail is
    // 0xED00 plus its index, so the second one gives 0xED01; maker and device give 0.
    struct Case {
        const char* name;
        std::vector<uint8_t> socket2_id;  // empty: right
        int refuse;
        int answer;
        std::vector<sim::DutError> errors;  // code, mask, detail, flag (accepted ignored)
    };
    const Case cases[] = {
        {"all right", {}, 0, 1, {}},
        {"wrong maker, failure accepted", {0x98, 0xB3, 0x51, 0x95}, 0, 1, {{0, 0x04, 0, 0x2C, true}}},
        {"wrong device", {0x2C, 0xDA, 0x51, 0x95}, 0, 1, {{0, 0x04, 0, 0xB3, true}}},
        {"wrong second extra identity", {0x2C, 0xB3, 0x51, 0x00}, 0, 1, {{0, 0x04, 0xED01, 0x95, true}}},
        {"wrong first extra identity, refused", {0x2C, 0xB3, 0x50, 0x95}, 1, 0, {{0, 0x04, 0xED00, 0x51, false}}},
        {"wrong maker, refused", {0x98, 0xB3, 0x51, 0x95}, 1, 0, {{0, 0x04, 0, 0x2C, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two extra values, 0x51 and 0x95, must match the third and fourth bytes of g.identity
        // below, or the sockets with the right parts would fail as well.
        features = {{"extra ID: check extra IDs", 2}, {"extra ID: 1th ID value", 0x51}, {"extra ID: 2th ID value", 0x95}};
        sim::NandGeometry g = SmallPart();
        g.identity = {0x2C, 0xB3, 0x51, 0x95};
        Ready(g);
        if (!c.socket2_id.empty()) dev(2).InjectWrongIdentity(c.socket2_id);
        host().RefuseDutErrors(c.refuse);
        auto r = host().Call([&] { return nand->IDCheck(); });
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, c.answer);
        const std::vector<sim::DutError> got = host().DutErrors();
        ASSERT_EQ(got.size(), c.errors.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, c.errors[i].code);
            EXPECT_EQ(got[i].mask, c.errors[i].mask);
            EXPECT_EQ(got[i].detail, c.errors[i].detail);
            EXPECT_EQ(got[i].flag, c.errors[i].flag);
        }
        EXPECT_TRUE(ConsoleHas("StdNand::IDCheck()"));
        EXPECT_EQ(host().PinLevel(8), 1u) << "devices reset and deselected";
    }
}

TEST_F(PowerUpTest, IdCheckWithTheExtraIdentityRead) {
    parms.DieFlags = 1u << 1;
    Ready();
    fpga().EnableTrace(true);
    auto r = host().Call([&] { return nand->IDCheck(); });
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 1);
    EXPECT_TRUE(host().DutErrors().empty());
    // With the flag set before Ready, one check makes two identity reads.
    EXPECT_EQ(CommandCount(fpga(), 0x90), 2u);
    EXPECT_TRUE(Violations().empty()) << Violations();
}

TEST_F(PowerUpTest, IdCheckLoopWithDieResetsBetweenAttempts) {
    // Flags bit 1: a die reset after every attempt; its busy wait changes
    // the compare registers, and the next attempt still compares the whole
    // identity.
    parms.Flags |= 1u << 1;
    Ready();
    fpga().EnableTrace(true);
    EXPECT_TRUE(nand->IDCheckLoop(3));
    EXPECT_TRUE(host().DutErrors().empty());
    EXPECT_EQ(CommandCount(fpga(), 0x90), 3u);
    EXPECT_EQ(CommandCount(fpga(), 0xFF), 4u) << "three die resets and the final one";
    EXPECT_TRUE(Violations().empty()) << Violations();
}

// --- Single-socket page program --------------------------------------------------------

TEST_F(PowerUpTest, PageProgramDutWritesOneSocketAndChecksTheStatus) {
    Ready();
    std::vector<uint8_t> page(nand->PageBytes());
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7 + 3);
    const uint32_t blocks[4] = {6, 6, 6, 6};
    // Drops the host calls made by Ready, so the list below holds only those of PageProgramDut.
    host().ClearRecords();
    EXPECT_EQ(nand->PageProgramDut(2, 6, blocks, 1, page.data(), uint32_t(page.size() / 2)), 0);
    EXPECT_EQ(dev(2).RawPage(6, 1), page);
    for (unsigned s : {0u, 1u, 3u}) EXPECT_TRUE(dev(s).PageErased(6, 1)) << s;
    // Code 4 switches a socket off and 1 switches it on again, by user number. For index 2 the
    // sockets 4, 3 and 1 go off and come back in the same order; socket 2 is left alone.
    EXPECT_EQ(host().CallsOf("DUTEnableSet"),
              (std::vector<sim::HostCall>{{"DUTEnableSet", {4, 4}},
                                          {"DUTEnableSet", {4, 3}},
                                          {"DUTEnableSet", {4, 1}},
                                          {"DUTEnableSet", {1, 4}},
                                          {"DUTEnableSet", {1, 3}},
                                          {"DUTEnableSet", {1, 1}}}));
    EXPECT_EQ(host().EnabledSocketMask(), 0x0F);
    EXPECT_TRUE(host().DutErrors().empty());

    struct Case {
        const char* name;
        int refuse;
        bool sys_evt;
        int answer;
        size_t errors;
    };
    // The same injected failure has three ends: 0 when the host accepts it, 6 when the host
    // refuses it, and 1 with no error entry when the host stops the operation.
    const Case cases[] = {
        {"failure reported", 0, false, 0, 1},
        {"failure refused", 1, false, 6, 1},
        {"host stops the operation", 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready();
        dev(1).InjectProgramFailure(6, 1);
        host().RefuseDutErrors(c.refuse);
        if (c.sys_evt) host().RaiseSysEvtAfter(0);
        EXPECT_EQ(nand->PageProgramDut(1, 6, blocks, 1, page.data(), uint32_t(page.size() / 2)), c.answer);
        const std::vector<sim::DutError> errors = host().DutErrors();
        ASSERT_EQ(errors.size(), c.errors);
        if (!errors.empty()) {
            EXPECT_EQ(errors[0].code, uint32_t(PROGRAM));
            EXPECT_EQ(errors[0].mask, 0x02);
            // The block stands from bit 12 up and the page below it: block 6, page 1 gives 0x6001.
            EXPECT_EQ(errors[0].detail, (6u << 12) | 1u);
            EXPECT_EQ(errors[0].flag, 0xC0u) << "ready and not write-protected were expected";
        }
        // The failed socket may be off, so the two masks together have to cover the four sockets.
        EXPECT_EQ(host().EnabledSocketMask() | host().FailedSocketMask(), 0x0F) << "the others are back on";
    }
}

}  // namespace
}  // namespace powertest
