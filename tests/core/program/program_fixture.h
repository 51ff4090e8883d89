// The program road's test rig: the algorithm on a simulated programmer with
// a small device (a few dozen blocks of a few pages), its own devices with
// factory bad blocks in the sockets, a test scheme whose page supply can be
// per socket or leave pages out, the host's image, and the checks of what
// the devices hold afterwards. Used by the road's own tests and by its
// end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"
#include "host/image_windows.h"
#include "support/bbm_bench.h"

namespace progtest {

using AlgorithmTypes::BLANKCHECK;
using AlgorithmTypes::ERASE;
using AlgorithmTypes::PROGRAM;
using AlgorithmTypes::VERIFY;

// StdNand with the road's internals in reach of the tests.
class ProgNand : public StdNand {
public:
    using StdNand::StdNand;

    using StdNand::BlkAddSet;
    using StdNand::CompareMaskRegSet;
    using StdNand::CompareRegSet;
    using StdNand::ReadPageForCompare;
    using StdNand::BlockNumTranslate;
    using StdNand::CheckDutlife;
    using StdNand::DataPortRead;
    using StdNand::FillBadBlock;
    using StdNand::MarkBadBlock;
    using StdNand::PreProgVeriBlocksFlagRestore;
    using StdNand::ResetDevice;
    using StdNand::SendCommand;
    using StdNand::SpecialBBmarkCompare;
    using StdNand::WriteNewBadBlocks;

    using StdNand::m_BlankPage_p;
    using StdNand::m_bSkipFreePages;
    using StdNand::m_bSkipLastFreeSpace;
    using StdNand::m_bVerifyAfterProg;
    using StdNand::m_VerifyLevel;
    using StdNand::m_DutMask;
    using StdNand::m_MarkBadPages;
    using StdNand::m_MarkBadResult;
    using StdNand::m_NewBadBlk_p;
    using StdNand::m_NewBadCnt_p;
    using StdNand::m_OpState;
    using StdNand::m_pPageFreeStatus;
    using StdNand::m_PreProgFlags_p;
    using StdNand::m_PrimaryBadBlockInfo_p;
    using StdNand::m_SavedBBMap_p;
    using StdNand::m_SecondaryBadBlockInfo_p;
};

// ---- Test scheme ----------------------------------------------------------------

struct TestSchemePreProg {
    int block;  // the logical block GetPreProgBlock answers
    std::array<uint32_t, 4> phys;
};
struct TestSchemeConfig {
    uint32_t prog_blocks = 0;  // 0: the image less the most bad blocks
    bool per_socket = false;
    // Page key (block << 16 | page) -> sockets that get no data there.
    std::map<uint32_t, uint8_t> null_sockets;
    std::vector<TestSchemePreProg> preprog;
    bool disturb = false;
    int mark_result = 2;
    std::array<std::vector<uint32_t>, 4> mark;
    int mark_pages = 1;
    uint8_t mark_byte = 0x00;
    bool fill_zeros = false;
    bool erase_before_fill = false;
    bool bbm_erase = false;
    std::vector<uint16_t> special_mark;
    // This socket's own buffers are one byte long: reading them is a fault
    // the address sanitizer shows (for sockets that must not be read).
    int tiny_socket = -1;
};

// Skip translation (each socket passes over its own bad blocks) with a page
// supply a test sets: the image page for all sockets, or one buffer per
// socket (the image page with its main area changed per socket), with pages
// or sockets left out; blocks to pre-program, blocks to mark bad, a blank
// check filter, a special mark descriptor and the fill and erase answers.
class TestScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kNumber = 4100;
    static constexpr uint8_t kNoData = 0x0F;  // null_sockets: the page has no data at all

    using PreProg = TestSchemePreProg;
    using Config = TestSchemeConfig;
    static inline Config config;

    static uint32_t Key(uint32_t block, uint32_t page) { return block << 16 | page; }
    // The byte every main-area byte of socket s's own page is changed by.
    static uint8_t SocketXor(int s) { return uint8_t(0x11 * (s + 1)); }
    // What socket s's device gets for the page whose image bytes are `image`
    // (main area `mainBytes` long); nothing for a page left out.
    static std::optional<std::vector<uint8_t>> PageFor(uint32_t block, uint32_t page, int s,
                                                       const std::vector<uint8_t>& image, uint32_t mainBytes) {
        auto it = config.null_sockets.find(Key(block, page));
        const uint8_t none = it == config.null_sockets.end() ? 0 : it->second;
        if (none == kNoData && !config.per_socket) return std::nullopt;
        if (config.per_socket && (none & (1u << s))) return std::nullopt;
        if (!config.per_socket) return image;
        std::vector<uint8_t> own = image;
        for (uint32_t k = 0; k < mainBytes && k < own.size(); ++k) own[k] ^= SocketXor(s);
        return own;
    }
    // The scheme's own page for a pre-programmed block outside what it
    // programs from the image.
    static std::vector<uint8_t> TablePage(uint32_t page, uint32_t bytes, uint32_t mainBytes) {
        std::vector<uint8_t> v(bytes, 0xFF);
        for (uint32_t k = 0; k < mainBytes; ++k) v[k] = uint8_t(0xA5 ^ k ^ (page << 4));
        return v;
    }

    static void Register() { BadBlockMgr::AddBBScheme(&Query); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<TestScheme>(p); }

    using BadBlockMgr::BadBlockMgr;

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate_Skip(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override {
        return config.prog_blocks ? config.prog_blocks : m_img_blocks - m_blk_bad_max;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
        mode = DATA_FROM_IMAGE;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        if (block >= m_img_blocks || block >= NumBlocksProgGet()) {
            table_ = TablePage(page, m_page_sz_bytes, m_mainarea_sz_bytes);
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = table_.data();
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data[0]) return;
        const std::vector<uint8_t> image(data[0], data[0] + m_page_sz_bytes);
        if (config.per_socket) mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            auto own = PageFor(block, page, s, image, m_mainarea_sz_bytes);
            if (!own) {
                data[s] = nullptr;
                continue;
            }
            if (!config.per_socket) continue;
            own_[s] = *own;
            if (s == config.tiny_socket) own_[s] = std::vector<uint8_t>(1, 0xEE);
            data[s] = own_[s].data();
        }
    }
    bool BBMDisturbBlankCheck() override { return config.disturb; }
    uint32_t GetNumBlocksPreProg() override { return uint32_t(config.preprog.size()); }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        if (index >= config.preprog.size()) return -1;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) block[s] = config.preprog[index].phys[size_t(s)];
        return config.preprog[index].block;
    }
    int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* blankPage, int* markPages) override {
        if (config.mark_result == 2) return 2;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            lists_[s] = config.mark[size_t(s)];
            counts[s] = int(lists_[s].size());
            blocks[s] = lists_[s].empty() ? nullptr : lists_[s].data();
        }
        std::memset(blankPage, config.mark_byte, m_page_sz_bytes);
        *markPages = config.mark_pages;
        return config.mark_result;
    }
    void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            counts[s] = 0;
            blocks[s] = nullptr;
        }
    }
    bool FillBadBlocksWithZeros() override { return config.fill_zeros; }
    bool EraseBadBlockBeforeFillWithZeros() override { return config.erase_before_fill; }
    bool NeedBBMStyleErase() override { return config.bbm_erase; }
    bool HasSpecialBBmark() override { return !config.special_mark.empty(); }
    uint16_t* GetSpecialBBmark() override { return config.special_mark.data(); }

private:
    static bool Query(BB_SUPPORT_QUERY_E q, void** out) {
        static BBSchemeRecord record = {"Program test scheme", "..\\program_fixture.h", int(kNumber),
                                        &TestScheme::Construct, 0};
        return BBSchemeAnswer(record, q, out);
    }
    std::vector<uint8_t> own_[MAX_SOCKET_NUM];
    std::vector<uint8_t> table_;
    std::vector<uint32_t> lists_[MAX_SOCKET_NUM];
};

// ---- Rig --------------------------------------------------------------------------

// A small device and the job around it.
struct Rig {
    bool accelerated = false;
    uint32_t blocks = 16;
    uint32_t pages = 4;
    uint32_t main_words = 1024;
    uint32_t spare_words = 32;
    unsigned width = 16;
    uint32_t img_blocks = 16;
    uint32_t bad_max = 2;
    std::array<std::vector<uint32_t>, 4> bad;  // factory bad blocks per socket index
    uint8_t populated = 0x0F;
    int scheme = 1;
    std::vector<bbmtest::Feature> features;

    static Rig Standard() { return Rig(); }
    static Rig Accelerated() {
        Rig r;
        r.accelerated = true;
        return r;
    }
    const char* Road() const { return accelerated ? "sequencer road" : "standard road"; }
    uint32_t PageBytes() const { return (main_words + spare_words) * (width / 8); }
    uint32_t MainBytes() const { return main_words * (width / 8); }
    uint32_t BlockBytes() const { return PageBytes() * pages; }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { TestScheme::config = TestScheme::Config(); }

    void TearDown() override {
        Destroy();
        programmer.reset();
        for (auto& d : devices) d.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
    }

    // A fresh platform and module with the rig's device; the algorithm is
    // built and initialised (the test fails when Initialize raises).
    void Ready(const Rig& r) {
        Destroy();
        programmer.reset();
        rig = r;
        sim::ProgrammerConfig cfg;
        if (!r.accelerated) {
            cfg.fpga_version = 0x20;
            cfg.fpga_revision = 0;
        }
        cfg.geometry = Geometry(r);
        cfg.populated = 0;
        programmer = std::make_unique<sim::Programmer>(cfg);
        for (unsigned s = 0; s < 4; ++s) {
            devices[s].reset();
            if (!(r.populated & (1u << s))) continue;
            devices[s] = std::make_unique<sim::NandDevice>(cfg.geometry, r.bad[s]);
            fpga().AttachSocket(s, devices[s].get());
        }
        BadBlockMgr::ModuleReset();
        TestScheme::Register();
        StdNand::ModuleReset();
        host().SetBlockCount(r.blocks);
        host().SetActiveSockets(r.populated);
        if (r.scheme >= 0) host().SetFeature("Bad block handling type", uint32_t(r.scheme));
        for (const bbmtest::Feature& f : r.features) host().SetFeature(f.name, f.value);

        parms = devdef::_parms;
        params = devdef::alg_params;
        parms.DataWidth = uint8_t(r.width);
        parms.NumSectors = r.blocks;
        parms.DevWords = r.blocks * r.pages * (r.main_words + r.spare_words);
        // A few hundred polls are plenty for the simulated parts and keep a
        // failing erase short.
        parms.EraseTimeout = 300;
        parms.ProgTimeoutDev = 100;
        params.DevBlocks = r.blocks;
        params.ImgBlocks = r.img_blocks;
        params.PagesPerBlock = r.pages;
        params.BlkBadMax = r.bad_max;
        params.MainWords = r.main_words;
        params.SpareWords = r.spare_words;
        sectors.assign(r.blocks, DEVSECTORS{});
        const uint32_t blockWords = r.pages * (r.main_words + r.spare_words);
        for (uint32_t b = 0; b < r.blocks; ++b) sectors[b] = {b * blockWords, b * blockWords + blockWords - 1};

        ASSERT_TRUE(Create());
        auto init = host().Call([&] { return nand->Initialize(); });
        ASSERT_FALSE(init.Raised()) << init.exception->what();
        ASSERT_EQ(*init.value, 0);
        snapshot.clear();
        extra.clear();
        for (unsigned s = 0; s < 4; ++s)
            if (devices[s])
                for (uint32_t b : r.bad[s]) snapshot[{s, b}] = devices[s]->RawBlock(b);
        MakeImage();
    }

    // New devices (erased, with these factory bad blocks) in the sockets
    // and a new job on the host: every socket in it, every flag set, no
    // records. The algorithm stays as it is.
    void FreshDevices(const std::array<std::vector<uint32_t>, 4>& bad) {
        rig.bad = bad;
        const sim::NandGeometry g = Geometry(rig);
        for (unsigned s = 0; s < 4; ++s) {
            if (!devices[s]) continue;
            auto fresh = std::make_unique<sim::NandDevice>(g, bad[s]);
            fpga().AttachSocket(s, fresh.get());
            devices[s] = std::move(fresh);
        }
        host().SetBlockCount(rig.blocks);
        host().SetActiveSockets(rig.populated);
        host().ClearSysEvt();
        host().RefuseDutErrors(0);
        host().ClearRecords();
        snapshot.clear();
        extra.clear();
        for (unsigned s = 0; s < 4; ++s)
            if (devices[s])
                for (uint32_t b : bad[s]) snapshot[{s, b}] = devices[s]->RawBlock(b);
        MakeImage();
    }

    // The algorithm in an aligned buffer with the host pointer set (what the
    // module's handshake does), not initialised.
    bool Create() {
        Destroy();
        void* mem = LM_Phapi::AlignedBufGet(sizeof(ProgNand));
        if (!mem) return false;
        nand = new (mem) ProgNand(&parms, devdef::_pins, sectors.data(), &params, nullptr, nullptr, 0, 0, 0, 0, 0,
                                  false);
        nand->ProgApiPtrSet(&host());
        return true;
    }

    static sim::NandGeometry Geometry(const Rig& r) {
        sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
        g.blocks = r.blocks;
        g.pagesPerBlock = r.pages;
        g.mainWords = r.main_words;
        g.spareWords = r.spare_words;
        g.busWidth = r.width;
        if (r.width == 8) g.markOffset = 0;
        return g;
    }

    void Destroy() {
        if (!nand) return;
        ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
        nand = nullptr;
    }

    // ---- The host's operations ---------------------------------------------------

    // The host's power-up. Until the power-up road is in the build, its
    // dealings with the scheme are made here the way it makes them: the
    // factory bad blocks of the sockets' devices into the map, the blocks to
    // mark, the reports, the final reset and the flag restore.
    int PowerUp() {
        auto r = host().Call([&] { return nand->PowerUp(); });
        if (!r.Raised()) return *r.value;
        if (r.exception->code != 33) {
            ADD_FAILURE() << "PowerUp raised " << r.exception->what();
            return -1;
        }
        host().ClearRecords();
        emulated_power_up = true;
        nand->m_DutMask = 0;
        nand->m_OpState = 0xFF;
        const uint32_t n = nand->DevBlocks();
        std::memset(nand->m_PrimaryBadBlockInfo_p, 0, n);
        const uint8_t active = host().ActiveSocketMask();
        for (unsigned s = 0; s < 4; ++s)
            if (devices[s] && (active & (1u << s)))
                for (uint32_t b : devices[s]->FactoryBadBlocks()) nand->m_PrimaryBadBlockInfo_p[b] |= uint8_t(1u << s);
        nand->ResetDevice();
        BadBlockMgr* scheme = nand->Scheme();
        nand->m_MarkBadResult = uint32_t(scheme->GetBlocksToMarkBad(nand->m_NewBadCnt_p, nand->m_NewBadBlk_p,
                                                                    nand->m_BlankPage_p, &nand->m_MarkBadPages));
        if (nand->m_MarkBadResult != 2) {
            delete[] nand->m_SavedBBMap_p;
            nand->m_SavedBBMap_p = new uint8_t[n];
            std::memcpy(nand->m_SavedBBMap_p, nand->m_PrimaryBadBlockInfo_p, n);
            for (unsigned s = 0; s < 4; ++s) {
                if (!(active & (1u << s))) continue;
                for (int k = 0; k < nand->m_NewBadCnt_p[s]; ++k) {
                    const uint32_t b = nand->m_NewBadBlk_p[s][k];
                    if (b < n) nand->m_PrimaryBadBlockInfo_p[b] |= uint8_t(1u << s);
                }
            }
        }
        scheme->NewDevicesNotify();
        for (uint32_t b = 0; b < n; ++b)
            if (nand->m_PrimaryBadBlockInfo_p[b]) scheme->ReportBadBlock(nand->m_PrimaryBadBlockInfo_p[b], b);
        scheme->ReportBackBadBlock(nand->m_PrimaryBadBlockInfo_p);
        scheme->PostBadBlockInfo();
        if (scheme->BadBlocksReadNotify()) return 6;
        nand->ResetDevice();
        nand->PreProgVeriBlocksFlagRestore();
        return 0;
    }

    void PowerDown() {
        if (!emulated_power_up) {
            auto r = host().Call([&] { return nand->PowerDown(); });
            EXPECT_FALSE(r.Raised()) << r.exception->what();
            return;
        }
        delete[] nand->m_SavedBBMap_p;
        nand->m_SavedBBMap_p = nullptr;
        nand->Scheme()->CleanUpGetBlocksToMarkBad(nand->m_NewBadCnt_p, nand->m_NewBadBlk_p);
        nand->ResetDevice();
    }

    // An operation as the host runs it; a raise fails the test (-1).
    template <class F>
    int Op(const char* what, F&& f) {
        auto r = host().Call(std::forward<F>(f));
        if (r.Raised()) {
            ADD_FAILURE() << what << " raised " << r.exception->what();
            return -1;
        }
        return *r.value;
    }
    int Erase() { return Op("Erase", [&] { return nand->Erase(); }); }
    int BlankCheck() { return Op("BlankCheck", [&] { return nand->BlankCheck(); }); }
    // The image delivered in windows of `window_blocks` blocks (several per
    // image by default); the first non-zero answer.
    sim::WindowRun Program(uint32_t window_blocks = 5) {
        sim::ImageWindows windows(rig.BlockBytes(), window_blocks);
        return windows.Deliver(image, rig.img_blocks, [&](ImagePageInfo& w) {
            return Op("Program", [&] { return nand->Program(w); });
        });
    }

    // ---- Image and expected contents ----------------------------------------------

    // Every page of the image is different; each spare area starts with an
    // erased mark word, so the image never carries a bad-block mark.
    void MakeImage() {
        image.assign(size_t(rig.img_blocks) * rig.BlockBytes(), 0xFF);
        for (uint32_t b = 0; b < rig.img_blocks; ++b)
            for (uint32_t p = 0; p < rig.pages; ++p) {
                uint8_t* page = &image[(size_t(b) * rig.pages + p) * rig.PageBytes()];
                for (uint32_t k = 0; k < rig.PageBytes(); ++k) page[k] = uint8_t(b * 37 + p * 11 + k * 7 + (k >> 8));
                page[rig.MainBytes()] = 0xFF;
                if (rig.width == 16) page[rig.MainBytes() + 1] = 0xFF;
            }
        host().SetImage(image);
    }
    std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p) const {
        const size_t at = (size_t(b) * rig.pages + p) * rig.PageBytes();
        return std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + rig.PageBytes()));
    }
    void SetImagePage(uint32_t b, uint32_t p, uint8_t fill) {
        const size_t at = (size_t(b) * rig.pages + p) * rig.PageBytes();
        std::memset(&image[at], fill, rig.PageBytes());
        host().SetImage(image);
    }

    // Where each socket's logical block went (the algorithm's translation).
    std::array<uint32_t, 4> Placement(uint32_t logical) {
        uint32_t phys[4] = {logical, logical, logical, logical}, dieBlock[4], die[4];
        nand->BlockNumTranslate(logical, phys, dieBlock, die);
        return {phys[0], phys[1], phys[2], phys[3]};
    }

    // What each active socket's device must hold after programming the
    // image: the scheme's layout of every logical block whose program flag
    // is set, the pre-programmed blocks, every other good block erased and
    // every factory bad block as it was. `pageFor` gives a page's bytes for
    // a socket (nothing: left out). One line per difference.
    using PageSource = std::function<std::optional<std::vector<uint8_t>>(uint32_t b, uint32_t p, int s)>;
    std::vector<std::string> LayoutProblems(const PageSource& pageFor, const std::set<uint32_t>& skipLogical = {}) {
        std::vector<std::string> out;
        const uint8_t active = host().ActiveSocketMask();
        if (active == 0) out.push_back("no socket is left in the job");
        const uint32_t count = nand->Scheme()->NumBlocksProgGet();
        std::array<std::map<uint32_t, uint32_t>, 4> at;  // phys -> logical
        for (uint32_t b = 0; b < count && b < rig.img_blocks; ++b) {
            if (!host().BlockUsage(1, b) || skipLogical.count(b)) continue;
            const std::array<uint32_t, 4> phys = Placement(b);
            for (unsigned s = 0; s < 4; ++s) at[s][phys[s]] = b;
        }
        std::array<std::map<uint32_t, std::vector<std::optional<std::vector<uint8_t>>>>, 4> pre;
        for (const TestScheme::PreProg& pp : TestScheme::config.preprog)
            for (unsigned s = 0; s < 4; ++s) {
                auto& pages = pre[s][pp.phys[s]];
                for (uint32_t p = 0; p < rig.pages; ++p) {
                    if (uint32_t(pp.block) < rig.img_blocks && uint32_t(pp.block) < count)
                        pages.push_back(TestScheme::PageFor(uint32_t(pp.block), p, int(s), ImagePage(uint32_t(pp.block), p),
                                                            rig.MainBytes()));
                    else
                        pages.push_back(TestScheme::TablePage(p, rig.PageBytes(), rig.MainBytes()));
                }
            }
        const std::vector<uint8_t> erased(rig.PageBytes(), 0xFF);
        char where[96];
        for (unsigned s = 0; s < 4; ++s) {
            if (!devices[s] || !(active & (1u << s))) continue;
            for (uint32_t x = 0; x < rig.blocks; ++x) {
                const bool bad = devices[s]->IsFactoryBad(x);
                for (uint32_t p = 0; p < rig.pages; ++p) {
                    std::optional<std::vector<uint8_t>> want;
                    const char* what = "not programmed";
                    std::string logical;
                    auto more = extra.find(std::make_tuple(s, x, p));
                    if (more != extra.end()) {
                        want = more->second;
                        what = "written by the preparation";
                    } else if (bad) {
                        const std::vector<uint8_t>& before = snapshot[{s, x}];
                        want = std::vector<uint8_t>(before.begin() + long(p * rig.PageBytes()),
                                                    before.begin() + long((p + 1) * rig.PageBytes()));
                        what = "factory bad";
                    } else if (pre[s].count(x)) {
                        want = pre[s][x][p];
                        what = "pre-programmed";
                    } else if (at[s].count(x)) {
                        want = pageFor(at[s][x], p, int(s));
                        logical = "logical " + std::to_string(at[s][x]);
                        what = logical.c_str();
                    }
                    const std::string d = bbmtest::HexDiff(devices[s]->RawPage(x, p), want ? *want : erased);
                    if (d.empty()) continue;
                    std::snprintf(where, sizeof where, "socket %u block %u page %u (%s): ", s, unsigned(x),
                                  unsigned(p), what);
                    out.push_back(where + d);
                }
            }
        }
        return out;
    }
    // The layout of the test scheme's (or a plain scheme's) page supply.
    std::vector<std::string> SchemeLayoutProblems(const std::set<uint32_t>& skipLogical = {}) {
        return LayoutProblems(
            [&](uint32_t b, uint32_t p, int s) {
                return TestScheme::PageFor(b, p, s, ImagePage(b, p), rig.MainBytes());
            },
            skipLogical);
    }

    // Every device's contents, block by block, for comparing two runs.
    std::array<std::vector<std::vector<uint8_t>>, 4> DeviceContents() {
        std::array<std::vector<std::vector<uint8_t>>, 4> all;
        for (unsigned s = 0; s < 4; ++s)
            if (devices[s])
                for (uint32_t b = 0; b < rig.blocks; ++b) all[s].push_back(devices[s]->RawBlock(b));
        return all;
    }

    std::vector<std::string> DeviceViolations() {
        std::vector<std::string> out;
        for (unsigned s = 0; s < 4; ++s)
            if (devices[s])
                for (const sim::NandViolation& v : devices[s]->Violations())
                    out.push_back("socket " + std::to_string(s) + ": " + v.text);
        return out;
    }

    std::vector<sim::DutError> DutErrorsOf(uint32_t op) {
        std::vector<sim::DutError> out;
        for (const sim::DutError& e : host().DutErrors())
            if (e.code == op) out.push_back(e);
        return out;
    }

    bool ConsoleHas(const std::string& line) {
        for (const std::string& l : programmer->ConsoleLines())
            if (l == line) return true;
        return false;
    }

    sim::SimHost& host() { return programmer->Host(); }
    sim::FpgaModel& fpga() { return programmer->Fpga(); }
    sim::NandDevice& dev(unsigned s) { return *devices[s]; }

    Rig rig;
    DEVPARMS parms{};
    StdNandParamsPins params{};
    std::vector<DEVSECTORS> sectors;
    std::unique_ptr<sim::Programmer> programmer;
    std::unique_ptr<sim::NandDevice> devices[4];
    ProgNand* nand = nullptr;
    std::vector<uint8_t> image;
    std::map<std::pair<unsigned, uint32_t>, std::vector<uint8_t>> snapshot;
    // Pages (socket, block, page) the job's preparation wrote on purpose.
    std::map<std::tuple<unsigned, uint32_t, uint32_t>, std::vector<uint8_t>> extra;
    bool emulated_power_up = false;
};

// "block 12 page 3" style error address.
inline std::string Address(uint32_t a) {
    return "block " + std::to_string(a >> 12) + " page " + std::to_string(a & 0xFFF);
}

}  // namespace progtest
