// Erase (the whole device or the scheme's blocks) and blank check on both
// FPGA roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/program/program_fixture.h"

namespace progtest {
namespace {

using Blocks = std::set<std::pair<unsigned, uint32_t>>;  // (socket, block)

// Each socket:block pair brings its own leading space, so the text follows a message's colon
// directly, as in " 0:3 2:1".
std::string List(const Blocks& b) {
    std::string s;
    for (const auto& x : b) s += " " + std::to_string(x.first) + ":" + std::to_string(x.second);
    return s.empty() ? " none" : s;
}

std::string Describe(const std::vector<sim::DutError>& v) {
    std::string s;
    for (const sim::DutError& e : v)
        s += "  code " + std::to_string(e.code) + " mask " + std::to_string(e.mask) + " at " + Address(e.detail) +
             (e.accepted ? "" : " (refused)") + "\n";
    return s.empty() ? "  none\n" : s;
}

// One row of the erase table. The setters return *this so that a row reads as a single chained
// expression, and the defaults stand for a clean run: scheme 1, result 0, no errors, no good block
// kept. A row therefore states only where it departs from that.
struct EraseCase {
    explicit EraseCase(const char* n) : name(n) {}
    EraseCase& Scheme(int s) { scheme = s; return *this; }
    EraseCase& Bad(unsigned s, uint32_t b) { bad[s].push_back(b); return *this; }
    EraseCase& NoFlag(uint32_t b) { no_flag.push_back(b); return *this; }
    // Sets the request and its size together. With SchemeErase(6) and block 3 bad on socket 0,
    // that socket's six good blocks are 0 to 6 without 3, so its row keeps 7 to 15, while the
    // other sockets keep 6 to 15.
    EraseCase& SchemeErase(uint32_t blocks) { bbm_erase = true; prog_blocks = blocks; return *this; }
    EraseCase& DieFlags(uint32_t f) { die_flags = f; return *this; }
    EraseCase& Flags(uint32_t f) { flags = f; return *this; }
    // A socket that fails is expected to sit out the rest of the erase: unless the host refuses,
    // FailErase(2, 6) goes with Kept(2, 6, 15), the failing block included.
    EraseCase& FailErase(unsigned s, uint32_t b) { fail.push_back({s, b}); return *this; }
    // This socket's device takes longer for an erase than EraseTimeout polls.
    EraseCase& SlowErase(unsigned s) { slow = int(s); return *this; }
    EraseCase& Refuse() { refuse = 1; return *this; }
    EraseCase& StopAfter(int n) { stop_after = n; return *this; }
    EraseCase& Result(int r) { want_result = r; return *this; }
    EraseCase& Kept(unsigned s, uint32_t from, uint32_t to) {
        // Both ends count: Kept(0, 4, 15) adds twelve blocks.
        for (uint32_t b = from; b <= to; ++b) kept.insert({s, b});
        return *this;
    }
    EraseCase& KeptEverywhere(uint32_t from, uint32_t to) {
        for (unsigned s = 0; s < 4; ++s) Kept(s, from, to);
        return *this;
    }
    // The block sits above the low 12 bits, which stay 0 for an erase: block 3 gives detail
    // 0x3000. Calls must follow the order in which the failures are reported.
    EraseCase& Error(uint8_t mask, uint32_t block) { errors.push_back({mask, block << 12}); return *this; }
    EraseCase& Resets(size_t n) { want_resets = int(n); return *this; }
    EraseCase& BadErases(size_t n) { bad_erases = n; return *this; }

    const char* name;
    int scheme = 1;
    std::array<std::vector<uint32_t>, 4> bad;
    std::vector<uint32_t> no_flag;  // erase flag (map 0) cleared
    bool bbm_erase = false;
    uint32_t prog_blocks = 0;
    uint32_t die_flags = 0, flags = 0;
    std::vector<std::pair<unsigned, uint32_t>> fail;
    // -1 means no slow socket, since 0 is a valid socket index.
    int slow = -1;
    int refuse = 0;
    int stop_after = -1;
    int want_result = 0;
    Blocks kept;  // good blocks that keep their data
    std::vector<std::pair<uint8_t, uint32_t>> errors;  // (mask, detail), operation 2
    // -1 leaves the number of resets unchecked.
    int want_resets = -1;
    size_t bad_erases = 0;  // erases of factory bad blocks the devices saw
};

using EraseJob = ProgramTest;

// Every good block of every device holds data before the erase; afterwards
// each block is erased or kept as the row says, and a factory bad block is
// as it was unless the row lets it be erased.
TEST_F(EraseJob, BlocksErasedAndKeptAsTheSchemeAndTheHostSay) {
    // 16 blocks, at most 2 bad: the scheme's range is logical 0..13.
    const EraseCase cases[] = {
        EraseCase("every block; factory bad blocks sit it out").Bad(0, 3).Bad(2, 1).Bad(2, 7),
        EraseCase("the host's erase flags hold inside the scheme's range only")
            .NoFlag(4).NoFlag(15).KeptEverywhere(4, 4),
        EraseCase("without a scheme the bad blocks are erased too; the device refuses")
            .Scheme(0).Bad(0, 3).Error(0x1, 3).Kept(0, 4, 15).BadErases(1),
        EraseCase("the scheme asks for its own logical blocks")
            .Scheme(int(TestScheme::kNumber)).SchemeErase(6).Bad(0, 3)
            .Kept(0, 7, 15).Kept(1, 6, 15).Kept(2, 6, 15).Kept(3, 6, 15),
        EraseCase("the device definition asks for the scheme's logical blocks").DieFlags(1).Bad(1, 2).Bad(1, 5)
            .Kept(0, 14, 15).Kept(2, 14, 15).Kept(3, 14, 15),
        EraseCase("no die reset after each block: one reset at the end").Flags(1u << 3).Resets(1),
        EraseCase("a die reset after each block").Resets(16),
        EraseCase("an erase fails on one socket").FailErase(2, 6).Error(0x4, 6).Kept(2, 6, 15),
        EraseCase("an erase times out on one socket").SlowErase(3).Error(0x8, 0).Kept(3, 1, 15),
        EraseCase("the host refuses the failure").FailErase(2, 6).Refuse().Result(10).Error(0x4, 6)
            .Kept(2, 6, 6).KeptEverywhere(7, 15),
        EraseCase("a refused failure of a block a socket sat out does not end the erase")
            .Bad(0, 3).FailErase(1, 3).Refuse().Error(0x2, 3).Kept(1, 3, 3),
        EraseCase("the host stops the erase").StopAfter(5).Result(1).KeptEverywhere(5, 15),
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.scheme = c.scheme;
        r.bad = c.bad;
        // Starts again from the device definition, so the flags one row writes into parms do not
        // reach the next.
        parms = devdef::_parms;
        TestScheme::config = TestScheme::Config();
        TestScheme::config.bbm_erase = c.bbm_erase;
        TestScheme::config.prog_blocks = c.prog_blocks;
        Ready(r);
        if (c.slow >= 0) {
            // The device is replaced after Ready, which sets up the rig, and before the power-up.
            // Assigning the unique_ptr destroys the old device, so the socket has to be attached
            // to the new one before anything uses the bus.
            sim::NandGeometry g = Geometry(rig);
            g.busyPolls.erase = parms.EraseTimeout + 100;
            devices[c.slow] = std::make_unique<sim::NandDevice>(g, c.bad[size_t(c.slow)]);
            fpga().AttachSocket(unsigned(c.slow), devices[c.slow].get());
        }
        parms.DieFlags = c.die_flags;
        parms.Flags = c.flags;
        ASSERT_EQ(PowerUp(), 0);
        // The fill byte is b + s, at most 15 + 3 = 18, so it can never be 0xFF and pass for an
        // erased block. Factory bad blocks are left out because they are compared with their
        // snapshot later.
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < rig.blocks; ++b)
                if (!dev(s).IsFactoryBad(b)) dev(s).LoadRawBlock(b, std::vector<uint8_t>(rig.BlockBytes(), uint8_t(b + s)));
        for (uint32_t b : c.no_flag) host().SetBlockUsageFlag(0, b, false);
        // Failures, refusals and the stop are armed after the power-up, so that they meet the
        // erase under test.
        for (const auto& f : c.fail) dev(f.first).InjectEraseFailure(f.second);
        host().RefuseDutErrors(c.refuse);
        // The count matches the blocks erased before the stop: StopAfter(5) goes with blocks 0 to
        // 4 erased and 5 to 15 kept.
        if (c.stop_after >= 0) host().RaiseSysEvtAfter(uint64_t(c.stop_after));
        host().ClearRecords();
        // Tracing is switched on only now, so that resets sent during the power-up are not counted
        // below.
        fpga().EnableTrace(true);

        EXPECT_EQ(Erase(), c.want_result);

        Blocks wrong_erased, wrong_kept;
        for (unsigned s = 0; s < 4; ++s) {
            const std::vector<uint32_t> holding = dev(s).BlocksWithData();
            for (uint32_t b = 0; b < rig.blocks; ++b) {
                // Checked byte for byte even where the row expects an erase attempt, because the
                // device must have refused it. The kept list does not cover these blocks, hence
                // the continue.
                if (dev(s).IsFactoryBad(b)) {
                    EXPECT_TRUE(dev(s).RawBlock(b) == snapshot[std::make_pair(s, b)]) << "factory bad block " << b << " of socket " << s;
                    continue;
                }
                const bool erased = std::find(holding.begin(), holding.end(), b) == holding.end();
                const bool keep = c.kept.count({s, b}) != 0;
                // Mismatches are collected and reported as two lists per row, instead of one
                // failure for each block.
                if (keep && erased) wrong_erased.insert({s, b});
                if (!keep && !erased) wrong_kept.insert({s, b});
            }
        }
        EXPECT_TRUE(wrong_erased.empty()) << "erased but should keep their data:" << List(wrong_erased);
        EXPECT_TRUE(wrong_kept.empty()) << "not erased:" << List(wrong_kept);

        const std::vector<sim::DutError> got = host().DutErrors();
        // Sizes are compared first, which keeps the index into c.errors in range; after that both
        // the order and the content must match.
        bool same = got.size() == c.errors.size();
        for (size_t i = 0; same && i < got.size(); ++i)
            same = got[i].code == ERASE && got[i].mask == c.errors[i].first && got[i].detail == c.errors[i].second;
        EXPECT_TRUE(same) << "socket failures:\n" << Describe(got);

        // Counts attempts that reached a factory bad block on any socket. Only the row without a
        // scheme expects one; elsewhere the bad blocks must be skipped before the command goes
        // out.
        size_t bad_erases = 0;
        for (unsigned s = 0; s < 4; ++s) bad_erases += dev(s).FactoryBadEraseAttempts();
        EXPECT_EQ(bad_erases, c.bad_erases);
        // 0xFF is the NAND reset command. Only value[0] is looked at, so one command cycle counts
        // once however many sockets it reaches. The rows expect 16, one per block, or a single
        // reset at the end.
        if (c.want_resets >= 0) {
            int resets = 0;
            for (const sim::BusCycle& cy : fpga().Trace())
                if (cy.kind == sim::BusCycle::Command && cy.value[0] == 0xFF) ++resets;
            EXPECT_EQ(resets, c.want_resets);
        }
        // The expected text gives the same block number for all four DUTs, which holds only while
        // logical and physical numbers agree at the failing block. A new row with a bad block
        // skipped below it would need other numbers.
        if (!c.fail.empty()) {
            EXPECT_TRUE(ConsoleHas("StdNand::EraseBlock(): Erase fail on logblock = #" + std::to_string(c.fail[0].second) +
                                   ", die blocks num: DUT1=#" + std::to_string(c.fail[0].second) + ", DUT2=#" +
                                   std::to_string(c.fail[0].second) + ", DUT3=#" + std::to_string(c.fail[0].second) +
                                   ", DUT4=#" + std::to_string(c.fail[0].second)));
        }
        EXPECT_TRUE(host().Faults().empty()) << bbmtest::Join(host().Faults());
        fpga().EnableTrace(false);
    }
}

// Operations asked of an algorithm whose Initialize never ran end with
// error 32, not with a crash.
TEST_F(EraseJob, OperationsBeforeInitializeRaiseNotInitialised) {
    // Create builds the algorithm object without the power-up, so nand is valid to call but not
    // initialised.
    Ready(Rig::Standard());
    ASSERT_TRUE(Create());
    ImagePageInfo w = sim::ImageWindows::MakeInfo(image.data(), rig.BlockBytes(), 0, 1, 0);
    // The lambdas capture nand and w by reference, so both must stay alive until the loop has run.
    const std::pair<const char*, std::function<int()>> ops[] = {
        {"Erase", [&] { return nand->Erase(); }},
        {"BlankCheck", [&] { return nand->BlankCheck(); }},
        {"Program", [&] { return nand->Program(w); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.first);
        auto r = host().Call(op.second);
        // Must be an ASSERT: the lines below dereference the exception, which is there only if the
        // call raised one.
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 32u);
        EXPECT_EQ(r.exception->message, "not intialized");
    }
}

// ---- Blank check ------------------------------------------------------------------

class BlankCheckRoad : public ProgramTest, public ::testing::WithParamInterface<bool> {};

// A single word to program before the blank check. Logical blocks go through Placement, so a row
// need not know how bad blocks shift them on a socket; phys bypasses that to reach blocks outside
// the scheme's range.
struct Word {
    unsigned socket;
    uint32_t logical;  // the logical block's place on that socket (or a physical block, see phys)
    uint32_t page;
    uint32_t word;     // bus word of the page
    bool phys = false;
};

struct BlankCase {
    explicit BlankCase(const char* n) : name(n) {}
    BlankCase& Programmed(unsigned s, uint32_t b, uint32_t p, uint32_t w) { words.push_back({s, b, p, w}); return *this; }
    BlankCase& ProgrammedPhys(unsigned s, uint32_t b, uint32_t p, uint32_t w) {
        words.push_back({s, b, p, w, true});
        return *this;
    }
    BlankCase& NoFlag(uint32_t b) { no_flag.push_back(b); return *this; }
    BlankCase& Level(uint8_t l) { level = l; return *this; }
    // The mask names the sockets left out. With Filter(2, 0x2) the word on socket 1 goes
    // unreported, while the one on socket 0 in the same block still fails with mask 0x1.
    BlankCase& Filter(uint32_t block, uint8_t sockets) { filter[TestScheme::Key(block, 0)] = sockets; return *this; }
    BlankCase& Refuse() { refuse = 1; return *this; }
    BlankCase& StopAfter(int n) { stop_after = n; return *this; }
    BlankCase& Result(int r) { want_result = r; return *this; }
    // Block and page share one number: block 2, page 1 gives 0x2001.
    BlankCase& Error(uint8_t mask, uint32_t b, uint32_t p) { errors.push_back({mask, b << 12 | p}); return *this; }
    // For failures the sequencer does not look for. At level 2 it checks the first half of each
    // block, so a word on page 1 fails on both roads and one on page 3 only on the standard road.
    BlankCase& ErrorOnStandardOnly(uint8_t mask, uint32_t b, uint32_t p) {
        std_only.push_back({mask, b << 12 | p});
        return *this;
    }

    const char* name;
    std::vector<Word> words;
    std::vector<uint32_t> no_flag;
    uint8_t level = 1;
    std::map<uint32_t, uint8_t> filter;
    int refuse = 0;
    int stop_after = -1;
    int want_result = 0;
    std::vector<std::pair<uint8_t, uint32_t>> errors;
    std::vector<std::pair<uint8_t, uint32_t>> std_only;
};

// Sockets failing on the same page are expected as one error with a joined mask: words on sockets
// 0 and 2 at block 5, page 0 give mask 0x5 and detail 0x5000.
TEST_P(BlankCheckRoad, ProgrammedWordsAreFoundWhereTheyAre) {
    const BlankCase cases[] = {
        BlankCase("erased devices pass"),
        BlankCase("a word in the main area").Programmed(1, 2, 1, 100).Error(0x2, 2, 1),
        BlankCase("the last word of the spare area").Programmed(3, 0, 3, 1055).Error(0x8, 0, 3),
        BlankCase("two sockets, one page").Programmed(0, 5, 0, 7).Programmed(2, 5, 0, 900).Error(0x5, 5, 0),
        BlankCase("the host refuses").Programmed(1, 2, 1, 100).Refuse().Result(3).Error(0x2, 2, 1),
        BlankCase("a block without the program flag is left alone").Programmed(1, 2, 1, 100).NoFlag(2),
        BlankCase("a block beyond the scheme's blocks is left alone").ProgrammedPhys(0, 15, 0, 3),
        BlankCase("Verify Level 50: the sequencer checks the first half of each block")
            .Level(2).Programmed(0, 4, 1, 5).Programmed(1, 4, 3, 5).Error(0x1, 4, 1).ErrorOnStandardOnly(0x2, 4, 3),
        BlankCase("the scheme leaves a socket out of a block and a block out altogether")
            .Filter(2, 0x2).Filter(4, TestScheme::kNoData)
            .Programmed(1, 2, 1, 10).Programmed(0, 2, 2, 10).Programmed(3, 4, 0, 10).Error(0x1, 2, 2),
        BlankCase("the host stops").StopAfter(2).Result(1),
    };
    // Ready runs once per road; each row then brings its own devices, scheme settings, power-up
    // and power-down.
    Rig r = GetParam() ? Rig::Accelerated() : Rig::Standard();
    r.scheme = int(TestScheme::kNumber);
    Ready(r);
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + rig.Road() + ")");
        // Block 3 of socket 0 is bad in every row, so placement can differ between sockets even in
        // rows that are not about bad blocks.
        FreshDevices({{{3}, {}, {}, {}}});
        TestScheme::config = TestScheme::Config();
        TestScheme::config.prog_blocks = 6;
        if (!c.filter.empty()) {
            TestScheme::config.disturb = true;
            TestScheme::config.per_socket = true;
            TestScheme::config.null_sockets = c.filter;
        }
        ASSERT_EQ(PowerUp(), 0);
        for (const Word& w : c.words) {
            const uint32_t b = w.phys ? w.logical : Placement(w.logical)[w.socket];
            // The rest of the page stays 0xFF, so this one word alone can make it fail. Word 100
            // occupies bytes 200 and 201, and word 1055 bytes 2110 and 2111.
            std::vector<uint8_t> page(rig.PageBytes(), 0xFF);
            page[2 * w.word] = 0x12;
            page[2 * w.word + 1] = 0x34;
            dev(w.socket).WriteRawPage(b, w.page, page);
        }
        // Map 1 holds the program flags, which the blank check goes by; the erase rows clear map 0
        // instead.
        for (uint32_t b : c.no_flag) host().SetBlockUsageFlag(1, b, false);
        nand->m_VerifyLevel = c.level;
        host().RefuseDutErrors(c.refuse);
        if (c.stop_after >= 0) host().RaiseSysEvtAfter(uint64_t(c.stop_after));

        EXPECT_EQ(BlankCheck(), c.want_result);
        std::vector<std::pair<uint8_t, uint32_t>> want = c.errors;
        // The extra errors are appended at the end, so the list is sorted by detail to match
        // reports that come in rising block and page order. No row uses a detail twice, so the
        // unstable sort cannot change the outcome.
        if (!GetParam()) want.insert(want.end(), c.std_only.begin(), c.std_only.end());
        std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.second < b.second; });
        const std::vector<sim::DutError> got = host().DutErrors();
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < got.size(); ++i)
            same = got[i].code == BLANKCHECK && got[i].mask == want[i].first && got[i].detail == want[i].second;
        EXPECT_TRUE(same) << "socket failures:\n" << Describe(got);
        // A failure or a filter may take sockets out for a while; by the end every active one must
        // be enabled again.
        EXPECT_EQ(host().EnabledSocketMask(), host().ActiveSocketMask()) << "sockets back on";
        EXPECT_TRUE(DeviceViolations().empty()) << bbmtest::Join(DeviceViolations());
        EXPECT_TRUE(host().Faults().empty()) << bbmtest::Join(host().Faults());
        // Restores the usual level before the power-down, so that a row's setting affects its
        // blank check alone.
        nand->m_VerifyLevel = 1;
        PowerDown();
    }
}

// Runs the whole table twice, with false for the standard road and true for the sequencer, and
// puts the road into the test name.
INSTANTIATE_TEST_SUITE_P(Roads, BlankCheckRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sequencer" : "Standard"; });

}  // namespace
}  // namespace progtest
