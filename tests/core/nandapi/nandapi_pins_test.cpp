// Pin routing, latches and the golden bus cycles of a command, an address
// cycle and a data write; external chip enables; hardware defaults.
#include "core/nandapi/nandapi_fixture.h"

#include "glue/LM_Phapi.h"

namespace nandapitest {
namespace {

// Compares the whole trace, so a missing, extra or reordered cycle fails. The [0123] in the
// strings lists the sockets that saw the cycle.
TEST_F(NandApiTest, GoldenCyclesOfCommandAddressAndDataWrite) {
    Build(Fpga(0x0020, 0));
    // A nonzero value goes in first because the address write has to put it back; with zero there,
    // the check below could not tell a restore from a clear.
    reg::Write16(A(kAddrEnable), 0x00F0);
    fpga().EnableTrace(true);
    api->CommandWrite(0x80);
    const uint16_t addr[4] = {0x11, 0x22, 0x33, 0x44};
    api->AddrWriteSet(addr);
    const uint8_t bytes[3] = {0xA5, 0x5A, 0x00};
    api->DataWriteBuff8(bytes, 3);
    // The count is in 16-bit words: one word is built from two bytes, the first as the high half,
    // so A5 5A goes out as 0xA55A. The uint16_t overload below sends its words as they are.
    api->DataWriteBuff16(bytes, 1);
    const uint16_t words[2] = {0x1234, 0xFFFF};
    api->DataWriteBuff16(words, 2);
    EXPECT_EQ(fpga().TraceText(), (std::vector<std::string>{
                                      "CMD 0x80 [0123]",
                                      "ADDR 11 22 33 44 [0123]",
                                      "DIN 0xA5 [0123]",
                                      "DIN 0x5A [0123]",
                                      "DIN 0x0 [0123]",
                                      "DIN 0xA55A [0123]",
                                      "DIN 0x1234 [0123]",
                                      "DIN 0xFFFF [0123]",
                                  }));
    EXPECT_EQ(reg::Read32(A(kCtrl)) & 0x30000000u, 0u) << "latches released";
    EXPECT_EQ(reg::Read16(A(kAddrEnable)), 0x00F0) << "address enable restored";
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(reg::Read16(A(kAddr0 + 4 * s)), 0) << "address register " << s;
}

TEST_F(NandApiTest, DevicePinsRouteToTheSequencerLines) {
    Build(Fpga(0xF111, 6), sim::ExceptionMode::Throw, false, false);
    // The upper half is preset to 0xA5FF so that the check below can see what InitPins keeps: it
    // must read 0xA800, the top nibble A surviving and the other twelve bits rewritten.
    reg::Write32(A(kPinCfg), 0xA5FF0000u);
    // Both latch bits, 28 and 29, start high; otherwise the zero expected after InitPins would
    // prove nothing about releasing them.
    reg::Write32(A(kCtrl), 0x30000000u);
    host().ClearRecords();
    api->InitPins(kCe, kWe, kOe, kAle, kCle);
    EXPECT_EQ(api->AleMask(), 0x10000000u);
    EXPECT_EQ(api->CleMask(), 0x20000000u);
    EXPECT_EQ(api->PinFlags(), (1u << 27) | 0x10000000u | 0x20000000u);
    EXPECT_EQ(api->PinFlags2(), 0x2u);
    EXPECT_EQ(reg::Read32(A(kPinRouting)), (1u << 22) | (1u << 25) | (1u << 26) | (1u << 27));
    EXPECT_EQ(reg::Read16(A(kPinCfg)), 0xA800) << "OE routing keeps the top nibble";
    EXPECT_EQ(reg::Read32(A(kCtrl)), 0u) << "CLE and ALE released";
    // The full call list is compared in order: the group first, then three pins in mode 1, then
    // two in mode 4. Reordering the calls in InitPins shows up here.
    EXPECT_EQ(host().Calls(), (std::vector<sim::HostCall>{
                                  {"PinGroupSet", {16, 10, 187, 188, 189}},
                                  {"PinModeSet", {188, 1, 0}},
                                  {"PinModeSet", {189, 1, 0}},
                                  {"PinModeSet", {8, 1, 1}},
                                  {"PinModeSet", {10, 4, 1}},
                                  {"PinModeSet", {187, 4, 1}},
                              }));
}

// One InitPins call and what it must leave. A rejected pin adds an entry to errors and, for ALE or
// CLE, has a mask of zero. The same pin can be good on one FPGA and not on another: ALE 170 is
// refused on 0xF111 and gives bit 10 on 0x0020.
struct PinRow {
    uint16_t version;
    uint32_t we, oe, ale, cle;
    std::vector<std::string> errors;
    uint32_t ale_mask, cle_mask, flags2;
};

TEST_F(NandApiTest, UnsupportedPinsAreNamedAndTheOthersStillRouted) {
    const PinRow rows[] = {
        {0xF111, 10, 3, 188, 189, {"33 unsupported setting for OE pin"}, 0x10000000u, 0x20000000u, 0x2},
        {0xF111, 7, 9, 190, 177, {"33 unsupported setting for WE pin"}, 0x40000000u, 0x20000u, 0x1},
        {0xF111, 186, 5, 170, 171,
         {"33 unsupported setting for ALE pin", "33 unsupported setting for CLE pin"}, 0, 0, 0x1},
        {0x0020, 6, 5, 170, 192, {"33 unsupported setting for CLE pin"}, 1u << 10, 0, 0x3},
    };
    // Zero matches no row, so the first row builds a programmer. Rows with the same version share
    // it, and row three then also shows that InitPins drops the masks set by row two.
    uint16_t built = 0;
    for (const PinRow& r : rows) {
        SCOPED_TRACE(testing::Message() << "we " << r.we << " oe " << r.oe << " ale " << r.ale << " cle " << r.cle);
        if (r.version != built) {
            TearDown();
            Build(Fpga(r.version, 6), sim::ExceptionMode::Record, false, false);
            built = r.version;
        }
        host().ClearRecords();
        api->InitPins(kCe, PIN_NAME_E(r.we), PIN_NAME_E(r.oe), PIN_NAME_E(r.ale), PIN_NAME_E(r.cle));
        EXPECT_EQ(Errors(), r.errors);
        EXPECT_EQ(api->AleMask(), r.ale_mask);
        EXPECT_EQ(api->CleMask(), r.cle_mask);
        EXPECT_EQ(api->PinFlags2(), r.flags2);
    }
}

TEST_F(NandApiTest, LegacyPinsSelectSocketsThroughTheControlLatch) {
    Build(Fpga(0x20, 0), sim::ExceptionMode::Record, true, false);
    // Preset bits that InitPins has to change: 0xC0 must become 0x3F, the top two bits cleared and
    // the low six set, and 0xFF must become 0xFC with only the low two bits cleared.
    reg::Write32(A(kLegacyCfg), 0xC0);
    reg::Write16(A(kLegacyCfg2), 0xFF);
    api->InitPins(kCe, PIN_NAME_E(166), PIN_NAME_E(167), PIN_NAME_E(165), PIN_NAME_E(164));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(api->CleMask(), 0x10u);
    EXPECT_EQ(api->AleMask(), 0x20u);
    EXPECT_EQ(api->PinFlags(), 0xF0u);
    EXPECT_EQ(reg::Read32(A(kLegacyCfg)), 0x3Fu);
    EXPECT_EQ(reg::Read16(A(kLegacyCfg2)), 0xFC);
    EXPECT_EQ(reg::Read16(A(kAddrMode)) & 0x110, 0x110) << "FPGA and glue legacy bits";
    EXPECT_TRUE(host().CallsOf("PinModeSet").empty());

    // Code 4 takes the socket out, leaving 0, 1 and 3. Select bits are active low, so PIN_LOW
    // clears those three and leaves bit 2 set, which reads as 0x4; the traces further down
    // accordingly show mask 0xB and [013].
    host().DUTEnableSet(4, 2);  // user socket 2 = socket index 2
    api->PinSet(kCe, PIN_HIGH);
    EXPECT_EQ(reg::Read32(A(kCtrl)) & 0xF, 0xFu);
    api->PinSet(kCe, PIN_LOW);
    EXPECT_EQ(reg::Read32(A(kCtrl)) & 0xF, 0x4u) << "only the active sockets selected";
    api->PinSet(kCe, PIN_LEVEL_E(2));
    EXPECT_EQ(Errors(), std::vector<std::string>{"553"});

    // The legacy adapter answers on the legacy latches.
    fpga().EnableTrace(true);
    api->CommandWrite(0x90);
    const uint16_t zero[4] = {0, 0, 0, 0};
    api->AddrWriteSet(zero);
    Expect(0x2C, 0xFF00);
    const uint8_t id[2] = {0x2C, 0xB3};
    EXPECT_EQ(api->DataCompareBuff8(id, 2), 0);
    EXPECT_EQ(fpga().Trace().front().sockets, 0xB);

    api->SetDataPins(0x1234, true);
    EXPECT_EQ(fpga().TraceText().back(), "DIN 0x1234 [013]");
    EXPECT_EQ(reg::Read32(A(kLegacyCfg)) & 0x40, 0u);
    EXPECT_EQ(reg::Read32(A(kCtrl)) & 0x40, 0x40u);

    api->InitPins(kCe, kWe, kOe, kAle, kCle);
    // The list still holds the 553 from PinSet, as the records are not cleared in between; only
    // the 32 comes from this InitPins.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"553", "32"})) << "legacy mode insists on its own pins";
}

TEST_F(NandApiTest, ExternalChipEnablesMapSocketsPerPin) {
    Build(Fpga(0xF111, 6), sim::ExceptionMode::Record);
    // The presence bits have to stand before ExtPinEnable, which sets the four-bit socket fields
    // of the pins present to 0xF and leaves the others 0.
    reg::Write16(A(kModeExtPin), (1u << 2) | (1u << 5) | (1u << 15));
    api->ExtPinEnable(true);
    EXPECT_EQ(reg::Read32(A(kExtPinMap)), 0x00FF0F00u) << "pins 4/8, 227 and 26 present";
    EXPECT_EQ(reg::Read16(A(kModeExtPin)) & (1u << 14), 1u << 14);
    api->ExtPinSet(PIN_NAME_E(228), PIN_LOW, 0x5);
    EXPECT_EQ(reg::Read32(A(kExtPinMap)) & 0xF000u, 0u) << "pin 228 has no field set";
    // Low clears the bits of the sockets in the mask: 0xF without 0x5 leaves 0xA.
    api->ExtPinSet(PIN_NAME_E(227), PIN_LOW, 0x5);
    EXPECT_EQ(reg::Read32(A(kExtPinMap)) & 0x0F00u, 0x0A00u);
    api->ExtPinSet(PIN_NAME_E(4), PIN_HIGH, 0x1F);
    EXPECT_EQ(reg::Read32(A(kExtPinMap)) & 0x000F0000u, 0x000F0000u) << "only four socket bits";
    EXPECT_TRUE(Errors().empty());
    api->ExtPinSet(PIN_NAME_E(99), PIN_HIGH, 0x1);
    api->ExtPinSet(PIN_NAME_E(225), PIN_LEVEL_E(3), 0x1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"39", "39"}));
    api->ExtPinEnable(false);
    EXPECT_EQ(reg::Read16(A(kModeExtPin)) & (1u << 14), 0u);

    TearDown();
    Build(Fpga(0x0020, 6), sim::ExceptionMode::Record);
    api->ExtPinEnable(true);
    EXPECT_EQ(Errors(), std::vector<std::string>{"32 assert failed: IsDUTSpecificCESupported()==true"});
}

TEST_F(NandApiTest, SetFPGADefaultsClearsAndChecksTheSequencerRegisters) {
    Build(Fpga(0xF111, 6), sim::ExceptionMode::Record);
    reg::Write32(A(kSmCount), 0x415);
    reg::Write32(A(kSmSwitchMask0 + 4), 0x30000000);
    reg::Write16(A(kModeExtPin), 0x4000);
    api->SetFPGADefaults();
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(reg::Read32(A(kSmCount)), 0u);
    EXPECT_FALSE(fpga().SwitchMasksSet());
    EXPECT_EQ(reg::Read32(A(kPinRouting)), 0u);
    EXPECT_EQ(reg::Read16(A(kModeExtPin)), 0) << "external chip enables off";
    // Bit 25 held high survives the clearing, so the read-back is 0x02000000 instead of 0 and the
    // call reports it.
    fpga().StickBit(A(kPinRouting), 4, 25, true);
    api->SetFPGADefaults();
    EXPECT_EQ(Errors(), std::vector<std::string>{"32 SetFPGADefaults: Register reset fail"});
}

}  // namespace
}  // namespace nandapitest
