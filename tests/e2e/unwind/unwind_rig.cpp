/*
 * Builds a simulated NAND programmer around one loaded algorithm module, runs the module's
 * operations on it and gathers what went wrong. The constructor resets the static scheme settings,
 * wires host, FPGA, devices and stream together, and places the module in an aligned buffer;
 * Initialize must then run before any operation. Every operation passes through Run, which sorts
 * the outcome into an answer, a host exception or a recorded simulator fault. Between jobs, Disarm
 * switches the injected faults off and NewJob restores the host, image and stream. The image held
 * here is both what the windows deliver and what the devices are compared with.
 */
#include "e2e/unwind/unwind_rig.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace unwindtest {

// ---- UnwindScheme ------------------------------------------------------------------

bool UnwindScheme::Query(BB_SUPPORT_QUERY_E q, void** out) {
    static BBSchemeRecord record = {"Unwind test scheme", "..\\unwind_scheme.cpp", int(kNumber),
                                    &UnwindScheme::Construct, 0};
    return BBSchemeAnswer(record, q, out);
}

// A match on a page call needs block and page, while a translation has no page and matches on the
// block alone. With PageData armed at block 2, page 3, calls for pages 0 to 2 pass and page 3
// raises.
bool UnwindScheme::Armed(SchemeRaise where, uint32_t block, uint32_t page) {
    if (config.raise != where || block != config.raise_block) return false;
    if (where != SchemeRaise::Translate && page != config.raise_page) return false;
    // Spent before the raise, because in the host's throwing mode Raise does not come back;
    // cleared afterwards, the error would strike again at the next matching call.
    config.raise = SchemeRaise::None;
    Raise(40, __LINE__, "..\\unwind_scheme.cpp", nullptr);
    return true;
}

void UnwindScheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                               ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (Armed(SchemeRaise::PageData, block, page)) return;
    if (int(block) != config.own_block) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // The scheme's own page: the image page, into each socket's buffer; on
    // the stream road only the pseudo window (kind 1) takes it.
    mode = DATA_PER_SOCKET;
    // On a stream window the caller gets DATA_PER_SOCKET with every pointer still null and no
    // image data is fetched.
    if (info.window_kind == kStreamWindow) return;
    std::vector<uint8_t> page_bytes(m_page_sz_bytes);
    // Widened before multiplying. Block 2, page 3 with 8 pages of 2112 bytes gives (2 * 8 + 3) *
    // 2112 = 40128.
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    m_flashapi_p->ImageBufGet(offset, page_bytes.data(), m_page_sz_bytes);
    // Written only when the window is exactly one page long; in a longer window the copy would
    // land on the window's first page whatever page was asked for.
    if (info.window_kind == 1 && info.num_blks == 1 && info.WindowBytes() == m_page_sz_bytes)
        std::memcpy(info.beg_data_p, page_bytes.data(), m_page_sz_bytes);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Kept in a member because the pointers handed out must outlive this call; they hold until
        // the next page made here overwrites them.
        own_[s] = page_bytes;
        data[s] = own_[s].data();
    }
}

// Calls the skip translation directly instead of BlockNumTranslate, so an armed Translate error is
// neither raised nor spent here. An index past the list answers -1 and leaves the block array
// untouched.
int UnwindScheme::GetPreProgBlock(uint32_t index, uint32_t* block) {
    if (index >= config.preprog.size()) return -1;
    const uint32_t logical = config.preprog[index];
    BlockNumTranslate_Skip(logical, block, 0);
    return int(logical);
}

int UnwindScheme::GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* blankPage, int* markPages) {
    if (!config.mark) return 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        counts[s] = 0;
        blocks[s] = nullptr;
    }
    // The caller's buffer must hold a whole page, spare bytes included.
    std::memset(blankPage, 0x00, m_page_sz_bytes);
    *markPages = 1;
    return 0;
}

// The lists were never allocated, so there is nothing to free.
void UnwindScheme::CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        counts[s] = 0;
        blocks[s] = nullptr;
    }
}

// ---- UnwindRig ---------------------------------------------------------------------

namespace {

// Only the block and page counts are cut down; the page size stays the built-in part's and has to
// agree with kPageBytes.
sim::NandGeometry Geometry() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = kBlocks;
    g.pagesPerBlock = kPages;
    return g;
}

std::vector<uint8_t> MakeImage() {
    std::vector<uint8_t> v(size_t(kImageBlocks) * kBlockBytes);
    // A fixed seed makes every call return the same image, so each new job programs identical
    // data.
    uint32_t x = 0x2545F491u;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (size_t page = 0; page < v.size() / kPageBytes; ++page) {
        // Random bytes here could pass for a bad-block mark. In page 1 the two bytes are at 2112 +
        // 2048 = 4160 and 4161.
        v[page * kPageBytes + kMainBytes] = 0xFF;
        v[page * kPageBytes + kMainBytes + 1] = 0xFF;
    }
    return v;
}

}  // namespace

std::string UnwindRig::Answer::Describe() const {
    if (raised) return std::string("raised ") + raised->what();
    if (value) return "answered " + std::to_string(*value);
    return "ended in a simulator fault";
}

UnwindRig::UnwindRig(Road road) : road_(road) {
    sim::ProgrammerConfig cfg = progsim::ProgrammerConfigFor(road, Geometry());
    cfg.populated = 0;
    programmer_ = std::make_unique<sim::Programmer>(cfg);
    for (unsigned s = 0; s < 4; ++s) {
        std::vector<uint32_t> bad;
        if (s == kBadSocket) bad.push_back(kBadBlock);
        devices_[s] = std::make_unique<sim::NandDevice>(cfg.geometry, bad);
        Fpga().AttachSocket(s, devices_[s].get());
    }
    BadBlockMgr::ModuleReset();
    UnwindScheme::Register();
    StdNand::ModuleReset();
    // The settings are static and would otherwise carry over from the rig before.
    UnwindScheme::config = UnwindSchemeConfig();
    image_ = MakeImage();
    // The stream has to exist before NewJob below, which hands it the image. Its callbacks keep a
    // bare pointer to the FPGA that the programmer owns.
    if (road == Road::Quickwave) {
        sim::FpgaModel* f = &Fpga();
        stream_ = std::make_unique<sim::QwStream>(
            Host(), sim::QwStream::Engine{[f](uint64_t pos) { return f->MassStorageReadAhead(pos); },
                                          [f] { return f->MassStorageReadPointer(); }});
        f->AttachMassStorage(stream_->Medium());
    }
    Host().SetExceptionMode(sim::ExceptionMode::Throw);
    Host().SetFeature("Bad block handling type", UnwindScheme::kNumber);
    NewJob();

    parms_ = devdef::_parms;
    params_ = devdef::alg_params;
    parms_.NumSectors = kBlocks;
    parms_.DevWords = kBlocks * kBlockBytes / 2;
    // A few hundred polls are plenty for the simulated parts.
    parms_.EraseTimeout = 300;
    parms_.ProgTimeoutDev = 100;
    params_.DevBlocks = kBlocks;
    params_.ImgBlocks = kImageBlocks;
    params_.PagesPerBlock = kPages;
    params_.BlkBadMax = kBadMax;
    sectors_.assign(kBlocks, DEVSECTORS{});
    const uint32_t blockWords = kBlockBytes / 2;
    // Sector bounds are word addresses with the end included: a block is 8448 words, so sector 1
    // runs from 8448 to 16895.
    for (uint32_t b = 0; b < kBlocks; ++b) sectors_[b] = {b * blockWords, b * blockWords + blockWords - 1};

    void* mem = LM_Phapi::AlignedBufGet(sizeof(UnwindNand));
    // Constructed in place in the aligned buffer, so the destructor ends it through
    // AlgorithmDestruct and not with delete. The module is given pointers to members of the rig,
    // which therefore must not move.
    nand_ = new (mem)
        UnwindNand(&parms_, devdef::_pins, sectors_.data(), &params_, nullptr, nullptr, 0, 0, 0, 0, 0, false);
    nand_->ProgApiPtrSet(&Host());
}

std::string UnwindRig::Initialize() {
    const Answer init = Run("Initialize", [&] { return nand_->Initialize(); });
    if (init.value && *init.value == 0) return "";
    return init.Describe();
}

// Users go before what they point at: the module first, then the stream whose callbacks reach into
// the FPGA, then the programmer, and last the devices attached to it.
UnwindRig::~UnwindRig() {
    if (nand_) ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand_));
    stream_.reset();
    programmer_.reset();
    for (auto& d : devices_) d.reset();
    BadBlockMgr::ModuleReset();
    StdNand::ModuleReset();
}

template <class F>
UnwindRig::Answer UnwindRig::Run(const char* what, F&& f) {
    Answer a;
    try {
        // Call hands back a host exception as a result; what still arrives as a C++ exception
        // comes from the simulator and leaves both fields of the answer empty.
        auto r = Host().Call(std::forward<F>(f));
        if (r.Raised())
            a.raised = *r.exception;
        else
            a.value = *r.value;
    } catch (const std::exception& e) {
        problems_.push_back(std::string(what) + ": simulator fault: " + e.what());
    }
    return a;
}

UnwindRig::Answer UnwindRig::PowerUp() { return Run("PowerUp", [&] { return nand_->PowerUp(); }); }
UnwindRig::Answer UnwindRig::PowerDown() { return Run("PowerDown", [&] { return nand_->PowerDown(); }); }
UnwindRig::Answer UnwindRig::Erase() { return Run("Erase", [&] { return nand_->Erase(); }); }
UnwindRig::Answer UnwindRig::BlankCheck() { return Run("BlankCheck", [&] { return nand_->BlankCheck(); }); }

UnwindRig::Answer UnwindRig::Windows(const char* what, int (UnwindNand::*op)(ImagePageInfo&), bool collect,
                                     const BeforeWindow& before) {
    Answer last;
    last.value = 0;
    uint32_t index = 0;
    auto each = [&](ImagePageInfo& w) {
        // Reads come from memory windows on every road.
        if (road_ == Road::Quickwave && !collect) w.window_kind = kStreamWindow;
        // Runs after the window kind is set, so the callback sees and may change the window
        // exactly as the operation will get it.
        if (before) before(index, w);
        ++index;
        last = Run(what, [&] { return (nand_->*op)(w); });
        // A raise or simulator fault has no value; -1 stands in for it to stop the walk, while the
        // caller still gets the real outcome from last.
        if (!last.value) return -1;
        return *last.value;
    };
    sim::ImageWindows windows(kBlockBytes, kWindowBlocks);
    if (collect)
        windows.Collect(read_back_, kImageBlocks, each);
    else
        windows.Deliver(image_, kImageBlocks, each);
    return last;
}

UnwindRig::Answer UnwindRig::Program(const BeforeWindow& before) {
    return Windows("Program", &UnwindNand::Program, false, before);
}
UnwindRig::Answer UnwindRig::Verify(const BeforeWindow& before) {
    return Windows("Verify", &UnwindNand::Verify, false, before);
}
UnwindRig::Answer UnwindRig::Read(const BeforeWindow& before) {
    return Windows("Read", &UnwindNand::Read, true, before);
}

// Also called by the constructor before the module exists, so it must not touch nand_. The
// scheme's settings are left alone; Disarm resets those.
void UnwindRig::NewJob() {
    sim::SimHost& h = Host();
    h.SetBlockCount(kBlocks);
    h.SetActiveSockets(0x0F);
    h.ClearSysEvt();
    h.RefuseDutErrors(0);
    h.FailNextAllocations(0);
    h.ClearRecords();
    h.ClearFeature("Fill bad block with zero");
    SetJobImage(MakeImage());
    if (stream_) {
        stream_->Reset();
        stream_faults_seen_ = 0;
        Fpga().ResetMassStorage();
    }
}

// A test that sets the image on the host directly leaves image_ whole, so the windows and the
// device comparison still use the full image.
void UnwindRig::SetJobImage(std::vector<uint8_t> image) {
    image_ = std::move(image);
    Host().SetImage(image_);
    if (stream_) stream_->SetImage(image_);
}

void UnwindRig::Disarm() {
    UnwindScheme::config = UnwindSchemeConfig();
    for (auto& d : devices_) d->SetNeverReady(false);
    Host().RefuseDutErrors(0);
    Host().FailNextAllocations(0);
    if (stream_) {
        stream_->RefuseSeeks(0);
        Fpga().SetMassStorageHang(false);
    }
}

Problems UnwindRig::DeviceProblems() {
    Problems out;
    const uint8_t active = Host().ActiveSocketMask();
    if (active != 0x0F) {
        char mask[8];
        std::snprintf(mask, sizeof mask, "0x%02X", unsigned(active));
        out.push_back(std::string("sockets left in the job: ") + mask);
    }
    // With 12 image blocks and 2 allowed bad ones this is 10, so the last two image blocks are not
    // compared.
    const uint32_t count = nand_->Scheme()->NumBlocksProgGet();
    for (unsigned s = 0; s < 4; ++s) {
        bool reported = false;
        for (uint32_t b = 0; b < count && !reported; ++b) {
            uint32_t phys[4] = {b, b, b, b}, dieBlock[4], die[4];
            // The comparison follows each socket's own mapping: skipping bad block 6 puts logical
            // block 6 of socket 2 in block 7, while the other sockets keep it in block 6.
            nand_->BlockNumTranslate(b, phys, dieBlock, die);
            for (uint32_t p = 0; p < kPages && !reported; ++p) {
                const std::vector<uint8_t> got = devices_[s]->RawPage(phys[s], p);
                const uint8_t* want = &image_[(size_t(b) * kPages + p) * kPageBytes];
                for (uint32_t k = 0; k < kPageBytes; ++k) {
                    if (got[k] == want[k]) continue;
                    char text[128];
                    std::snprintf(text, sizeof text,
                                  "socket %u logical block %u (block %u) page %u byte %u: 0x%02X, want 0x%02X", s,
                                  unsigned(b), unsigned(phys[s]), unsigned(p), unsigned(k), got[k], want[k]);
                    out.push_back(text);
                    reported = true;
                    break;
                }
            }
        }
    }
    return out;
}

Problems UnwindRig::TakeProblems() {
    Problems out = std::move(problems_);
    problems_.clear();
    for (const std::string& f : Host().Faults()) out.push_back("host: " + f);
    Host().ClearFaults();
    for (unsigned s = 0; s < 4; ++s) {
        for (const sim::NandViolation& v : devices_[s]->Violations())
            out.push_back("socket " + std::to_string(s) + ": " + v.text);
        devices_[s]->ClearViolations();
    }
    if (stream_) {
        const std::vector<std::string> f = stream_->Faults();
        // The stream's list is not cleared here, only the count already reported is remembered:
        // with 2 seen and 3 in the list, just f[2] is added.
        for (size_t i = stream_faults_seen_; i < f.size(); ++i) out.push_back("stream: " + f[i]);
        stream_faults_seen_ = f.size();
    }
    return out;
}

}  // namespace unwindtest
