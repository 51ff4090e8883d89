// The Quickwave FPGA's page RAM and mass-storage registers.
#include "core/nandapi/nandapi_fixture.h"

#include "platform/bytes.h"

namespace nandapitest {
namespace {

class Quickwave : public NandApiTest {
protected:
    void SetUp() override {
        Build(Fpga(0xF112, 2), sim::ExceptionMode::Record);
        const NAND_API_PARMS p{1056, 5, 16, 0, true, 0};
        // SetFPGADefaults has to come first: it zeroes the sequencer count and pin routing
        // registers that SM_InitNandParameters and InitPins then fill. The page size of 1056 is in
        // 16-bit words, 2112 bytes.
        api->SetFPGADefaults();
        api->SM_InitNandParameters(&p);
        api->InitPins(kCe, kWe, kOe, kAle, kCle);
        api->PinSet(kCe, PIN_LOW);
        api->SM_Clear();
    }
    uint32_t Ms() { return reg::Read32(A(kMsCtrl)); }
};

TEST_F(Quickwave, SecondBufferIsTheUpperHalfOfThePageRam) {
    ASSERT_TRUE(api->IsQWSupported());
    const std::vector<uint8_t> page = fpgatest::PatternPage(2112, 9);
    api->SM_SetSwitchMask(2, 1);
    // The row is 1 * 64 + 1 = 65 = 0x41, repeated in the four bytes so that the four sockets get
    // the same address.
    const uint32_t desc[5] = {0, 0, 0x41414141u, 0, 0};  // block 1, page 1
    api->SM_SetNandAddr(desc, true);
    // Buffer 1 starts at half of the 0x4800-byte page RAM, byte 0x2400, which the offset register
    // holds as 0x1200 words.
    api->CopyData2BRAM(page.data(), true, 2112);
    api->SM_DataWriteBuff8(1056, true);
    EXPECT_EQ(reg::Read32(A(kQwOffset)), 0x1200u) << "in 16-bit words";
    EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
    for (unsigned s = 0; s < 4; ++s) EXPECT_SAME_BYTES(dev(s).RawPage(1, 1), page);
    api->SM_DataWriteBuff8(1056, false);
    EXPECT_EQ(reg::Read32(A(kQwOffset)), 0u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Quickwave, StartOpSetsUpTheTransferEvenWhenTheSequencerIsBusy) {
    api->SM_SetSwitchMask(2, 0);
    fpga().SetSequencerBusyReads(50);
    // The length 1056 counts words and lands doubled in both length registers. The offset 0x6C00
    // wraps at 0x4800 to 0x2400 and is halved to 0x1200.
    api->QW_StartOp(AlgorithmTypes::PROGRAM, 1056, 0x4800 + 0x2400, true, true, true);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(reg::Read32(A(kMsLen)), 2112u);
    EXPECT_EQ(reg::Read32(A(kMsLen2)), 2112u);
    EXPECT_EQ(reg::Read32(A(kSmStartAddr)), 0x20000000u | 1056u);
    EXPECT_EQ(reg::Read32(A(kQwOffset)), 0x1200u) << "offset modulo the page RAM, halved";
    const uint32_t starts = fpga().SequencerStarts();
    // Record mode lets the call go on after the busy error, so the transfer is still started. With
    // the flags false the length register keeps 2112, while offset 8 is still written, as 4.
    api->QW_StartOp(AlgorithmTypes::VERIFY, 100, 8, false, false, false);
    EXPECT_EQ(Errors(), std::vector<std::string>{"32 QW_StartOp: SM is busy!"});
    EXPECT_EQ(fpga().SequencerStarts(), starts + 1) << "started all the same";
    EXPECT_EQ(reg::Read32(A(kMsLen)), 2112u) << "length left alone";
    EXPECT_EQ(reg::Read32(A(kQwOffset)), 4u);
    for (AlgorithmTypes::DEV_OP_E op : {AlgorithmTypes::READ, AlgorithmTypes::ERASE}) {
        api->QW_StartOp(op, 100, 0, true, false, false);
        EXPECT_EQ(fpga().SequencerStarts(), starts + 1) << "op " << op << " starts nothing";
    }
    api->SM_ResetSwitchMask();
}

TEST_F(Quickwave, CopyBramBufferReadsTheReadBackRamRoundTheEnd) {
    fpga().Poke(kQwReadBack + 0x47F8, 0x11111111u, 4);
    fpga().Poke(kQwReadBack + 0x47FC, 0x22222222u, 4);
    fpga().Poke(kQwReadBack + 0x0000, 0x33333333u, 4);
    fpga().Poke(kQwReadBack + 0x0004, 0x44444444u, 4);
    uint8_t out[16];
    // From 0x47F8 only two words remain before the end at 0x4800; the other two come from offset
    // 0.
    api->QW_CopyBRAMBuffer(out, 16, 0x47F8, true);
    EXPECT_EQ(be::Load32(out), 0x11111111u);
    EXPECT_EQ(be::Load32(out + 4), 0x22222222u);
    EXPECT_EQ(be::Load32(out + 8), 0x33333333u) << "wrapped to the start";
    EXPECT_EQ(be::Load32(out + 12), 0x44444444u);
    EXPECT_EQ(reg::Read32(A(kMsLen)), 16u);
    EXPECT_TRUE(Errors().empty());
    // Both asserts are only recorded here. The copy then takes 6 / 4 = 1 word from address 2
    // rounded down to 0.
    api->QW_CopyBRAMBuffer(out, 6, 2, false);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"32 assert failed: (nBytes%4)==0", "32 assert failed: (byte_addr%4)==0"}));
    EXPECT_EQ(be::Load32(out), 0x33333333u) << "one whole word from the word the address lies in";
}

TEST_F(Quickwave, MassStorageRegisterOperations) {
    // The page field in bits 24 to 29 holds the count less one, so 5 is stored as 4 and 16 as 15;
    // a count of 0, refused below, could not be stored that way.
    api->SD_MassStorageLoad(5);
    EXPECT_EQ(Ms() & 0x3F020000u, (4u << 24) | (1u << 17));
    api->SD_MassStorageSetNumPages(16);
    EXPECT_EQ(Ms() & 0x3F000000u, 15u << 24);
    api->SD_MassStorageLoad(true);
    EXPECT_EQ(Ms() & (1u << 14), 1u << 14);
    EXPECT_EQ(api->QW_MassStorageGetCurrentBRAMBuffer(), 1);
    api->QW_MassStorageSetAddrWrapMode(1);
    EXPECT_EQ(Ms() & (1u << 23), 1u << 23);
    api->QW_MassStorageSetBRAMAddr(0x123);
    EXPECT_EQ(reg::Read32(A(kQwBramAddr)), 0x246u) << "kept doubled";
    EXPECT_TRUE(Errors().empty());

    api->SD_MassStorageLoad(0);
    api->QW_SetBRAM_Mux(1);
    api->QW_DataInputSel(2);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"32 SD_MassStorageLoad: 0 pages out of range", "32 assert failed: false",
                                                  "32 assert failed: false"}));

    host().ClearRecords();
    fpga().StickBit(A(kQwBramAddr), 4, 1, true);  // bits 0..2 are the register's own
    api->QW_MassStorageSetBRAMAddr(0x200);
    EXPECT_TRUE(Errors().empty());

    api->QW_Reset();
    // The page field reads 15 after the reset, the value for 16 pages, while the wrap mode and
    // multiplexer bits are 0.
    EXPECT_EQ(Ms() & ((1u << 23) | 0x3F000000u | 0xC0000000u), 15u << 24);
    EXPECT_FALSE(fpga().SwitchMasksSet());
}

TEST_F(Quickwave, MassStorageFailuresAreHostErrors) {
    host().SetExceptionMode(sim::ExceptionMode::Throw);
    // Bit 10 is written by hand and nothing clears it, so the waits run out instead of ending.
    reg::Write32(A(kMsCtrl), 1u << 10);  // busy for good
    auto message = [&](auto&& f) {
        try {
            f();
        } catch (const sim::HostException& e) {
            return std::to_string(e.code) + " " + e.message;
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { api->SD_MassStorageWaitDone(); }), "553 ");
    EXPECT_EQ(message([&] { api->SD_MassStorageLoad(2); }), "553 ");
    EXPECT_EQ(message([&] { api->QW_MassStorageSetBRAMAddr(1); }), "553 SM_BUSY\n");
    reg::Write32(A(kMsCtrl), 1u << 12);
    EXPECT_EQ(message([&] { api->SD_MassStorageWaitDone(); }), "553 ");
    reg::Write32(A(kMsCtrl), 0);
    // Address 0x10 is written doubled as 0x20, which is bit 5 alone; with that bit held low the
    // read-back is 0 and the check fails.
    fpga().StickBit(A(kQwBramAddr), 4, 5, false);
    EXPECT_EQ(message([&] { api->QW_MassStorageSetBRAMAddr(0x10); }), "553 i=000\n");
}

}  // namespace
}  // namespace nandapitest
