// The Quickwave road's test rig: the algorithm on a simulated programmer
// with the Quickwave FPGA and a small device (32 blocks of 8 pages of 2112
// bytes), the host's stream over the image, and a test scheme whose pages
// come from the image window (one buffer for all sockets) or are made by the
// scheme itself through the pseudo window (one buffer per socket).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"
#include "host/qw_stream.h"
#include "platform/ImagePageInfo.h"

namespace qwtest {

using AlgorithmTypes::BLANKCHECK;
using AlgorithmTypes::PROGRAM;
using AlgorithmTypes::VERIFY;

constexpr uint32_t kBlocks = 32;
constexpr uint32_t kPages = 8;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;  // 33 units of 512 bytes
constexpr uint32_t kStreamWindow = 4;

class QwNand : public StdNand {
public:
    using StdNand::StdNand;
    using StdNand::CreatePseudoImagePageInfo;
    using StdNand::DestroyPseudoImagePageInfo;
    using StdNand::GetDutsValue;
    using StdNand::GetNum512bPages;
    using StdNand::PV_QW;
    using StdNand::QueryExpOnChipECCState;
    using StdNand::QW_Seek;
    using StdNand::SetChipECC;

    using StdNand::m_bHardwareEcc;
    using StdNand::m_bSkipSpareVerify;
    using StdNand::m_ChipEcc;
    using StdNand::m_DutMask;
    using StdNand::m_MarkBadResult;
    using StdNand::m_OpState;
    using StdNand::m_ErrBitsAllowed2;
    using StdNand::m_QwState1;
    using StdNand::m_QwState2;
    using StdNand::m_SktVerifyStat;
};

// ---- Test scheme ------------------------------------------------------------------

// How the scheme hands out the pages of the blocks it makes itself.
enum class OwnPages {
    PerSocket,   // mode 1: the page into the pseudo window, each socket its own variant
    InWindow,    // mode 1: every socket's pointer into the pseudo window
    Nothing,     // mode 1: writes nothing
    ShortWrite,  // mode 1: leaves the last 16 bytes unwritten
    BadMode,     // a mode that is neither 0 nor 1
    Elsewhere,   // mode 0, but not the window's page
};

struct QwSchemeConfig {
    uint32_t prog_blocks = kBlocks;
    uint32_t read_blocks = kBlocks;
    uint32_t offset[4] = {0, 0, 0, 0};  // physical = logical + offset[socket]
    int own_block = -1;                 // the block whose pages the scheme makes; -1 none
    OwnPages own = OwnPages::PerSocket;
    int short_page_block = -1;          // this block's page 3 has one word less
    int ecc_from = -1;                  // on-chip ECC from this block on
    int err_bits = -1;                  // ErrorBitsAllowedPerSector
    int block_total = -1;               // TotallyErrorBitsAllowedInBlock
};

// Socket s's variant of a page the scheme makes.
inline uint8_t Variant(uint8_t byte, unsigned s) { return uint8_t(byte ^ (0x11u * (s + 1))); }

class QwScheme : public BadBlockMgr {
public:
    static constexpr int kNumber = 4100;
    static inline QwSchemeConfig config;
    static inline int page_calls = 0;

    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<QwScheme>(p); }
    static bool Query(BB_SUPPORT_QUERY_E q, void** out) {
        static BBSchemeRecord record = {"Quickwave test scheme", "..\\qw_scheme.cpp", kNumber, &Construct, 0};
        return BBSchemeAnswer(record, q, out);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        for (auto& b : own_) b.assign(m_page_sz_bytes, 0);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical + config.offset[s];
    }
    uint32_t NumBlocksProgGet() override { return config.prog_blocks; }
    uint32_t NumBlocksReadGet() override { return config.read_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override {
        const uint32_t words = BadBlockMgr::NumWordsProgPerPageGet(block, page);
        return int(block) == config.short_page_block && page == 3 ? words - 1 : words;
    }
    int QueryExpOnChipECCState(int block) override {
        return config.ecc_from >= 0 && block >= config.ecc_from ? 15 : 0;
    }
    int ErrorBitsAllowedPerSector(int) override { return config.err_bits; }
    int TotallyErrorBitsAllowedInBlock(int) override { return config.block_total; }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                     ImagePageInfo& info) override {
        ++page_calls;
        if (int(block) != config.own_block) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
        switch (config.own) {
        case OwnPages::BadMode:
            mode = DATA_MODE_E(7);
            return;
        case OwnPages::Elsewhere:
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            data[0] += 4;
            return;
        default:
            break;
        }
        mode = DATA_PER_SOCKET;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        // The stream's window holds no page of this scheme: only the pseudo
        // window (kind 1) is written.
        if (info.window_kind != 1) return;
        const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
        uint32_t len = m_page_sz_bytes;
        if (config.own == OwnPages::Nothing) return;
        if (config.own == OwnPages::ShortWrite) len -= 16;
        m_flashapi_p->ImageBufGet(offset, info.beg_data_p, len);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (config.own == OwnPages::PerSocket) {
                for (uint32_t i = 0; i < m_page_sz_bytes; ++i) own_[s][i] = Variant(info.beg_data_p[i], unsigned(s));
                data[s] = own_[s].data();
            } else {
                data[s] = info.beg_data_p;
            }
        }
    }

private:
    std::vector<uint8_t> own_[MAX_SOCKET_NUM];
};

// ---- The rig ---------------------------------------------------------------------------

inline sim::NandGeometry SmallPart() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = kBlocks;
    g.pagesPerBlock = kPages;
    return g;
}

// The image: distinct bytes in every page, so a page taken from the wrong
// place shows; the bad-block mark word of every page (spare word 0) is
// erased, so the image marks no block bad.
inline std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t seed = 1) {
    std::vector<uint8_t> v(size_t(blocks) * kBlockBytes);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (size_t page = 0; page < v.size() / kPageBytes; ++page) {
        v[page * kPageBytes + 2048] = 0xFF;
        v[page * kPageBytes + 2049] = 0xFF;
    }
    return v;
}

inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    char buf[96];
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i]) {
            std::snprintf(buf, sizeof buf, "offset 0x%zX: got 0x%02X, want 0x%02X", i, got[i], want[i]);
            return buf;
        }
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    return "";
}

// One programmer with an initialised algorithm serves every test of the
// binary: the Quickwave FPGA's self tests at initialisation are the costly
// part of a test. Each test starts from erased devices without faults, a
// fresh job on the host and an unpositioned stream.
struct QwRig {
    explicit QwRig(uint32_t pages);
    ~QwRig();
    DEVPARMS parms;
    StdNandParamsPins params;
    std::unique_ptr<sim::Programmer> programmer;
    std::unique_ptr<sim::QwStream> stream;
    QwNand* nand = nullptr;
    std::vector<uint8_t> image;
    uint32_t pages;
    std::string init_error;
};

inline QwRig::QwRig(uint32_t pages_per_block) : pages(pages_per_block) {
    parms = devdef::_parms;
    params = devdef::alg_params;
    params.DevBlocks = kBlocks;
    params.ImgBlocks = kBlocks;
    params.PagesPerBlock = pages;
    sim::ProgrammerConfig cfg;
    cfg.fpga_version = 0xF112;
    cfg.fpga_revision = 2;
    cfg.geometry = SmallPart();
    cfg.geometry.pagesPerBlock = pages;
    programmer = std::make_unique<sim::Programmer>(cfg);
    BadBlockMgr::ModuleReset();
    BadBlockMgr::AddBBScheme(&QwScheme::Query);
    StdNand::ModuleReset();
    sim::FpgaModel* f = &programmer->Fpga();
    stream = std::make_unique<sim::QwStream>(
        programmer->Host(), sim::QwStream::Engine{[f](uint64_t pos) { return f->MassStorageReadAhead(pos); },
                                                  [f] { return f->MassStorageReadPointer(); }});
    f->AttachMassStorage(stream->Medium());
    image = MakeImage(kBlocks);
    stream->SetImage(image);
    sim::SimHost& host = programmer->Host();
    host.SetImage(image);
    host.SetFeature("Bad block handling type", uint32_t(QwScheme::kNumber));
    void* mem = LM_Phapi::AlignedBufGet(sizeof(QwNand));
    nand = new (mem) QwNand(&parms, devdef::_pins, devdef::_sects, &params, nullptr, nullptr, 0, 0, 0, 0, 0, false);
    nand->ProgApiPtrSet(&host);
    auto r = host.Call([&] { return nand->Initialize(); });
    if (r.Raised()) init_error = r.exception->what();
}

inline QwRig::~QwRig() {
    if (nand) ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
    stream.reset();
    programmer.reset();
    BadBlockMgr::ModuleReset();
    StdNand::ModuleReset();
}

class QwTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { rig_.reset(); }
    void SetUp() override {
        QwScheme::config = QwSchemeConfig();
        QwScheme::page_calls = 0;
    }

    // The rig for blocks of `pages` pages, reset for a new test: what
    // power-up leaves (the stream position unknown to the algorithm, no
    // verify budget used) and nothing of the test before.
    void Ready(uint32_t pages = kPages) {
        if (!rig_ || rig_->pages != pages) {
            rig_.reset();
            rig_ = std::make_unique<QwRig>(pages);
        }
        ASSERT_EQ(rig_->init_error, "");
        programmer = rig_->programmer.get();
        stream = rig_->stream.get();
        nand = rig_->nand;
        image = rig_->image;
        sim::SimHost& h = host();
        h.SetExceptionMode(sim::ExceptionMode::Throw);
        h.ClearSysEvt();
        h.RefuseDutErrors(0);
        h.FailNextAllocations(0);
        h.SetActiveSockets(0x0F);
        stream->Reset();
        fpga_model().ResetMassStorageCheck();
        fpga_model().SetMassStorageHang(false);
        fpga_model().ClearStuckBits();
        fpga_model().ResetMassStorage();
        for (unsigned s = 0; s < 4; ++s) {
            dev(s).ClearFaults();
            dev(s).ClearViolations();
            const std::vector<uint8_t> erased(kPageBytes, 0xFF);
            for (uint32_t b : dev(s).BlocksWithData())
                for (uint32_t p = 0; p < pages; ++p) dev(s).WriteRawPage(b, p, erased);
        }
        bDisable_QW = false;
        nand->HardwareApi()->QW_Reset();
        nand->m_QwState1 = nand->m_QwState2 = 0xFFFFFFFFu;
        for (uint32_t& v : nand->m_SktVerifyStat) v = 0xFFFFFFFFu;
        nand->m_ErrBitsAllowed2 = 0;
        nand->m_bHardwareEcc = false;
        nand->m_bSkipSpareVerify = false;
        nand->m_DutMask = 0;
        nand->m_OpState = 0;
        nand->m_MarkBadResult = 2;
        h.ClearRecords();
        h.ClearFaults();
        programmer->ClearConsole();
    }

    // A stream window over blocks [first, first + count): the window's
    // memory holds junk, so only the stream can have delivered what the
    // devices get.
    ImagePageInfo Window(uint32_t first, uint32_t count) {
        window_mem.assign(size_t(count) * kBlockBytes, 0xA5);
        ImagePageInfo w{};
        const uint64_t offset = uint64_t(first) * kBlockBytes;
        w.beg_data_p = window_mem.data();
        w.end_data_p = window_mem.data() + window_mem.size() - 1;
        w.beg_offset = uint32_t(offset);
        w.beg_offset_hi = uint32_t(offset >> 32);
        w.beg_blk = first;
        w.num_blks = count;
        w.window_kind = kStreamWindow;
        w.SetCurOffset(offset);
        return w;
    }

    sim::CallResult<int> Run(ImagePageInfo& w, AlgorithmTypes::DEV_OP_E op) {
        return host().Call([&] { return nand->PV_QW(w, op); });
    }

    // The image page as socket s should hold it.
    std::vector<uint8_t> Expected(uint32_t block, uint32_t page, unsigned s) const {
        const size_t at = (size_t(block) * kPages + page) * kPageBytes;
        std::vector<uint8_t> v(image.begin() + long(at), image.begin() + long(at + kPageBytes));
        if (int(block) == QwScheme::config.own_block && QwScheme::config.own == OwnPages::PerSocket)
            for (auto& b : v) b = Variant(b, s);
        return v;
    }

    // Every socket's device holds the logical blocks [first, end) as the
    // scheme lays them out; empty when so, else the first difference.
    std::string CheckDevices(uint32_t first, uint32_t end, uint8_t sockets = 0x0F) {
        for (unsigned s = 0; s < 4; ++s) {
            if (!(sockets & (1u << s))) continue;
            for (uint32_t b = first; b < end; ++b)
                for (uint32_t p = 0; p < kPages; ++p) {
                    const std::string d =
                        FirstDifference(dev(s).RawPage(b + QwScheme::config.offset[s], p), Expected(b, p, s));
                    if (!d.empty())
                        return "socket " + std::to_string(s) + " block " + std::to_string(b) + " page " +
                               std::to_string(p) + ": " + d;
                }
        }
        return "";
    }

    // Programs the devices the way the road would, straight into the store.
    void PreloadDevices(uint32_t first, uint32_t end) {
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = first; b < end; ++b)
                for (uint32_t p = 0; p < kPages; ++p)
                    dev(s).WriteRawPage(b + QwScheme::config.offset[s], p, Expected(b, p, s));
    }

    // A console line, given with or without its line feed.
    bool ConsoleHas(std::string line) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        for (const std::string& l : programmer->ConsoleLines())
            if (l == line) return true;
        return false;
    }
    std::vector<uint32_t> QueriesAsked() {
        std::vector<uint32_t> q;
        for (const auto& c : host().QWCalls()) q.push_back(c.query);
        return q;
    }

    sim::SimHost& host() { return programmer->Host(); }
    sim::FpgaModel& fpga_model() { return programmer->Fpga(); }
    sim::NandDevice& dev(unsigned s) { return programmer->Device(s); }

    static inline std::unique_ptr<QwRig> rig_;
    sim::Programmer* programmer = nullptr;
    sim::QwStream* stream = nullptr;
    QwNand* nand = nullptr;
    std::vector<uint8_t> image;
    std::vector<uint8_t> window_mem;
};

}  // namespace qwtest
