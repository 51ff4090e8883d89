// "Palm MultiPartition": three partitions at fixed physical starts (boot
// code from block 0, tokens from T, the OS image from O to the device end),
// each skipping bad blocks counted from its own start. The last blocks of
// the boot-code and tokens partitions, as many as each one's bad-block
// allowance, are reserve blocks holding no image data.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/qualcomm/partition_skip_walk.h"
#include "bbm/skip/skip_style.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Palm_MultiPartition";
}  // namespace

class BBMgr_PalmMP : public SkipStyleScheme {
public:
    BBMgr_PalmMP(BB_SCHEME_CTOR_PARAMS)
        : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile),
          m_dwBootCodeMaxBB(0),
          m_dwTokensMaxBB(0),
          m_dwTokensPhyStartBlock(0),
          m_dwOSImagePhyStartBlock(0) {
        dbgprintf("BBMgr_PalmMP: contruct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_PalmMP>(params); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override {
        const uint64_t room = uint64_t(m_dev_blocks) + m_dwBootCodeMaxBB + m_dwTokensMaxBB;
        const uint64_t fit = room > m_blk_bad_max ? room - m_blk_bad_max : 0;
        return m_img_blocks < fit ? m_img_blocks : uint32_t(fit);
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;
    ~BBMgr_PalmMP() override { dbgprintf("BBMgr_PalmMP: dtor\n"); }

private:
    bool IsReserve(uint32_t a) const {
        const uint32_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
        return (a < t && a >= t - m_dwBootCodeMaxBB) || (a < o && a >= o - m_dwTokensMaxBB);
    }
    uint32_t Listed(int s, uint32_t lo, uint32_t hi) const {
        return partition_walk::CountListed(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], lo, hi);
    }
    bool FailSocket(int s, const char* msg) {
        m_flashapi_p->Post2EvtLog(msg);
        return m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0;
    }

    uint32_t m_dwBootCodeMaxBB;
    uint32_t m_dwTokensMaxBB;
    uint32_t m_dwTokensPhyStartBlock;
    uint32_t m_dwOSImagePhyStartBlock;
};

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    if (!m_flashapi_p->SFValueGet("PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB)) {
        RaiseHere(553, __LINE__, "Missed Special Feature 'PMP: BootCode Parition MaxBB'");
        return;
    }
    if (!m_flashapi_p->SFValueGet("PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB)) {
        RaiseHere(553, __LINE__, "Missed Special Feature 'PMP: Tokens Parition MaxBB'");
        return;
    }
    if (!m_flashapi_p->SFValueGet("PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock)) {
        RaiseHere(553, __LINE__, "Missed PMP: Tokens Parition Physical Block starts'");
        return;
    }
    if (!m_flashapi_p->SFValueGet("PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock)) {
        RaiseHere(553, __LINE__, "Missed PMP: OS Image Parition Physical Block starts'");
        return;
    }
    const uint32_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
    if (t < m_dwBootCodeMaxBB) {
        RaiseHere(553, __LINE__, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        return;
    }
    // Partitions out of order or past the device would wrap the reserve
    // arithmetic below and flag blocks outside the device.
    if (o < t || o >= m_dev_blocks) {
        RaiseHere(553, __LINE__, "ERROR: m_dwOSImagePhyStartBlock must lie between the tokens start and the device end");
        return;
    }
    if (m_dwTokensMaxBB >= o - t) {
        RaiseHere(553, __LINE__, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        return;
    }
    for (uint32_t b = t - m_dwBootCodeMaxBB; b < t; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    for (uint32_t b = o - m_dwTokensMaxBB; b < o; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    m_flashapi_p->BlockUsageCommit();
    dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", int(m_dwBootCodeMaxBB), int(m_dwTokensMaxBB), int(t),
              int(o));
}

void BBMgr_PalmMP::BlockNumTranslate(uint32_t a, uint32_t* phys) {
    if (IsReserve(a)) {
        // The highest block that is good on every socket.
        int64_t top = int64_t(m_dev_blocks) - 1;
        for (; top >= 0; --top) {
            bool bad = false;
            for (int s = 0; s < MAX_SOCKET_NUM && !bad; ++s) bad = Listed(s, uint32_t(top), uint32_t(top)) != 0;
            if (!bad) break;
        }
        if (top < 0 || NumBlocksProgGet() > uint64_t(top)) {
            RaiseHere(553, __LINE__, "Too many BadBlocks ERROR: Please use another chip to load!");
            return;
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = uint32_t(top);
        return;
    }
    const uint32_t g = a < m_dwTokensPhyStartBlock ? 0 : a < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                                                        : m_dwOSImagePhyStartBlock;
    SkipTranslate(a, phys, g);
}

bool BBMgr_PalmMP::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool refused = false;
    const uint32_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const int sock = int(SocketNumChange(uint32_t(i) + 1));
        char msg[120];
        if (m_bad_blk_cnt[i] > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(m_bad_blk_cnt[i]), sock, int(m_blk_bad_max));
            refused |= FailSocket(i, msg);
            continue;
        }
        const uint32_t boot = Listed(i, 0, t);
        // A bad block at T lies in the tokens partition: it counts there as
        // well, or the tokens data could run into the OS-image partition.
        const uint32_t tokens = Listed(i, t, o);
        if (boot > m_dwBootCodeMaxBB) {
            std::snprintf(msg, sizeof msg, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                          int(boot), sock);
            refused |= FailSocket(i, msg);
        } else if (tokens > m_dwTokensMaxBB) {
            std::snprintf(msg, sizeof msg, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                          int(tokens), sock);
            refused |= FailSocket(i, msg);
        }
    }
    return refused;
}

namespace {
BBSchemeRecord gRecord = {"Palm MultiPartition", "..\\BBMgr_Palm_MultiPartition.cpp", 93, &BBMgr_PalmMP::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Palm_MultiPartition = {QueryBBScheme, &gRecord._BBDummy};
