// "Skip with Partition style" with 16 partitions and no mark template: the
// partition pattern of scheme 66, every page from the image at its logical
// block.
#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/smp_skip_scheme.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Partition_NO_OMAP_boot";
}  // namespace

class BBMgr_SkipMPF_No_OMAP : public SmpSkipScheme {
public:
    BBMgr_SkipMPF_No_OMAP(BB_SCHEME_CTOR_PARAMS) : SmpSkipScheme(BB_SCHEME_CTOR_ARGS, 16, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_SkipMPF_No_OMAP>(params);
    }

    // The first partition's reserve and the blocks outside the partitions
    // are withheld as well: with bad blocks in the first partition its
    // reserve would translate into the next partition, and a block outside
    // every partition has no physical block at all.
    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        if (!ReadPartitions(*this, m_flashapi_p, m_dev_blocks, m_pages_per_blk)) return;
        FlagReserves(m_flashapi_p, 0);
        FlagOutside(m_flashapi_p, m_dev_blocks);
        m_flashapi_p->BlockUsageCommit();
        GetMaps(m_flashapi_p, m_dev_blocks);
    }
    ~BBMgr_SkipMPF_No_OMAP() override { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
};

namespace {
BBSchemeRecord gRecord = {"Skip with Partition style", "..\\BBMgr_Skip_Partition_NO_OMAP_boot.cpp", 149,
                          &BBMgr_SkipMPF_No_OMAP::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_NO_OMAP_boot = {QueryBBScheme, &gRecord._BBDummy};
