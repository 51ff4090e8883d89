// "Skip with Check image ECC": a skip scheme for images that carry their own
// spare-area ECC. Block 0 holds the image's logical block 0 whether it is
// bad or not, and a bad block 0 fails no socket.
#include <cstdio>

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_with_Check_image_ECC";
}  // namespace

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Skip_with_Check_image_ECC>(params);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // The base checks without the one on block 0: too many bad blocks, or a
    // bad block other than 0 in the required-good area, fail the socket.
    bool BadBlocksReadNotify() override {
        bool refused = false;
        if (!m_initialized) return false;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            const int n = int(SocketNumChange(uint32_t(i) + 1));
            char msg[100];
            msg[0] = 0;
            if (m_bad_blk_cnt[i] > m_blk_bad_max) {
                std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", n,
                              int(m_bad_blk_cnt[i] + 1));
                m_bad_blk_cnt[i] = m_blk_bad_max;
            } else {
                const uint64_t areaEnd = uint64_t(m_req_good_start) + m_req_good_blocks;
                for (uint32_t k = 0; k < m_bad_blk_cnt[i]; ++k) {
                    const uint32_t b = m_bad_blk_tbl_p[i][k].BlockNum;
                    if (b != 0 && b >= m_req_good_start && b < areaEnd) {
                        std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d", n);
                        break;
                    }
                }
            }
            if (!msg[0]) continue;
            m_flashapi_p->Post2EvtLog(msg);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << i), 0, 1) == 0) refused = true;
        }
        return refused;
    }

    bool NeedBBMStyleErase() override { return true; }
    ~BBMgr_Skip_with_Check_image_ECC() override { dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n"); }

    // Logical 0 on block 0, whatever its state; every other block by the
    // skip walk from `start` (error 40 past the device).
    void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override {
        if (!phys) return;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) phys[k] = logical;
        if (logical == 0) return;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            phys[k] = SkipWalk(k, logical, start);
            if (phys[k] >= m_dev_blocks) {
                Raise(40, __LINE__, kFile, nullptr);
                return;
            }
        }
    }
};

namespace {
BBSchemeRecord gRecord = {"Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC.cpp", 254,
                          &BBMgr_Skip_with_Check_image_ECC::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_with_Check_image_ECC = {QueryBBScheme, &gRecord._BBDummy};
