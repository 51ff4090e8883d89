// Page storage and the inspection helpers of the simulated NAND part.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "nand/nand_device.h"

namespace sim {

namespace {

// Compares eight bytes at a time and the remaining tail singly. The memcpy is there because the
// bytes need not be aligned for a 64-bit load. An empty vector counts as erased.
bool AllErased(const std::vector<uint8_t>& bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        if (w != ~uint64_t(0)) return false;
    }
    for (; i < bytes.size(); ++i)
        if (bytes[i] != 0xFF) return false;
    return true;
}

}  // namespace

void NandDevice::CheckPage(uint32_t block, uint32_t page) const {
    if (block >= geo_.blocks || page >= geo_.pagesPerBlock)
        throw std::out_of_range("NandDevice: block or page outside the device");
}

// Puts a page into the die's register, normally by pointing the view at the bytes instead of
// copying them. A target that is not ok reads as an erased page.
void NandDevice::LoadRegister(Die& die, const Target& t) {
    const StoredPage* stored = nullptr;
    // The two stores have separate keys: the OTP index in OTP mode, otherwise the device-wide row,
    // such as 2 x 64 + 5 = 133 for page 5 of block 2.
    if (t.ok) stored = (die.otp ? otpPages_ : pages_).Find(die.otp ? t.otpIndex : RowOf(t.block, t.page));
    const bool flips = t.ok && !die.otp && bitFlips_.count(RowOf(t.block, t.page)) != 0;
    if (!flips) {
        // Page output reads the stored bytes where they are.
        die.view = stored && stored->bytes ? stored->bytes : erased_.data();
        return;
    }
    // Flipped bits need a private copy, since the viewed bytes belong to the store or to the
    // common erased page. The view must be cleared because RegData prefers it to reg.
    die.view = nullptr;
    die.reg.resize(geo_.PageBytes());
    if (stored && stored->bytes)
        std::memcpy(die.reg.data(), stored->bytes, die.reg.size());
    else
        std::fill(die.reg.begin(), die.reg.end(), uint8_t(0xFF));
    // A mask of 0x04 turns a stored 0xFF into 0xFB in the register only, so the flip is applied
    // afresh at each load.
    auto range = bitFlips_.equal_range(RowOf(t.block, t.page));
    for (auto f = range.first; f != range.second; ++f) die.reg[f->second.first] ^= f->second.second;
}

// Turns a view into an owned copy before handing out the register; without that, a write would go
// to stale bytes that RegData does not show.
std::vector<uint8_t>& NandDevice::RegMut(Die& die) {
    if (die.view) {
        die.reg.assign(die.view, die.view + geo_.PageBytes());
        die.view = nullptr;
    }
    return die.reg;
}

// Covers all dies, not just the one at work, because they share the stores and any of them may be
// viewing the bytes about to change. Each register keeps the contents it had.
void NandDevice::DetachViews() {
    for (Die& die : dies_) RegMut(die);
}

// The limit is tested before anything is counted or ANDed. With a limit of 4, the fifth program
// returns false and the count stays at 4.
bool NandDevice::ProgramInto(PageStore& store, uint32_t key, const std::vector<uint8_t>& data) {
    DetachViews();
    StoredPage& page = store.Insert(key);
    if (page.programs >= geo_.maxPartialPrograms) return false;
    ++page.programs;
    // A page still all 0xFF after the program keeps no bytes, but the
    // program counts.
    store.AndBytes(page, data.data(), key);
    return true;
}

// Replaces the page and sets its program count instead of adding to it. An all-0xFF page loses its
// entry and with it the count, unlike in ProgramInto, where such a program still counts.
void NandDevice::StoreRaw(PageStore& store, uint32_t key, const std::vector<uint8_t>& bytes, uint32_t programs) {
    DetachViews();
    if (bytes.size() != geo_.PageBytes()) throw std::invalid_argument("NandDevice: raw page of the wrong size");
    if (AllErased(bytes)) {
        store.Erase(key);
        return;
    }
    StoredPage& page = store.Insert(key);
    store.SetBytes(page, bytes.data(), key);
    page.programs = programs;
}

void NandDevice::MarkFactoryBad(uint32_t block) {
    DetachViews();
    factoryBad_.insert(block);
    std::vector<uint8_t> bytes(geo_.PageBytes(), 0xFF);
    // The offset is in bus words, hence the scaling. The built-in part gives (1024 + 0) x 2 =
    // 2048, so bytes 2048 and 2049 become zero; an 8-bit part with 512 main bytes gets byte 517 by
    // default.
    const uint32_t at = (geo_.mainWords + geo_.MarkOffset()) * geo_.BytesPerWord();
    bytes[at] = 0x00;
    if (geo_.busWidth == 16) bytes[at + 1] = 0x00;
    for (uint32_t p : geo_.markPages) {
        StoredPage& page = pages_.Insert(RowOf(block, p));
        pages_.SetBytes(page, bytes.data(), RowOf(block, p));
        page.programs = 1;  // the factory's own program
    }
}

void NandDevice::ReserveStorage(uint32_t blocks) {
    // A request for more blocks than the device has is cut to the whole device.
    pages_.Reserve(size_t(std::min(blocks, geo_.blocks)) * geo_.pagesPerBlock);
}

// --- Inspection -------------------------------------------------------------

std::vector<uint8_t> NandDevice::RawPage(uint32_t block, uint32_t page) const {
    CheckPage(block, page);
    const StoredPage* stored = pages_.Find(RowOf(block, page));
    // An entry without bytes is a page programmed with nothing but 0xFF, so it reads the same as a
    // page without an entry.
    if (!stored || !stored->bytes) return std::vector<uint8_t>(geo_.PageBytes(), 0xFF);
    return std::vector<uint8_t>(stored->bytes, stored->bytes + geo_.PageBytes());
}

void NandDevice::WriteRawPage(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes) {
    CheckPage(block, page);
    StoreRaw(pages_, RowOf(block, page), bytes, 1);
}

// True does not mean unprogrammed: ProgramCount may still be above zero for such a page.
bool NandDevice::PageErased(uint32_t block, uint32_t page) const {
    CheckPage(block, page);
    const StoredPage* stored = pages_.Find(RowOf(block, page));
    return !stored || !stored->bytes;  // the store keeps no bytes for an all-0xFF page
}

std::vector<uint8_t> NandDevice::RawBlock(uint32_t block) const {
    CheckPage(block, 0);
    std::vector<uint8_t> out;
    out.reserve(size_t(geo_.pagesPerBlock) * geo_.PageBytes());
    for (uint32_t p = 0; p < geo_.pagesPerBlock; ++p) {
        std::vector<uint8_t> page = RawPage(block, p);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

void NandDevice::LoadRawBlock(uint32_t block, const std::vector<uint8_t>& bytes) {
    CheckPage(block, 0);
    const size_t pageBytes = geo_.PageBytes();
    // The size is checked before the first page is stored, so a wrong size leaves the block as it
    // was. Loading changes neither the erase count nor the factory-bad set, even when it
    // overwrites the mark pages.
    if (bytes.size() != geo_.pagesPerBlock * pageBytes)
        throw std::invalid_argument("NandDevice: raw block of the wrong size");
    for (uint32_t p = 0; p < geo_.pagesPerBlock; ++p) {
        auto first = bytes.begin() + std::ptrdiff_t(p * pageBytes);
        StoreRaw(pages_, RowOf(block, p), std::vector<uint8_t>(first, first + std::ptrdiff_t(pageBytes)), 1);
    }
}

// Comparing with the last block alone is enough because this relies on ForEach visiting rows in
// ascending order: with 64 pages per block, rows 128 and 130 both give block 2, which is listed
// once. Factory-bad blocks appear too while their mark pages hold the mark.
std::vector<uint32_t> NandDevice::BlocksWithData() const {
    std::vector<uint32_t> out;
    pages_.ForEach([&](uint32_t row, const StoredPage& page) {
        const uint32_t b = row / geo_.pagesPerBlock;
        // A page programmed with all 0xFF holds no bytes, though it counts as programmed.
        if ((out.empty() || out.back() != b) && page.bytes) out.push_back(b);
    });
    return out;
}

uint32_t NandDevice::ProgramCount(uint32_t block, uint32_t page) const {
    CheckPage(block, page);
    const StoredPage* stored = pages_.Find(RowOf(block, page));
    return stored ? stored->programs : 0;
}

uint32_t NandDevice::EraseCount(uint32_t block) const {
    CheckPage(block, 0);
    auto it = erases_.find(block);
    return it == erases_.end() ? 0 : it->second;
}

std::vector<uint8_t> NandDevice::RawOtpPage(uint32_t index) const {
    // Takes the index within the OTP area, not the bus row. With no OTP pages every index throws.
    if (index >= geo_.otpPages) throw std::out_of_range("NandDevice: OTP page outside the OTP area");
    const StoredPage* stored = otpPages_.Find(index);
    if (!stored || !stored->bytes) return std::vector<uint8_t>(geo_.PageBytes(), 0xFF);
    return std::vector<uint8_t>(stored->bytes, stored->bytes + geo_.PageBytes());
}

void NandDevice::WriteRawOtpPage(uint32_t index, const std::vector<uint8_t>& bytes) {
    if (index >= geo_.otpPages) throw std::out_of_range("NandDevice: OTP page outside the OTP area");
    // Same rules as for an array page: the old contents are replaced, and all 0xFF resets the
    // program count to zero.
    StoreRaw(otpPages_, index, bytes, 1);
}

uint32_t NandDevice::OtpProgramCount(uint32_t index) const {
    if (index >= geo_.otpPages) throw std::out_of_range("NandDevice: OTP page outside the OTP area");
    const StoredPage* stored = otpPages_.Find(index);
    return stored ? stored->programs : 0;
}

std::vector<uint32_t> NandDevice::FactoryBadBlocks() const {
    // The set is ordered, so the block numbers come out ascending.
    return std::vector<uint32_t>(factoryBad_.begin(), factoryBad_.end());
}

}  // namespace sim
