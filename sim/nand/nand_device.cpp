/*
 * Builds the dies of a NAND part, shares bus cycles out among the selected ones and keeps the
 * injected faults, violations and log. Single cycles go to each die whose chip enable is set,
 * where the per-die state machine handles them. Run methods take a shortcut when one ready die can
 * take or give the whole run, and otherwise fall back to single cycles so that violations come out
 * the same. Time passes only in polls, moved on by ready checks, status reads and Elapse.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "nand/nand_device.h"
#include "platform/bytes.h"

namespace sim {

namespace {
// Checks the geometry inside the initializer list, before PageBytes() is used to size the page
// stores.
NandGeometry ValidGeometry(NandGeometry g) {
    g.Validate();
    return g;
}
}  // namespace

NandDevice::NandDevice(NandGeometry geometry, const std::vector<uint32_t>& factoryBad)
    : geo_(ValidGeometry(std::move(geometry))), pages_(geo_.PageBytes()), otpPages_(geo_.PageBytes()) {
    dies_.resize(geo_.dies);
    // Registers start out like an erased page, all 0xFF.
    for (Die& d : dies_) d.reg.assign(geo_.PageBytes(), 0xFF);
    erased_.assign(geo_.PageBytes(), 0xFF);
    for (Seq seq : {Seq::None, Seq::Read, Seq::Program, Seq::Erase, Seq::Identity})
        addressBytes_[unsigned(seq)] = AddressBytesOf(seq);
    for (uint32_t b : factoryBad) {
        if (b >= geo_.blocks) throw std::out_of_range("NandDevice: factory-bad block outside the device");
        MarkFactoryBad(b);
    }
}

void NandDevice::ChipEnable(unsigned die, bool active) {
    if (die >= dies_.size()) {
        // A chip-enable pin the package does not have: nothing answers it.
        if (!dead_) Violation(NandViolationKind::Protocol, "chip enable of die %u, the part has %zu", die, dies_.size());
        return;
    }
    // Only the flag changes: a die keeps its open sequence, column and busy time while deselected.
    dies_[die].ce = active;
}

// All selected dies get the same command, each judging it by its own state.
void NandDevice::CommandOnDies(uint8_t cmd) {
    for (unsigned d = 0; d < dies_.size(); ++d)
        if (dies_[d].ce) DieCommand(d, cmd);
}


void NandDevice::AddressRun(const uint8_t* bytes, unsigned n) {
    if (dead_ || n == 0) return;
    // With the log on the shortcut is skipped, because DieAddress writes one line per byte.
    const int sole = logOn_ ? -1 : SoleSelectedDie();
    if (sole >= 0) {
        // One die taking bytes its sequence has room for: at once. Only the
        // last can complete the address, as it would one by one.
        Die& die = dies_[unsigned(sole)];
        const unsigned need = AddressBytesFor(die.seq);
        // Only a run that fits is taken at once. With 5 bytes needed and 2 present, a run of 3
        // fits; a run of 4 goes byte by byte below, where the surplus byte is reported.
        if (DieReady(die) && die.seq != Seq::None && die.addrCount + n <= need) {
            for (unsigned i = 0; i < n; ++i) die.addr[die.addrCount + i] = bytes[i];
            die.addrCount += n;
            if (die.addrCount == need) AddressDone(unsigned(sole), bytes[n - 1]);
            return;
        }
    }
    for (unsigned i = 0; i < n; ++i)
        for (unsigned d = 0; d < dies_.size(); ++d)
            if (dies_[d].ce) DieAddress(d, bytes[i]);
}

void NandDevice::WriteData(uint16_t word) {
    if (dead_) return;
    for (unsigned d = 0; d < dies_.size(); ++d)
        if (dies_[d].ce) DieWriteData(d, word);
}

uint16_t NandDevice::ReadDataOnDies() {
    if (dead_) return Floating();
    unsigned drivers = 0;
    uint16_t value = Floating();
    for (unsigned d = 0; d < dies_.size(); ++d) {
        if (!dies_[d].ce) continue;
        // Outputs on one bus: a driven 0 wins, as on the real lines.
        value = uint16_t(value & DieReadData(d));
        ++drivers;
    }
    // Reported even if the dies drove equal values. The caller still gets the combined word: 0xF0
    // and 0x3C, for instance, combine to 0x30.
    if (drivers > 1) Violation(NandViolationKind::BusContention, "%u selected dies drove a read cycle", drivers);
    return value;
}

// Returns -1 both for no selected die and for more than one, so callers cannot tell these apart.
int NandDevice::SoleSelectedOfSeveral() const {
    int found = -1;
    for (unsigned d = 0; d < dies_.size(); ++d) {
        if (!dies_[d].ce) continue;
        if (found >= 0) return -1;
        found = int(d);
    }
    return found;
}

void NandDevice::WriteDataRun(const uint8_t* bytes, uint32_t n) {
    if (dead_ || n == 0) return;
    // n counts bus words: on a 16-bit bus the buffer must hold 2 * n bytes.
    const uint32_t bpw = geo_.BytesPerWord();
    const int d = SoleSelectedDie();
    if (d >= 0) {
        Die& die = dies_[unsigned(d)];
        // Needs an open program with its full address and room for the whole run. The 64-bit sum
        // keeps a huge n from wrapping past the limit.
        if (DieReady(die) && die.seq == Seq::Program && AddressComplete(die) &&
            uint64_t(die.col) + n <= geo_.PageWords()) {
            if (die.col == 0 && n == geo_.PageWords()) {
                // The whole register written: what it held does not matter.
                die.view = nullptr;
                die.reg.resize(geo_.PageBytes());
            }
            std::memcpy(&RegMut(die)[size_t(die.col) * bpw], bytes, size_t(n) * bpw);
            die.col += n;
            die.dataIn += n;
            return;
        }
    }
    // Word by word, so each refused cycle is handled and reported just as with WriteData.
    for (uint32_t i = 0; i < n; ++i) WriteData(bpw == 2 ? be::Load16(bytes + 2 * size_t(i)) : bytes[i]);
}

int NandDevice::StreamingDie(uint32_t n) const {
    const int d = dead_ ? -1 : SoleSelectedDie();
    if (d < 0) return -1;
    const Die& die = dies_[unsigned(d)];
    // The run must be plain page output that changes nothing but the column. On a 2048-word page,
    // column 2040 with n = 16 does not fit and gives -1. So does a lone 0x00 after a status read,
    // since the first single read must close that sequence.
    if (!DieReady(die) || die.seq != Seq::None || die.out != Output::Page || uint64_t(die.col) + n > geo_.PageWords())
        return -1;
    return d;
}

const uint8_t* NandDevice::PeekDataRunInPlace(uint32_t n) const {
    const int d = StreamingDie(n);
    if (d < 0) return nullptr;
    const Die& die = dies_[unsigned(d)];
    // Points into the die's register data without moving the column. Copy the bytes before the
    // next bus cycle, which may change or replace them.
    return RegData(die) + size_t(die.col) * geo_.BytesPerWord();
}

bool NandDevice::PeekDataRun(uint8_t* bytes, uint32_t n) const {
    const uint8_t* at = PeekDataRunInPlace(n);
    if (at) std::memcpy(bytes, at, size_t(n) * geo_.BytesPerWord());
    return at != nullptr;
}

const uint8_t* NandDevice::ReadDataRunInPlace(uint32_t n) {
    const int d = StreamingDie(n);
    if (d < 0) return nullptr;
    Die& die = dies_[unsigned(d)];
    const uint8_t* at = RegData(die) + size_t(die.col) * geo_.BytesPerWord();
    // This is the difference from the peek: the run counts as read, and the next read continues
    // after it.
    die.col += n;
    return at;
}

void NandDevice::ReadDataRun(uint8_t* bytes, uint32_t n) {
    const uint32_t bpw = geo_.BytesPerWord();
    if (const uint8_t* at = ReadDataRunInPlace(n)) {
        std::memcpy(bytes, at, size_t(n) * bpw);
        return;
    }
    // Reached for several selected dies, a busy die or a run past the page end; ReadData then
    // supplies each word and the violations.
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t w = ReadData();
        if (bpw == 2)
            be::Store16(bytes + 2 * size_t(i), w);
        else
            bytes[i] = uint8_t(w);
    }
}

bool NandDevice::IsReady() {
    if (dead_) return true;
    bool ready = true;
    // Looks at all dies, selected or not: one busy die makes the whole part busy.
    for (const Die& d : dies_) ready = ready && DieReady(d);
    // Comes after the check, so a poll reports the state from before its own time passed.
    Tick(1);
    return ready;
}

bool NandDevice::PollReady(uint32_t limit) {
    if (limit == 0) return false;
    if (dead_) return true;
    // Each poll that finds the part busy takes one poll of its time; the
    // one that finds it ready takes one more, which changes nothing.
    const uint32_t busy = PollsUntilReady();
    // With 3 busy polls and a limit of 5, the fourth poll finds the part ready and 4 polls pass.
    // With a limit of 3 every poll still finds it busy.
    if (busy < limit) {
        Tick(busy + 1);
        return true;
    }
    Tick(limit);
    return false;
}

void NandDevice::Elapse(uint32_t polls) { Tick(polls); }

uint32_t NandDevice::PollsUntilReady() const {
    // The largest value can never be below a limit, so PollReady runs out its polls and returns
    // false.
    if (neverReady_) return UINT32_MAX;
    uint32_t n = 0;
    for (const Die& d : dies_) n = d.busy > n ? d.busy : n;
    return n;
}

bool NandDevice::InOtpMode(unsigned die) const {
    if (die >= dies_.size()) throw std::out_of_range("NandDevice: no such die");
    return dies_[die].otp;
}

const std::vector<uint8_t>& NandDevice::IdentityOf(unsigned d) const {
    // An injected identity replaces that of every die; otherwise a per-die identity goes before
    // the common one.
    if (wrongIdentity_) return *wrongIdentity_;
    if (!geo_.dieIdentity.empty()) return geo_.dieIdentity[d];
    return geo_.identity;
}

// --- Faults -----------------------------------------------------------------

void NandDevice::InjectWrongIdentity(std::vector<uint8_t> bytes) {
    // DieReadData takes the index modulo the identity's size, so an empty one would divide by
    // zero.
    if (bytes.empty()) throw std::invalid_argument("NandDevice: a wrong identity needs at least one byte");
    wrongIdentity_ = std::move(bytes);
}

void NandDevice::InjectProgramFailure(uint32_t block, uint32_t page) {
    CheckPage(block, page);
    // Stays in force until ClearFaults, so repeated programs of this page go on failing.
    programFail_.insert(RowOf(block, page));
}

void NandDevice::InjectEraseFailure(uint32_t block) {
    CheckPage(block, 0);
    eraseFail_.insert(block);
}

void NandDevice::InjectBitFlip(uint32_t block, uint32_t page, uint32_t byteOffset, unsigned bit) {
    CheckPage(block, page);
    if (byteOffset >= geo_.PageBytes() || bit > 7) throw std::out_of_range("NandDevice: bit flip outside the page");
    // The bit is stored as a mask within its byte: bit 3 becomes 0x08.
    bitFlips_.emplace(RowOf(block, page), std::make_pair(byteOffset, uint8_t(1u << bit)));
}

void NandDevice::ClearFaults() {
    // Lifts the switchable faults only; factory-bad blocks, erase counts and recorded violations
    // stay.
    wrongIdentity_.reset();
    programFail_.clear();
    eraseFail_.clear();
    bitFlips_.clear();
    neverReady_ = false;
    dead_ = false;
    writeProtected_ = false;
}

// --- Violations and log -----------------------------------------------------

void NandDevice::Violation(NandViolationKind kind, const char* fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 159 characters plus the terminator.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (kind == NandViolationKind::FactoryBadErase) ++factoryBadErases_;
    // Recorded whether or not the log is on, so violation counts do not depend on logging.
    violations_.push_back({kind, text});
    if (logOn_) log_.push_back(std::string("VIOLATION ") + text);
}

void NandDevice::LogText(const char* fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    log_.emplace_back(text);
}

size_t NandDevice::ViolationCount(NandViolationKind kind) const {
    size_t n = 0;
    for (const NandViolation& v : violations_) n += v.kind == kind;
    return n;
}

void NandDevice::ClearViolations() {
    violations_.clear();
    // Violation raises this counter alongside the list, so the two are cleared together.
    factoryBadErases_ = 0;
}

}  // namespace sim
