// "QMP with Special BB Mark": the Qualcomm multiple-partition scheme whose
// factory scan looks where the user says: a position and a byte count in
// the main area, on a first page and a number of pages of each block. A
// block is bad on every socket where any of those bytes is not 0xFF on any
// of those pages.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_QMPwithSpecialBBM";
const char kWidthError[] = "DEVICE WIDTH not supported!\n";
}  // namespace

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : BBMgr_QualcommMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                            dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_bbm_main_bytes(uint16_t(m_dev_word_size)) {
        dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_QMP_spBBM>(params); }

    void Initialize() override;
    int BB_QueryStyle() override { return 1; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable) std::memset(m_BBTable, 0, m_dev_blocks);
        return 1;
    }
    int BB_MarkQueryPage(int query, int block, int& page, uint16_t* compData, uint16_t* compMask) override;
    int BB_MarkAnalyzePageResult(int query, int block, uint16_t* compResult) override;
    int BB_MarkGetNumPages(int) override { return m_bbm_pages; }
    bool BB_GetBadBlockInfo(uint8_t* map) override {
        if (!map || !m_BBTable) return false;
        std::memcpy(map, m_BBTable, m_dev_blocks);
        return true;
    }
    ~BBMgr_QMP_spBBM() override {
        dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
        delete[] m_BBTable;
    }

private:
    // Each setting replaces its default only when the host holds it and it
    // passes its test.
    void ReadSetting(const char* name, uint16_t& member, uint16_t fallback, uint64_t limit, bool inclusive);
    // The mask entries of the mark, one per compared bus word, for the
    // analysis as well as the query.
    template <class F>
    bool ForEachMarkEntry(F&& f) const;

    uint8_t* m_BBTable = nullptr;
    uint16_t m_bbm_page = 0;
    uint16_t m_bbm_pages = 2;
    uint16_t m_bbm_main_loc = 0;
    uint16_t m_bbm_main_bytes;
};

void BBMgr_QMP_spBBM::ReadSetting(const char* name, uint16_t& member, uint16_t fallback, uint64_t limit,
                                  bool inclusive) {
    member = fallback;
    uint32_t v = 0;
    if (!m_flashapi_p->SFValueGet(name, &v)) return;
    if (inclusive ? v <= limit : v < limit) member = uint16_t(v);
}

void BBMgr_QMP_spBBM::Initialize() {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_initialized) return;
    if (!m_BBTable) {
        m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks ? m_dev_blocks : 1]();
        if (!m_BBTable) {
            Raise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
            return;
        }
    }
    const uint64_t words = m_mainarea_sz_words_2;
    ReadSetting("BBM location Page within Block", m_bbm_page, 0, m_pages_per_blk, false);
    ReadSetting("BBM location Pages", m_bbm_pages, 2, uint64_t(m_pages_per_blk) - m_bbm_page, true);
    // The default count must not reach past the block's last page either.
    if (m_bbm_page + uint64_t(m_bbm_pages) > m_pages_per_blk) m_bbm_pages = uint16_t(m_pages_per_blk - m_bbm_page);
    ReadSetting("BBM location in Main Area", m_bbm_main_loc, 0, words, false);
    ReadSetting("BBM bytes in Main Area", m_bbm_main_bytes, uint16_t(m_dev_word_size),
                (words - m_bbm_main_loc) * m_dev_word_size, true);

    char line[160];
    m_flashapi_p->Post2EvtLog("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  int(m_bbm_main_loc), int(m_bbm_main_bytes));
    m_flashapi_p->Post2EvtLog(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", int(m_bbm_page),
                  int(m_bbm_page) + int(m_bbm_pages) - 1);
    m_flashapi_p->Post2EvtLog(line);
    m_flashapi_p->Post2EvtLog("----------------------------------------------\n");
}

// f(entry, mask) for every compared entry of the mark: on an 8-bit bus one
// entry per byte (low byte compared); on a 16-bit bus one per word, the
// whole word compared, the low byte only for the last of an odd count.
template <class F>
bool BBMgr_QMP_spBBM::ForEachMarkEntry(F&& f) const {
    if (m_dev_width_bits == 8) {
        for (uint32_t i = 0; i < m_bbm_main_bytes; ++i) f(m_bbm_main_loc + i, uint16_t(0xFF00));
        return true;
    }
    if (m_dev_width_bits == 16) {
        for (uint32_t i = 0; i < m_bbm_main_bytes; i += 2) {
            const bool lastOdd = (m_bbm_main_bytes & 1u) && i + 2 > m_bbm_main_bytes;
            f(m_bbm_main_loc + i / 2, uint16_t(lastOdd ? 0xFF00 : 0x0000));
        }
        return true;
    }
    return false;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int query, int, int& page, uint16_t* compData, uint16_t* compMask) {
    page = query + m_bbm_page;
    if (!compData || !compMask) return 1;
    // The whole main area is masked out, so that a mark in either half of a
    // 16-bit main area meets defined data and mask words.
    for (uint32_t w = 0; w < m_mainarea_sz_words; ++w) compData[w] = compMask[w] = 0xFFFF;
    if (!ForEachMarkEntry([&](uint32_t entry, uint16_t mask) { compMask[entry] = mask; }))
        Raise(553, __LINE__, kFile, kWidthError);
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int block, uint16_t* compResult) {
    if (!compResult) return 0;
    uint32_t v = 0;
    if (!ForEachMarkEntry([&](uint32_t entry, uint16_t) { v |= compResult[entry]; })) {
        Raise(553, __LINE__, kFile, kWidthError);
        v = 0;
    }
    const uint8_t sockets = uint8_t(v & 0x0F);
    if (m_BBTable && block >= 0 && uint32_t(block) < m_dev_blocks) m_BBTable[block] |= sockets;
    return sockets;
}

namespace {
BBSchemeRecord gRecord = {"QMP with Special BB Mark", "..\\BBMgr_QMPwithSpecialBBM.cpp", 219,
                          &BBMgr_QMP_spBBM::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_QMPwithSpecialBBM = {QueryBBScheme, &gRecord._BBDummy};
