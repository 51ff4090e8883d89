#include <gtest/gtest.h>

#include "nand_driver.h"

namespace {

using nandtest::Driver;
using nandtest::Pattern;
using nandtest::SameBytes;
using sim::NandDevice;
using sim::NandGeometry;
using sim::NandViolationKind;

struct GeometryCase {
    const char* name;
    NandGeometry (*make)();
};

class EveryGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(EveryGeometry, ProgrammedPageReadsBackOverTheBusAndRaw) {
    NandDevice dev(GetParam().make());
    Driver bus(dev);
    const NandGeometry& g = dev.Geometry();
    const uint32_t block = g.blocks - 1, page = g.pagesPerBlock - 1;
    const std::vector<uint8_t> data = Pattern(g.PageBytes(), 7);

    EXPECT_EQ(bus.Program(block, page, data), 0xC0) << "ready, not protected, pass";
    EXPECT_TRUE(SameBytes(dev.RawPage(block, page), data)) << "raw image: main then spare, big-endian pairs";
    EXPECT_TRUE(SameBytes(bus.Read(block, page), data));
    EXPECT_TRUE(dev.PageErased(block, page - 1)) << "the neighbour page is untouched";
    EXPECT_EQ(dev.ProgramCount(block, page), 1u);
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

TEST_P(EveryGeometry, ReadFromAColumnStartsThere) {
    NandDevice dev(GetParam().make());
    Driver bus(dev);
    const NandGeometry& g = dev.Geometry();
    const std::vector<uint8_t> data = Pattern(g.PageBytes(), 3);
    dev.WriteRawPage(2, 3, data);
    // Large-page parts take any column; small-page parts reach the spare
    // area through 0x50 (column relative to the spare start).
    const uint32_t col = g.readConfirm ? g.mainWords + 1 : 1;
    const uint8_t cmd = g.readConfirm ? 0x00 : 0x50;
    const uint32_t from = (g.mainWords + 1) * g.BytesPerWord();
    const std::vector<uint8_t> spare(data.begin() + from, data.end());
    EXPECT_TRUE(SameBytes(bus.Read(2, 3, g.spareWords - 1, col, cmd), spare));
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

INSTANTIATE_TEST_SUITE_P(Nand, EveryGeometry,
                         testing::Values(GeometryCase{"BuiltIn16", NandGeometry::BuiltInPart},
                                         GeometryCase{"Large8", nandtest::Large8},
                                         GeometryCase{"Small8", nandtest::Small8},
                                         GeometryCase{"Small16", nandtest::Small16}),
                         [](const testing::TestParamInfo<GeometryCase>& i) { return std::string(i.param.name); });

TEST(NandDevice, BuiltInPartHasTheDeviceGeometry) {
    const NandGeometry g = NandGeometry::BuiltInPart();
    EXPECT_EQ(g.blocks, 8192u);
    EXPECT_EQ(g.pagesPerBlock, 64u);
    EXPECT_EQ(g.PageWords(), 1056u);
    EXPECT_EQ(g.PageBytes(), 2112u);
    EXPECT_EQ(g.busWidth, 16u);
    EXPECT_EQ(g.ColumnBytes(), 2u);
    EXPECT_EQ(g.RowBytes(), 3u);
    EXPECT_EQ(g.MarkOffset(), 0u);
    EXPECT_EQ(g.identity, (std::vector<uint8_t>{0x2C, 0xB3}));
}

TEST(NandDevice, ProgrammingOnlyClearsBitsUpToThePartialProgramLimit) {
    NandGeometry g = nandtest::Large8();
    g.maxPartialPrograms = 2;
    NandDevice dev(g);
    Driver bus(dev);
    std::vector<uint8_t> first(g.PageBytes(), 0xF0), second(g.PageBytes(), 0x3C);

    EXPECT_EQ(bus.Program(5, 0, first) & 0x01, 0);
    EXPECT_EQ(bus.Program(5, 0, second) & 0x01, 0);
    EXPECT_TRUE(SameBytes(bus.Read(5, 0), std::vector<uint8_t>(g.PageBytes(), 0x30)));
    EXPECT_EQ(dev.ProgramCount(5, 0), 2u);

    // A partial program of a few bytes at a column leaves the rest alone.
    std::vector<uint8_t> third(g.PageBytes(), 0x00);
    EXPECT_EQ(bus.Program(5, 0, third) & 0x01, 0x01) << "beyond the limit the program fails";
    EXPECT_TRUE(SameBytes(dev.RawPage(5, 0), std::vector<uint8_t>(g.PageBytes(), 0x30)));
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::ProgramLimit), 1u);

    EXPECT_EQ(bus.Erase(5) & 0x01, 0);
    EXPECT_EQ(bus.Program(5, 0, {0x0F, 0x0F}, 10) & 0x01, 0) << "an erase restores the allowance";
    std::vector<uint8_t> expect(g.PageBytes(), 0xFF);
    expect[10] = expect[11] = 0x0F;
    EXPECT_TRUE(SameBytes(dev.RawPage(5, 0), expect));
}

TEST(NandDevice, StorageIsSparseAndErasedPagesReadFF) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    const std::vector<uint8_t> blank(dev.Geometry().PageBytes(), 0xFF);
    EXPECT_TRUE(SameBytes(bus.Read(8191, 63), blank));
    EXPECT_TRUE(SameBytes(bus.Read(4000, 17), blank));
    EXPECT_EQ(dev.StoredPages(), 0u) << "reading costs no storage";

    bus.Program(4000, 17, Pattern(2112, 1));
    bus.Program(4000, 18, blank);
    EXPECT_EQ(dev.StoredPages(), 2u);
    EXPECT_EQ(dev.BlocksWithData(), std::vector<uint32_t>{4000}) << "an all-0xFF program holds no data";
    EXPECT_TRUE(dev.PageErased(4000, 18));
    EXPECT_EQ(dev.ProgramCount(4000, 18), 1u);

    EXPECT_EQ(bus.Erase(4000), 0xC0);
    EXPECT_EQ(dev.StoredPages(), 0u);
    EXPECT_TRUE(dev.BlocksWithData().empty());
    EXPECT_EQ(dev.EraseCount(4000), 1u);
}

TEST(NandDevice, EachOperationStaysBusyForItsConfiguredPolls) {
    NandGeometry g = nandtest::Large8();
    g.busyPolls = {2, 4, 6, 1};
    NandDevice dev(g);
    Driver bus(dev);

    struct Row {
        const char* op;
        void (*start)(Driver&);
        int polls;
    } rows[] = {
        {"reset", [](Driver& b) { b.d.Command(0xFF); }, 1},
        {"read", [](Driver& b) { b.d.Command(0x00); b.Addr(b.AddressOf(1, 1)); b.d.Command(0x30); }, 2},
        {"program", [](Driver& b) { b.d.Command(0x80); b.Addr(b.AddressOf(1, 1)); b.d.Command(0x10); }, 4},
        {"erase", [](Driver& b) { b.d.Command(0x60); b.Addr(b.AddressOf(1, 0, 0, true)); b.d.Command(0xD0); }, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        r.start(bus);
        EXPECT_EQ(bus.WaitReady(), r.polls);
    }

    // A ready query counts as a poll too, and the status shows the state.
    bus.d.Command(0x60);
    bus.Addr(bus.AddressOf(2, 0, 0, true));
    bus.d.Command(0xD0);
    EXPECT_EQ(dev.PollsUntilReady(), 6u);
    EXPECT_FALSE(dev.IsReady());
    bus.d.Command(0x70);
    EXPECT_EQ(dev.ReadData(), 0x80) << "busy: ready bit clear";
    dev.Elapse(3);
    EXPECT_EQ(dev.PollsUntilReady(), 1u);
    EXPECT_FALSE(dev.IsReady());
    EXPECT_TRUE(dev.IsReady());
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

TEST(NandDevice, OnlyStatusAndResetAreAcceptedWhileBusy) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    bus.d.Command(0x60);
    bus.Addr(bus.AddressOf(3, 0, 0, true));
    bus.d.Command(0xD0);

    bus.d.Command(0x80);  // refused
    bus.d.Address(0x00);  // refused
    bus.d.WriteData(0x12);
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::WhileBusy), 3u);
    bus.d.Command(0x70);
    EXPECT_EQ(dev.ReadData() & 0x40, 0) << "status is accepted while busy";

    bus.d.Command(0x00);
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::WhileBusy), 4u) << "not even a read command";

    bus.d.Command(0xFF);
    EXPECT_EQ(bus.WaitReady(), int(dev.Geometry().busyPolls.reset)) << "reset is accepted while busy";
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::WhileBusy), 4u);

    // Page data taken before the read has finished is not valid yet.
    dev.WriteRawPage(3, 0, std::vector<uint8_t>(2112, 0x00));
    bus.d.Command(0x00);
    bus.Addr(bus.AddressOf(3, 0));
    bus.d.Command(0x30);
    EXPECT_EQ(dev.ReadData(), 0xFF) << "page data while busy floats";
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::WhileBusy), 5u);
}

TEST(NandDevice, ChipEnableInactiveIgnoresEveryCycle) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    dev.ChipEnable(false);
    bus.Program(7, 0, Pattern(dev.Geometry().PageBytes(), 2));
    bus.d.Command(0x60);
    EXPECT_EQ(dev.ReadData(), 0x00FF) << "an unselected 8-bit part leaves the bus floating";
    EXPECT_EQ(dev.StoredPages(), 0u);
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;

    // Deselecting in the middle of a sequence keeps the part's state.
    dev.ChipEnable(true);
    bus.d.Command(0x80);
    dev.ChipEnable(false);
    dev.ChipEnable(true);
    bus.Addr(bus.AddressOf(7, 0));
    bus.WriteBytes({0x00});
    bus.d.Command(0x10);
    EXPECT_EQ(bus.WaitReady(), 5);
    EXPECT_EQ(dev.RawPage(7, 0)[0], 0x00);
}

TEST(NandDevice, IdentityBytesFollowReadIdAndRepeat) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    EXPECT_EQ(bus.Identity(6), (std::vector<uint8_t>{0x2C, 0xDA, 0x90, 0x95, 0x2C, 0xDA}));

    NandDevice wide(NandGeometry::BuiltInPart());
    wide.ChipEnable(true);
    wide.Command(0x90);
    wide.Address(0x00);
    EXPECT_EQ(wide.ReadData(), 0x002C) << "a 16-bit part answers on the low byte";
    EXPECT_EQ(wide.ReadData(), 0x00B3);

    wide.Command(0x90);
    wide.Address(0x20);
    EXPECT_EQ(wide.ReadData(), 0xFFFF);
    EXPECT_EQ(wide.Violations().size(), 2u) << "an unsupported identity address, then output without a command";
}

TEST(NandDevice, StatusAfterAReadThenZeroResumesDataOutput) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    const std::vector<uint8_t> data = Pattern(2112, 9);
    dev.WriteRawPage(10, 2, data);
    std::vector<uint8_t> got = bus.Read(10, 2, 4);
    bus.Status();
    bus.d.Command(0x00);
    std::vector<uint8_t> rest = bus.ReadBytes(4);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_TRUE(SameBytes(got, std::vector<uint8_t>(data.begin(), data.begin() + 16)));

    // 0x00 0x30 with no address repeats the last read from its column.
    bus.d.Command(0x00);
    bus.d.Command(0x30);
    bus.WaitReady();
    bus.d.Command(0x00);
    EXPECT_TRUE(SameBytes(bus.ReadBytes(2), std::vector<uint8_t>(data.begin(), data.begin() + 4)));
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

TEST(NandDevice, RawBlocksSaveAndLoad) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    const NandGeometry& g = dev.Geometry();
    bus.Program(9, 0, Pattern(g.PageBytes(), 1));
    bus.Program(9, 63, Pattern(g.PageBytes(), 2));
    const std::vector<uint8_t> saved = dev.RawBlock(9);
    ASSERT_EQ(saved.size(), size_t(64) * g.PageBytes());

    NandDevice copy(g);
    copy.LoadRawBlock(9, saved);
    EXPECT_TRUE(SameBytes(copy.RawBlock(9), saved));
    EXPECT_EQ(copy.StoredPages(), 2u) << "erased pages of the image stay unstored";
    EXPECT_EQ(copy.ProgramCount(9, 63), 1u);
    EXPECT_THROW(copy.LoadRawBlock(9, std::vector<uint8_t>(10)), std::invalid_argument);
    EXPECT_THROW(copy.RawBlock(g.blocks), std::out_of_range);
}

TEST(NandDevice, LogRecordsCyclesOnlyWhenOn) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    bus.Erase(1);
    EXPECT_TRUE(dev.Log().empty());
    dev.EnableLog(true);
    bus.Erase(1);
    const std::vector<std::string> expect = {"die0 CMD 0x60", "die0 ADDR 0x40", "die0 ADDR 0x00",
                                             "die0 ADDR 0x00", "die0 CMD 0xD0", "die0 ERASE row 0x40: ok",
                                             "die0 CMD 0x70"};
    EXPECT_EQ(dev.Log(), expect);
}

TEST(NandGeometry, InconsistentGeometriesAreRefused) {
    struct Row {
        const char* why;
        void (*spoil)(NandGeometry&);
    } rows[] = {
        {"bus width", [](NandGeometry& g) { g.busWidth = 32; }},
        {"style", [](NandGeometry& g) { g.addressStyle = 8; }},
        {"rows beyond style 2", [](NandGeometry& g) { g.addressStyle = 2; }},
        {"dies", [](NandGeometry& g) { g.dies = 3; }},
        {"mark", [](NandGeometry& g) { g.markOffset = 32; }},
        {"confirm on one column byte", [](NandGeometry& g) { g.addressStyle = 1; }},
        {"otp entry", [](NandGeometry& g) { g.otpPages = 4; g.otpEntry = {0x80}; }},
        {"identity", [](NandGeometry& g) { g.identity.clear(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        NandGeometry g = NandGeometry::BuiltInPart();
        r.spoil(g);
        EXPECT_THROW(NandDevice dev(g), std::invalid_argument);
    }
    EXPECT_THROW(NandDevice(NandGeometry::BuiltInPart(), {8192}), std::out_of_range);
}

}  // namespace
