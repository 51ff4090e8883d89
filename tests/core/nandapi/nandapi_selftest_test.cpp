// Register and buffer-RAM self tests: pass on a sound FPGA, name the place
// of an injected stuck bit by their codes.
#include "core/nandapi/nandapi_fixture.h"

namespace nandapitest {
namespace {

// Builds the programmer, sticks the bit, then initialises (which runs the
// self tests on a sequencer FPGA).
class SelfTest : public NandApiTest {
protected:
    // The bit must be stuck between making the programmer and Initialize, because Initialize runs
    // the tests that are to find it. A failed ASSERT here only ends Run, not the test that called
    // it.
    void Run(uint16_t version, uint8_t revision, uint32_t offset, unsigned bit, bool level) {
        prog = std::make_unique<sim::Programmer>(Fpga(version, revision));
        host().SetExceptionMode(sim::ExceptionMode::Record);
        fpga().StickBit(A(offset), offset < kRam ? 2 : 4, bit, level);  // the tested registers are 16-bit
        api = NANDHardwareAPI::CreateObj();
        ASSERT_NE(api, nullptr);
        ASSERT_EQ(api->Initialize(&host(), false), 0);
    }
};

TEST_F(SelfTest, PassesAndLeavesRegistersAndRamAsFound) {
    prog = std::make_unique<sim::Programmer>(Fpga(0xF111, 6));
    reg::Write16(A(kCompare), 0x1357);
    reg::Write16(A(kAddr0 + 12), 0x00AA);
    reg::Write16(A(kAddrEnable), 0x00F0);
    // This is the last word of the area, so the zero expected later shows that the clearing
    // reaches the end; the registers are put back, the RAM is not.
    reg::Write32(A(kPageBuf1 + 0x1FFC), 0xDEADBEEF);
    api = NANDHardwareAPI::CreateObj();
    ASSERT_EQ(api->Initialize(&host(), false), 0);
    // The message is evaluated only when the check fails, so Errors()[0] is not reached on an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(reg::Read16(A(kCompare)), 0x1357);
    EXPECT_EQ(reg::Read16(A(kAddr0 + 12)), 0x00AA);
    EXPECT_EQ(reg::Read16(A(kAddrEnable)), 0x00F0);
    EXPECT_EQ(reg::Read32(A(kPageBuf1 + 0x1FFC)), 0u) << "areas zeroed after the test";
    EXPECT_TRUE(host().OutstandingBuffers().empty()) << "the pattern buffer went back";
}

struct StuckRow {
    const char* where;
    uint16_t version;
    uint8_t revision;
    uint32_t offset;
    unsigned bit;
    bool level;
    const char* error;  // "" none
};

TEST_F(SelfTest, StuckRegisterBitsGiveTheRegistersPlace) {
    // The code gives the place: 1 for compare, 2 to 5 for address registers 0 to 3, 6 for the
    // enable and 7 for the second legacy register. In that last one only the low byte counts: bit
    // 3 is reported, bit 12 is not.
    const StuckRow rows[] = {
        {"compare", 0xF110, 3, kCompare, 9, true, "32 FPGARegisterTest failed - code 1\n"},
        {"address 0", 0xF110, 3, kAddr0, 0, false, "32 FPGARegisterTest failed - code 2\n"},
        {"address 3", 0xF110, 3, kAddr0 + 12, 15, true, "32 FPGARegisterTest failed - code 5\n"},
        {"address enable", 0xF110, 3, kAddrEnable, 4, false, "32 FPGARegisterTest failed - code 6\n"},
        {"legacy configuration 2", 0xF110, 3, kLegacyCfg2, 3, true, "32 FPGARegisterTest failed - code 7\n"},
        {"legacy configuration 2, upper byte", 0xF110, 3, kLegacyCfg2, 12, true, ""},
    };
    for (const StuckRow& r : rows) {
        SCOPED_TRACE(r.where);
        Run(r.version, r.revision, r.offset, r.bit, r.level);
        EXPECT_EQ(Errors(), *r.error ? std::vector<std::string>{r.error} : std::vector<std::string>{});
        // Ends this row's programmer and with it the stuck bit; Run builds a new one.
        TearDown();
    }
}

TEST_F(SelfTest, StuckRamBitsGiveTheAreaAndPhase) {
    // A code has to be read with the FPGA version: 2 means the third area on 0xF111 but the page
    // RAM on 0xF112. On 0xF110 revision 3 the third area is not tested, so the same stuck bit as
    // in row two gives no error.
    const StuckRow rows[] = {
        {"first area, counting", 0xF111, 6, kPageBuf0 + 4 * 100, 3, true, "32 Reset to solve: BRAM failed - code 1"},
        {"third area, counting", 0xF111, 6, kPageBuf1 + 4 * 7, 0, true, "32 Reset to solve: BRAM failed - code 2"},
        {"first area, pattern", 0xF111, 6, kPageBuf0, 4, false, "32 Reset to solve: BRAM failed - code 50"},
        {"descriptors", 0xF111, 6, kDescriptors + 12, 0, true, "32 Reset to solve: BRAM failed - code 51"},
        {"third area, pattern", 0xF111, 6, kPageBuf1, 4, false, "32 Reset to solve: BRAM failed - code 52"},
        {"third area unused before revision 4", 0xF110, 3, kPageBuf1 + 4 * 7, 0, true, ""},
        {"Quickwave page RAM, last word", 0xF112, 2, kQwPageRam + 4 * 4607, 0, true,
         "32 Reset to solve: BRAM failed - code 2"},
        {"Quickwave page RAM, pattern", 0xF112, 2, kQwPageRam, 4, false, "32 Reset to solve: BRAM failed - code 3"},
    };
    for (const StuckRow& r : rows) {
        SCOPED_TRACE(r.where);
        Run(r.version, r.revision, r.offset, r.bit, r.level);
        EXPECT_EQ(Errors(), *r.error ? std::vector<std::string>{r.error} : std::vector<std::string>{});
        EXPECT_TRUE(host().OutstandingBuffers().empty());
        TearDown();
    }
}

TEST_F(SelfTest, NoHostBufferEndsTheRamTestWithAnError) {
    Build(Fpga(0xF111, 6), sim::ExceptionMode::Record);
    // Armed after Build, so it is the test's own FPGATest_BRAM call that finds no buffer.
    host().FailNextAllocations(1);
    api->FPGATest_BRAM();
    EXPECT_EQ(Errors(), std::vector<std::string>{"32 FPGATest_BRAM: no host buffer for the test pattern"});
}

}  // namespace
}  // namespace nandapitest
