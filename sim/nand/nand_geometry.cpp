/*
 * Supplies the dimensions of the built-in part, the default position of the bad-block mark and the
 * consistency checks for a geometry. Validate throws through Fail at the first check that does not
 * hold, so the order of its checks matters: later ones calculate with values that earlier ones
 * have already limited.
 */
#include <stdexcept>
#include <string>

#include "nand/nand_device.h"

namespace sim {

NandGeometry NandGeometry::BuiltInPart() {
    NandGeometry g;
    g.blocks = 8192;
    g.pagesPerBlock = 64;
    g.mainWords = 1024;
    g.spareWords = 32;
    g.busWidth = 16;
    g.dies = 1;
    g.identity = {0x2C, 0xB3};
    g.addressStyle = 3;  // two column bytes, three row bytes
    g.readConfirm = true;
    return g;
}

uint32_t NandGeometry::MarkOffset() const {
    if (markOffset) return *markOffset;
    if (busWidth == 16) return 0;
    return mainWords < 2048 ? 5 : 0;
}

namespace {

void Fail(const std::string& what) { throw std::invalid_argument("NandGeometry: " + what); }

bool IsOrdinaryCommand(uint8_t c) {
    switch (c) {
    case 0x00: case 0x01: case 0x10: case 0x30: case 0x50: case 0x60:
    case 0x70: case 0x80: case 0x90: case 0xD0: case 0xFF:
        return true;
    default:
        return false;
    }
}

}  // namespace

void NandGeometry::Validate() const {
    if (busWidth != 8 && busWidth != 16) Fail("bus width must be 8 or 16");
    if (blocks == 0 || pagesPerBlock == 0 || mainWords == 0) Fail("blocks, pages and main words must be non-zero");
    // The zero test comes first because the modulo would otherwise divide by zero.
    if (dies == 0 || blocks % dies != 0) Fail("blocks must split evenly over the dies");
    if (addressStyle > 7) Fail("address style must be 0 to 7");
    // The style is known to be 0 to 7 here, so there are two or three row bytes, reaching 65536 or
    // 16777216 rows. The built-in part has 8192 x 64 = 524288 rows and so needs a three-byte
    // style.
    const uint64_t rowSpace = uint64_t(1) << (8 * RowBytes());
    const uint64_t rowsNeeded = uint64_t(dieAbsoluteRows ? blocks : BlocksPerDie()) * pagesPerBlock;
    if (rowsNeeded > rowSpace) Fail("the row address bytes of the address style cannot reach every page");
    if (ColumnBytes() == 1) {
        // One column byte reaches 256 words; the pointer commands reach the rest.
        if (readConfirm) Fail("a one-column-byte part has no read confirm");
        const uint32_t halves = busWidth == 8 ? 2 : 1;
        if (mainWords > 256 * halves || spareWords > 256) Fail("page too large for one column byte");
    } else if (PageWords() > 0x10000) {
        Fail("page too large for two column bytes");
    }
    if (identity.empty()) Fail("identity must have at least one byte");
    if (!dieIdentity.empty() && dieIdentity.size() != dies) Fail("dieIdentity needs one entry per die");
    for (const auto& id : dieIdentity)
        if (id.empty()) Fail("a die identity must have at least one byte");
    // The default offset is checked too: an 8-bit part with 512 main bytes has its mark at byte 5
    // and needs at least 6 spare bytes unless markOffset puts it lower.
    if (spareWords == 0 || MarkOffset() >= spareWords) Fail("mark offset outside the spare area");
    for (uint32_t p : markPages)
        if (p >= pagesPerBlock) Fail("mark page outside the block");
    if (maxPartialPrograms == 0) Fail("a page must be programmable at least once");
    if (otpPages != 0) {
        if (otpEntry.empty()) Fail("an OTP area needs an entry command sequence");
        for (uint8_t c : otpEntry)
            if (IsOrdinaryCommand(c)) Fail("an OTP entry byte collides with an ordinary command");
        // Widened to 64 bits so that the sum cannot wrap round.
        if (uint64_t(otpFirstRow) + otpPages > rowSpace) Fail("OTP rows outside the row address space");
    }
}

}  // namespace sim
