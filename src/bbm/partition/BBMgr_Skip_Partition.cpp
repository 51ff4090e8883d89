// "Skip with Partition style": the image in the device's own block
// numbering, cut into at most 28 partitions; each partition skips the
// socket's bad blocks inside itself and keeps the blocks behind its data as
// reserve. Reserve blocks and blocks outside the partitions are never
// programmed. The bad-block-mark template comes from three optional
// features.
#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/smp_skip_scheme.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Partition";
}  // namespace

class BBMgr_SkipMPF : public SmpSkipScheme {
public:
    BBMgr_SkipMPF(BB_SCHEME_CTOR_PARAMS) : SmpSkipScheme(BB_SCHEME_CTOR_ARGS, 28, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SkipMPF>(params); }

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
    ~BBMgr_SkipMPF() override { dbgprintf("BBMgr_SkipMPF: dtor\n"); }
};

namespace {
BBSchemeRecord gRecord = {"Skip with Partition style", "..\\BBMgr_Skip_Partition.cpp", 66, &BBMgr_SkipMPF::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition = {QueryBBScheme, &gRecord._BBDummy};
