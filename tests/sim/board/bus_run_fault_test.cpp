// Runs that fault part of the way: the accesses before the fault are made
// and counted exactly as the single accesses would be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/bus.h"
#include "fpga/fpga_model.h"
#include "platform/regs.h"

namespace {

// Takes every access and faults at offset 0x10.
class Picky : public sim::BusDevice {
public:
    std::vector<uint32_t> seen;
    uint32_t BusRead(uint32_t offset, int) override { seen.push_back(offset); if (offset == 0x10) throw sim::BusFault("picky"); return 0; }
    void BusWrite(uint32_t offset, uint32_t, int) override { seen.push_back(offset); if (offset == 0x10) throw sim::BusFault("picky"); }
};
TEST(BusRunFaults, AnExchangeReadingOutsideMakesItsWriteFirst) {
    sim::Bus& bus = sim::Bus::Instance();
    for (bool run : {false, true}) {
        SCOPED_TRACE(run ? "run" : "single");
        bus.Clear();
        Picky a;
        bus.Map(0x40000000u, 0x20, &a);
        const uint16_t v[2] = {1, 2};
        uint16_t ans[2] = {};
        const uint64_t before = bus.AccessCount();
        std::string fault;
        try {
            if (run) reg::ExchangePort16(0x40000000u, v, 0x40000040u, ans, 2, 0);
            else { reg::Write16(0x40000000u, v[0]); ans[0] = reg::Read16(0x40000040u); }
        } catch (const sim::BusFault& e) { fault = e.what(); }
        EXPECT_EQ(a.seen, std::vector<uint32_t>{0x0}) << "the write before the faulting read";
        EXPECT_EQ(bus.AccessCount() - before, 1u);
        EXPECT_NE(fault.find("0x40000040"), std::string::npos) << fault;
        bus.Clear();
    }
}
TEST(BusRunFaults, ARunADeviceFaultsInCountsOnlyTheAccessesMade) {
    sim::Bus& bus = sim::Bus::Instance();
    for (bool run : {false, true}) {
        SCOPED_TRACE(run ? "run" : "single");
        bus.Clear();
        Picky a;
        bus.Map(0x40000000u, 0x20, &a);
        const uint32_t v[4] = {1, 2, 3, 4};
        const uint64_t before = bus.AccessCount();
        try {
            if (run) reg::WriteBlock32(0x40000008u, v, 4);
            else for (int i = 0; i < 4; ++i) reg::Write32(0x40000008u + 4 * i, v[i]);
        } catch (const sim::BusFault&) {}
        EXPECT_EQ(bus.AccessCount() - before, 3u) << "0x08, 0x0C and the faulting 0x10";
        bus.Clear();
    }
}
TEST(BusRunFaults, FpgaRunsThatFaultCountTheAccessesMade) {
    using namespace sim::FpgaMap;
    for (bool run : {false, true}) {
        SCOPED_TRACE(run ? "run" : "single");
        sim::Bus::Instance().Clear();
        sim::FpgaModel fpga;
        reg::Write32(kBase + kCtrl, (1u << 29) | (1u << 28));  // CLE and ALE both set
        const uint16_t v[8] = {};
        const uint64_t before = sim::Bus::Instance().AccessCount();
        if (run) EXPECT_THROW(reg::WritePort16(kBase + kDataPort, v, 8), sim::FpgaFault);
        else EXPECT_THROW(reg::Write16(kBase + kDataPort, v[0]), sim::FpgaFault);
        EXPECT_EQ(sim::Bus::Instance().AccessCount() - before, 1u);
        reg::Write32(kBase + kCtrl, 0);
        reg::Write32(kBase + kSmSwitchMask0, 0xFFFF);
        uint16_t ans[8] = {};
        const uint64_t before2 = sim::Bus::Instance().AccessCount();
        if (run) EXPECT_THROW(reg::ExchangePort16(kBase + kCompare, v, kBase + kDataPort, ans, 8, 0), sim::FpgaFault);
        else EXPECT_THROW((reg::Write16(kBase + kCompare, v[0]), reg::Read16(kBase + kDataPort)), sim::FpgaFault);
        EXPECT_EQ(sim::Bus::Instance().AccessCount() - before2, 2u);
    }
    sim::Bus::Instance().Clear();
}
TEST(BusRunFaults, APollThatFaultsCountsTheFaultingRead) {
    using namespace sim::FpgaMap;
    for (bool run : {false, true}) {
        SCOPED_TRACE(run ? "run" : "single");
        sim::Bus::Instance().Clear();
        sim::FpgaModel fpga;
        const uint64_t before = sim::Bus::Instance().AccessCount();
        if (run) EXPECT_THROW(reg::PollEqual32(kBase + kCompare, 0, ~0u, 10), sim::BusFault);
        else EXPECT_THROW(reg::Read32(kBase + kCompare), sim::BusFault);
        EXPECT_EQ(sim::Bus::Instance().AccessCount() - before, 1u);
    }
    sim::Bus::Instance().Clear();
}

}  // namespace
