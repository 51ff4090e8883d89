// Data writes and compares against four devices: identity check, page
// programs by every road, per-socket addresses, counting compares.
#include "core/nandapi/nandapi_fixture.h"

namespace nandapitest {
namespace {

// Drives page writes and compares through the hardware layer and checks them against the contents,
// violations and bus cycles of four simulated devices. A page goes out as command, address cycles,
// data and confirm command, then WaitReady polls the status; the sequencer road replaces these
// steps with its own setup. Compares read the open page back and return one bit per socket, bit s
// standing for socket s. The compare registers are shared with status polling, so they must be set
// again after a page is opened.
TEST_F(NandApiTest, IdentityCompareFindsTheOneWrongSocket) {
    Build(Fpga(0x0020, 0));
    dev(1).InjectWrongIdentity({0x2C, 0xDA});
    api->CommandWrite(0x90);
    const uint16_t zero[4] = {0, 0, 0, 0};
    api->AddrWriteSet(zero);
    // Identity bytes arrive on the low half of the 16-bit bus, so the upper byte is masked out.
    Expect(0, 0xFF00);
    const uint8_t id[2] = {0x2C, 0xB3};
    EXPECT_EQ(api->DataCompareBuff8(id, 2), 0x2) << "socket index 1 has another device code";
    // The first compare has already read both identity bytes, so the command and address are
    // repeated to start again at the maker code.
    api->CommandWrite(0x90);
    api->AddrWriteSet(zero);
    EXPECT_EQ(api->DataCompareBuff8(id, 1), 0) << "the maker code matches everywhere";
}

// The roads by which a page reaches the devices.
enum class Road { BytePath, AlignedPath, Sequencer };

class PageRoads : public NandApiTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        // The sequencer road needs an accelerated FPGA, and this version and revision provides
        // one.
        sim::ProgrammerConfig cfg = Fpga(0xF111, 6);
        if (GetParam() == 8) cfg.geometry = Narrow();
        Build(cfg);
        // On the narrow part a word is one byte and both numbers are 2112. On the wide part they
        // are 1056 and 2112, so the write calls take words while the pattern is sized in bytes.
        words = cfg.geometry.PageWords();
        bytes = cfg.geometry.PageBytes();
    }
    void Program(Road road, const uint32_t (&blocks)[4], uint32_t page, const std::vector<uint8_t>& data) {
        const bool wide = GetParam() == 16;
        if (road == Road::Sequencer) {
            NAND_API_PARMS p{};
            p.PageSize = words;
            p.NumAddrBytes = 5;
            p.DataWidth = GetParam();
            p.TwoByteReadCmd = true;
            api->SetFPGADefaults();
            api->SM_InitNandParameters(&p);
            api->InitPins(kCe, kWe, kOe, kAle, kCle);  // leaves the chip enable high
            api->PinSet(kCe, PIN_LOW);
            api->SM_Clear();
            api->SM_SetSwitchMask(2, 1);
            uint32_t desc[5] = {0, 0, 0, 0, 0};
            // Entries 0 and 1 stay zero for column 0; entries 2 to 4 hold the row bytes, lowest
            // first, with socket s in byte lane s. Block 3 page 5 in all sockets is row 3 * 64 + 5
            // = 0xC5, so entry 2 becomes 0xC5C5C5C5 and the others stay 0.
            for (unsigned s = 0; s < 4; ++s)
                for (unsigned k = 0; k < 3; ++k) desc[2 + k] |= (((blocks[s] * 64 + page) >> (8 * k)) & 0xFF) << (8 * s);
            // Buffer 1 on purpose: the second buffer's layout is the one
            // that differs between revisions.
            api->SM_SetNandAddr(desc, true);
            // The buffer flag must agree in the address, copy and write calls, otherwise the
            // sequencer would send a buffer that was not filled here.
            api->CopyData2BRAM(data.data(), true, bytes);
            api->SM_DataWriteBuff8(words, true);
            EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
            api->SM_ResetSwitchMask();
            return;
        }
        // A copy at an odd address takes the byte-at-a-time road.
        std::vector<uint8_t> store(data.size() + 4);
        // The vector's storage starts aligned, so adding 1 gives an odd address and adding 0 an
        // aligned one. The four extra bytes leave room for the shift.
        uint8_t* buf = store.data() + (road == Road::BytePath ? 1 : 0);
        std::copy(data.begin(), data.end(), buf);
        api->CommandWrite(0x80);
        PageAddress(blocks, page);
        if (wide)
            api->DataWriteBuff16(buf, words);
        else
            api->DataWriteBuff8(buf, words);
        api->CommandWrite(0x10);
        // A failed ASSERT returns only from this helper; the calling test goes on and reports its
        // own checks as well.
        ASSERT_TRUE(WaitReady());
    }
    uint32_t words = 0, bytes = 0;
};

TEST_P(PageRoads, EveryRoadLeavesTheSameDeviceContents) {
    const std::vector<uint8_t> data = fpgatest::PatternPage(bytes, GetParam());
    struct Row {
        Road road;
        uint32_t block;
        const char* name;
    } rows[] = {{Road::BytePath, 1, "byte path"}, {Road::AlignedPath, 2, "aligned path"}, {Road::Sequencer, 3, "sequencer"}};
    // Each road gets its own block, so no page is programmed twice without an erase and one road's
    // data cannot pass for another's.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Program(r.road, {r.block, r.block, r.block, r.block}, 5, data);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            EXPECT_SAME_BYTES(dev(s).RawPage(r.block, 5), data);
            EXPECT_TRUE(dev(s).Violations().empty()) << dev(s).Violations()[0].text;
        }
    }
}

TEST_P(PageRoads, AlignedAndByteRoadsMakeTheSameBusCycles) {
    const std::vector<uint8_t> data = fpgatest::PatternPage(bytes, 3);
    std::vector<std::vector<std::string>> traces;
    for (Road road : {Road::BytePath, Road::AlignedPath}) {
        fpga().ClearTrace();
        fpga().EnableTrace(true);
        Program(road, {4, 4, 4, 4}, 0, data);
        traces.push_back(fpga().TraceText());
        // Tracing stops before the erase, so only the program cycles are compared.
        fpga().EnableTrace(false);
        api->CommandWrite(0x60);  // erase again so the second program is legal
        // Row address of block 4: 4 * 64 = 256 = 0x100, sent lowest byte first as 0, 1, 0, with
        // the same byte for all four sockets.
        const uint16_t row[3][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}};
        for (const auto& b : row) api->AddrWriteSet(b);
        api->CommandWrite(0xD0);
        ASSERT_TRUE(WaitReady());
    }
    ASSERT_EQ(traces[0].size(), traces[1].size());
    for (size_t i = 0; i < traces[0].size(); ++i) ASSERT_EQ(traces[0][i], traces[1][i]) << "cycle " << i;
}

INSTANTIATE_TEST_SUITE_P(BusWidth, PageRoads, ::testing::Values(8u, 16u),
                         [](const ::testing::TestParamInfo<unsigned>& i) { return "x" + std::to_string(i.param); });

TEST_F(NandApiTest, PerSocketAddressesPutThePageOnADifferentBlockInEachSocket) {
    Build(Fpga(0x0020, 0));
    const std::vector<uint8_t> data = fpgatest::PatternPage(2112, 11);
    // Block 4095 with page 63 is row 0x3FFFF, so all three row bytes are in use, while the other
    // sockets send different bytes in the same cycles.
    const uint32_t blocks[4] = {100, 300, 5, 4095};
    api->CommandWrite(0x80);
    PageAddress(blocks, 63);
    api->DataWriteBuff16(data.data(), 1056);
    api->CommandWrite(0x10);
    ASSERT_TRUE(WaitReady());
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        // Comparing the whole list also catches data that landed in an additional block.
        EXPECT_EQ(dev(s).BlocksWithData(), std::vector<uint32_t>{blocks[s]});
        EXPECT_SAME_BYTES(dev(s).RawPage(blocks[s], 63), data);
    }
    // Reading back through the same addresses matches in every socket.
    ASSERT_TRUE(OpenPage(blocks, 63));
    Expect(0, 0);
    EXPECT_EQ(api->DataCompareBuff16(data.data(), 1056), 0);
}

class CountingCompare : public NandApiTest {
protected:
    // Programs `data` to block 2 page 0 of every socket and opens it.
    void Prepare(const sim::ProgrammerConfig& cfg, const std::vector<uint8_t>& data, bool wide) {
        Build(cfg);
        api->CommandWrite(0x80);
        PageAddress({2, 2, 2, 2}, 0);
        if (wide)
            api->DataWriteBuff16(data.data(), uint32_t(data.size() / 2));
        else
            api->DataWriteBuff8(data.data(), uint32_t(data.size()));
        api->CommandWrite(0x10);
        ASSERT_TRUE(WaitReady());
    }
    // Opens the page again for a compare under `mask`.
    void Open(uint16_t mask) {
        ASSERT_TRUE(OpenPage({2, 2, 2, 2}, 0));
        // Must follow OpenPage, whose status poll leaves its own expected value and mask in these
        // registers.
        Expect(0, mask);
    }
};

TEST_F(CountingCompare, ReportsWhereAndHowFarEachSocketPassedTheAllowance) {
    sim::ProgrammerConfig cfg = Fpga(0x0020, 0);
    cfg.geometry = Narrow();
    const std::vector<uint8_t> data = fpgatest::PatternPage(2112, 5);
    Prepare(cfg, data, false);
    // Socket 0: clean. Socket 1: one bit (within the allowance). Socket 2:
    // three bits in byte 10 and more later. Socket 3: one bit at 5, one at 20.
    dev(1).InjectBitFlip(2, 0, 7, 3);
    for (unsigned b : {0u, 4u, 6u}) dev(2).InjectBitFlip(2, 0, 10, b);
    dev(2).InjectBitFlip(2, 0, 11, 0);
    dev(3).InjectBitFlip(2, 0, 5, 1);
    dev(3).InjectBitFlip(2, 0, 20, 2);
    // The filler makes it visible which entries the compare wrote.
    uint32_t out[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
    Open(0xFF00);
    // 0xC is sockets 2 and 3. An entry holds the index where the running count first exceeded the
    // allowance, with that count in the top byte. Socket 3 has one flip at byte 5, still allowed,
    // and reaches two at byte 20.
    EXPECT_EQ(api->DataCompareBuff8(data.data(), 2112, 1, out), 0xC);
    EXPECT_EQ(out[0], 0xEEEEEEEEu) << "untouched for a socket within the allowance";
    EXPECT_EQ(out[1], 0xEEEEEEEEu);
    EXPECT_EQ(out[2], 10u | (3u << 24)) << "first byte past the allowance, not counted further";
    EXPECT_EQ(out[3], 20u | (2u << 24));

    // A compare reads through the page, so it is opened again before the next one.
    Open(0xFF00);
    EXPECT_EQ(api->DataCompareBuff8(data.data(), 2112), 0xE) << "the plain compare ORs every mismatch";
    Open(0xFF00);
    // Even zero flips exceed -1, so the clean socket 0 fails too. No output array is needed here.
    EXPECT_EQ(api->DataCompareBuff8(data.data(), 2112, -1, nullptr), 0xF) << "a negative allowance fails all";
    EXPECT_EQ(api->DataCompareBuff8(data.data(), 0, 1, out), 0);
    EXPECT_EQ(api->DataCompareBuff8(data.data(), 0), 0);
}

TEST_F(CountingCompare, SixteenBitFormCountsWordsAndAllSixteenBits) {
    const std::vector<uint8_t> data = fpgatest::PatternPage(2112, 6);
    Prepare(Fpga(0x0020, 0), data, true);
    for (unsigned b : {0u, 7u}) dev(0).InjectBitFlip(2, 0, 40, b);  // word 20, high byte
    dev(0).InjectBitFlip(2, 0, 41, 0);                               // word 20, low byte
    dev(2).InjectBitFlip(2, 0, 2111, 7);                              // last word
    uint32_t out[4] = {};
    Open(0);
    // Word 20 of socket 0 collects 2 + 1 = 3 flips across both bytes, more than the 2 allowed.
    // Socket 2 has a single flip and passes.
    EXPECT_EQ(api->DataCompareBuff16(data.data(), 1056, 2, out), 0x1);
    EXPECT_EQ(out[0], 20u | (3u << 24));
    Open(0);
    EXPECT_EQ(api->DataCompareBuff16(data.data(), 1056, 0, out), 0x5);
    // With no allowance one flip is enough: byte 2111 lies in word 2111 / 2 = 1055, the last of
    // the page.
    EXPECT_EQ(out[2], 1055u | (1u << 24));
}

}  // namespace
}  // namespace nandapitest
