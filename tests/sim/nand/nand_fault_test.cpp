/*
 * Checks how a simulated NAND part behaves with factory-bad blocks, injected faults, a dead socket
 * and write protection. Each test builds its own NandDevice, puts the fault on the device
 * directly, and then sends commands through a Driver. Results are checked from two sides: the
 * status byte the bus returns, and the device's own view through RawPage, its counters and its
 * violation list. In the status byte 0x40 is ready, 0x80 is not protected and 0x01 is fail, so
 * 0xC0 is a good end and 0xC1 a failed one.
 */
#include <gtest/gtest.h>

#include "nand_driver.h"

namespace {

using nandtest::Driver;
using nandtest::Pattern;
using nandtest::SameBytes;
using sim::NandDevice;
using sim::NandGeometry;
using sim::NandViolationKind;

TEST(NandFactoryBad, MarkSitsAtTheDevicePositionAndSurvivesAnErase) {
    NandGeometry moved = NandGeometry::BuiltInPart();
    // The offset counts words, not bytes: on this 16-bit part word 3 begins 6 bytes into the spare
    // area, hence 2048 + 6 in the table.
    moved.markOffset = 3;
    NandGeometry lastPage = nandtest::Large8();
    lastPage.markPages = {63};
    struct Row {
        const char* name;
        NandGeometry g;
        uint32_t markByte;  // first byte of the mark in the raw page
        std::vector<uint32_t> pages;
    } rows[] = {
        {"16-bit: spare word 0", NandGeometry::BuiltInPart(), 2048, {0, 1}},
        {"16-bit: configured word 3", moved, 2048 + 6, {0, 1}},
        {"16-bit small page: spare word 0", nandtest::Small16(), 512, {0, 1}},
        {"8-bit small page: spare byte 5", nandtest::Small8(), 512 + 5, {0, 1}},
        {"8-bit large page: spare byte 0", nandtest::Large8(), 2048, {0, 1}},
        {"mark in the last page", lastPage, 2048, {63}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The second argument lists the factory-bad blocks, so block 2 carries the mark from the
        // start.
        NandDevice dev(r.g, {2});
        Driver bus(dev);
        EXPECT_TRUE(dev.IsFactoryBad(2));
        EXPECT_EQ(dev.FactoryBadBlocks(), std::vector<uint32_t>{2});
        std::vector<uint8_t> marked(r.g.PageBytes(), 0xFF);
        // The mark fills a whole bus word: two zero bytes on a 16-bit part, one on an 8-bit part.
        // The rest of the page must stay 0xFF.
        for (uint32_t i = 0; i < r.g.BytesPerWord(); ++i) marked[r.markByte + i] = 0x00;
        for (uint32_t p : r.pages) EXPECT_TRUE(SameBytes(dev.RawPage(2, p), marked)) << "page " << p;
        EXPECT_EQ(dev.StoredPages(), r.pages.size());

        // Read the mark word over the bus as the bad-block scan does.
        const uint32_t col = r.g.mainWords + r.g.MarkOffset();
        // A part with a read confirm reaches the mark by a column counted from the page start,
        // such as 1024 + 3 = 1027 for the moved mark. A small-page part has the 0x50 command,
        // whose column counts from the start of the spare area.
        const std::vector<uint8_t> mark =
            r.g.readConfirm ? bus.Read(2, r.pages[0], 1, col) : bus.Read(2, r.pages[0], 1, r.g.MarkOffset(), 0x50);
        EXPECT_TRUE(SameBytes(mark, std::vector<uint8_t>(r.g.BytesPerWord(), 0x00)));

        EXPECT_EQ(bus.Erase(2), 0xC1) << "ready, not protected, fail";
        for (uint32_t p : r.pages) EXPECT_TRUE(SameBytes(dev.RawPage(2, p), marked)) << "page " << p;
        EXPECT_EQ(dev.FactoryBadEraseAttempts(), 1u);
        // This must be an ASSERT, because the next line calls back() and needs a violation in the
        // list.
        ASSERT_EQ(dev.ViolationCount(NandViolationKind::FactoryBadErase), 1u);
        EXPECT_EQ(dev.Violations().back().text, "die0 erase of factory-bad block 2");
        EXPECT_EQ(bus.Erase(3), 0xC0) << "a good block erases";
    }
}

TEST(NandFaults, WrongIdentityIsAnsweredUntilCleared) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    dev.InjectWrongIdentity({0xEC, 0x01});
    // Asking for three bytes of a two-byte identity shows that the answer starts over after its
    // end.
    EXPECT_EQ(bus.Identity(3), (std::vector<uint8_t>{0xEC, 0x01, 0xEC}));
    dev.ClearFaults();
    EXPECT_EQ(bus.Identity(2), (std::vector<uint8_t>{0x2C, 0xDA}));
}

TEST(NandFaults, NeverReadyPartStaysBusyAndRefusesWork) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    dev.SetNeverReady(true);
    bus.d.Command(0xFF);
    EXPECT_EQ(bus.WaitReady(200), -1);
    EXPECT_FALSE(dev.IsReady());
    EXPECT_EQ(dev.PollsUntilReady(), UINT32_MAX);
    // A command sent while the part is busy is recorded as a violation.
    bus.d.Command(0x80);
    EXPECT_EQ(dev.ViolationCount(NandViolationKind::WhileBusy), 1u);
    dev.ClearFaults();
    EXPECT_EQ(bus.WaitReady(), int(dev.Geometry().busyPolls.reset)) << "the reset it took then runs";
}

TEST(NandFaults, ProgramFailureReportsFailAndLeavesThePage) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    dev.InjectProgramFailure(4, 2);
    const std::vector<uint8_t> data = Pattern(2112, 5);
    // The injected failure is tied to block 4, page 2, so the same data must go into page 3 two
    // lines down.
    EXPECT_EQ(bus.Program(4, 2, data), 0xC1);
    EXPECT_TRUE(dev.PageErased(4, 2));
    EXPECT_EQ(bus.Program(4, 3, data), 0xC0) << "only the injected page fails";
    EXPECT_EQ(bus.Status() & 0x01, 0) << "the fail bit belongs to the last operation";
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(dev.Violations().empty()) << dev.Violations().front().text;
}

TEST(NandFaults, EraseFailureReportsFailAndKeepsTheData) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    const std::vector<uint8_t> data = Pattern(2112, 6);
    bus.Program(9, 0, data);
    dev.InjectEraseFailure(9);
    EXPECT_EQ(bus.Erase(9), 0xC1);
    // A failed erase must leave the page as programmed, and the erase counter below must not count
    // the attempt.
    EXPECT_TRUE(SameBytes(dev.RawPage(9, 0), data));
    EXPECT_EQ(dev.FactoryBadEraseAttempts(), 0u) << "not a factory-bad block";
    EXPECT_EQ(dev.EraseCount(9), 0u);
}

TEST(NandFaults, BitFlipIsDeliveredOnEveryReadButNotStored) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    const std::vector<uint8_t> data = Pattern(2112, 8);
    dev.WriteRawPage(6, 0, data);
    // Bytes are held high byte first, so word 50 is bytes 100 and 101. Bit 3 is the mask 0x08 used
    // below.
    dev.InjectBitFlip(6, 0, 101, 3);  // low byte of word 50
    std::vector<uint8_t> flipped = data;
    flipped[101] ^= 0x08;
    EXPECT_TRUE(SameBytes(bus.Read(6, 0), flipped));
    EXPECT_TRUE(SameBytes(bus.Read(6, 0), flipped));
    EXPECT_TRUE(SameBytes(dev.RawPage(6, 0), data));
    EXPECT_TRUE(SameBytes(bus.Read(6, 1), std::vector<uint8_t>(2112, 0xFF)));
    // A page has bytes 0 to 2111, so 2112 is the first offset that must be refused.
    EXPECT_THROW(dev.InjectBitFlip(6, 0, 2112, 0), std::out_of_range);
}

TEST(NandFaults, DeadSocketFloatsAndTakesNothing) {
    NandDevice dev(NandGeometry::BuiltInPart());
    Driver bus(dev);
    dev.SetDead(true);
    EXPECT_EQ(bus.Identity(1), std::vector<uint8_t>{0xFF});
    // A floating 16-bit bus reads as all ones. The 8-bit part below has no upper lines, so its
    // value ends at 0x00FF.
    EXPECT_EQ(dev.ReadData(), 0xFFFF);
    EXPECT_TRUE(dev.IsReady()) << "the ready line is pulled up";
    EXPECT_EQ(bus.Program(1, 0, Pattern(2112, 1)), 0xFF) << "a floating status also shows the fail bit";
    EXPECT_EQ(dev.StoredPages(), 0u);
    EXPECT_TRUE(dev.Violations().empty());

    NandDevice narrow(nandtest::Small8());
    narrow.SetDead(true);
    EXPECT_EQ(narrow.ReadData(), 0x00FF);
}

TEST(NandFaults, WriteProtectedPartIgnoresProgramAndErase) {
    NandDevice dev(nandtest::Large8());
    Driver bus(dev);
    // This page is programmed before protection goes on, so that the refused erase has data it
    // could have destroyed.
    bus.Program(1, 0, std::vector<uint8_t>(2112, 0x00));
    dev.SetWriteProtected(true);
    // 0x40 is ready with the fail bit clear: the refused program is ignored, not reported as
    // failed. PageErased below is what proves that nothing was written.
    EXPECT_EQ(bus.Program(1, 1, std::vector<uint8_t>(2112, 0x00)), 0x40) << "status bit 0x80 shows protection";
    EXPECT_EQ(bus.Erase(1), 0x40);
    EXPECT_FALSE(dev.PageErased(1, 0));
    EXPECT_TRUE(dev.PageErased(1, 1));
}

}  // namespace
