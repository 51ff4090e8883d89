// A simulated NAND flash part at bus-cycle level, one per socket behind the
// simulated FPGA.
//
// The FPGA model drives it cycle by cycle (chip enable, command, address,
// data in, data out, ready/busy) exactly as the pins of a real part would be
// driven; the part answers as a real SLC NAND does:
//   - storage is sparse: a page costs memory only once programmed with
//     something other than 0xFF, and parts holding the same page bytes share
//     them (PageStore); erased bytes read 0xFF;
//   - programming only clears bits (the page is ANDed with the data);
//   - every array operation keeps the part busy for a configurable number of
//     status polls (status reads or ready queries);
//   - factory-bad blocks carry a mark and refuse to be erased.
// It is honest: a cycle the part would not accept (data before the address,
// an address byte too many, a command while busy, the erase of a factory-bad
// block) is ignored as the part would ignore it and recorded as a violation.
// The bus-cycle methods never throw; what to make of a violation is up to the
// FPGA model and the tests. Construction and the inspection helpers throw
// std::invalid_argument / std::out_of_range on misuse by the caller.
//
// Bus words: on a 16-bit bus a data word is a pair of page bytes, the first
// byte the high half (the page image is big-endian). On an 8-bit bus only the
// low byte of WriteData is used and ReadData answers in the low byte with the
// high byte 0. Column addresses count bus words (bytes on an 8-bit part,
// 16-bit words on a 16-bit part), as real x16 parts do.
//
// Partial programming: a page may be programmed up to
// NandGeometry::maxPartialPrograms times between erases (real SLC parts allow
// a few partial programs; 4 by default), each program ANDing its data into
// the page. A further program fails (status fail bit, page unchanged) and is
// recorded as a violation.
//
// Dies: each die has its own chip enable and its own command state; they
// share the ready/busy line (IsReady is true only when every die is ready)
// and the data bus (two selected dies driving a read is a violation).
//
// One-time-programmable area: after the entry command sequence
// (NandGeometry::otpEntry, command cycles only) the ordinary page read and
// page program commands reach the OTP pages instead of the array, until a
// reset (0xFF). OTP page i is addressed with row otpFirstRow + i. An erase in
// OTP mode fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nand/page_store.h"

namespace sim {

// Status polls (status reads or ready queries) an operation stays busy for.
struct NandBusyPolls {
    uint32_t read = 3;
    uint32_t program = 5;
    uint32_t erase = 8;
    uint32_t reset = 2;
};

struct NandGeometry {
    uint32_t blocks = 8192;  // whole device, all dies
    uint32_t pagesPerBlock = 64;
    uint32_t mainWords = 1024;  // bus words per page, main area
    uint32_t spareWords = 32;   // bus words per page, spare area
    unsigned busWidth = 16;     // 8 or 16
    unsigned dies = 1;          // blocks are split evenly, die 0 first
    // false: each die takes rows relative to its own first block (the usual
    // separate-chip-enable package); true: rows carry the device-wide block
    // number and a die refuses rows outside its range.
    bool dieAbsoluteRows = false;
    // Bytes read after 0x90 0x00, in order; the sequence repeats when read
    // further. dieIdentity[d], when given, replaces it for die d.
    std::vector<uint8_t> identity{0x2C, 0xB3};
    std::vector<std::vector<uint8_t>> dieIdentity;
    // Address style 0..7 of the device definition: style 0 one column byte
    // and two row bytes, 1 one and three, 2 and 4 two and two, 3, 5, 6, 7
    // two and three. Erase takes the row bytes only.
    unsigned addressStyle = 3;
    // true: page reads start at the confirm 0x30 (large-page parts); false:
    // they start after the last address byte and the pointer commands 0x01
    // (second half, 8-bit parts with one column byte) and 0x50 (spare area)
    // are accepted (small-page and legacy parts).
    bool readConfirm = true;
    // Factory bad-block mark: mark word 0x0000 at this spare word (byte on an
    // 8-bit bus) in each of markPages. Unset: word 0 on a 16-bit bus, byte 5
    // on an 8-bit small-page part (fewer than 2048 main bytes), byte 0 on an
    // 8-bit large-page part.
    std::optional<uint32_t> markOffset;
    std::vector<uint32_t> markPages{0, 1};
    uint32_t maxPartialPrograms = 4;
    // OTP area: 0 pages means none. The entry bytes must not be commands of
    // the ordinary set.
    uint32_t otpPages = 0;
    uint32_t otpFirstRow = 0;
    std::vector<uint8_t> otpEntry{0x29};
    NandBusyPolls busyPolls;

    // The built-in part: 8192 blocks x 64 pages x (1024 + 32) 16-bit words,
    // identity 0x2C 0xB3, one die, address style 3, two-byte read command.
    static NandGeometry BuiltInPart();

    static unsigned ColumnBytesForStyle(unsigned style) { return style > 7 ? 0 : style <= 1 ? 1 : 2; }
    static unsigned RowBytesForStyle(unsigned style) {
        return style > 7 ? 0 : (style == 0 || style == 2 || style == 4) ? 2 : 3;
    }
    unsigned ColumnBytes() const { return ColumnBytesForStyle(addressStyle); }
    unsigned RowBytes() const { return RowBytesForStyle(addressStyle); }
    uint32_t PageWords() const { return mainWords + spareWords; }
    uint32_t BytesPerWord() const { return busWidth / 8; }
    uint32_t PageBytes() const { return PageWords() * BytesPerWord(); }
    uint32_t BlocksPerDie() const { return dies ? blocks / dies : 0; }
    uint32_t MarkOffset() const;  // markOffset or its default, in bus words
    // Throws std::invalid_argument naming the first inconsistency.
    void Validate() const;
};

enum class NandViolationKind {
    Protocol,         // a cycle the part does not accept in its state
    WhileBusy,        // a command, address or data cycle while busy
    OutOfRange,       // a row, column or OTP page outside the part
    ProgramLimit,     // more programs of a page than the part allows
    FactoryBadErase,  // an erase of a factory-bad block
    BusContention,    // two selected dies drove the data bus
};

struct NandViolation {
    NandViolationKind kind;
    std::string text;
};

class NandDevice {
public:
    // factoryBad: device-wide block numbers marked bad at the factory.
    explicit NandDevice(NandGeometry geometry, const std::vector<uint32_t>& factoryBad = {});

    const NandGeometry& Geometry() const { return geo_; }

    // --- Bus cycles (never throw) -------------------------------------
    // Chip enable of die 0, or of the given die; a die with its chip enable
    // inactive ignores command, address and data cycles but keeps its state
    // (the part is "chip enable don't care" between cycles).
    void ChipEnable(bool active) { ChipEnable(0, active); }
    void ChipEnable(unsigned die, bool active);
    void Command(uint8_t cmd) {
        if (dead_) return;
        // One die, the usual part: straight to it.
        if (dies_.size() == 1) {
            if (dies_[0].ce) DieCommand(0, cmd);
            return;
        }
        CommandOnDies(cmd);
    }
    void Address(uint8_t byte) {
        // One die taking a byte its sequence has room for: straight in.
        if (!dead_ && !logOn_ && dies_.size() == 1 && dies_[0].ce) {
            Die& die = dies_[0];
            const unsigned need = AddressBytesFor(die.seq);
            if (DieReady(die) && die.seq != Seq::None && die.addrCount < need) {
                die.addr[die.addrCount++] = byte;
                if (die.addrCount == need) AddressDone(0, byte);
                return;
            }
        }
        AddressRun(&byte, 1);
    }
    // n address cycles, as n Address calls.
    void AddressRun(const uint8_t* bytes, unsigned n);
    void WriteData(uint16_t word);
    // Next word of the current output (status, identity or page data). With
    // no selected die, a dead part or no valid output the bus floats high:
    // 0xFFFF on a 16-bit bus, 0x00FF on an 8-bit bus.
    uint16_t ReadData() {
        if (!dead_ && dies_.size() == 1) {
            Die& die = dies_[0];
            if (!die.ce) return Floating();
            // A status read, the most frequent cycle of all (every poll).
            if (die.seq == Seq::None && die.out == Output::Status) {
                const uint8_t s = StatusByte(die);
                Tick(1);
                return s;
            }
            return DieReadData(0);
        }
        return ReadDataOnDies();
    }
    // A run of n data cycles (as n WriteData calls) or n read cycles (as n
    // ReadData calls), the words in bus order: big-endian pairs on a 16-bit
    // bus, one byte per word on an 8-bit bus. A run into or out of one
    // selected die's page register is copied at once; anything else goes
    // cycle by cycle, so the effects are those of the single cycles.
    void WriteDataRun(const uint8_t* bytes, uint32_t n);
    void ReadDataRun(uint8_t* bytes, uint32_t n);
    // What the next n read cycles would deliver, without making them, when
    // they come straight out of one selected die's page register; false
    // (nothing copied) otherwise.
    bool PeekDataRun(uint8_t* bytes, uint32_t n) const;
    // PeekDataRun without a copy: where those bytes lie (valid until the
    // next cycle on the part), or null.
    const uint8_t* PeekDataRunInPlace(uint32_t n) const;
    // ReadDataRun without a copy: when the n read cycles come straight out
    // of one selected die's page register, makes them and answers where
    // their bytes lie (valid until the next cycle on the part); otherwise
    // makes no cycle and answers null.
    const uint8_t* ReadDataRunInPlace(uint32_t n);
    // The ready/busy line; each query counts as one status poll.
    bool IsReady();
    // IsReady asked until it answers true, at most `limit` times; answers
    // whether it did.
    bool PollReady(uint32_t limit);
    // Time passing without a bus cycle (a host delay), as `polls` polls.
    void Elapse(uint32_t polls);

    // Lays out storage for the page data of `blocks` blocks now (the
    // storage is otherwise taken as pages are programmed), so that
    // programming them costs the host system no page faults; for benchmarks.
    // The parts of one page size share that storage: several parts
    // reserving the same blocks lay it out once.
    void ReserveStorage(uint32_t blocks);

    // --- Fault injection ---------------------------------------------
    // Answers these bytes after 0x90 0x00 instead of the geometry's.
    void InjectWrongIdentity(std::vector<uint8_t> bytes);
    // Busy for ever: status never shows ready, IsReady stays false.
    void SetNeverReady(bool on) { neverReady_ = on; }
    // The program of that page (device-wide block) fails: status fail bit,
    // page unchanged.
    void InjectProgramFailure(uint32_t block, uint32_t page);
    // The erase of that block fails: status fail bit, block unchanged.
    void InjectEraseFailure(uint32_t block);
    // Every read of the page delivers that bit of that page byte inverted;
    // the stored data stays as it is.
    void InjectBitFlip(uint32_t block, uint32_t page, uint32_t byteOffset, unsigned bit);
    // An empty socket: no cycle reaches the part, the bus floats high and the
    // ready line reads ready (pulled up).
    void SetDead(bool on) { dead_ = on; }
    // Write-protect pin active: programs and erases are ignored and status
    // bit 0x80 reads 0.
    void SetWriteProtected(bool on) { writeProtected_ = on; }
    void ClearFaults();

    // --- Inspection (device-wide block numbers; throw on bad arguments) --
    // Raw page bytes: main area then spare area, big-endian pairs on a
    // 16-bit bus; an erased page reads all 0xFF.
    std::vector<uint8_t> RawPage(uint32_t block, uint32_t page) const;
    // Stores the bytes as they are (no AND); all 0xFF makes the page erased.
    void WriteRawPage(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes);
    bool PageErased(uint32_t block, uint32_t page) const;  // every byte 0xFF
    // All pages of a block back to back; LoadRawBlock takes the same layout
    // (size pagesPerBlock x PageBytes) and counts each non-erased page as
    // programmed once.
    std::vector<uint8_t> RawBlock(uint32_t block) const;
    void LoadRawBlock(uint32_t block, const std::vector<uint8_t>& bytes);
    // Blocks holding at least one non-erased page, ascending.
    std::vector<uint32_t> BlocksWithData() const;
    uint32_t ProgramCount(uint32_t block, uint32_t page) const;  // since the last erase
    uint32_t EraseCount(uint32_t block) const;
    size_t StoredPages() const { return pages_.Size(); }
    std::vector<uint8_t> RawOtpPage(uint32_t index) const;
    void WriteRawOtpPage(uint32_t index, const std::vector<uint8_t>& bytes);
    uint32_t OtpProgramCount(uint32_t index) const;
    bool InOtpMode(unsigned die = 0) const;
    bool IsFactoryBad(uint32_t block) const { return factoryBad_.count(block) != 0; }
    std::vector<uint32_t> FactoryBadBlocks() const;
    // Polls until every die is ready; UINT32_MAX while SetNeverReady is on.
    uint32_t PollsUntilReady() const;

    // --- Violations and operation log ----------------------------------
    const std::vector<NandViolation>& Violations() const { return violations_; }
    size_t ViolationCount(NandViolationKind kind) const;
    size_t FactoryBadEraseAttempts() const { return factoryBadErases_; }
    void ClearViolations();
    // The log holds one line per command, address byte and completed
    // operation; off by default, and costs nothing while off.
    void EnableLog(bool on) { logOn_ = on; }
    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    enum class Seq { None, Read, Program, Erase, Identity };
    enum class Output { None, Status, Identity, Page };
    struct Die {
        bool ce = false;
        uint32_t busy = 0;          // polls left
        bool fail = false;          // status bit 0 of the last program/erase
        bool otp = false;           // in the OTP area
        size_t otpMatch = 0;        // entry bytes seen so far
        Seq seq = Seq::None;
        uint8_t addr[8] = {};
        unsigned addrCount = 0;
        uint32_t pointerBase = 0;   // small-page pointer (0x00/0x01/0x50)
        bool pointerOnce = false;   // 0x01 holds for one operation only
        Output out = Output::None;
        size_t idIndex = 0;
        std::vector<uint8_t> reg;   // the page register
        // Set after a read of a stored page: the register holds exactly
        // these bytes (the store's own, or the erased page), and `reg` is
        // stale. Cleared before anything writes the register or changes the
        // store.
        const uint8_t* view = nullptr;
        uint32_t col = 0;           // bus word of the next data cycle
        bool colOverflow = false;   // reported once per sequence
        bool haveRead = false;      // the last read address, for 0x30 alone
        uint32_t readRow = 0;
        uint32_t readCol = 0;
        uint32_t dataIn = 0;        // data cycles of the current program
    };
    struct Target {  // a decoded row
        bool ok = false;
        uint32_t block = 0;  // device-wide
        uint32_t page = 0;
        uint32_t otpIndex = 0;
    };

    // nand_device.cpp: the cycles of a part with several dies (or a dead one).
    void CommandOnDies(uint8_t cmd);
    uint16_t ReadDataOnDies();

    // nand_bus.cpp
    void DieCommand(unsigned d, uint8_t cmd);
    void DieAddress(unsigned d, uint8_t byte);
    // The die's address is complete; `byte` was its last.
    void AddressDone(unsigned d, uint8_t byte);
    void DieWriteData(unsigned d, uint16_t word);
    uint16_t DieReadData(unsigned d);
    void StartSequence(Die& die, Seq seq);
    bool AddressComplete(const Die& die) const;
    unsigned AddressBytesFor(Seq seq) const { return addressBytes_[unsigned(seq)]; }
    unsigned AddressBytesOf(Seq seq) const;  // worked out from the geometry
    uint32_t DecodeRow(const Die& die, unsigned first) const;
    uint32_t DecodeColumn(const Die& die) const;
    Target Resolve(unsigned d, uint32_t row, const char* what);
    void StartRead(unsigned d, uint32_t row, uint32_t col);
    void FinishProgram(unsigned d);
    void FinishErase(unsigned d);
    void Reset(unsigned d);
    uint8_t StatusByte(const Die& die) const {
        uint8_t s = 0;
        if (DieReady(die)) s |= 0x40;
        if (!writeProtected_) s |= 0x80;
        if (die.fail) s |= 0x01;
        return s;
    }
    bool DieReady(const Die& die) const { return !neverReady_ && die.busy == 0; }
    void Tick(uint32_t polls) {
        if (neverReady_) return;
        for (Die& d : dies_) d.busy = d.busy > polls ? d.busy - polls : 0;
    }
    // The one die whose chip enable is active, or -1 (none or several).
    int SoleSelectedDie() const {
        if (dies_.size() == 1) return dies_[0].ce ? 0 : -1;
        return SoleSelectedOfSeveral();
    }
    int SoleSelectedOfSeveral() const;
    // The die whose page register the next n read cycles come out of, or -1.
    int StreamingDie(uint32_t n) const;

    // nand_store.cpp
    uint32_t RowOf(uint32_t block, uint32_t page) const { return block * geo_.pagesPerBlock + page; }
    void CheckPage(uint32_t block, uint32_t page) const;
    void LoadRegister(Die& die, const Target& t);
    // The register's bytes, to read; the register itself, to change.
    const uint8_t* RegData(const Die& die) const { return die.view ? die.view : die.reg.data(); }
    std::vector<uint8_t>& RegMut(Die& die);
    // Every die's register its own again, before the store changes.
    void DetachViews();
    // ANDs the data into the page; false (page unchanged) past the partial-program limit.
    bool ProgramInto(PageStore& store, uint32_t key, const std::vector<uint8_t>& data);
    void StoreRaw(PageStore& store, uint32_t key, const std::vector<uint8_t>& bytes, uint32_t programs);
    void MarkFactoryBad(uint32_t block);

    // nand_device.cpp
    void Violation(NandViolationKind kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // The log costs a test of one flag while it is off.
    template <typename... Args>
    void LogLine(const char* fmt, Args... args) {
        if (logOn_) LogText(fmt, args...);
    }
    void LogText(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    uint16_t Floating() const { return geo_.busWidth == 16 ? 0xFFFF : 0x00FF; }
    const std::vector<uint8_t>& IdentityOf(unsigned d) const;

    NandGeometry geo_;
    std::vector<Die> dies_;
    unsigned addressBytes_[5] = {};  // AddressBytesOf for each Seq
    std::vector<uint8_t> erased_;  // a page of 0xFF, the register after reading an erased page
    PageStore pages_;     // by device-wide row
    PageStore otpPages_;  // by OTP page index
    std::map<uint32_t, uint32_t> erases_;
    std::set<uint32_t> factoryBad_;

    std::optional<std::vector<uint8_t>> wrongIdentity_;
    std::set<uint32_t> programFail_;  // rows
    std::set<uint32_t> eraseFail_;    // blocks
    std::multimap<uint32_t, std::pair<uint32_t, uint8_t>> bitFlips_;  // row -> (byte, mask)
    bool neverReady_ = false;
    bool dead_ = false;
    bool writeProtected_ = false;

    std::vector<NandViolation> violations_;
    size_t factoryBadErases_ = 0;
    bool logOn_ = false;
    std::vector<std::string> log_;
};

}  // namespace sim
