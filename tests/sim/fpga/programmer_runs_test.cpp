// Chip enables between data runs on a whole programmer: what selects a die
// (the host's chip-enable pins, or the control latch on the legacy bus) may
// change between two runs, and the second run must go where single writes
// would go.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fpga/programmer.h"
#include "platform/regs.h"
#include "sim/fpga/fpga_test_util.h"
#include "sim/fpga/run_rig.h"

namespace {

using namespace sim::FpgaMap;

constexpr uint32_t kCle = 1u << 29, kAle = 1u << 28;
constexpr uint32_t kHalf = 132;  // bus words, half a page of runrig::Wide()

struct Row {
    const char* name;
    unsigned dies;
    std::function<void(sim::Programmer&)> before;   // after the program address, before the first run
    std::function<void(sim::Programmer&)> between;  // between the two runs
    std::function<void(sim::Programmer&)> after;    // before the confirm
    // What socket s's page (block 1, page 2) and its die 1 page hold after.
    std::function<std::vector<uint8_t>(unsigned s, const std::vector<uint8_t>& first,
                                       const std::vector<uint8_t>& second)> want;
    size_t die1_violations;  // per part
};

std::vector<uint8_t> Page(const std::vector<uint8_t>& head, size_t at = 0) {
    std::vector<uint8_t> p(2 * 264, 0xFF);
    std::copy(head.begin(), head.end(), p.begin() + std::ptrdiff_t(at));
    return p;
}

// Program of block 1 page 2 with two data runs of half a page, through the
// host's register table; `runs` false makes every word a single write.
std::vector<std::string> Drive(const Row& row, bool runs, std::vector<std::vector<uint8_t>>* pages) {
    sim::ProgrammerConfig cfg;
    cfg.geometry = runrig::Wide();
    cfg.geometry.dies = row.dies;
    cfg.ce_pins = {8, 9};
    sim::Programmer p(cfg);
    sim::SimHost& host = p.Host();
    const uint32_t ctrl = host.HWRegPtrGet(4), port = host.HostInfo2Get();
    for (unsigned s = 0; s < 4; ++s) p.Device(s).EnableLog(true);
    host.PinLevelSet(8, 0, 0, 0);  // die 0 selected
    host.PinLevelSet(9, 1, 0, 0);
    reg::Set32(ctrl, kCle);
    reg::Write16(port, 0x80);
    reg::Clear32(ctrl, kCle);
    reg::Set32(ctrl, kAle);
    for (uint16_t b : {0, 0, 6, 0, 0}) reg::Write16(port, b);
    reg::Clear32(ctrl, kAle);
    if (row.before) row.before(p);

    const std::vector<uint8_t> data = fpgatest::PatternPage(4 * kHalf, 1);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < data.size(); i += 2) words.push_back(uint16_t((data[i] << 8) | data[i + 1]));
    auto data_run = [&](size_t from) {
        if (runs) {
            reg::WritePort16(port, &words[from], kHalf);
        } else {
            for (size_t i = from; i < from + kHalf; ++i) reg::Write16(port, words[i]);
        }
    };
    data_run(0);
    row.between(p);
    data_run(kHalf);
    if (row.after) row.after(p);
    reg::Set32(ctrl, kCle);
    reg::Write16(port, 0x10);
    reg::Clear32(ctrl, kCle);

    const std::vector<uint8_t> first(data.begin(), data.begin() + 2 * kHalf), second(data.begin() + 2 * kHalf, data.end());
    std::vector<std::string> facts;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s << (runs ? ", runs" : ", single writes"));
        const sim::NandDevice& d = p.Device(s);
        EXPECT_SAME_BYTES(d.RawPage(1, 2), row.want(s, first, second));
        EXPECT_EQ(d.ViolationCount(sim::NandViolationKind::Protocol), row.die1_violations);
        for (const sim::NandViolation& v : d.Violations()) facts.push_back(v.text);
        for (const std::string& l : d.Log()) facts.push_back(l);
        pages->push_back(d.RawPage(1, 2));
        if (row.dies > 1) pages->push_back(d.RawPage(1 + d.Geometry().BlocksPerDie(), 2));
    }
    facts.push_back("processor cycles " + std::to_string(p.Fpga().ProcessorCycles()));
    return facts;
}

TEST(ProgrammerRuns, AChipEnableChangedBetweenTwoDataRunsTakesEffect) {
    const Row rows[] = {
        {"the host's pins hand the bus from die 0 to die 1", 2, nullptr,
         [](sim::Programmer& p) {
             p.Host().PinLevelSet(8, 1, 0, 0);
             p.Host().PinLevelSet(9, 0, 0, 0);
         },
         [](sim::Programmer& p) {
             p.Host().PinLevelSet(9, 1, 0, 0);
             p.Host().PinLevelSet(8, 0, 0, 0);
         },
         [](unsigned, const std::vector<uint8_t>& first, const std::vector<uint8_t>&) { return Page(first); },
         kHalf},
        {"the legacy bus's latch left for the host's pins", 1,
         [](sim::Programmer& p) {
             reg::Write16(p.Host().HWRegPtrGet(26), 0x100);  // legacy bus
             reg::Write32(p.Host().HWRegPtrGet(4), 0x1);     // socket 0's chip enable high
         },
         [](sim::Programmer& p) {
             reg::Write32(p.Host().HWRegPtrGet(4), 0x0);
             reg::Write16(p.Host().HWRegPtrGet(26), 0x000);
         },
         nullptr,
         [](unsigned s, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
             if (s == 0) return Page(second);
             std::vector<uint8_t> both = first;
             both.insert(both.end(), second.begin(), second.end());
             return Page(both);
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<uint8_t>> single_pages, run_pages;
        const std::vector<std::string> single = Drive(row, false, &single_pages);
        const std::vector<std::string> run = Drive(row, true, &run_pages);
        EXPECT_EQ(run, single);
        ASSERT_EQ(run_pages.size(), single_pages.size());
        for (size_t i = 0; i < run_pages.size(); ++i) EXPECT_SAME_BYTES(run_pages[i], single_pages[i]);
    }
}

}  // namespace
