// The algorithm on a simulated programmer with a small test device, for the
// verify, read and OTP tests: the devices are written directly (as the
// program road would lay out the image through the scheme), the scheme is
// told about bad blocks as the power-up does, and the host's operations are
// run window by window.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/nand_otp.h"
#include "core/stdnand.h"
#include "core/verify/verify_scheme.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"
#include "host/image_windows.h"
#include "support/bbm_bench.h"

namespace verifytest {

// StdNand with the operations of the verify road in reach of the tests.
class VerifyProbe : public StdNand {
public:
    using StdNand::StdNand;
    using StdNand::BlankCheckOTP;
    using StdNand::ProcessVerifyBitFail;
    using StdNand::ProgramOTP;
    using StdNand::ReadOTP;
    using StdNand::ResetDevice;
    using StdNand::VerifyOTP;
    using StdNand::m_bReadDone;
    using StdNand::m_DutMask;
    using StdNand::m_ErrBitsAllowed;
    using StdNand::m_OpState;
    using StdNand::m_SktVerifyStat;
    using StdNand::m_VerifyLevel;
};

struct Feature {
    std::string name;
    uint32_t value;
};

// Factory bad blocks per socket index.
using BadBlocks = std::array<std::vector<uint32_t>, 4>;

// The test device: a small part of `width` bits (pages of 128 + 4 words on
// 16 bits, 256 + 8 on 8 bits), 16 blocks of 8 pages, at
// most 2 bad blocks, an image of 8 blocks (the scheme programs 8 logical
// blocks) followed by room for OTP sectors.
struct TestDevice {
    unsigned width = 16;
    uint32_t blocks = 16;
    uint32_t pages = 8;
    uint32_t bad_max = 2;
    uint32_t img_blocks = 8;
    uint32_t MainWords() const { return width == 16 ? 128 : 256; }
    uint32_t SpareWords() const { return width == 16 ? 4 : 8; }
    uint32_t PageWords() const { return MainWords() + SpareWords(); }
    uint32_t PageBytes() const { return PageWords() * (width / 8); }
    uint32_t BlockBytes() const { return PageBytes() * pages; }
};

constexpr uint32_t kImageSectors = 12;  // image blocks and OTP image sectors

// One programmer and initialised algorithm, kept across the tests of the
// executable while they ask for the same kind (road, device, scheme,
// features, OTP description): the sequencer FPGA's self tests make each
// Initialize cost more than a whole verify. Between tests the devices, the
// host's records and settings and the scheme's bad-block lists are set back.
// Everything the algorithm points at lives here.
struct Rig {
    std::string key;
    std::unique_ptr<sim::Programmer> programmer;
    VerifyProbe* nand = nullptr;
    DEVPARMS parms{};
    StdNandParamsPins params{};
    std::vector<DEVSECTORS> sectors;
    NAND_OTP_Info otp{};
    std::vector<NAND_OTP_Sector> otp_sectors;
    std::vector<std::string> features;  // names set at the host

    void Destroy() {
        if (nand) ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
        nand = nullptr;
        programmer.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
        key.clear();
    }
    static Rig& Get() {
        static Rig rig;
        return rig;
    }
};

class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override { VerifyScheme::Reset(); }

    // The sequencer FPGA 0xF111 (revision 3: the older page-buffer layout,
    // and the shorter buffer-RAM self test) or a standard FPGA, with the
    // test device in every socket (and an OTP area of four pages at block 0
    // pages 2..5).
    sim::ProgrammerConfig Config(bool sequencer) const {
        sim::ProgrammerConfig cfg;
        cfg.fpga_revision = 3;
        if (!sequencer) {
            cfg.fpga_version = 0x20;
            cfg.fpga_revision = 0;
        }
        sim::NandGeometry g;
        g.blocks = dev.blocks;
        g.pagesPerBlock = dev.pages;
        g.mainWords = dev.MainWords();
        g.spareWords = dev.SpareWords();
        g.busWidth = dev.width;
        g.addressStyle = 3;
        g.markOffset = 0;  // where the device definition looks for the mark
        g.otpPages = 4;
        g.otpFirstRow = 2;
        g.otpEntry = {0x29, 0x17};
        cfg.geometry = g;
        return cfg;
    }

    // The algorithm built from the test device definition (with `otp` as
    // its OTP description) and initialised with the features, on devices
    // that are erased; the test fails when Initialize raises.
    void Ready(bool sequencer, int scheme = int(VerifyScheme::kNumber), const std::vector<Feature>& features = {},
               const NAND_OTP_Info* otp = nullptr) {
        Rig& rig = Rig::Get();
        std::string key = std::to_string(sequencer) + "/" + std::to_string(dev.width) + "/" + std::to_string(scheme);
        for (const Feature& f : features) key += "/" + f.name + "=" + std::to_string(f.value);
        for (const OtpSectorSize& o : otp_sizes) key += "/s" + std::to_string(o.index) + ":" + std::to_string(o.words);
        if (otp) {
            key += "/otp";
            const uint8_t* b = reinterpret_cast<const uint8_t*>(otp);
            for (size_t i = 0; i < offsetof(NAND_OTP_Info, Sectors); ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", unsigned(b[i]));
                key += hex;
            }
            for (int32_t i = 0; i < otp->SectorCount; ++i) {
                const NAND_OTP_Sector& x = otp->Sectors[i];
                key += "/" + std::to_string(x.ImageSector) + "," + std::to_string(x.DeviceBlock) + "," +
                       std::to_string(x.Page) + "," + std::to_string(x.Column);
            }
        }
        if (rig.key == key && rig.nand) {
            programmer = rig.programmer.get();
            nand = rig.nand;
            ASSERT_NO_FATAL_FAILURE(Refresh());
            MakeImage();
            return;
        }
        rig.Destroy();
        rig.programmer = std::make_unique<sim::Programmer>(Config(sequencer));
        programmer = rig.programmer.get();
        BadBlockMgr::ModuleReset();
        VerifyScheme::Register();
        StdNand::ModuleReset();
        host().SetFeature("Bad block handling type", uint32_t(scheme));
        for (const Feature& f : features) host().SetFeature(f.name, f.value);

        rig.parms = devdef::_parms;
        rig.parms.DataWidth = uint8_t(dev.width);
        rig.parms.NumSectors = kImageSectors;
        rig.params = devdef::alg_params;
        rig.params.DevBlocks = dev.blocks;
        rig.params.ImgBlocks = dev.img_blocks;
        rig.params.PagesPerBlock = dev.pages;
        rig.params.BlkBadMax = dev.bad_max;
        rig.params.MainWords = dev.MainWords();
        rig.params.SpareWords = dev.SpareWords();
        const uint32_t blockWords = dev.PageWords() * dev.pages;
        rig.sectors.assign(kImageSectors, DEVSECTORS{});
        for (uint32_t n = 0; n < kImageSectors; ++n) rig.sectors[n] = {n * blockWords, n * blockWords + blockWords - 1};
        for (const OtpSectorSize& o : otp_sizes) rig.sectors[o.index].End = rig.sectors[o.index].Start + o.words - 1;
        NAND_OTP_Info* otpCopy = nullptr;
        if (otp) {
            rig.otp = *otp;
            rig.otp_sectors.assign(otp->Sectors, otp->Sectors + (otp->SectorCount > 0 ? otp->SectorCount : 0));
            rig.otp.Sectors = rig.otp_sectors.data();
            otpCopy = &rig.otp;
        }

        void* mem = LM_Phapi::AlignedBufGet(sizeof(VerifyProbe));
        ASSERT_NE(mem, nullptr);
        rig.nand = new (mem) VerifyProbe(&rig.parms, devdef::_pins, rig.sectors.data(), &rig.params, otpCopy, nullptr,
                                         0, 0, 0, 0, 0, false);
        nand = rig.nand;
        nand->ProgApiPtrSet(&host());
        auto r = host().Call([&] { return nand->Initialize(); });
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        ASSERT_EQ(*r.value, 0);
        rig.key = key;
        host().ClearRecords();
        programmer->ClearConsole();
        MakeImage();
    }

    // A test that changes what the algorithm was initialised with leaves
    // the shared one to be built anew.
    void Changed() { Rig::Get().key.clear(); }

    // Back to erased devices without faults, every socket on and in the job,
    // the host's records empty and its per-block flags set, the scheme
    // without bad blocks.
    void Refresh() {
        for (int s = 0; s < 4; ++s) {
            if (!programmer->HasDevice(unsigned(s))) continue;
            sim::NandDevice& d = device(s);
            d.ClearFaults();
            for (uint32_t b = 0; b < dev.blocks; ++b)
                for (uint32_t p = 0; p < dev.pages; ++p) d.WriteRawPage(b, p, std::vector<uint8_t>(dev.PageBytes(), 0xFF));
            for (uint32_t i = 0; i < d.Geometry().otpPages; ++i)
                d.WriteRawOtpPage(i, std::vector<uint8_t>(dev.PageBytes(), 0xFF));
            d.EnableLog(false);
            d.ClearLog();
        }
        host().ClearSysEvt();
        host().RefuseDutErrors(0);
        host().SetBlockCount(sim::SimHost::kDefaultBlockCount);
        host().SetOpMode(0);
        host().SetActiveSockets(0x0F);
        SelectReadSocket(0);
        fpga().EnableTrace(false);
        fpga().ClearTrace();
        nand->m_DutMask = 0;
        nand->m_bReadDone = false;
        // Leaves the OTP area and whatever operation a device was in.
        ASSERT_EQ(Run([&] { return nand->ResetDevice(); }), 0);
        nand->Scheme()->NewDevicesNotify();
        for (int s = 0; s < 4; ++s)
            if (programmer->HasDevice(unsigned(s))) device(s).ClearViolations();
        host().ClearFaults();
        host().ClearRecords();
        programmer->ClearConsole();
        raised.reset();
    }

    // What the power-up tells the scheme about the factory bad blocks; their
    // marks are written into the devices as well.
    void PowerUpScheme(const BadBlocks& bad = {}) {
        BadBlockMgr* sch = nand->Scheme();
        std::vector<uint8_t> map(dev.blocks, 0);
        for (int s = 0; s < 4; ++s) {
            for (uint32_t b : bad[s]) {
                map[b] = uint8_t(map[b] | (1u << s));
                if (!programmer->HasDevice(unsigned(s))) continue;
                std::vector<uint8_t> page(dev.PageBytes(), 0xFF);
                const size_t mark = size_t(dev.MainWords()) * (dev.width / 8);
                for (size_t i = 0; i < dev.width / 8u; ++i) page[mark + i] = 0x00;
                for (uint32_t p : {0u, 1u}) device(s).WriteRawPage(b, p, page);
            }
        }
        bad_ = bad;
        sch->NewDevicesNotify();
        for (uint32_t b = 0; b < dev.blocks; ++b) {
            if (map[b]) {
                ASSERT_EQ(sch->ReportBadBlock(map[b], b), 0);
            }
        }
        sch->ReportBackBadBlock(map.data());
        sch->PostBadBlockInfo();
        ASSERT_FALSE(sch->BadBlocksReadNotify());
    }

    // Physical block of logical block b on socket s: the b-th block that is
    // not bad there (worked out here, not asked of the scheme).
    uint32_t Physical(int s, uint32_t logical) const {
        uint32_t good = 0;
        for (uint32_t b = 0; b < dev.blocks; ++b) {
            bool isBad = false;
            for (uint32_t x : bad_[s]) isBad = isBad || x == b;
            if (isBad) continue;
            if (good++ == logical) return b;
        }
        return dev.blocks;
    }

    // Each page of the image starts with its block and page number.
    void MakeImage() {
        image.assign(size_t(kImageSectors) * dev.BlockBytes(), 0);
        for (size_t i = 0; i < image.size(); ++i) {
            const uint32_t page = uint32_t(i / dev.PageBytes());
            const uint32_t at = uint32_t(i % dev.PageBytes());
            image[i] = uint8_t(page * 29 + at * 7 + (at >> 8) + 1);
        }
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
        const size_t at = (size_t(block) * dev.pages + page) * dev.PageBytes();
        return std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + dev.PageBytes()));
    }
    // What socket s holds for a page laid out by the scheme.
    std::vector<uint8_t> ExpectedPage(int s, uint32_t block, uint32_t page) const {
        std::vector<uint8_t> p = ImagePage(block, page);
        if (VerifyScheme::config.per_socket.count(PageKey{block, page})) p = VerifyScheme::SocketPage(p.data(), p.size(), s);
        return p;
    }

    // Writes the logical blocks below `blocks` into every device, as the
    // scheme lays them out.
    void LayOut(uint32_t blocks = 8) {
        for (int s = 0; s < 4; ++s) {
            if (!programmer->HasDevice(unsigned(s))) continue;
            for (uint32_t b = 0; b < blocks; ++b) {
                for (uint32_t p = 0; p < dev.pages; ++p) device(s).WriteRawPage(Physical(s, b), p, ExpectedPage(s, b, p));
            }
        }
    }

    // The host's verify: windows of `window_blocks` over the image's blocks.
    // An error raised in a window ends the walk and lands in `raised`.
    sim::WindowRun VerifyWindows(uint32_t blocks = 8, uint32_t window_blocks = 3) {
        host().SetOpMode(AlgorithmTypes::VERIFY);
        sim::ImageWindows w(dev.BlockBytes(), window_blocks);
        return w.Deliver(image, blocks, [&](ImagePageInfo& info) { return Run([&] { return nand->Verify(info); }); });
    }
    // The host's read of the selected socket: windows start erased.
    sim::WindowRun ReadWindows(int socket, std::vector<uint8_t>& out, uint32_t blocks = 8, uint32_t window_blocks = 3) {
        SelectReadSocket(socket);
        host().SetOpMode(AlgorithmTypes::READ);
        sim::ImageWindows w(dev.BlockBytes(), window_blocks);
        return w.Collect(out, blocks, [&](ImagePageInfo& info) { return Run([&] { return nand->Read(info); }); });
    }
    // The socket whose words the FPGA's read-data port answers.
    void SelectReadSocket(int socket) {
        const uint32_t ctrl = fpga().Peek(sim::FpgaMap::kDutCtrl, 2);
        fpga().Poke(sim::FpgaMap::kDutCtrl, (ctrl & ~0x0300u) | (uint32_t(socket) << 8), 2);
    }
    // One algorithm call as the host makes it; a raised error answers -1.
    template <class F>
    int Run(F&& f) {
        auto r = host().Call(f);
        if (r.Raised()) {
            raised = r.exception;
            return -1;
        }
        return *r.value;
    }

    // "(code, mask, detail)" of every socket failure so far.
    std::string Reports() const {
        std::string out;
        for (const sim::DutError& e : programmer->Host().DutErrors()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "(%u, 0x%X, 0x%X%s) ", unsigned(e.code), unsigned(e.mask),
                          unsigned(e.detail), e.accepted ? "" : " refused");
            out += buf;
        }
        return out.empty() ? "none" : out;
    }
    bool LogHas(const std::string& line) const {
        for (const std::string& l : programmer->Host().EventLog())
            if (l == line) return true;
        return false;
    }
    std::string EventLogText() const {
        std::string all;
        for (const std::string& l : programmer->Host().EventLog()) all += "  [" + l + "]\n";
        return all;
    }
    // Protocol faults of the devices and host (expected none).
    std::string Faults() {
        std::string out;
        for (int s = 0; s < 4; ++s) {
            if (!programmer->HasDevice(unsigned(s))) continue;
            for (const sim::NandViolation& v : device(s).Violations())
                out += "socket " + std::to_string(s) + ": " + v.text + "\n";
        }
        for (const std::string& f : host().Faults()) out += "host: " + f + "\n";
        return out;
    }

    sim::SimHost& host() { return programmer->Host(); }
    sim::FpgaModel& fpga() { return programmer->Fpga(); }
    sim::NandDevice& device(int s) { return programmer->Device(unsigned(s)); }

    struct OtpSectorSize {
        uint32_t index;
        uint32_t words;
    };

    TestDevice dev;
    std::vector<OtpSectorSize> otp_sizes;  // image sectors of OTP data and their sizes (set before Ready)
    sim::Programmer* programmer = nullptr;  // the shared ones (Rig)
    VerifyProbe* nand = nullptr;
    std::vector<uint8_t> image;
    std::optional<sim::HostException> raised;
    BadBlocks bad_;
};

}  // namespace verifytest
