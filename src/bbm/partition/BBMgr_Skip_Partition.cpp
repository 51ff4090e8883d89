// "Skip with Partition style": the image in the device's own block
// numbering, cut into at most 28 partitions; each partition skips the
// socket's bad blocks inside itself and keeps the blocks behind its data as
// reserve. Reserve blocks and blocks outside the partitions are never
// programmed. The bad-block-mark template comes from three optional
// features.
#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/smp_partitions.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Partition";
}  // namespace

class BBMgr_SkipMPF : public BBMgr_Skip, public SmpPartitionSet {
public:
    BBMgr_SkipMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), SmpPartitionSet(28, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SkipMPF>(params); }

    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        if (!ReadPartitions(*this, m_flashapi_p, m_dev_blocks, m_pages_per_blk)) return;
        FlagReserves(m_flashapi_p, 0);
        FlagOutside(m_flashapi_p, m_dev_blocks);
        m_flashapi_p->BlockUsageCommit();
        if (!GetMaps(m_flashapi_p, m_dev_blocks)) return;
        BuildMarkTemplate(m_flashapi_p, m_dev_word_size, m_mainarea_sz_words);
    }
    // A block outside the partitions answers 0xFFFFFFFF on every socket.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        TranslateFromMaps(logical, phys, m_dev_blocks);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override {
        const bool refused = BadBlockMgr::BadBlocksReadNotify();
        if (!refused) MapBlocks(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, m_dev_blocks);
        return refused;
    }
    bool HasSpecialBBmark() override { return true; }
    uint16_t* GetSpecialBBmark() override { return m_bb_mark_tbl_p; }
    ~BBMgr_SkipMPF() override {
        dbgprintf("BBMgr_SkipMPF: dtor\n");
        FreeHostBuffers(m_flashapi_p);
    }
};

namespace {
BBSchemeRecord gRecord = {"Skip with Partition style", "..\\BBMgr_Skip_Partition.cpp", 66, &BBMgr_SkipMPF::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition = {QueryBBScheme, &gRecord._BBDummy};
