// Power-up, identity check and power-down as the host drives them: the
// module loaded by the OS, the signal-3 handshake, Initialize, the
// operations through the algorithm pointer, signal 4; on a simulated
// programmer whose devices carry factory bad blocks and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "os/kernel.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {

using namespace std::chrono_literals;
using AlgorithmTypes::IDCHECK;
using AlgorithmTypes::READ;

struct PtrSignal {
    SIGSELECT sig_no;
    void* ptr;
};

// Standard makes Start set version 0x20 and revision 0; Accelerated keeps the defaults of the
// programmer configuration.
enum class Fpga { Standard, Accelerated };

// While it lives the compiled-in definition describes a smaller part with
// the built-in page layout.
class SmallDefinition {
public:
    // The initialisers copy both globals before the body changes them, so the destructor can put
    // back exactly what it found. Two overlapping objects have to end in reverse order, or the
    // small values would remain.
    explicit SmallDefinition(uint32_t blocks, uint32_t pages) : parms_(devdef::_parms), params_(devdef::alg_params) {
        devdef::alg_params.DevBlocks = devdef::alg_params.ImgBlocks = blocks;
        devdef::alg_params.PagesPerBlock = pages;
        devdef::alg_params.BlkBadMax = 8;
        devdef::_parms.NumSectors = blocks;
    }
    ~SmallDefinition() {
        devdef::_parms = parms_;
        devdef::alg_params = params_;
    }

private:
    DEVPARMS parms_;
    StdNandParamsPins params_;
};

using BadLists = std::array<std::vector<uint32_t>, 4>;

// A test calls Start once, may then set features or faults, and drives the job through Run,
// beginning with Initialize. The pointer alg stays null until the handshake has succeeded, and
// TearDown relies on that.
class PowerUpJob : public ::testing::Test {
protected:
    // The platform, the devices (factory bad blocks by socket index) and the
    // loaded module after the handshake; features set before Initialize.
    void Start(const sim::NandGeometry& g, const BadLists& bad, Fpga f, uint32_t scheme = 1) {
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
        // Only the block count is compared: 64 blocks against another number swaps in the small
        // definition, while a geometry that differs in pages alone keeps the compiled-in one.
        if (g.blocks != devdef::alg_params.DevBlocks) definition = std::make_unique<SmallDefinition>(g.blocks, g.pagesPerBlock);
        kernel = std::make_unique<sim::Kernel>();
        kernel->SetFastDelays(true);
        sim::ProgrammerConfig cfg;
        if (f == Fpga::Standard) {
            cfg.fpga_version = 0x20;
            cfg.fpga_revision = 0;
        }
        cfg.geometry = g;
        cfg.populated = 0;
        cfg.register_glue = false;  // the handshake does that
        programmer = std::make_unique<sim::Programmer>(cfg);
        kernel->AttachCurrentThread("host");
        for (unsigned s = 0; s < 4; ++s) {
            devices[s] = std::make_unique<sim::NandDevice>(g, bad[s]);
            programmer->Fpga().AttachSocket(s, devices[s].get());
        }
        host().SetFeature("Bad block handling type", scheme);

        kernel->StartLoadModule(ose_load_module);
        pid = kernel->FindProcess("lm_alg_main");
        ASSERT_NE(pid, 0u);
        SIGNAL* s = alloc(sizeof(PtrSignal), 3);
        reinterpret_cast<PtrSignal*>(s)->ptr = static_cast<FlashProgAPI*>(&host());
        send(&s, pid);
        SIGNAL* reply = Await(3);
        ASSERT_NE(reply, nullptr);
        // The address was passed as void*, so it goes back to ZorvAlgorithm first and only then to
        // FlashAlg; a direct cast to FlashAlg would skip any pointer adjustment between the two.
        alg = static_cast<FlashAlg*>(static_cast<ZorvAlgorithm*>(reinterpret_cast<PtrSignal*>(reply)->ptr));
        free_buf(&reply);
        ASSERT_NE(alg, nullptr);
        ASSERT_EQ(alg->AlgoTypeGet(), uint32_t(AlgorithmTypes::ALGO_STDNAND));
    }

    void TearDown() override {
        // A Start that stopped before the handshake ended leaves nothing to destroy.
        if (alg) {
            SIGNAL* s = alloc(sizeof(SIGSELECT), 4);
            send(&s, pid);
            if (SIGNAL* r = Await(4)) free_buf(&r);
            // The reply can arrive while the process still works; once it waits again, the buffer
            // count below is final.
            kernel->WaitUntilReceiving(pid, 10s);
            alg = nullptr;
            EXPECT_TRUE(host().OutstandingBuffers().empty()) << "the algorithm gave its host buffers back";
            EXPECT_TRUE(host().Faults().empty());
        }
        if (kernel) kernel->Shutdown();
        // The programmer was given plain pointers to the devices, so the sockets are emptied
        // before the devices go.
        if (programmer)
            for (unsigned s = 0; s < 4; ++s) programmer->Fpga().AttachSocket(s, nullptr);
        programmer.reset();
        kernel.reset();
        for (auto& d : devices) d.reset();
        definition.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
    }

    SIGNAL* Await(SIGSELECT no) {
        const SIGSELECT sel[] = {1, no};
        return kernel->ReceiveFor(sel, 60s);
    }

    // One host call into the algorithm; an error it raises fails the test.
    int Run(const char* what, int (FlashAlg::*op)()) {
        // When the operation raises an error, value is empty and the result is -1, which no test
        // expects, so the caller's check fails too.
        auto r = host().Call([&] { return (alg->*op)(); });
        // gtest evaluates the streamed text only on failure, so exception is touched only when
        // there is one.
        EXPECT_FALSE(r.Raised()) << what << ": " << r.exception->what() << "\n" << EventLogText();
        return r.value ? *r.value : -1;
    }

    bool LogHas(const std::string& line) const {
        const auto log = programmer->Host().EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::string EventLogText() const {
        std::string all;
        for (const std::string& l : programmer->Host().EventLog()) all += "  [" + l + "]\n";
        return all;
    }
    std::string Violations() const {
        std::string t;
        for (unsigned s = 0; s < 4; ++s)
            for (const sim::NandViolation& v : devices[s]->Violations())
                t += "  socket " + std::to_string(s) + ": " + v.text + "\n";
        return t;
    }
    sim::SimHost& host() { return programmer->Host(); }
    sim::NandDevice& dev(unsigned s) { return *devices[s]; }

    std::unique_ptr<SmallDefinition> definition;
    std::unique_ptr<sim::Kernel> kernel;
    std::unique_ptr<sim::Programmer> programmer;
    std::array<std::unique_ptr<sim::NandDevice>, 4> devices;
    PROCESS pid = 0;
    FlashAlg* alg = nullptr;
};

sim::NandGeometry SmallPart() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 64;
    g.pagesPerBlock = 4;
    return g;
}

class PowerUpJobOnFpga : public PowerUpJob, public ::testing::WithParamInterface<Fpga> {};

INSTANTIATE_TEST_SUITE_P(BothFpgas, PowerUpJobOnFpga, ::testing::Values(Fpga::Standard, Fpga::Accelerated),
                         [](const ::testing::TestParamInfo<Fpga>& i) {
                             return i.param == Fpga::Standard ? "Standard" : "Accelerated";
                         });

TEST_P(PowerUpJobOnFpga, EveryFactoryBadBlockReachesTheSkipScheme) {
    // Socket index i is user socket 4 - i.
    Start(SmallPart(), {{{5, 17}, {}, {17, 63}, {2}}}, GetParam());
    ASSERT_EQ(Run("initialize", &FlashAlg::Initialize), 0);
    ASSERT_EQ(Run("power-up", &FlashAlg::PowerUp), 0);
    // Index 0 carries 5 and 17 and prints as Skt4, index 3 carries 2 and prints as Skt1. Block 63
    // is the last of 64, so the scan has to reach the end.
    EXPECT_TRUE(LogHas("Skt4 bad blocks= < 2> 5, 17,")) << EventLogText();
    EXPECT_TRUE(LogHas("Skt3 bad blocks= < 0>")) << EventLogText();
    EXPECT_TRUE(LogHas("Skt2 bad blocks= < 2> 17, 63,")) << EventLogText();
    EXPECT_TRUE(LogHas("Skt1 bad blocks= < 1> 2,")) << EventLogText();
    EXPECT_TRUE(host().DutErrors().empty());

    // IDCheck answers 1 for success, where the other operations here answer 0.
    EXPECT_EQ(Run("identity check", &FlashAlg::IDCheck), 1);
    EXPECT_EQ(Run("power-down", &FlashAlg::PowerDown), 0);
    EXPECT_TRUE(host().DutErrors().empty()) << "the marks did not change";
    EXPECT_FALSE(host().DevicePowered());
    EXPECT_EQ(host().SupplyLevel(1), 0);
    EXPECT_EQ(host().SupplyLevel(2), 0);
    EXPECT_EQ(host().SupplyLevel(3), 0);
    EXPECT_TRUE(Violations().empty()) << Violations();
    // A factory mark counts as data, so socket 0 with two bad blocks has two blocks with data as
    // long as nothing was written elsewhere.
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(dev(s).BlocksWithData().size() == dev(s).FactoryBadBlocks().size())
        << "the power-up wrote nothing on socket " << s;
}

TEST_F(PowerUpJob, UnusableSocketsAreFailedAndTheOthersGoOn) {
    // Socket 0 is dead, socket 2 answers the wrong device byte, socket 1 has
    // more bad blocks than the scheme allows ("BB: max allowed").
    Start(SmallPart(), {{{}, {1, 2, 3, 4}, {9}, {7}}}, Fpga::Standard);
    // Set after Start but before Initialize; with a limit of 3, the four bad blocks of socket 1
    // are one too many.
    host().SetFeature("BB: max allowed", 3);
    dev(0).SetDead(true);
    dev(2).InjectWrongIdentity({0x2C, 0xB5});
    ASSERT_EQ(Run("initialize", &FlashAlg::Initialize), 0);
    ASSERT_EQ(Run("power-up", &FlashAlg::PowerUp), 0);

    const std::vector<sim::DutError> e = host().DutErrors();
    ASSERT_EQ(e.size(), 3u);
    // Bit s of a mask is socket index s. The identity failures come first, 0x01 and 0x04, and the
    // scheme's 0x02 follows, so the order is not that of the sockets.
    EXPECT_EQ(e[0].code, uint32_t(IDCHECK));
    EXPECT_EQ(e[0].mask, 0x01);
    EXPECT_EQ(e[1].code, uint32_t(IDCHECK));
    EXPECT_EQ(e[1].mask, 0x04);
    EXPECT_EQ(e[2].code, 6u) << "failed by the scheme";
    EXPECT_EQ(e[2].mask, 0x02);
    EXPECT_TRUE(LogHas("To many bad blocks on Skt3, need:5 blocks")) << EventLogText();
    EXPECT_TRUE(LogHas("Skt1 bad blocks= < 1> 7,")) << EventLogText();
    // 0x0F without 0x01, 0x02 and 0x04 leaves 0x08, socket index 3.
    EXPECT_EQ(host().ActiveSocketMask(), 0x08) << "user socket 1 goes on";

    EXPECT_EQ(Run("identity check", &FlashAlg::IDCheck), 1);
    EXPECT_EQ(host().DutErrors().size(), 3u) << "the remaining socket answers";
    EXPECT_EQ(Run("power-down", &FlashAlg::PowerDown), 0);
}

TEST_F(PowerUpJob, AMarkThatAppearsDuringTheJobFailsTheSocketAtPowerDown) {
    Start(SmallPart(), {{{}, {6}, {}, {}}}, Fpga::Standard);
    ASSERT_EQ(Run("initialize", &FlashAlg::Initialize), 0);
    ASSERT_EQ(Run("power-up", &FlashAlg::PowerUp), 0);
    // The device on socket index 3 develops a marked block.
    std::vector<uint8_t> marked(SmallPart().PageBytes(), 0xFF);
    // Bytes 2048 and 2049 become zero and the rest stay 0xFF, which is enough for block 40 to read
    // as marked.
    be::Store16(&marked[2 * 1024], 0x0000);
    // The write goes straight to the device, so the module still has the block as good from its
    // power-up scan.
    dev(3).WriteRawPage(40, 0, marked);
    EXPECT_EQ(Run("power-down", &FlashAlg::PowerDown), 0);
    // The two values are socket masks: no socket had block 40 marked before, now bit 3 is set.
    // Block 6 on socket 1 was bad at both times and raises nothing.
    EXPECT_TRUE(LogHas("Inconsistent Bad Block Info: Block 40 was 0x0, now it's 0x8\n")) << EventLogText();
    const std::vector<sim::DutError> e = host().DutErrors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, uint32_t(READ));
    EXPECT_EQ(e[0].mask, 0x08);
}

TEST_F(PowerUpJob, TheBuiltInDeviceIsScannedWhole) {
    // Block 8191 is bad on sockets 0 and 3 while socket 1 has its own pair, so a list that ended
    // up at the wrong socket would show.
    Start(sim::NandGeometry::BuiltInPart(), {{{8191}, {100, 4000}, {}, {1, 8191}}}, Fpga::Accelerated);
    ASSERT_EQ(Run("initialize", &FlashAlg::Initialize), 0);
    ASSERT_EQ(Run("power-up", &FlashAlg::PowerUp), 0);
    EXPECT_TRUE(LogHas("Skt4 bad blocks= < 1> 8191,")) << EventLogText();
    EXPECT_TRUE(LogHas("Skt3 bad blocks= < 2> 100, 4000,")) << EventLogText();
    EXPECT_TRUE(LogHas("Skt1 bad blocks= < 2> 1, 8191,")) << EventLogText();
    EXPECT_TRUE(host().DutErrors().empty());
    EXPECT_TRUE(Violations().empty()) << Violations();
}

}  // namespace
