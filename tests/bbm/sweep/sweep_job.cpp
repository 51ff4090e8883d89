#include "sweep_job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <set>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "host/image_windows.h"
#include "nand/nand_device.h"
#include "os/kernel.h"

// ---- The language heap with a ceiling ------------------------------------------
// While the module runs, an allocation above the limit is refused (null, or
// std::bad_alloc) and remembered, so that a size taken from a setting shows
// as a fault instead of exhausting the machine.

namespace {

std::atomic<size_t> gRefusedSize{0};
std::atomic<bool> gLimited{false};  // while the module runs

void* Allocate(std::size_t n) {
    if (n > sweep::kAllocationLimit && gLimited.load()) {
        gRefusedSize.store(n);
        return nullptr;
    }
    return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = Allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// The replacements pair with each other; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace sweep {

namespace {

constexpr uint32_t kWindowBlocks = 3;

// Every page different; the spare area's first word erased, so the image
// carries no bad-block mark.
std::vector<uint8_t> MakeImage(const sim::NandGeometry& g, uint32_t blocks, bool blankSpare) {
    const size_t page = g.PageBytes();
    const size_t main = size_t(g.mainWords) * g.BytesPerWord();
    const size_t blankTo = blankSpare ? page : main + 2;
    std::vector<uint8_t> img(page * g.pagesPerBlock * blocks);
    for (size_t i = 0; i < img.size(); ++i) {
        const size_t at = i % page;
        img[i] = at >= main && at < blankTo ? 0xFF : uint8_t((i / page) * 29 + at * 7 + (at >> 8));
    }
    return img;
}

// Factory bad: the part refuses the erase, and the whole spare area of each
// page reads 0x00, so that any mark descriptor a scheme uses sees the mark.
void MarkFactoryBad(sim::NandDevice& dev, const std::vector<uint32_t>& blocks) {
    const sim::NandGeometry& g = dev.Geometry();
    const size_t main = size_t(g.mainWords) * g.BytesPerWord();
    for (uint32_t b : blocks)
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            std::vector<uint8_t> bytes = dev.RawPage(b, p);
            std::fill(bytes.begin() + long(main), bytes.end(), 0x00);
            dev.WriteRawPage(b, p, bytes);
        }
}

class Runner {
public:
    explicit Runner(const Job& job) : job_(job) {}

    Outcome Run() {
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
        geo_ = sim::NandGeometry::BuiltInPart();
        geo_.blocks = job_.blocks;
        geo_.pagesPerBlock = job_.pages;
        if (job_.width == 8) {
            geo_.busWidth = 8;
            geo_.mainWords = 2048;
            geo_.spareWords = 64;
            geo_.markOffset = 0;
        }
        if (job_.main_words) geo_.mainWords = job_.main_words;
        if (job_.spare_words) geo_.spareWords = job_.spare_words;
        sim::ProgrammerConfig cfg;
        cfg.geometry = geo_;
        cfg.populated = 0;
        // The standard FPGA: the processor road, whose initialisation has no
        // sequencer memory test to run.
        cfg.fpga_version = 0x20;
        cfg.fpga_revision = 0;
        // Delays pass without waiting, as on the simulated programmer.
        kernel_ = std::make_unique<sim::Kernel>();
        kernel_->SetFastDelays(true);
        programmer_ = std::make_unique<sim::Programmer>(cfg);
        kernel_->AttachCurrentThread("host");
        for (unsigned s = 0; s < 4; ++s) {
            devices_[s] = std::make_unique<sim::NandDevice>(geo_, job_.bad[s]);
            MarkFactoryBad(*devices_[s], job_.bad[s]);
            programmer_->Fpga().AttachSocket(s, devices_[s].get());
        }
        SetUpHost();
        gRefusedSize.store(0);

        StdNand* nand = Create();
        if (nand) {
            Drive(nand);
            Guard("destruction", [&] {
                ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
                return 0;
            });
        } else {
            out_.faults.push_back("the algorithm object could not be made");
        }
        Collect();
        for (unsigned s = 0; s < 4; ++s) programmer_->Fpga().AttachSocket(s, nullptr);
        programmer_.reset();
        kernel_->Shutdown();
        kernel_.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
        return out_;
    }

private:
    sim::SimHost& host() { return programmer_->Host(); }

    void SetUpHost() {
        bad_max_ = std::max<uint32_t>(1, job_.blocks / 8);
        img_blocks_ = job_.image_blocks ? job_.image_blocks : std::max<uint32_t>(1, (job_.blocks - bad_max_) / 2);
        image_ = MakeImage(geo_, img_blocks_, job_.blank_spare);
        for (const auto& bytes : job_.image_bytes)
            if (bytes.first < image_.size())
                std::copy_n(bytes.second.begin(), std::min(bytes.second.size(), size_t(image_.size() - bytes.first)),
                            image_.begin() + long(bytes.first));
        sim::SimHost& h = host();
        h.SetFeature("Bad block handling type", uint32_t(job_.scheme));
        for (const Setting& f : job_.features) h.SetFeature(f.name, f.value);
        if (job_.work_space) h.SetWorkSpaceSize(job_.work_space);
        h.SetActiveSockets(0x0F);
        h.SetBlockCount(job_.blocks);
        window_blocks_ = img_blocks_;
        if (job_.whole_device) {
            window_blocks_ = job_.blocks;
            h.SetImageView(image_.data(), image_.size(), uint64_t(job_.blocks) * geo_.PageBytes() * job_.pages);
            for (const auto& range : job_.unused)
                for (uint32_t b = range.first; b < range.second && b < job_.blocks; ++b)
                    h.SetBlockUsageFlag(1, b, false);
            return;
        }
        for (uint32_t b = img_blocks_; b < job_.blocks; ++b) h.SetBlockUsageFlag(1, b, false);
        h.SetImage(image_);
    }

    StdNand* Create() {
        parms_ = devdef::_parms;
        params_ = devdef::alg_params;
        const uint32_t blockWords = job_.pages * geo_.PageWords();
        parms_.NumSectors = job_.blocks;
        parms_.DevWords = job_.blocks * blockWords;
        params_.DevBlocks = params_.ImgBlocks = job_.blocks;
        params_.PagesPerBlock = job_.pages;
        params_.BlkBadMax = bad_max_;
        parms_.DataWidth = uint8_t(geo_.busWidth);
        params_.MainWords = geo_.mainWords;
        params_.SpareWords = geo_.spareWords;
        sectors_.assign(job_.blocks, DEVSECTORS{});
        for (uint32_t b = 0; b < job_.blocks; ++b) sectors_[b] = {b * blockWords, b * blockWords + blockWords - 1};
        StdNand* nand = StdNand::CreateObj(&parms_, devdef::_pins, sectors_.data(), &params_, 0, 0, 0, 0, 0, false);
        if (nand) static_cast<FlashAlg*>(nand)->ProgApiPtrSet(&host());
        return nand;
    }

    void Drive(StdNand* nand) {
        out_.initialized = Step("initialize", 0, [&] { return nand->Initialize(); });
        if (!out_.initialized) return;
        bool going = Step("power-up", 0, [&] { return nand->PowerUp(); });
        going = going && Step("erase", AlgorithmTypes::ERASE, [&] { return nand->Erase(); });
        going =
            going && Windows("program", AlgorithmTypes::PROGRAM, [&](ImagePageInfo& w) { return nand->Program(w); });
        if (job_.verify)
            going = going &&
                    Windows("verify", AlgorithmTypes::VERIFY, [&](ImagePageInfo& w) { return nand->Verify(w); });
        if (going) {
            host().SetOpMode(AlgorithmTypes::READ);
            sim::ImageWindows w(geo_.PageBytes() * geo_.pagesPerBlock, kWindowBlocks);
            std::vector<uint8_t> back;
            w.Collect(back, window_blocks_, [&](ImagePageInfo& info) {
                return Step(
                           "read", AlgorithmTypes::READ, [&] { return nand->Read(info); }, true)
                           ? 0
                           : 1;
            });
        }
        Step(
            "power-down", 0, [&] { return nand->PowerDown(); }, true);
    }

    bool Windows(const char* name, uint32_t mode, const std::function<int(ImagePageInfo&)>& op) {
        host().SetOpMode(mode);
        sim::ImageWindows w(geo_.PageBytes() * geo_.pagesPerBlock, kWindowBlocks);
        bool ok = true;
        w.Deliver(image_, window_blocks_, [&](ImagePageInfo& info) {
            ok = Step(
                name, mode, [&] { return op(info); }, true);
            return ok ? 0 : 1;
        });
        return ok;
    }

    // One call of the host into the algorithm; false when it raised (or,
    // unless the answer does not matter, answered non-zero).
    bool Step(const char* name, uint32_t mode, const std::function<int()>& f, bool answer_ignored = false) {
        if (mode) host().SetOpMode(mode);
        std::optional<int> answer = Guard(name, f);
        return answer && (answer_ignored || *answer == 0);
    }

    std::optional<int> Guard(const char* name, const std::function<int()>& f) {
        struct Limit {
            Limit() { gLimited.store(true); }
            ~Limit() { gLimited.store(false); }
        };
        try {
            Limit limit;
            auto r = host().Call(f);
            if (!r.Raised()) return r.value;
            if (!out_.error) {
                out_.error = r.exception;
                out_.raised_in = name;
            }
        } catch (const std::bad_alloc&) {
            out_.faults.push_back(std::string(name) + ": an allocation was refused");
        } catch (const std::exception& e) {
            out_.faults.push_back(std::string(name) + ": simulator fault: " + e.what());
        }
        return std::nullopt;
    }

    void Collect() {
        sim::SimHost& h = host();
        for (const std::string& f : h.Faults()) out_.faults.push_back("host: " + f);
        for (unsigned s = 0; s < 4; ++s)
            for (const sim::NandViolation& v : devices_[s]->Violations()) {
                if (v.kind == sim::NandViolationKind::FactoryBadErase) {
                    const size_t at = v.text.find_last_not_of("0123456789");
                    out_.bad_erased[s].push_back(uint32_t(std::strtoul(v.text.c_str() + at + 1, nullptr, 10)));
                    continue;
                }
                if (v.kind == sim::NandViolationKind::OutOfRange)
                    out_.faults.push_back("socket index " + std::to_string(s) + ": " + v.text);
            }
        if (const size_t n = gRefusedSize.load())
            out_.faults.push_back("an allocation of " + std::to_string(n) + " bytes was asked for");
        std::set<std::string> seen;
        for (const sim::FeatureQuery& q : h.FeatureQueries())
            if (!q.text && seen.insert(q.name).second) out_.asked.push_back(q.name);
        out_.failures = h.DutErrors();
        out_.event_log = h.EventLog();
    }

    const Job& job_;
    Outcome out_;
    sim::NandGeometry geo_;
    std::unique_ptr<sim::Kernel> kernel_;
    std::unique_ptr<sim::Programmer> programmer_;
    std::unique_ptr<sim::NandDevice> devices_[4];
    DEVPARMS parms_{};
    StdNandParamsPins params_{};
    std::vector<DEVSECTORS> sectors_;
    std::vector<uint8_t> image_;
    uint32_t bad_max_ = 1;
    uint32_t img_blocks_ = 1;
    uint32_t window_blocks_ = 1;  // blocks the windows cover
};

}  // namespace

Outcome RunJob(const Job& job) { return Runner(job).Run(); }

}  // namespace sweep
