// Runs of accesses on the board bus against the loops of single accesses
// they stand for, where a run lies in one window, spans two, or leaves the
// mapped space: the same accesses reach the devices in the same order, and a
// fault names the first unmapped address after the accesses before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/bus.h"
#include "platform/bytes.h"
#include "platform/regs.h"

namespace {

// Logs every access it takes; a read answers how many reads it has taken,
// this one included.
class Recorder : public sim::BusDevice {
public:
    Recorder(char name, std::vector<std::string>* log) : name_(name), log_(log) {}
    uint32_t BusRead(uint32_t offset, int width) override {
        Note('R', offset, width, 0);
        return ++reads_;
    }
    void BusWrite(uint32_t offset, uint32_t value, int width) override { Note('W', offset, width, value); }

private:
    void Note(char op, uint32_t offset, int width, uint32_t value) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%c %c+0x%02X/%d 0x%X", op, name_, offset, width, value);
        log_->emplace_back(buf);
    }
    char name_;
    std::vector<std::string>* log_;
    uint32_t reads_ = 0;
};

constexpr uint32_t kA = 0x40000000u;  // window A, 0x20 bytes
constexpr uint32_t kB = kA + 0x20;    // window B right after it, 0x20 bytes
constexpr uint32_t kEnd = kB + 0x20;  // nothing mapped from here on

enum class Op { WriteBlock, WriteBytes, ReadBlock, WritePort, ReadPort, Exchange, Poll };

struct Row {
    const char* name;
    Op op;
    uint32_t addr;
    size_t n;
    uint32_t raddr = 0;  // exchanges
    uint16_t stop = 0;
    uint32_t mask = 0;   // polls: the bits that must read 0
};

struct Outcome {
    std::vector<std::string> log;
    std::vector<uint32_t> answers;
    std::string fault = "none";
    uint64_t accesses = 0;
    size_t done = 0;
};

std::vector<uint32_t> Values(size_t n) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(uint32_t(0x11111111u * (i + 1)));
    return v;
}

// The row's accesses made by the single-access functions (run == false) or
// by the run function.
Outcome Drive(const Row& r, bool run) {
    Outcome out;
    sim::Bus& bus = sim::Bus::Instance();
    bus.Clear();
    Recorder a('A', &out.log), b('B', &out.log);
    bus.Map(kA, 0x20, &a);
    bus.Map(kB, 0x20, &b);
    const std::vector<uint32_t> longs = Values(r.n);
    std::vector<uint8_t> bytes(4 * r.n);
    for (size_t i = 0; i < r.n; ++i) be::Store32(&bytes[4 * i], longs[i]);
    std::vector<uint16_t> words(r.n), answers(r.n, 0xEEEE);
    for (size_t i = 0; i < r.n; ++i) words[i] = uint16_t(longs[i]);
    std::vector<uint32_t> read(r.n, 0xEEEEEEEEu);
    const uint64_t before = bus.AccessCount();
    try {
        switch (r.op) {
        case Op::WriteBlock:
            if (run) reg::WriteBlock32(r.addr, longs.data(), r.n);
            else for (size_t i = 0; i < r.n; ++i) reg::Write32(uint32_t(r.addr + 4 * i), longs[i]);
            break;
        case Op::WriteBytes:
            if (run) reg::WriteBytes32(r.addr, bytes.data(), r.n);
            else for (size_t i = 0; i < r.n; ++i) reg::Write32(uint32_t(r.addr + 4 * i), be::Load32(&bytes[4 * i]));
            break;
        case Op::ReadBlock:
            if (run) reg::ReadBlock32(r.addr, read.data(), r.n);
            else for (size_t i = 0; i < r.n; ++i) read[i] = reg::Read32(uint32_t(r.addr + 4 * i));
            break;
        case Op::WritePort:
            if (run) reg::WritePort16(r.addr, words.data(), r.n);
            else for (size_t i = 0; i < r.n; ++i) reg::Write16(r.addr, words[i]);
            break;
        case Op::ReadPort: {
            std::vector<uint16_t> w(r.n, 0xEEEE);
            if (run) reg::ReadPort16(r.addr, w.data(), r.n);
            else for (size_t i = 0; i < r.n; ++i) w[i] = reg::Read16(r.addr);
            read.assign(w.begin(), w.end());
            break;
        }
        case Op::Exchange:
            if (run) {
                out.done = reg::ExchangePort16(r.addr, words.data(), r.raddr, answers.data(), r.n, r.stop);
            } else {
                for (size_t i = 0; i < r.n; ++i) {
                    reg::Write16(r.addr, words[i]);
                    answers[i] = reg::Read16(r.raddr);
                    ++out.done;
                    if (answers[i] & r.stop) break;
                }
            }
            read.assign(answers.begin(), answers.end());
            break;
        case Op::Poll:
            if (run) {
                out.done = reg::PollEqual32(r.addr, 0, r.mask, r.n);
            } else {
                while (out.done < r.n && !(reg::Read32(r.addr) & r.mask)) ++out.done;
            }
            break;
        }
    } catch (const sim::BusFault& e) {
        out.fault = e.what();
    }
    out.accesses = bus.AccessCount() - before;
    out.answers = read;
    bus.Clear();
    return out;
}

TEST(BusRuns, RunsMakeTheSingleAccessesAndFaultAtTheFirstUnmappedAddress) {
    const Row rows[] = {
        {"words inside one window", Op::WriteBlock, kA + 0x08, 4},
        {"words from one window on into the next", Op::WriteBlock, kA + 0x18, 4},
        {"words on past the mapped space", Op::WriteBlock, kB + 0x18, 4},
        {"bytes on past the mapped space", Op::WriteBytes, kB + 0x18, 4},
        {"bytes from one window on into the next", Op::WriteBytes, kA + 0x10, 6},
        {"reads on past the mapped space", Op::ReadBlock, kB + 0x14, 5},
        {"reads from one window on into the next", Op::ReadBlock, kA + 0x1C, 3},
        {"reads starting outside", Op::ReadBlock, kEnd, 3},
        {"reads starting misaligned across the window end", Op::ReadBlock, kB + 0x1E, 2},
        {"a port write outside", Op::WritePort, kEnd + 2, 3},
        {"a port write straddling two windows", Op::WritePort, kB - 1, 3},
        {"port writes inside", Op::WritePort, kB + 4, 3},
        {"port reads outside", Op::ReadPort, kEnd, 3},
        {"port reads inside", Op::ReadPort, kA + 2, 3},
        {"an exchange inside one window, stopping", Op::Exchange, kA, 6, kA + 4, 0x4},
        {"an exchange between two windows, stopping", Op::Exchange, kA, 6, kB, 0x4},
        {"an exchange between two windows to the end", Op::Exchange, kA, 6, kB, 0x0},
        {"an exchange writing outside", Op::Exchange, kEnd, 3, kA, 0x0},
        {"a poll that matches throughout", Op::Poll, kA + 8, 5, 0, 0, 0x0},
        {"a poll stopped by the fourth read", Op::Poll, kA + 8, 6, 0, 0, ~3u},
        {"a poll outside", Op::Poll, kEnd, 3, 0, 0, 0x0},
        {"an empty run outside", Op::WriteBlock, kEnd, 0},
        {"an empty exchange outside", Op::Exchange, kEnd, 0, kEnd, 0x1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Outcome want = Drive(r, false), got = Drive(r, true);
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.answers, want.answers);
        EXPECT_EQ(got.fault, want.fault);
        EXPECT_EQ(got.accesses, want.accesses);
        EXPECT_EQ(got.done, want.done);
    }
}

TEST(BusRuns, AFaultingRunNamesTheAddressAfterTheAccessesBeforeIt) {
    const Outcome o = Drive({"", Op::WriteBlock, kB + 0x18, 4}, true);
    EXPECT_EQ(o.log, (std::vector<std::string>{"W B+0x18/4 0x11111111", "W B+0x1C/4 0x22222222"}));
    EXPECT_NE(o.fault.find("0x40000040"), std::string::npos) << o.fault;
    EXPECT_EQ(o.accesses, 2u);
}

}  // namespace
