// "Skip with Partition V21 style": scheme 66's partitions and template, with
// a special block range in which a partition's blocks are placed in pairs
// (counted from the physical cursor): a bad block there costs its whole
// pair.
#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/smp_skip_scheme.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_Partition_V21";
}  // namespace

class BBMgr_SkipMPF_V21 : public SmpSkipScheme {
public:
    BBMgr_SkipMPF_V21(BB_SCHEME_CTOR_PARAMS)
        : SmpSkipScheme(BB_SCHEME_CTOR_ARGS, 28, kFile), m_special_start(509), m_special_end(3708) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_SkipMPF_V21>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        m_special_start = 509;
        m_special_end = 3708;
        m_flashapi_p->SFValueGet("SWP: Special Range Start Block", &m_special_start);
        m_flashapi_p->SFValueGet("SWP: Special Range End Block", &m_special_end);
        if ((m_special_end - m_special_start + 1) & 1u) {
            Raise(553, __LINE__, kFile, "The special Range must have even number of blocks!");
            return;
        }
        m_paired.first = m_special_start;
        m_paired.last = m_special_end;
        if (!ReadPartitions(*this, m_flashapi_p, m_dev_blocks, m_pages_per_blk)) return;
        FlagReserves(m_flashapi_p, 0);
        FlagOutside(m_flashapi_p, m_dev_blocks);
        m_flashapi_p->BlockUsageCommit();
        if (!GetMaps(m_flashapi_p, m_dev_blocks)) return;
        BuildMarkTemplate(m_flashapi_p, m_dev_word_size, m_mainarea_sz_words);
    }
    ~BBMgr_SkipMPF_V21() override { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }

private:
    uint32_t m_special_start;  // block number, not pages
    uint32_t m_special_end;    // inclusive
};

namespace {
BBSchemeRecord gRecord = {"Skip with Partition V21 style", "..\\BBMgr_Skip_Partition_V21.cpp", 215,
                          &BBMgr_SkipMPF_V21::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_Partition_V21 = {QueryBBScheme, &gRecord._BBDummy};
