// Address cycles, the sequencer's descriptors, the busy wait and the failure
// report, seen on the simulated FPGA's bus and at the host.
#include <gtest/gtest.h>

#include <cstring>

#include "core/stdnand/stdnand_fixture.h"
#include "cpu/cpu_sim.h"

namespace stdnandtest {
namespace {

using AlgorithmTypes::PROGRAM;
using AlgorithmTypes::READ;
using AlgorithmTypes::VERIFY;

// Blocks of the four sockets and their rows at page 5 (64 pages per block):
// 0x45, 0x85, 0x48C5, 0x7FFC5.
const uint32_t kBlocks[4] = {1, 2, 0x123, 0x1FFF};
const uint32_t kRows[4] = {0x45, 0x85, 0x48C5, 0x7FFC5};

class Addressing : public StdNandTest {
protected:
    // The algorithm ready on a standard FPGA, the chip enable selected and
    // the bus traced from here on.
    void Start() {
        Ready(StandardProgrammer());
        hw().PinSet(PIN_NAME_E(8), PIN_LOW);
        fpga().EnableTrace(true);
        fpga().ClearTrace();
    }
    std::vector<sim::BusCycle> Cycles(sim::BusCycle::Kind kind) {
        std::vector<sim::BusCycle> out;
        for (const sim::BusCycle& c : fpga().Trace())
            if (c.kind == kind && !c.sequencer) out.push_back(c);
        return out;
    }
    std::vector<uint8_t> Commands() {
        std::vector<uint8_t> out;
        for (const sim::BusCycle& c : Cycles(sim::BusCycle::Command)) out.push_back(uint8_t(c.value[0]));
        return out;
    }
    std::vector<uint8_t> Pattern(uint32_t seed) {
        std::vector<uint8_t> v(nand->PageBytes());
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7 + seed * 13 + (i >> 8));
        return v;
    }
    // One page programmed at the blocks' rows, as the program road does it.
    int ProgramPage(const uint32_t* blocks, uint32_t page, const std::vector<uint8_t>& data) {
        if (nand->BlkAddSet(0x80, false, 0, blocks, page, 750, false)) return 1;
        hw().DataWriteBuff16(data.data(), uint32_t(data.size() / 2));
        hw().CommandWrite(0x10);
        return nand->BusyWait(750, PROGRAM, 0, true);
    }
};

std::string Hex(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "offset 0x%zX: got 0x%02X, want 0x%02X", i, got[i], want[i]);
            return buf;
        }
    }
    return got.size() == want.size() ? "" : "sizes differ";
}

TEST_F(Addressing, EveryAddressStyleSendsItsBytesPerSocket) {
    struct Style {
        uint32_t style;
        uint32_t columns;  // column cycles of the full form
        uint32_t rows;     // row cycles
    };
    const Style styles[] = {{0, 1, 2}, {1, 1, 3}, {2, 2, 2}, {3, 2, 3}, {4, 2, 2},
                            {5, 2, 3}, {6, 2, 3}, {7, 2, 3}, {8, 0, 0}};
    for (const Style& st : styles) {
        for (bool rowOnly : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "style " << st.style << (rowOnly ? " row only" : " full"));
            params = devdef::alg_params;
            params.AleStyle = st.style;
            Start();
            ASSERT_EQ(nand->BlkAddSet(0x00, false, 7, kBlocks, 5, 30, rowOnly), 0);

            std::vector<std::vector<uint16_t>> want;  // per cycle, per socket
            if (!rowOnly)
                for (uint32_t k = 0; k < st.columns; ++k) want.push_back({0, 0, 0, 0});
            for (uint32_t k = 0; k < st.rows; ++k) {
                std::vector<uint16_t> c;
                for (uint32_t s = 0; s < 4; ++s) c.push_back(uint16_t((kRows[s] >> (8 * k)) & 0xFF));
                want.push_back(c);
            }
            const std::vector<sim::BusCycle> got = Cycles(sim::BusCycle::Address);
            ASSERT_EQ(got.size(), want.size()) << TraceDump(fpga());
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].sockets, 0x0F);
                for (int s = 0; s < 4; ++s)
                    EXPECT_EQ(got[k].value[s], want[k][s]) << "cycle " << k << " socket " << s;
            }
            const std::vector<uint8_t> cmds = Commands();
            if (st.style <= 7)
                EXPECT_EQ(cmds, (std::vector<uint8_t>{0x70, 0x00})) << TraceDump(fpga());
            else
                EXPECT_EQ(cmds, (std::vector<uint8_t>{0x70})) << "no command without an address style";
        }
    }
}

TEST_F(Addressing, EachSocketProgramsItsOwnPhysicalBlock) {
    Start();
    const uint32_t blocks[4] = {10, 11, 12, 13};
    const std::vector<uint8_t> data = Pattern(1);
    ASSERT_EQ(ProgramPage(blocks, 3, data), 0);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        sim::NandDevice& dev = programmer->Device(s);
        EXPECT_EQ(Hex(dev.RawPage(blocks[s], 3), data), "");
        EXPECT_EQ(dev.BlocksWithData(), (std::vector<uint32_t>{blocks[s]}));
    }
    EXPECT_TRUE(host().DutErrors().empty());
}

TEST_F(Addressing, LogicalBlocksAreTranslatedBelowTheSchemeCounts) {
    params = devdef::alg_params;
    ProbeScheme::Reset();
    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    ProbeScheme::config.offset[1] = 1;
    ProbeScheme::config.offset[2] = 2;
    ProbeScheme::config.offset[3] = 3;
    ProbeScheme::config.prog_blocks = 30;
    ProbeScheme::config.read_blocks = 30;
    Create();
    ASSERT_FALSE(Init().Raised());
    hw().PinSet(PIN_NAME_E(8), PIN_LOW);
    fpga().EnableTrace(true);

    struct Case {
        uint32_t logical;
        uint32_t want[4];
        bool asked;
    };
    const Case cases[] = {{20, {20, 21, 22, 23}, true}, {29, {29, 30, 31, 32}, true}, {30, {30, 30, 30, 30}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logical);
        fpga().ClearTrace();
        const int before = ProbeScheme::record.translations;
        ASSERT_EQ(nand->BlkAddSet(0x60, false, c.logical, 0, 30, true), 0);
        EXPECT_EQ(ProbeScheme::record.translations - before, c.asked ? 1 : 0);
        const std::vector<sim::BusCycle> got = Cycles(sim::BusCycle::Address);
        ASSERT_EQ(got.size(), 3u) << "an erase sends the row only";
        for (int s = 0; s < 4; ++s) {
            const uint32_t row = got[0].value[s] | (got[1].value[s] << 8) | (got[2].value[s] << 16);
            EXPECT_EQ(row, c.want[s] * 64) << "socket " << s;
        }
    }
}

TEST_F(Addressing, CommandSequenceByDeviceOptions) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t cmd;
        bool wait;
        std::vector<uint8_t> commands;
    };
    const Case cases[] = {
        {"program", 0, 0x80, false, {0x70, 0x80}},
        {"read waiting for ready", 0, 0x00, true, {0x70, 0x00, 0x70, 0x00}},
        {"option 0 resets before a program", 1, 0x80, false, {0x70, 0xFF, 0x70, 0x80}},
        {"option 0 leaves reads alone", 1, 0x00, false, {0x70, 0x00}},
        {"option 2 resets before a read", 4, 0x00, false, {0x70, 0xFF, 0x70, 0x00}},
        {"option 2 resets before a read confirm", 4, 0x30, false, {0x70, 0xFF, 0x70, 0x30}},
        {"option 2 leaves programs alone", 4, 0x80, false, {0x70, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms = devdef::_parms;
        parms.Flags = c.flags;
        Start();
        ASSERT_EQ(nand->BlkAddSet(c.cmd, c.wait, 0, kBlocks, 0, 30, false), 0);
        EXPECT_EQ(Commands(), c.commands) << TraceDump(fpga());
    }
}

TEST_F(Addressing, ChipEnablePulseAfterTheCommandWhenAsked) {
    parms.Flags34 |= 1u << 16;
    Start();
    host().ClearRecords();
    ASSERT_EQ(nand->BlkAddSet(0x80, false, 0, kBlocks, 0, 30, false), 0);
    EXPECT_EQ(host().CallsOf("PinLevelSet"),
              (std::vector<sim::HostCall>{{"PinLevelSet", {8, 1, 0, 0}}, {"PinLevelSet", {8, 0, 0, 0}}}));
}

TEST_F(Addressing, AddressCyclesMaskInterruptsWhenAsked) {
    for (bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        parms = devdef::_parms;
        if (mask) parms.Flags34 |= 1u << 8;
        Start();
        const sim::Cpu::Counters before = sim::Cpu::Get();
        ASSERT_EQ(nand->BlkAddSet(0x00, false, 0, kBlocks, 0, 30, false), 0);
        const sim::Cpu::Counters after = sim::Cpu::Get();
        EXPECT_EQ(after.disables - before.disables, mask ? 5u : 0u) << "one masked stretch per address cycle";
        EXPECT_EQ(after.restores - before.restores, mask ? 5u : 0u);
        EXPECT_EQ(after.unbalanced_restores, 0u);
        EXPECT_EQ(sim::Cpu::MaskDepth(), 0);
        EXPECT_TRUE(sim::Cpu::InterruptsEnabled());
    }
}

TEST_F(Addressing, SequencerDescriptorsByAddressStyle) {
    const uint32_t b0 = 0xC5C58545u, b1 = 0xFF480000u, b2 = 0x07000000u;
    struct Case {
        uint32_t style;
        uint32_t want[5];
    };
    const Case cases[] = {{0, {0, b0, b1, b2, 0}},
                          {1, {0, b0, b1, b2, 0}},
                          {2, {0, 0, b0, b1, b2}},
                          {3, {0, 0, b0, b1, b2}},
                          {7, {0, 0, b0, b1, b2}},
                          {8, {0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu}}};
    Boot(StandardProgrammer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        params.AleStyle = c.style;
        Destroy();
        Create();
        uint32_t out[5];
        for (uint32_t& w : out) w = 0xAAAAAAAAu;
        nand->GenerateDevAddr(kBlocks, 5, out);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(out[k], c.want[k]) << std::hex << "word " << k;
    }
}

// --- Busy wait ---------------------------------------------------------------------

TEST_F(Addressing, BusyWaitOfZeroPollsOnlyArmsTheStatusCompare) {
    Start();
    EXPECT_EQ(nand->BusyWait(0, READ, 0, true), 0);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x70}));
    EXPECT_TRUE(Cycles(sim::BusCycle::DataOut).empty()) << "no status read";
    EXPECT_EQ(fpga().Peek(sim::FpgaMap::kCompare, 2), 0x40u);
    EXPECT_EQ(fpga().Peek(sim::FpgaMap::kCompareMask, 2), 0xFFBFu) << "only the ready bit is compared";
}

TEST_F(Addressing, ASocketThatNeverBecomesReadyIsReportedOnce) {
    Start();
    programmer->Device(2).SetNeverReady(true);
    EXPECT_EQ(nand->BusyWait(30, PROGRAM, 0x5003, true), 0) << "the failure was accepted";
    EXPECT_EQ(Cycles(sim::BusCycle::DataOut).size(), 30u) << "the time-out counts polls";
    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, uint32_t(PROGRAM));
    EXPECT_EQ(errors[0].mask, 0x04);
    EXPECT_EQ(errors[0].detail, 0x5003u);
    EXPECT_EQ(errors[0].flag, 0u);
    AlgorithmTypes::DEV_OP_E op;
    uint64_t detail = 0;
    theLM_Phapi.SocketFailStatusGet(2, op, detail);
    EXPECT_EQ(op, PROGRAM);
    EXPECT_EQ(detail, 0x5003u);

    // The others go on: the failed socket is out of the job now.
    fpga().ClearTrace();
    EXPECT_EQ(nand->BusyWait(30, READ, 0, true), 0);
    EXPECT_EQ(host().DutErrors().size(), 1u);
    for (const sim::BusCycle& c : fpga().Trace()) EXPECT_EQ(c.sockets, 0x0B) << sim::ToString(c);
}

TEST_F(Addressing, BusyWaitWithoutReportOrWithStatusRepeated) {
    parms.DieFlags |= 1u << 1;
    Start();
    programmer->Device(0).SetNeverReady(true);
    EXPECT_EQ(nand->BusyWait(5, READ, 0, false), 0);
    EXPECT_TRUE(host().DutErrors().empty()) << "nothing reported without report";
    EXPECT_EQ(Cycles(sim::BusCycle::DataOut).size(), 5u);
    EXPECT_EQ(Commands().size(), 5u) << "the status command before every poll";
}

TEST_F(Addressing, ARefusalByTheHostEndsTheOperation) {
    Start();
    programmer->Device(1).SetNeverReady(true);
    host().RefuseDutErrors(1);
    EXPECT_EQ(nand->BusyWait(30, READ, 0x10, true), 1);

    fpga().ClearTrace();
    host().RefuseDutErrors(1);
    EXPECT_EQ(nand->BlkAddSet(0x80, false, 4, kBlocks, 2, 30, false), 1);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x70})) << "no address phase after a refusal";
    const std::vector<sim::DutError> errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].detail, (4u << 12) | 2u) << "the error address of the block and page";
    EXPECT_EQ(errors[1].code, uint32_t(READ));
    EXPECT_FALSE(errors[1].accepted);
}

TEST_F(Addressing, MisCompareReportsTheSocketsWithTheirAddress) {
    Start();
    EXPECT_EQ(nand->MisCompare(VERIFY, 0, 0x1234, 0), 0) << "an empty mask reports nothing";
    EXPECT_TRUE(host().DutErrors().empty());

    EXPECT_NE(nand->MisCompare(VERIFY, 0x09, 0x7002, 0xABCD), 0);
    ASSERT_EQ(host().DutErrors().size(), 1u);
    const sim::DutError e = host().DutErrors()[0];
    EXPECT_EQ(e.code, uint32_t(VERIFY));
    EXPECT_EQ(e.mask, 0x09);
    EXPECT_EQ(e.detail, 0x7002u);
    EXPECT_EQ(e.flag, 0xABCDu);

    host().RefuseDutErrors(1);
    EXPECT_EQ(nand->MisCompare(VERIFY, 0x02, 0, 0), 0);

    // While sockets are switched off the operation goes on: an empty mask
    // and even a refused report answer 1.
    ASSERT_TRUE(nand->SetDutsState(0x02));
    EXPECT_EQ(nand->MisCompare(VERIFY, 0, 0, 0), 1);
    host().RefuseDutErrors(1);
    EXPECT_EQ(nand->MisCompare(VERIFY, 0x02, 0, 0), 1);
}

}  // namespace
}  // namespace stdnandtest
