// The algorithm on a simulated programmer whose four devices the test
// builds (factory bad blocks, faults), with a device definition matched to
// their geometry and the power-up road's internals in reach.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/powerup/test_scheme.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"
#include "os/kernel.h"

namespace powertest {

// StdNand with its protected members made public by using-declarations and no behaviour of its
// own, so the tests run the real code while they read its maps and set its flags directly.
class PowerUpNand : public StdNand {
public:
    using StdNand::StdNand;

    using StdNand::AddNewBadBlocksToTable;
    using StdNand::BadBlockMemUpdate;
    using StdNand::CheckImageBadBlkmark;
    using StdNand::GetBBMarkPages;
    using StdNand::GetRealBBMarkPage;
    using StdNand::IDCheckLoop;
    using StdNand::IsBlockBad;
    using StdNand::PageProgramDut;
    using StdNand::SetBadBlockMarks;

    using StdNand::m_BadBlkmarkOffset;
    using StdNand::m_BBDetection;
    using StdNand::m_BBMarkCompMask;
    using StdNand::m_BBMarkStyle;
    using StdNand::m_bCheckBBMarkInImage;
    using StdNand::m_bFill00InitialBB;
    using StdNand::m_bNoSafetyIdCheck;
    using StdNand::m_bProgramDone;
    using StdNand::m_bReadDone;
    using StdNand::m_bUse8BitBadBlockMarking;
    using StdNand::m_ChipEcc;
    using StdNand::m_DutMask;
    using StdNand::m_MarkBadPages;
    using StdNand::m_MarkBadResult;
    using StdNand::m_OpState;
    using StdNand::m_PrimaryBadBlockInfo_p;
    using StdNand::m_QwState1;
    using StdNand::m_QwState2;
    using StdNand::m_SavedBBMap_p;
    using StdNand::m_SecondaryBadBlockInfo_p;
    using StdNand::m_SktVerifyStat;
};

using BadLists = std::array<std::vector<uint32_t>, 4>;

// Picks the programmer that the algorithm runs on; ProgrammerFor turns it into version numbers.
enum class Fpga { Standard, Accelerated };

// The two variants differ in the FPGA version and revision alone; the rest of the configuration
// keeps its defaults.
inline sim::ProgrammerConfig ProgrammerFor(Fpga f) {
    sim::ProgrammerConfig cfg;
    if (f == Fpga::Standard) {
        cfg.fpga_version = 0x20;
        cfg.fpga_revision = 0;
    } else {
        cfg.fpga_version = 0xF111;
        cfg.fpga_revision = 6;
    }
    return cfg;
}

// The built-in page layout on a small part: 32 blocks of 4 pages.
inline sim::NandGeometry SmallPart() {
    // The built-in part supplies the page layout, and the smaller counts leave 32 * 4 = 128 pages
    // to scan per device.
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 32;
    g.pagesPerBlock = 4;
    return g;
}

// Boot builds the platform, Create puts the algorithm on it, and Ready does both and runs
// Initialize. Tests set features, use8bit_marking and the scheme's settings before Ready, and host
// or device faults after it, because Ready replaces the host and the devices.
class PowerUpTest : public ::testing::Test {
public:
    // The definitions are copied, so a test can change them and the next test still starts from
    // the originals.
    void SetUp() override {
        parms = devdef::_parms;
        params = devdef::alg_params;
        TestScheme::Reset();
    }

    // The algorithm goes first because it holds a pointer to the host, then the programmer, whose
    // FPGA model was given plain pointers to the devices, and the devices last.
    void TearDown() override {
        Destroy();
        programmer.reset();
        for (auto& d : devices) d.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
    }

    // A fresh platform with four devices of geometry `g` (factory bad blocks
    // per socket index), a fresh module and a device definition that
    // describes the part. `scheme` is the "Bad block handling type".
    void Boot(const sim::NandGeometry& g = SmallPart(), const BadLists& bad = {}, Fpga f = Fpga::Standard,
              uint32_t scheme = TestScheme::kNumber) {
        // Boot can run several times in one test, so it takes the earlier setup down in the same
        // order as TearDown.
        Destroy();
        programmer.reset();
        for (auto& d : devices) d.reset();
        sim::ProgrammerConfig cfg = ProgrammerFor(f);
        cfg.geometry = g;
        // The sockets start empty and are filled below with devices the test owns and can reach
        // through dev().
        cfg.populated = 0;
        if (!ce_pins.empty()) cfg.ce_pins = ce_pins;
        programmer = std::make_unique<sim::Programmer>(cfg);
        // Current() may give null, so the delays are shortened only where there is a kernel.
        if (sim::Kernel* k = sim::Kernel::Current()) k->SetFastDelays(true);
        for (unsigned s = 0; s < 4; ++s) {
            devices[s] = std::make_unique<sim::NandDevice>(g, bad[s]);
            // AttachSocket gets a plain pointer; the devices array keeps the ownership.
            fpga().AttachSocket(s, devices[s].get());
        }
        BadBlockMgr::ModuleReset();
        TestScheme::Register();
        StdNand::ModuleReset();
        // Set before Create, so the algorithm finds the scheme's number when it starts.
        host().SetFeature("Bad block handling type", scheme);

        // The device definition must agree with the simulated part. These edits stay in params and
        // parms until the next SetUp, so a second Boot in a test builds on them.
        params.DevBlocks = params.ImgBlocks = g.blocks;
        params.PagesPerBlock = g.pagesPerBlock;
        params.MainWords = g.mainWords;
        params.SpareWords = g.spareWords;
        params.AleStyle = g.addressStyle;
        // Small parts get a limit of eight bad blocks, which the test with nine bad blocks on one
        // socket relies on.
        if (g.blocks < 160) params.BlkBadMax = 8;
        parms.DataWidth = uint8_t(g.busWidth);
        parms.NumSectors = g.blocks;
        if (!g.readConfirm) parms.Flags34 &= ~0x11u;
    }

    // Builds the algorithm in a buffer from AlignedBufGet and gives null when there is none. It
    // does not remove an earlier object, so Boot or Destroy must come first.
    PowerUpNand* Create() {
        void* mem = LM_Phapi::AlignedBufGet(sizeof(PowerUpNand));
        if (!mem) return nullptr;
        nand = new (mem) PowerUpNand(&parms, devdef::_pins, devdef::_sects, &params, nullptr, die_info, 0, 0, 0, 0,
                                     0, use8bit_marking);
        // The host has to be known before the first call into the algorithm, and Initialize
        // already needs it.
        nand->ProgApiPtrSet(&host());
        return nand;
    }

    // Boot, create and initialise; the test fails when Initialize raises.
    void Ready(const sim::NandGeometry& g = SmallPart(), const BadLists& bad = {}, Fpga f = Fpga::Standard,
               uint32_t scheme = TestScheme::kNumber) {
        Boot(g, bad, f, scheme);
        // The features go to the new host from Boot and must be there before Create and Initialize
        // can ask for them.
        for (const auto& kv : features) host().SetFeature(kv.first, kv.second);
        Create();
        // Call catches what the algorithm raises and hands it back as a result, so the test can
        // show the message. A failed ASSERT leaves this helper but not the test that called it.
        auto r = host().Call([&] { return nand->Initialize(); });
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        ASSERT_EQ(*r.value, 0);
        // Call counts and errors seen by a test then begin after Initialize.
        host().ClearRecords();
    }

    // The object was built by placement new in a foreign buffer, so AlgorithmDestruct ends it and
    // not delete. Clearing nand makes a second call do nothing.
    void Destroy() {
        if (!nand) return;
        ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
        nand = nullptr;
    }

    sim::CallResult<int> PowerUp() { return host().Call([&] { return nand->PowerUp(); }); }
    sim::CallResult<int> PowerDown() { return host().Call([&] { return nand->PowerDown(); }); }

    sim::SimHost& host() { return programmer->Host(); }
    sim::FpgaModel& fpga() { return programmer->Fpga(); }
    sim::NandDevice& dev(unsigned s) { return *devices[s]; }

    // The map as a per-block list of non-zero bytes, for readable failures.
    std::string MapText(const uint8_t* map) const {
        // Each byte has one bit per socket index: block 7 bad on sockets 0 and 2 reads " 7:0x5".
        // The map must have DevBlocks entries.
        std::string t;
        for (uint32_t b = 0; b < params.DevBlocks; ++b) {
            if (!map[b]) continue;
            // The longest text is a blank, ten digits, ":0x" and two hex digits, 16 characters, so
            // 24 bytes are enough.
            char e[24];
            std::snprintf(e, sizeof e, " %u:0x%X", unsigned(b), unsigned(map[b]));
            t += e;
        }
        return t.empty() ? " (none)" : t;
    }
    // The map a power-up should find: bit s of every listed block.
    std::string ExpectedMapText(const BadLists& bad) const {
        // Lists {3}, {}, {3}, {} give 0x1 | 0x4 = 0x5 for block 3. The block numbers must lie
        // below DevBlocks, since they index the vector directly.
        std::vector<uint8_t> m(params.DevBlocks, 0);
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b : bad[s]) m[b] = uint8_t(m[b] | (1u << s));
        return MapText(m.data());
    }

    // Compares whole lines, so an expected text must carry its newline where the logged line has
    // one.
    bool LogHas(const std::string& line) const {
        for (const std::string& l : programmer->Host().EventLog())
            if (l == line) return true;
        return false;
    }
    // For lines whose end depends on the blocks found.
    bool LogHasPrefix(const std::string& prefix) const {
        for (const std::string& l : programmer->Host().EventLog())
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    bool ConsoleHas(const std::string& line) const {
        for (const std::string& l : programmer->ConsoleLines())
            if (l == line) return true;
        return false;
    }
    std::string EventLogText() const {
        std::string all;
        for (const std::string& l : programmer->Host().EventLog()) all += "  [" + l + "]\n";
        return all;
    }
    // Device violations of every socket, as text (empty when none).
    std::string Violations() const {
        std::string t;
        for (unsigned s = 0; s < 4; ++s)
            if (devices[s])
                for (const sim::NandViolation& v : devices[s]->Violations())
                    t += "  socket " + std::to_string(s) + ": " + v.text + "\n";
        return t;
    }

    // Create passes the addresses of parms and params, so changes made after Ready still reach the
    // algorithm, as the test of the supplies uses.
    DEVPARMS parms;
    StdNandParamsPins params;
    // Read by Create; a later change has no effect on an existing algorithm.
    bool use8bit_marking = false;
    NandDieInfo* die_info = nullptr;  // the definition's die description, if any
    std::vector<uint32_t> ce_pins;    // host pins of the dies' chip enables (default: pin 8)
    // Name and value pairs applied by Ready. Boot alone does not apply them, and they stay in the
    // list until the test clears it.
    std::vector<std::pair<std::string, uint32_t>> features;
    std::unique_ptr<sim::Programmer> programmer;
    std::array<std::unique_ptr<sim::NandDevice>, 4> devices;
    // Not an owning pointer: Destroy must run while the programmer is still there.
    PowerUpNand* nand = nullptr;
};

}  // namespace powertest
