#include <gtest/gtest.h>

#include "board/bus.h"
#include "platform/regs.h"

namespace {

class Scratch : public sim::BusDevice {
public:
    uint32_t last_offset = 0;
    uint32_t value = 0;
    uint32_t BusRead(uint32_t offset, int) override {
        last_offset = offset;
        return value;
    }
    void BusWrite(uint32_t offset, uint32_t v, int) override {
        last_offset = offset;
        value = v;
    }
};

TEST(Bus, RoutesAccessesToTheMappedWindowByOffset) {
    Scratch dev;
    sim::Bus::Instance().Clear();
    sim::Bus::Instance().Map(0xFA800000u, 0x1000, &dev);
    reg::Write16(0xFA800010u, 0x1234);
    EXPECT_EQ(dev.last_offset, 0x10u);
    EXPECT_EQ(reg::Read16(0xFA800010u), 0x1234);
    EXPECT_THROW(reg::Read16(0xFA801000u), sim::BusFault);
    EXPECT_THROW(reg::Read32(0xFA800FFEu), sim::BusFault) << "an access straddling the window end";
    EXPECT_THROW(sim::Bus::Instance().Map(0xFA800800u, 0x1000, &dev), sim::BusFault);
    sim::Bus::Instance().Clear();
}

}  // namespace
