#include <gtest/gtest.h>

#include "nand_driver.h"

namespace {

using nandtest::Driver;
using nandtest::Pattern;
using nandtest::SameBytes;
using sim::NandDevice;
using sim::NandGeometry;
using sim::NandViolationKind;

void Send(NandDevice& d, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) d.Address(b);
}

// Address cycles written out by hand for each style, one row each; the
// blocks are chosen so that the highest row byte is not zero.
struct StyleCase {
    unsigned style;
    NandGeometry geometry;
    uint32_t block, page, col;
    std::vector<uint8_t> pageCycles;   // column bytes, then row bytes
    std::vector<uint8_t> eraseCycles;  // row bytes of page 0
};

std::vector<StyleCase> StyleCases() {
    NandGeometry small = nandtest::Small8();
    NandGeometry small3 = small;
    small3.blocks = 4096;  // 131072 rows need a third row byte
    NandGeometry large2 = nandtest::Large8();
    NandGeometry big = NandGeometry::BuiltInPart();
    std::vector<StyleCase> rows;
    auto with = [](NandGeometry g, unsigned style) {
        g.addressStyle = style;
        return g;
    };
    rows.push_back({0, with(small, 0), 1000, 7, 5, {0x05, 0x07, 0x7D}, {0x00, 0x7D}});
    rows.push_back({1, with(small3, 1), 4000, 7, 5, {0x05, 0x07, 0xF4, 0x01}, {0x00, 0xF4, 0x01}});
    for (unsigned s : {2u, 4u})
        rows.push_back({s, with(large2, s), 1000, 7, 0x123, {0x23, 0x01, 0x07, 0xFA}, {0x00, 0xFA}});
    for (unsigned s : {3u, 5u, 6u, 7u})
        rows.push_back({s, with(big, s), 8000, 7, 0x401, {0x01, 0x04, 0x07, 0xD0, 0x07}, {0x00, 0xD0, 0x07}});
    return rows;
}

TEST(NandAddress, EveryStyleDecodesItsColumnAndRowCycles) {
    for (const StyleCase& c : StyleCases()) {
        SCOPED_TRACE("address style " + std::to_string(c.style));
        const NandGeometry& g = c.geometry;
        const uint32_t bpw = g.BytesPerWord();
        NandDevice dev(g);
        Driver bus(dev);
        ASSERT_EQ(g.ColumnBytes() + g.RowBytes(), c.pageCycles.size());
        ASSERT_EQ(g.RowBytes(), c.eraseCycles.size());

        // Read: the data at the column of that page comes out.
        const std::vector<uint8_t> data = Pattern(g.PageBytes(), c.style);
        dev.WriteRawPage(c.block, c.page, data);
        dev.Command(0x00);
        Send(dev, c.pageCycles);
        if (g.readConfirm) dev.Command(0x30);
        bus.WaitReady();
        dev.Command(0x00);
        const auto at = data.begin() + std::ptrdiff_t(c.col * bpw);
        EXPECT_TRUE(SameBytes(bus.ReadBytes(2), std::vector<uint8_t>(at, at + 2 * bpw)));

        // Program: two words land at that column of that page.
        NandDevice fresh(g);
        Driver fb(fresh);
        fresh.Command(0x80);
        Send(fresh, c.pageCycles);
        fb.WriteBytes(std::vector<uint8_t>(2 * bpw, 0x00));
        fresh.Command(0x10);
        fb.WaitReady();
        std::vector<uint8_t> expect(g.PageBytes(), 0xFF);
        std::fill(expect.begin() + std::ptrdiff_t(c.col * bpw), expect.begin() + std::ptrdiff_t((c.col + 2) * bpw), 0);
        EXPECT_TRUE(SameBytes(fresh.RawPage(c.block, c.page), expect));
        EXPECT_EQ(fresh.BlocksWithData(), std::vector<uint32_t>{c.block});

        // Erase: the row bytes alone select the block.
        fresh.WriteRawPage(c.block + 1, 0, std::vector<uint8_t>(g.PageBytes(), 0x00));
        fresh.Command(0x60);
        Send(fresh, c.eraseCycles);
        fresh.Command(0xD0);
        EXPECT_EQ(fb.WaitReady(), int(g.busyPolls.erase));
        EXPECT_EQ(fresh.BlocksWithData(), std::vector<uint32_t>{c.block + 1});
        EXPECT_TRUE(fresh.Violations().empty()) << fresh.Violations().front().text;
        EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;

        // One address byte too many is refused; one too few leaves the confirm without an address.
        std::vector<uint8_t> longer = c.eraseCycles;
        longer.push_back(0x00);
        fresh.Command(0x60);
        Send(fresh, longer);
        EXPECT_EQ(fresh.ViolationCount(NandViolationKind::Protocol), 1u);
        fresh.Command(0x60);
        Send(fresh, std::vector<uint8_t>(c.eraseCycles.begin(), c.eraseCycles.end() - 1));
        fresh.Command(0xD0);
        EXPECT_EQ(fresh.ViolationCount(NandViolationKind::Protocol), 2u);
    }
}

TEST(NandAddress, RowsBeyondThePartAreRefused) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    dev.Command(0x80);
    bus.Addr({0x00, 0x00, 0x00, 0x00, 0x08});  // row 0x80000: block 8192
    bus.WriteBytes({0x00, 0x00});
    dev.Command(0x10);
    bus.WaitReady();
    EXPECT_EQ(dev.ReadData() & 0x01, 0x01);
    EXPECT_EQ(dev.StoredPages(), 0u);
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::OutOfRange), 1u);

    dev.Command(0x80);
    bus.Addr({0x20, 0x04, 0x00, 0x00, 0x00});  // column 1056: just past the page
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::OutOfRange), 2u);
}

TEST(NandAddress, SmallPagePointersSelectTheHalfAndTheSpareArea) {
    NandDevice dev(nandtest::Small8());
    Driver bus(dev);
    const std::vector<uint8_t> data = Pattern(528, 4);
    dev.WriteRawPage(3, 1, data);
    struct Row {
        uint8_t cmd;
        uint32_t byteOffset;
    } rows[] = {{0x00, 0}, {0x01, 256}, {0x50, 512}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cmd);
        dev.Command(r.cmd);
        bus.Addr(bus.AddressOf(3, 1, 2));
        bus.WaitReady();
        dev.Command(r.cmd);
        const auto at = data.begin() + std::ptrdiff_t(r.byteOffset + 2);
        EXPECT_TRUE(SameBytes(bus.ReadBytes(3), std::vector<uint8_t>(at, at + 3)));
    }
    // 0x50 followed by a program writes into the spare area.
    dev.Command(0x50);
    dev.Command(0x80);
    bus.Addr(bus.AddressOf(4, 0, 5));
    bus.WriteBytes({0x00});
    dev.Command(0x10);
    bus.WaitReady();
    EXPECT_EQ(dev.RawPage(4, 0)[512 + 5], 0x00);
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

TEST(NandAddress, CyclesThePartDoesNotAcceptAreViolations) {
    struct Row {
        const char* name;
        void (*cycles)(NandDevice&);
        NandViolationKind kind;
        const char* text;
    } rows[] = {
        {"data before the address", [](NandDevice& d) { d.Command(0x80); d.Address(0); d.WriteData(1); },
         NandViolationKind::Protocol, "data input after 1 of 5 address bytes"},
        {"data outside a program", [](NandDevice& d) { d.WriteData(1); }, NandViolationKind::Protocol,
         "data input outside a program sequence"},
        {"address without a command", [](NandDevice& d) { d.Command(0x70); d.Address(0); },
         NandViolationKind::Protocol, "without a command that takes one"},
        {"address byte too many", [](NandDevice& d) { d.Command(0x60); for (int i = 0; i < 4; ++i) d.Address(0); },
         NandViolationKind::Protocol, "too many (3 expected)"},
        {"program confirm without address", [](NandDevice& d) { d.Command(0x80); d.Command(0x10); },
         NandViolationKind::Protocol, "program confirm 0x10"},
        {"read confirm without read", [](NandDevice& d) { d.Command(0x30); }, NandViolationKind::Protocol,
         "without a read command"},
        {"read confirm too early", [](NandDevice& d) { d.Command(0x00); d.Address(0); d.Command(0x30); },
         NandViolationKind::Protocol, "after 1 of 5 address bytes"},
        {"data output before the confirm",
         [](NandDevice& d) { d.Command(0x00); for (int i = 0; i < 5; ++i) d.Address(0); d.ReadData(); },
         NandViolationKind::Protocol, "unfinished command sequence"},
        {"data output with no command", [](NandDevice& d) { d.ReadData(); }, NandViolationKind::Protocol,
         "no read, status or identity"},
        {"spare pointer on a large-page part", [](NandDevice& d) { d.Command(0x50); }, NandViolationKind::Protocol,
         "unsupported command 0x50"},
        {"random data input", [](NandDevice& d) { d.Command(0x85); }, NandViolationKind::Protocol,
         "unsupported command 0x85"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NandDevice dev(NandGeometry::BuiltInPart());
        dev.ChipEnable(true);
        r.cycles(dev);
        ASSERT_EQ(dev.Violations().size(), 1u);
        EXPECT_EQ(dev.Violations()[0].kind, r.kind);
        EXPECT_NE(dev.Violations()[0].text.find(r.text), std::string::npos) << dev.Violations()[0].text;
        EXPECT_EQ(dev.StoredPages(), 0u);
    }
}

TEST(NandAddress, AnotherCommandAbandonsAnOpenSequenceQuietly) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    // The reset road of the programmer: an address without 0x30, then status.
    dev.Command(0x00);
    bus.Addr(bus.AddressOf(0, 0));
    bus.WaitReady();
    dev.Command(0x00);
    // A program whose data was never confirmed leaves the page erased.
    dev.Command(0x80);
    bus.Addr(bus.AddressOf(1, 0));
    bus.WriteBytes({0, 0});
    bus.Reset();
    EXPECT_EQ(dev.StoredPages(), 0u);
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

}  // namespace
