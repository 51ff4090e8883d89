// The scheme bench: simulated board and host, and the algorithm's way of
// driving a scheme.
#include "support/bbm_bench.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "board/board.h"
#include "board/bus.h"
#include "cpu/cpu_sim.h"
#include "glue/LM_Phapi.h"
#include "os/kernel.h"
#include "platform/bytes.h"

namespace bbmtest {

namespace {

// A plain window of big-endian registers standing in for the FPGA's control
// block: the glue object reads the active sockets from the socket-control
// register (resource 6, bits 12 to 15).
class RegisterWindow : public sim::BusDevice {
public:
    static constexpr uint32_t kBase = 0xFA800000u;
    static constexpr uint32_t kSize = 0x1000u;
    static uint32_t ResourceAddr(uint32_t n) { return kBase + 0x100u + n * 0x10u; }

    uint32_t BusRead(uint32_t off, int width) override {
        std::lock_guard<std::mutex> l(mu_);
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 8) | bytes_[off + uint32_t(i)];
        return v;
    }
    void BusWrite(uint32_t off, uint32_t v, int width) override {
        std::lock_guard<std::mutex> l(mu_);
        for (int i = width - 1; i >= 0; --i, v >>= 8) bytes_[off + uint32_t(i)] = uint8_t(v);
    }
    void SetSockets(uint8_t mask) {
        const uint32_t off = ResourceAddr(6) - kBase;
        uint32_t v = BusRead(off, 2);
        v = (v & 0x0FFFu) | (uint32_t(mask & 0x0F) << 12);
        BusWrite(off, v, 2);
    }

private:
    std::mutex mu_;
    uint8_t bytes_[kSize] = {};
};

}  // namespace

struct SchemeBench::Registers {
    RegisterWindow window;
};

Geometry Geometry::Small(uint8_t width, uint32_t main_bytes, uint32_t blocks, uint32_t pages, uint32_t bad_max) {
    Geometry g;
    g.width = width;
    g.main_words = main_bytes / (width / 8u);
    g.spare_words = g.main_words / 32;
    g.dev_blocks = blocks;
    g.img_blocks = blocks;
    g.pages_per_blk = pages;
    g.blk_bad_max = bad_max;
    return g;
}

BadBlockMgr::BB_SCHEME_PARAMS Geometry::Params(FlashProgAPI* api) const {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.DevBlocks = dev_blocks;
    p.ImgBlocks = img_blocks;
    p.PagesPerBlock = pages_per_blk;
    p.BlkBadMax = blk_bad_max;
    p.MainWords = main_words;
    p.SpareWords = spare_words;
    p.FlashApi = api;
    p.DataWidth = width;
    p.DieAvailStart = die_avail_start;
    p.DieImgStart = die_img_start;
    p.DieAvailEnd = die_avail_end;
    p.DieImgEnd = die_img_end;
    p.DevUserDataMax = dev_user_data_max;
    return p;
}

std::string Geometry::Describe() const {
    char text[128];
    std::snprintf(text, sizeof text, "x%u %u+%u B, %u blocks (image %u) of %u pages, %u bad max", unsigned(width),
                  unsigned(main_words * WordBytes()), unsigned(spare_words * WordBytes()), unsigned(dev_blocks),
                  unsigned(img_blocks), unsigned(pages_per_blk), unsigned(blk_bad_max));
    return text;
}

const std::vector<uint8_t>* SocketImage::Page(const Geometry& g, uint32_t phys, uint32_t page) const {
    auto it = pages.find(uint64_t(phys) * g.pages_per_blk + page);
    return it == pages.end() ? nullptr : &it->second;
}

// ---- Bench ---------------------------------------------------------------------

SchemeBench::SchemeBench(const Geometry& geo) : geo_(geo), regs_(new Registers) {
    LM_Phapi::ModuleReset();
    BadBlockMgr::ModuleReset();
    sim::Bus::Instance().Clear();
    sim::Cpu::Reset();
    kernel_ = std::make_unique<sim::Kernel>();
    sim::Board::Setup(1, 5);
    sim::Bus::Instance().Map(RegisterWindow::kBase, RegisterWindow::kSize, &regs_->window);
    for (uint32_t n : {5u, 6u, 8u, 12u, 21u, 26u}) host_.SetResource(n, RegisterWindow::ResourceAddr(n));
    for (int i = 1; i <= 5; ++i) host_.SetHostInfo(i, RegisterWindow::kBase + 0x800u + uint32_t(i) * 0x10u);
    host_.SetSocketHook([this](uint8_t enabled) { regs_->window.SetSockets(enabled); });
    regs_->window.SetSockets(host_.EnabledSocketMask());
    const uint32_t blocks = geo.dev_blocks > geo.img_blocks ? geo.dev_blocks : geo.img_blocks;
    host_.SetBlockCount(blocks);
    params_ = geo.Params(&host_);
}

SchemeBench::~SchemeBench() {
    // A raise from a destructor must not escape here.
    host_.SetExceptionMode(sim::ExceptionMode::Record);
    Destroy();
    LM_Phapi::ModuleReset();
    BadBlockMgr::ModuleReset();
    host_.SetSocketHook(nullptr);
    sim::Bus::Instance().Clear();
    kernel_.reset();
}

void SchemeBench::SetFeatures(const std::vector<Feature>& features) {
    for (const Feature& f : features) host_.SetFeature(f.name, f.value);
}

BadBlockMgr* SchemeBench::Build(int number, const char* key) {
    // The handshake has given the glue object the host before initialisation.
    theLM_Phapi.LMRegisterAPI(&host_);
    if (number >= 0) host_.SetFeature(BadBlockMgr::m_spec_func_BB_type, uint32_t(number));
    BadBlockMgr::GetAllBBSchemes();
    scheme_ = BadBlockMgr::Construct(&params_, const_cast<char*>(key));
    if (!scheme_) return nullptr;
    mark_offset_ = scheme_->GetBadBlockMarkOffset();
    scheme_->Initialize();
    scheme_->NewImageDataNotify();
    return scheme_;
}

bool SchemeBench::PowerUp(const BadBlocks& bad) {
    if (powered_) PowerDown();
    powered_ = true;
    report_refused_ = false;
    std::vector<uint8_t> map(geo_.dev_blocks, 0);
    std::map<uint32_t, uint8_t> beyond;  // blocks a test lists past the device
    for (int s = 0; s < 4; ++s) {
        for (uint32_t b : bad[size_t(s)]) {
            if (b < geo_.dev_blocks)
                map[b] |= uint8_t(1u << s);
            else
                beyond[b] |= uint8_t(1u << s);
        }
    }
    std::vector<uint8_t> blank(geo_.PageBytes(), 0xFF);
    int markPages = 0;
    for (int s = 0; s < 4; ++s) {
        mark_counts_[s] = 0;
        mark_lists_[s] = nullptr;
    }
    if (scheme_->GetBlocksToMarkBad(mark_counts_, mark_lists_, blank.data(), &markPages) != 2) {
        const uint8_t active = host_.ActiveSocketMask();
        for (int s = 0; s < 4; ++s) {
            if (!(active & (1u << s)) || !mark_lists_[s]) continue;
            for (int k = 0; k < mark_counts_[s]; ++k)
                if (mark_lists_[s][k] < geo_.dev_blocks) map[mark_lists_[s][k]] |= uint8_t(1u << s);
        }
    }
    for (auto& list : bad_) list.clear();
    for (uint32_t b = 0; b < geo_.dev_blocks; ++b)
        for (int s = 0; s < 4; ++s)
            if (map[b] & (1u << s)) bad_[size_t(s)].push_back(b);
    for (const auto& [b, m] : beyond)
        for (int s = 0; s < 4; ++s)
            if (m & (1u << s)) bad_[size_t(s)].push_back(b);

    scheme_->NewDevicesNotify();
    for (uint32_t b = 0; b < geo_.dev_blocks; ++b) {
        if (map[b] && scheme_->ReportBadBlock(map[b], b) != 0) {
            report_refused_ = true;
            return false;
        }
    }
    for (const auto& [b, m] : beyond) {
        if (scheme_->ReportBadBlock(m, b) != 0) {
            report_refused_ = true;
            return false;
        }
    }
    scheme_->ReportBackBadBlock(map.data());
    scheme_->PostBadBlockInfo();
    return scheme_->BadBlocksReadNotify();
}

void SchemeBench::PowerDown() {
    if (!powered_ || !scheme_) return;
    powered_ = false;
    scheme_->CleanUpGetBlocksToMarkBad(mark_counts_, mark_lists_);
}

std::array<uint32_t, 4> SchemeBench::Translate(uint32_t logical) {
    std::array<uint32_t, 4> phys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    scheme_->BlockNumTranslate(logical, phys.data());
    return phys;
}

Placement SchemeBench::TranslateAll() {
    Placement placed;
    const uint32_t n = scheme_->NumBlocksProgGet();
    const uint8_t mask = host_.ActiveSocketMask();
    for (uint32_t b = 0; b < n; ++b) {
        if (!host_.BlockUsage(1, b)) continue;
        const std::array<uint32_t, 4> phys = Translate(b);
        for (int s = 0; s < 4; ++s)
            if (mask & (1u << s)) placed[size_t(s)][b] = phys[size_t(s)];
    }
    return placed;
}

const std::vector<uint8_t>& SchemeBench::image() {
    if (image_.empty()) {
        const uint64_t pages = uint64_t(geo_.img_blocks) * geo_.pages_per_blk;
        const uint32_t pb = geo_.PageBytes();
        image_.resize(size_t(pages * pb));
        for (uint64_t i = 0; i < pages; ++i) {
            uint8_t* p = image_.data() + i * pb;
            for (uint32_t k = 0; k < pb; ++k) p[k] = uint8_t((i * pb + k) * 2654435761u >> 13);
            be::Store32(p, uint32_t(i / geo_.pages_per_blk));
            be::Store16(p + 4, uint16_t(i % geo_.pages_per_blk));
        }
        host_.SetImage(image_);
    }
    return image_;
}

std::vector<uint8_t> SchemeBench::ImagePage(uint32_t block, uint32_t page) {
    const std::vector<uint8_t>& img = image();
    const uint64_t off = (uint64_t(block) * geo_.pages_per_blk + page) * geo_.PageBytes();
    if (off + geo_.PageBytes() > img.size()) return {};
    return std::vector<uint8_t>(img.begin() + off, img.begin() + off + geo_.PageBytes());
}

ProgramRun SchemeBench::Program(uint32_t window_blocks) {
    std::vector<uint8_t>& img = const_cast<std::vector<uint8_t>&>(image());
    ProgramRun run;
    run.mask = host_.ActiveSocketMask();
    const uint32_t step = window_blocks ? window_blocks : (geo_.img_blocks ? geo_.img_blocks : 1);
    const uint64_t blockBytes = geo_.BlockBytes();
    for (uint32_t first = 0; first < geo_.img_blocks; first += step) {
        const uint32_t count = first + step > geo_.img_blocks ? geo_.img_blocks - first : step;
        ImagePageInfo info{};
        const uint64_t off = first * blockBytes;
        info.beg_data_p = img.data() + off;
        info.end_data_p = img.data() + off + count * blockBytes - 1;
        info.beg_offset = uint32_t(off);
        info.beg_offset_hi = uint32_t(off >> 32);
        info.beg_blk = first;
        info.num_blks = count;
        info.window_kind = 1;
        info.SetCurOffset(off);

        const uint32_t limit = scheme_->NumBlocksProgGet();
        const uint32_t end = first + count < limit ? first + count : limit;
        for (uint32_t b = first; b < end; ++b) {
            if (!host_.BlockUsage(1, b)) continue;
            const std::array<uint32_t, 4> phys = Translate(b);
            for (uint32_t p = 0; p < geo_.pages_per_blk; ++p) {
                const uint32_t len = scheme_->NumWordsProgPerPageGet(b, p) * geo_.WordBytes();
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
                uint8_t* data[4] = {};
                scheme_->PageDataGet(b, p, mode, data, info);
                for (int s = 0; s < 4; ++s) {
                    if (!(run.mask & (1u << s))) continue;
                    const uint8_t* src = mode == BadBlockMgr::DATA_FROM_IMAGE   ? data[0]
                                         : mode == BadBlockMgr::DATA_PER_SOCKET ? data[s]
                                                                                : nullptr;
                    if (!src) continue;
                    SocketImage& si = run.sockets[size_t(s)];
                    const uint32_t target = phys[size_t(s)];
                    auto where = si.placed.find(b);
                    if (where == si.placed.end()) {
                        si.placed[b] = target;
                    } else if (where->second != target) {
                        si.faults.push_back("logical block " + std::to_string(b) + " written to blocks " +
                                            std::to_string(where->second) + " and " + std::to_string(target));
                    }
                    const uint64_t key = uint64_t(target) * geo_.pages_per_blk + p;
                    if (si.pages.count(key)) {
                        si.faults.push_back("page " + std::to_string(p) + " of block " + std::to_string(target) +
                                            " written twice (logical block " + std::to_string(b) + ")");
                        continue;
                    }
                    si.pages[key] = std::vector<uint8_t>(src, src + len);
                }
            }
        }
    }
    return run;
}

void SchemeBench::Destroy() {
    if (!scheme_) return;
    PowerDown();
    BadBlockMgr* s = scheme_;
    scheme_ = nullptr;
    s->DeleteObj();
}

std::vector<std::string> SchemeBench::ConsoleLines() const { return kernel_->ConsoleLines(); }

void SchemeBench::ClearConsole() { kernel_->ClearConsole(); }

}  // namespace bbmtest
