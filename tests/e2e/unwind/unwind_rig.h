// The rig of the unwinding tests: the algorithm on a simulated programmer
// with the standard, the accelerated or the Quickwave FPGA, small devices
// (16 blocks of 8 pages of 2112 bytes, one factory bad block), the host in
// its real throwing mode, the Quickwave host's stream over the image, and a
// scheme whose errors a test arms. Jobs run as the host runs them: window
// by window, every operation through SimHost::Call.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"
#include "host/image_windows.h"
#include "host/qw_stream.h"
#include "job.h"
#include "options.h"

namespace unwindtest {

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 8;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kBadMax = 2;
constexpr uint32_t kWindowBlocks = 4;  // three windows per image
constexpr uint32_t kStreamWindow = 4;
// Socket 2's block 6 is bad from the factory.
constexpr unsigned kBadSocket = 2;
constexpr uint32_t kBadBlock = 6;

// The three roads are progsim's FPGA kinds (named by progsim::FpgaName),
// so the rig builds its programmer as a job does.
using Road = progsim::FpgaKind;

class UnwindNand : public StdNand {
public:
    using StdNand::StdNand;
    using StdNand::BlockNumTranslate;
};

// ---- The scheme ------------------------------------------------------------------

// Where the scheme raises error 40 when armed: once, at the first call for
// the armed block (and page).
enum class SchemeRaise { None, PageData, ReadData, Translate };

struct UnwindSchemeConfig {
    SchemeRaise raise = SchemeRaise::None;
    uint32_t raise_block = 0;
    uint32_t raise_page = 0;
    // The blank check asks the page data of every block (its socket filter).
    bool disturb = false;
    // Erase through the logical blocks.
    bool bbm_erase = false;
    // Power-up answers "blocks to mark" (an empty list): the first program
    // writes them, resetting the devices first.
    bool mark = false;
    // Logical blocks to pre-program.
    std::vector<uint32_t> preprog;
    // This block's pages are made by the scheme, one buffer per socket (on
    // the Quickwave road through the pseudo window).
    int own_block = -1;
};

// Skip translation, pages from the image, and the errors above.
class UnwindScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kNumber = 4300;
    static inline UnwindSchemeConfig config;

    static void Register() { BadBlockMgr::AddBBScheme(&Query); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<UnwindScheme>(p); }
    using BadBlockMgr::BadBlockMgr;

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (Armed(SchemeRaise::Translate, logical, 0)) return;
        BlockNumTranslate_Skip(logical, phys, 0);
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks - m_blk_bad_max; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        data = nullptr;
        if (Armed(SchemeRaise::ReadData, block, page)) return;
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }
    bool BBMDisturbBlankCheck() override { return config.disturb; }
    bool NeedBBMStyleErase() override { return config.bbm_erase; }
    uint32_t GetNumBlocksPreProg() override { return uint32_t(config.preprog.size()); }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override;
    int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* blankPage, int* markPages) override;
    void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks) override;

private:
    static bool Query(BB_SUPPORT_QUERY_E q, void** out);
    // True (after raising) when the armed error is due here; it is then spent.
    bool Armed(SchemeRaise where, uint32_t block, uint32_t page);
    std::vector<uint8_t> own_[MAX_SOCKET_NUM];
};

// ---- The rig -----------------------------------------------------------------------

// What the host saw go wrong below the module: simulator faults (an FPGA or
// device exception out of an operation), host faults, device violations,
// stream faults.
using Problems = std::vector<std::string>;

class UnwindRig {
public:
    explicit UnwindRig(Road road);
    ~UnwindRig();
    UnwindRig(const UnwindRig&) = delete;
    UnwindRig& operator=(const UnwindRig&) = delete;

    // The host's Initialize (after the test set the scheme's and the
    // host's settings): empty when done, else what went wrong.
    std::string Initialize();

    // ---- Operations as the host runs them --------------------------------------
    // The answer, or the host exception that ended the operation; a
    // simulator fault lands in problems and answers neither.
    struct Answer {
        std::optional<int> value;
        std::optional<sim::HostException> raised;
        std::string Describe() const;
    };
    Answer PowerUp();
    Answer PowerDown();
    Answer Erase();
    Answer BlankCheck();
    // The image window by window (kind 4 windows on the Quickwave road);
    // `before(i, w)` runs before window i is handed over. The first non-zero
    // answer or the raise ends the walk.
    using BeforeWindow = std::function<void(uint32_t index, ImagePageInfo& w)>;
    Answer Program(const BeforeWindow& before = nullptr);
    Answer Verify(const BeforeWindow& before = nullptr);
    Answer Read(const BeforeWindow& before = nullptr);

    // ---- The job around the module -----------------------------------------------
    // A new job on the same loaded module: every socket in and switched on,
    // every flag set, the records and scripted answers cleared, the stream
    // and the mass-storage engine reset, the job's image.
    void NewJob();
    // The image a job programs: distinct bytes in every page, every mark
    // word erased.
    const std::vector<uint8_t>& Image() const { return image_; }
    // Hands the host (and the stream) another image for this job.
    void SetJobImage(std::vector<uint8_t> image);
    // Every fault the rig can inject switched off (devices, FPGA, host,
    // stream, scheme).
    void Disarm();

    // Every active socket holds the image's logical blocks where the
    // scheme put them; the first difference per socket.
    Problems DeviceProblems();
    // What went wrong below the module since the last call (each reported
    // once).
    Problems TakeProblems();

    sim::SimHost& Host() { return programmer_->Host(); }
    sim::FpgaModel& Fpga() { return programmer_->Fpga(); }
    sim::NandDevice& Device(unsigned s) { return *devices_[s]; }
    sim::QwStream* Stream() { return stream_.get(); }
    UnwindNand& Nand() { return *nand_; }
    Road RoadOf() const { return road_; }

private:
    template <class F>
    Answer Run(const char* what, F&& f);
    Answer Windows(const char* what, int (UnwindNand::*op)(ImagePageInfo&), bool collect,
                   const BeforeWindow& before);

    Road road_;
    DEVPARMS parms_{};
    StdNandParamsPins params_{};
    std::vector<DEVSECTORS> sectors_;
    std::unique_ptr<sim::Programmer> programmer_;
    std::unique_ptr<sim::NandDevice> devices_[4];
    std::unique_ptr<sim::QwStream> stream_;
    UnwindNand* nand_ = nullptr;
    std::vector<uint8_t> image_;
    std::vector<uint8_t> read_back_;
    Problems problems_;
    size_t stream_faults_seen_ = 0;
};

}  // namespace unwindtest
