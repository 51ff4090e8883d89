// Verify and read as the host runs them: the algorithm built by the module's
// construction entry from the compiled-in device definition, with the device
// cut down to 128 blocks (the power-up and power-down read the marks of every
// block); Initialize, the power-up (which finds the factory marks), verify
// and read window by window on four devices with bad blocks on several
// sockets (scheme "Skip Bad Blocks"), the power-down; on the standard FPGA
// and the sequencer FPGA. The devices are written directly, as the program
// road lays out the image through the scheme.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "host/image_windows.h"
#include "support/bbm_bench.h"

namespace {

constexpr uint32_t kDeviceBlocks = 128;
constexpr uint32_t kBlocks = 2;  // logical blocks of the image
using BadBlocks = std::array<std::vector<uint32_t>, 4>;
// Logical block 1 lands on block 2 in socket 0, on block 3 in socket 2.
const BadBlocks kBad = {{{1}, {}, {1, 2}, {5}}};

class VerifyJob : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        sim::ProgrammerConfig cfg;
        if (!Sequencer()) {
            cfg.fpga_version = 0x20;
            cfg.fpga_revision = 0;
        }
        cfg.geometry.blocks = kDeviceBlocks;
        programmer = std::make_unique<sim::Programmer>(cfg);
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
        host().SetFeature("Bad block handling type", 1);
        parms = devdef::_parms;
        parms.NumSectors = kDeviceBlocks;
        params = devdef::alg_params;
        params.DevBlocks = params.ImgBlocks = kDeviceBlocks;
        params.BlkBadMax = 8;
        nand = StdNand::CreateObj(&parms, devdef::_pins, devdef::_sects, &params, 0, 0, 0, 0, 0, false);
        ASSERT_NE(nand, nullptr);
        FlashAlg* flash = nand;
        alg = flash;
        flash->ProgApiPtrSet(&host());
        ASSERT_EQ(Run([&] { return flash->Initialize(); }), 0) << Raised();

        geo = programmer->Device(0).Geometry();
        image.resize(size_t(kBlocks) * geo.pagesPerBlock * geo.PageBytes());
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i / geo.PageBytes() * 13 + i * 5 + (i >> 9));
        MarkBadBlocks();
        ASSERT_NO_FATAL_FAILURE(PowerUp());
        LayOut();
        host().ClearRecords();
    }

    void TearDown() override {
        if (alg) ZorvAlgorithm::AlgorithmDestruct(alg);
        alg = nullptr;
        programmer.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
    }

    bool Sequencer() const { return GetParam(); }

    // Factory marks as the part carries them: the mark word 0 at spare word 0
    // of pages 0 and 1.
    void MarkBadBlocks() {
        std::vector<uint8_t> page(geo.PageBytes(), 0xFF);
        page[geo.mainWords * 2] = page[geo.mainWords * 2 + 1] = 0x00;
        for (int s = 0; s < 4; ++s)
            for (uint32_t b : kBad[s])
                for (uint32_t p : {0u, 1u}) programmer->Device(unsigned(s)).WriteRawPage(b, p, page);
    }

    // The module's power-up: it finds the marks and tells the scheme.
    void PowerUp() { ASSERT_EQ(Run([&] { return nand->PowerUp(); }), 0) << Raised(); }

    // Logical block n on the n-th good block of each device.
    uint32_t Physical(int s, uint32_t logical) const {
        uint32_t good = 0;
        for (uint32_t b = 0;; ++b) {
            bool bad = false;
            for (uint32_t x : kBad[s]) bad = bad || x == b;
            if (!bad && good++ == logical) return b;
        }
    }
    std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p) const {
        const size_t at = (size_t(b) * geo.pagesPerBlock + p) * geo.PageBytes();
        return std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + geo.PageBytes()));
    }
    void LayOut() {
        for (int s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < kBlocks; ++b)
                for (uint32_t p = 0; p < geo.pagesPerBlock; ++p)
                    programmer->Device(unsigned(s)).WriteRawPage(Physical(s, b), p, ImagePage(b, p));
    }

    sim::WindowRun Verify() {
        host().SetOpMode(AlgorithmTypes::VERIFY);
        sim::ImageWindows w(geo.pagesPerBlock * geo.PageBytes(), 1);
        return w.Deliver(image, kBlocks, [&](ImagePageInfo& info) { return Run([&] { return nand->Verify(info); }); });
    }
    // The host reads one device: it selects the socket whose words the
    // FPGA's read-data port answers.
    std::vector<uint8_t> Read(int socket, sim::WindowRun* run) {
        const uint32_t ctrl = programmer->Fpga().Peek(sim::FpgaMap::kDutCtrl, 2);
        programmer->Fpga().Poke(sim::FpgaMap::kDutCtrl, (ctrl & ~0x0300u) | (uint32_t(socket) << 8), 2);
        host().SetOpMode(AlgorithmTypes::READ);
        sim::ImageWindows w(geo.pagesPerBlock * geo.PageBytes(), 2);
        std::vector<uint8_t> out;
        *run = w.Collect(out, kBlocks, [&](ImagePageInfo& info) { return Run([&] { return nand->Read(info); }); });
        return out;
    }

    template <class F>
    int Run(F&& f) {
        auto r = host().Call(f);
        if (r.Raised()) {
            raised = r.exception;
            return -1;
        }
        return *r.value;
    }
    std::string Raised() const { return raised ? raised->what() : ""; }
    std::string Faults() {
        std::string out;
        for (int s = 0; s < 4; ++s)
            for (const sim::NandViolation& v : programmer->Device(unsigned(s)).Violations())
                out += "socket " + std::to_string(s) + ": " + v.text + "\n";
        for (const std::string& f : host().Faults()) out += "host: " + f + "\n";
        return out;
    }
    bool ConsoleHas(const std::string& line) const {
        for (const std::string& l : programmer->ConsoleLines())
            if (l == line) return true;
        return false;
    }
    sim::SimHost& host() { return programmer->Host(); }

    std::unique_ptr<sim::Programmer> programmer;
    DEVPARMS parms{};
    StdNandParamsPins params{};
    ZorvAlgorithm* alg = nullptr;
    StdNand* nand = nullptr;
    sim::NandGeometry geo;
    std::vector<uint8_t> image;
    std::optional<sim::HostException> raised;
};

// A job as the host runs it: the devices verify and read back through the
// scheme's translation; then one device differs in one word, and only that
// socket fails, at its address, while the others verify and read on; the
// power-down closes the job.
TEST_P(VerifyJob, DevicesVerifyAndReadBackAndOnlyTheOneThatDiffersFails) {
    sim::WindowRun run = Verify();
    EXPECT_EQ(run.result, 0) << Raised();
    EXPECT_EQ(run.windows, kBlocks);
    EXPECT_TRUE(host().DutErrors().empty()) << host().DutErrors().size() << " failures";
    EXPECT_TRUE(ConsoleHas(Sequencer() ? "StdNand::Verify_SM() blk 1 to 1" : "StdNand::Verify() blk 1 to 1"));
    // Socket 2's bad blocks move logical block 1 to block 3.
    sim::WindowRun r;
    EXPECT_EQ(bbmtest::HexDiff(Read(2, &r), image), "");
    EXPECT_EQ(r.result, 0) << Raised();

    sim::NandDevice& dev = programmer->Device(2);
    std::vector<uint8_t> page = dev.RawPage(Physical(2, 1), 17);
    page[100] = uint8_t(page[100] ^ 0x10);
    dev.WriteRawPage(Physical(2, 1), 17, page);
    run = Verify();
    EXPECT_EQ(run.result, 0) << Raised();
    EXPECT_FALSE(run.stopped);
    ASSERT_EQ(host().DutErrors().size(), 1u);
    const sim::DutError e = host().DutErrors()[0];
    EXPECT_EQ(e.code, uint32_t(AlgorithmTypes::VERIFY));
    EXPECT_EQ(e.mask, 0x4);
    EXPECT_EQ(e.detail, (1u << 12) | 17u) << "logical block 1, page 17";
    EXPECT_EQ(host().FailedSocketMask(), 0x4);

    // Socket 0's bad block moves logical block 1 to block 2.
    EXPECT_EQ(bbmtest::HexDiff(Read(0, &r), image), "");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(host().DutErrors().size(), 1u);

    EXPECT_EQ(Run([&] { return nand->PowerDown(); }), 0) << Raised();
    EXPECT_EQ(Faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Fpga, VerifyJob, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sequencer" : "Standard"; });

}  // namespace
