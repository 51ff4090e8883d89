// The whole-programmer fixture: what later tests rely on of its wiring.
#include <gtest/gtest.h>

#include "board/board.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"
#include "platform/regs.h"

namespace {

using namespace sim::FpgaMap;

TEST(Programmer, HostTableReachesTheFpgaAndTheGlueFindsTheBoard) {
    sim::Programmer p;
    sim::SimHost& host = p.Host();
    EXPECT_EQ(host.HWRegPtrGet(4), kBase + kCtrl);
    // Clearing the low 16 bits of the control latch address must leave the window base, so this
    // holds only while kCtrl stays below 0x10000.
    EXPECT_EQ(host.HWRegPtrGet(4) & 0xFFFF0000u, kBase) << "the control latch names the window base";
    EXPECT_EQ(host.HostInfo2Get(), kBase + kDataPort);
    EXPECT_EQ(reg::Read32(host.HWRegPtrGet(12)), 0x0600F111u);
    // No call to the glue stands between the constructor and these checks, so building the
    // Programmer alone must have initialised this global object.
    EXPECT_TRUE(theLM_Phapi.IsInitialized());
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 1u);
    EXPECT_EQ(theLM_Phapi.WaitStatesGet(), 5u);
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0xF);
    EXPECT_TRUE(host.Faults().empty()) << host.Faults()[0];
}

TEST(Programmer, HostSocketSwitchingAndChipEnablePinReachTheBus) {
    sim::ProgrammerConfig cfg;
    cfg.populated = 0x7;  // socket 3 empty
    sim::Programmer p(cfg);
    sim::SimHost& host = p.Host();
    const uint32_t port = host.HostInfo2Get(), cmp = host.HostInfo3Get(), mask = host.HostInfo4Get();
    const uint32_t ctrl = host.HWRegPtrGet(4);
    // Bit 29 is raised around the command byte 0x90 and bit 28 around the address byte 0x00. The
    // final read answers one bit per socket, set where the byte differs from 0x2C, so 0 means that
    // no socket disagreed.
    auto read_id = [&]() {
        reg::Set32(ctrl, 1u << 29);
        reg::Write16(port, 0x90);
        reg::Clear32(ctrl, 1u << 29);
        reg::Set32(ctrl, 1u << 28);
        reg::Write16(port, 0x00);
        reg::Clear32(ctrl, 1u << 28);
        reg::Write16(mask, 0xFF00);
        reg::Write16(cmp, 0x2C);
        return reg::Read16(port);
    };
    EXPECT_EQ(read_id(), 0x7) << "chip enable never driven: the parts float the bus";
    host.PinLevelSet(8, 0, 0, 0);
    EXPECT_EQ(read_id(), 0) << "selected: every part answers its maker byte; the empty socket takes no cycle";
    host.DUTEnableSet(4, 3);  // user socket 3 = socket index 1
    // Index 1 leaves the mask: 0xF without 0x2 is 0xD. Bit 3 stays set although socket 3 is empty.
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0xD);
    // Both parts now answer a wrong maker byte, so a missing bit 1 in the result can only come
    // from the switched-off socket.
    p.Device(0).InjectWrongIdentity({0x98});
    p.Device(1).InjectWrongIdentity({0x98});
    EXPECT_EQ(read_id(), 0x1) << "the switched-off socket takes no cycle";
    EXPECT_THROW(p.Device(3), std::out_of_range);
}

}  // namespace
