// The command state machine of one die: what each bus cycle does, and which
// cycles a real part would refuse.
//
// Sequences: a command that takes an address (0x00/0x01/0x50 read, 0x80
// program, 0x60 erase, 0x90 identity) opens a sequence; the address bytes
// follow; a confirm (0x30, 0x10, 0xD0) or, for reads without a confirm, the
// last address byte starts the operation. Another command abandons an open
// sequence, as on a real part (not a violation). After a status read, 0x00
// (0x50 on a small-page part) with no address returns the part to page data
// output at the column it had reached; 0x30 with no address repeats the last
// page read.
#include <cstdio>

#include "nand/nand_device.h"
#include "platform/bytes.h"

namespace sim {

// The constructor works this out once per Seq and keeps it in addressBytes_. With 2 column and 3
// row bytes, a read or program takes 5 bytes and an erase 3, since an erase sends no column.
unsigned NandDevice::AddressBytesOf(Seq seq) const {
    switch (seq) {
    case Seq::Read:
    case Seq::Program: return geo_.ColumnBytes() + geo_.RowBytes();
    case Seq::Erase: return geo_.RowBytes();
    case Seq::Identity: return 1;
    default: return 0;
    }
}

bool NandDevice::AddressComplete(const Die& die) const {
    // Without the test for None, a die with no sequence would pass, as it has 0 bytes and needs 0.
    return die.seq != Seq::None && die.addrCount == AddressBytesFor(die.seq);
}

// first is the number of address bytes to skip: ColumnBytes() for read and program, 0 for erase.
uint32_t NandDevice::DecodeRow(const Die& die, unsigned first) const {
    uint32_t row = 0;
    // The lowest byte comes first: 0x34 then 0x12 gives row 0x1234.
    for (unsigned i = 0; i < geo_.RowBytes(); ++i) row |= uint32_t(die.addr[first + i]) << (8 * i);
    return row;
}

uint32_t NandDevice::DecodeColumn(const Die& die) const {
    // One column byte reaches only 256 words, so the last pointer command supplies the base. After
    // 0x01 (base 256), column byte 0x10 means word 272. Wider columns ignore the base.
    if (geo_.ColumnBytes() == 1) return die.pointerBase + die.addr[0];
    return uint32_t(die.addr[0]) | (uint32_t(die.addr[1]) << 8);
}

// Opens a sequence, or closes the current one with Seq::None. It leaves col, the page register,
// the busy time and the fail flag alone, which is what lets page output resume after a status
// read. It clears out and colOverflow, so callers set those afterwards.
void NandDevice::StartSequence(Die& die, Seq seq) {
    if (die.seq == Seq::Program && die.dataIn != 0) LogLine("program sequence abandoned after %u data cycles", die.dataIn);
    die.seq = seq;
    die.addrCount = 0;
    die.colOverflow = false;
    die.out = Output::None;
    die.dataIn = 0;
}

// Turns a row sent to one die into an OTP page index or a device-wide block and page. A row
// outside the area is reported here, so callers only need to test ok.
NandDevice::Target NandDevice::Resolve(unsigned d, uint32_t row, const char* what) {
    Target t;
    if (dies_[d].otp) {
        // The first comparison keeps the unsigned subtraction in the second from wrapping.
        if (row < geo_.otpFirstRow || row - geo_.otpFirstRow >= geo_.otpPages) {
            Violation(NandViolationKind::OutOfRange, "die%u %s of row 0x%X outside the OTP area", d, what, row);
            return t;
        }
        t.ok = true;
        t.otpIndex = row - geo_.otpFirstRow;
        return t;
    }
    const uint32_t perDie = geo_.BlocksPerDie();
    uint32_t block = row / geo_.pagesPerBlock;
    t.page = row % geo_.pagesPerBlock;
    if (geo_.dieAbsoluteRows) {
        // Here rows count through the whole device, so the block must belong to the selected die.
        // With 1024 blocks per die, block 1026 is accepted on die 1 and refused on die 0.
        if (block / perDie != d || block >= geo_.blocks) {
            Violation(NandViolationKind::OutOfRange, "die%u %s of row 0x%X outside the die", d, what, row);
            return t;
        }
    } else {
        if (block >= perDie) {
            Violation(NandViolationKind::OutOfRange, "die%u %s of row 0x%X outside the die", d, what, row);
            return t;
        }
        // Here each die counts its rows from 0. With 64 pages per block and 1024 blocks per die,
        // row 130 on die 1 is page 2 of block 2, which becomes block 1026.
        block += d * perDie;
    }
    t.ok = true;
    t.block = block;
    return t;
}

void NandDevice::Reset(unsigned d) {
    Die& die = dies_[d];
    // Closing the sequence first also logs a program that had taken data but was not confirmed.
    StartSequence(die, Seq::None);
    die.busy = geo_.busyPolls.reset;
    die.fail = false;
    // Reset is the step that takes a die out of OTP mode; the main array cannot be addressed until
    // then.
    die.otp = false;
    die.otpMatch = 0;
    die.pointerBase = 0;
    die.pointerOnce = false;
    LogLine("die%u RESET", d);
}

void NandDevice::DieCommand(unsigned d, uint8_t cmd) {
    Die& die = dies_[d];
    LogLine("die%u CMD 0x%02X", d, cmd);
    // A busy die takes only status read and reset. Other commands are reported and dropped,
    // leaving its state as it was.
    if (!DieReady(die)) {
        if (cmd == 0x70) {
            StartSequence(die, Seq::None);
            die.out = Output::Status;
        } else if (cmd == 0xFF) {
            Reset(d);
        } else {
            Violation(NandViolationKind::WhileBusy, "die%u command 0x%02X while busy", d, cmd);
        }
        return;
    }

    if (geo_.otpPages != 0) {
        // otpMatch is the index of the entry byte expected next. A matching byte is consumed here
        // and does not reach the switch below, even if it is also an ordinary command.
        if (cmd == geo_.otpEntry[die.otpMatch]) {
            if (++die.otpMatch == geo_.otpEntry.size()) {
                die.otpMatch = 0;
                StartSequence(die, Seq::None);
                die.otp = true;
                LogLine("die%u OTP mode", d);
            }
            return;
        }
        if (die.otpMatch != 0) {
            Violation(NandViolationKind::Protocol, "die%u OTP entry sequence broken off after %zu bytes", d,
                      die.otpMatch);
            // The byte that breaks the entry may begin a new one: for an entry A B C, the bytes A
            // B A leave one byte matched. Any other byte goes on to be handled as an ordinary
            // command.
            die.otpMatch = 0;
            if (cmd == geo_.otpEntry[0]) {
                die.otpMatch = 1;
                return;
            }
        }
    }

    const bool smallPage = !geo_.readConfirm;
    switch (cmd) {
    case 0xFF:
        Reset(d);
        return;
    case 0x70:
        StartSequence(die, Seq::None);
        die.out = Output::Status;
        return;
    case 0x90:
        StartSequence(die, Seq::Identity);
        return;
    case 0x00:
        die.pointerBase = 0;
        die.pointerOnce = false;
        StartSequence(die, Seq::Read);
        return;
    case 0x01:
        if (smallPage && geo_.ColumnBytes() == 1 && geo_.busWidth == 8) {
            die.pointerBase = 256;
            // The 256 base lasts for one operation: StartRead or FinishProgram sets it back to 0.
            die.pointerOnce = true;
            StartSequence(die, Seq::Read);
            return;
        }
        break;
    case 0x50:
        if (smallPage) {
            die.pointerBase = geo_.mainWords;
            // Unlike 0x01, this base stays in force for later reads and programs until 0x00, 0x01
            // or a reset changes it.
            die.pointerOnce = false;
            StartSequence(die, Seq::Read);
            return;
        }
        break;
    case 0x30:
        if (smallPage) break;
        if (die.seq == Seq::Read && AddressComplete(die)) {
            StartRead(d, DecodeRow(die, geo_.ColumnBytes()), DecodeColumn(die));
        } else if (die.seq == Seq::Read && die.addrCount == 0 && die.haveRead) {
            // Reached by 0x00 and then 0x30 with no address between. The saved row goes through
            // StartRead again, so the page is loaded anew and the busy time starts over.
            StartRead(d, die.readRow, die.readCol);
        } else if (die.seq == Seq::Read) {
            Violation(NandViolationKind::Protocol, "die%u read confirm 0x30 after %u of %u address bytes", d,
                      die.addrCount, AddressBytesFor(Seq::Read));
            StartSequence(die, Seq::None);
        } else {
            Violation(NandViolationKind::Protocol, "die%u read confirm 0x30 without a read command", d);
        }
        return;
    case 0x80:
        // pointerBase is left alone, so a pointer command sent before 0x80 decides where a
        // small-page program begins.
        StartSequence(die, Seq::Program);
        die.view = erased_.data();  // the register all 0xFF, made when data comes in
        return;
    case 0x10:
        if (die.seq == Seq::Program && AddressComplete(die)) {
            FinishProgram(d);
        } else {
            Violation(NandViolationKind::Protocol, "die%u program confirm 0x10 without a complete program address", d);
            StartSequence(die, Seq::None);
        }
        return;
    case 0x60:
        StartSequence(die, Seq::Erase);
        return;
    case 0xD0:
        if (die.seq == Seq::Erase && AddressComplete(die)) {
            FinishErase(d);
        } else {
            Violation(NandViolationKind::Protocol, "die%u erase confirm 0xD0 without a complete erase address", d);
            StartSequence(die, Seq::None);
        }
        return;
    default:
        break;
    }
    // The cases that break out above, such as 0x30 on a small-page part, end here too. The open
    // sequence, if there is one, is not touched.
    Violation(NandViolationKind::Protocol, "die%u unsupported command 0x%02X", d, cmd);
}

void NandDevice::DieAddress(unsigned d, uint8_t byte) {
    Die& die = dies_[d];
    LogLine("die%u ADDR 0x%02X", d, byte);
    if (!DieReady(die)) {
        Violation(NandViolationKind::WhileBusy, "die%u address byte 0x%02X while busy", d, byte);
        return;
    }
    if (die.seq == Seq::None) {
        Violation(NandViolationKind::Protocol, "die%u address byte 0x%02X without a command that takes one", d, byte);
        return;
    }
    const unsigned need = AddressBytesFor(die.seq);
    if (die.addrCount >= need) {
        // A surplus byte is dropped; the complete address stays and the sequence can still be
        // confirmed.
        Violation(NandViolationKind::Protocol, "die%u address byte 0x%02X too many (%u expected)", d, byte, need);
        return;
    }
    die.addr[die.addrCount++] = byte;
    if (die.addrCount == need) AddressDone(d, byte);
}

// Runs once per address, when its last byte arrives through DieAddress or AddressRun. Erases have
// nothing to do here, as they wait for 0xD0.
void NandDevice::AddressDone(unsigned d, uint8_t byte) {
    Die& die = dies_[d];
    switch (die.seq) {
    case Seq::Identity:
        // Identity needs no confirm. The sequence must close here, or DieReadData would refuse the
        // output as an unfinished sequence.
        die.seq = Seq::None;
        if (byte == 0x00) {
            die.out = Output::Identity;
            die.idIndex = 0;
        } else {
            Violation(NandViolationKind::Protocol, "die%u identity address 0x%02X not supported", d, byte);
        }
        break;
    case Seq::Read:
        // Parts with a read confirm do nothing yet; their read starts at 0x30.
        if (!geo_.readConfirm) StartRead(d, DecodeRow(die, geo_.ColumnBytes()), DecodeColumn(die));
        break;
    case Seq::Program:
        die.col = DecodeColumn(die);
        if (die.col >= geo_.PageWords()) {
            Violation(NandViolationKind::OutOfRange, "die%u program column %u beyond the page (%u words)", d, die.col,
                      geo_.PageWords());
            // Marks the overrun as reported, so the data cycles that follow do not add the same
            // violation again.
            die.colOverflow = true;
        }
        break;
    default:
        break;
    }
}

void NandDevice::DieWriteData(unsigned d, uint16_t word) {
    Die& die = dies_[d];
    if (!DieReady(die)) {
        Violation(NandViolationKind::WhileBusy, "die%u data input while busy", d);
        return;
    }
    if (die.seq != Seq::Program) {
        Violation(NandViolationKind::Protocol, "die%u data input outside a program sequence", d);
        return;
    }
    if (!AddressComplete(die)) {
        Violation(NandViolationKind::Protocol, "die%u data input after %u of %u address bytes", d, die.addrCount,
                  AddressBytesFor(Seq::Program));
        return;
    }
    if (die.col >= geo_.PageWords()) {
        if (!die.colOverflow)
            Violation(NandViolationKind::OutOfRange, "die%u data input beyond the page end", d);
        // Words past the page end are dropped, and only the first one is reported. col stays at
        // the end, so nothing wraps to the start of the page.
        die.colOverflow = true;
        return;
    }
    std::vector<uint8_t>& reg = RegMut(die);
    // col counts words, not bytes: on a 16-bit bus word 5 fills register bytes 10 and 11.
    if (geo_.busWidth == 16)
        be::Store16(&reg[size_t(die.col) * 2], word);
    else
        reg[die.col] = uint8_t(word);
    ++die.col;
    // Counts words taken in, for the log lines of a finished or abandoned program.
    ++die.dataIn;
}

uint16_t NandDevice::DieReadData(unsigned d) {
    Die& die = dies_[d];
    if (die.seq == Seq::Read && die.addrCount == 0) {
        // 0x00 (0x50) alone after a status read: back to page data output.
        die.seq = Seq::None;
        die.out = Output::Page;
    } else if (die.seq != Seq::None) {
        Violation(NandViolationKind::Protocol, "die%u data output inside an unfinished command sequence", d);
        return Floating();
    }
    switch (die.out) {
    case Output::Status: {
        // The status is taken before time moves on, so this read shows the state as it was. Each
        // status read then costs one poll, which is how a loop reading status gets to see the die
        // become ready.
        const uint8_t s = StatusByte(die);
        Tick(1);
        return s;
    }
    case Output::Identity: {
        const std::vector<uint8_t>& id = IdentityOf(d);
        // Reading past the end starts over: with 5 identity bytes, the sixth read returns the
        // first one.
        return id[die.idIndex++ % id.size()];
    }
    case Output::Page:
        // Only page data has to wait for the die; status is answered while it is busy.
        if (!DieReady(die)) {
            Violation(NandViolationKind::WhileBusy, "die%u data output while busy", d);
            return Floating();
        }
        if (die.col >= geo_.PageWords()) {
            if (!die.colOverflow) Violation(NandViolationKind::OutOfRange, "die%u data output beyond the page end", d);
            die.colOverflow = true;
            return Floating();
        }
        {
            // Each read moves one word on, so the column survives a status read in the middle of a
            // page.
            const uint32_t c = die.col++;
            const uint8_t* reg = RegData(die);
            return geo_.busWidth == 16 ? be::Load16(reg + size_t(c) * 2) : reg[c];
        }
    case Output::None:
        break;
    }
    Violation(NandViolationKind::Protocol, "die%u data output with no read, status or identity command", d);
    return Floating();
}

void NandDevice::StartRead(unsigned d, uint32_t row, uint32_t col) {
    Die& die = dies_[d];
    const Target t = Resolve(d, row, "read");
    LoadRegister(die, t);
    // Has to come before the lines below, because it clears the output mode and the overflow mark
    // that they set.
    StartSequence(die, Seq::None);
    die.out = Output::Page;
    die.col = col;
    die.busy = geo_.busyPolls.read;
    die.haveRead = true;
    // Saved even if the row was outside the die, so a repeat by 0x30 resolves and reports it
    // again.
    die.readRow = row;
    die.readCol = col;
    if (die.pointerOnce) {
        die.pointerBase = 0;
        die.pointerOnce = false;
    }
    if (col >= geo_.PageWords()) {
        Violation(NandViolationKind::OutOfRange, "die%u read column %u beyond the page (%u words)", d, col,
                  geo_.PageWords());
        die.colOverflow = true;
    }
    LogLine("die%u READ%s row 0x%X column %u", d, die.otp ? " OTP" : "", row, col);
}

void NandDevice::FinishProgram(unsigned d) {
    Die& die = dies_[d];
    const uint32_t row = DecodeRow(die, geo_.ColumnBytes());
    const Target t = Resolve(d, row, "program");
    // Kept for the log line, since the counter is cleared next.
    const uint32_t words = die.dataIn;
    die.dataIn = 0;  // confirmed, not abandoned
    StartSequence(die, Seq::None);
    // Every outcome below takes the full busy time, including a refused or ignored program.
    die.busy = geo_.busyPolls.program;
    die.fail = false;
    if (die.pointerOnce) {
        die.pointerBase = 0;
        die.pointerOnce = false;
    }
    const char* result = "ok";
    char what[48];
    if (!t.ok) {
        die.fail = true;
        result = "failed: outside";
    } else if (writeProtected_) {
        // fail stays false here, so a write-protected program leaves the die without a failure
        // mark although nothing was stored.
        result = "ignored: write protected";
    } else if (!die.otp && programFail_.count(RowOf(t.block, t.page))) {
        // Injected failures are kept by main-array row, so the check above leaves OTP programs
        // out.
        die.fail = true;
        result = "failed: injected";
    } else {
        const std::vector<uint8_t>& data = RegMut(die);
        // OTP pages live in their own store, so OTP index 0 cannot be mixed up with row 0 of the
        // main array.
        const bool done = die.otp ? ProgramInto(otpPages_, t.otpIndex, data)
                                  : ProgramInto(pages_, RowOf(t.block, t.page), data);
        die.fail = !done;
        if (!done) {
            result = "failed: program limit";
            if (die.otp)
                std::snprintf(what, sizeof what, "die%u OTP page %u", d, t.otpIndex);
            else
                std::snprintf(what, sizeof what, "die%u block %u page %u", d, t.block, t.page);
            // With a limit of 4, the message speaks of the 5th time. The page text is built first
            // because OTP and main pages are named differently.
            Violation(NandViolationKind::ProgramLimit, "%s programmed a %uth time without erase (limit %u)", what,
                      unsigned(geo_.maxPartialPrograms + 1), unsigned(geo_.maxPartialPrograms));
        }
    }
    LogLine("die%u PROGRAM%s row 0x%X, %u words: %s", d, die.otp ? " OTP" : "", row, words, result);
}

void NandDevice::FinishErase(unsigned d) {
    Die& die = dies_[d];
    const uint32_t row = DecodeRow(die, 0);
    StartSequence(die, Seq::None);
    die.busy = geo_.busyPolls.erase;
    // Failure is assumed from the start; only a real erase and a write-protected one clear it. A
    // new branch that should succeed must do the same.
    die.fail = true;
    const char* result = "failed";
    if (die.otp) {
        Violation(NandViolationKind::Protocol, "die%u erase of row 0x%X in the OTP area", d, row);
    } else {
        const Target t = Resolve(d, row, "erase");
        if (!t.ok) {
            result = "failed: outside";
        } else if (writeProtected_) {
            die.fail = false;
            result = "ignored: write protected";
        } else if (factoryBad_.count(t.block)) {
            Violation(NandViolationKind::FactoryBadErase, "die%u erase of factory-bad block %u", d, t.block);
            result = "failed: factory-bad block";
        } else if (eraseFail_.count(t.block)) {
            result = "failed: injected";
        } else {
            DetachViews();
            // The end bound is the first page of the next block, so the whole block is covered
            // without a loop over its pages.
            pages_.EraseRange(RowOf(t.block, 0), RowOf(t.block + 1, 0));
            // Counts only erases that took place; refused, ignored and injected-failure ones do
            // not count.
            ++erases_[t.block];
            die.fail = false;
            result = "ok";
        }
    }
    LogLine("die%u ERASE row 0x%X: %s", d, row, result);
}

}  // namespace sim
