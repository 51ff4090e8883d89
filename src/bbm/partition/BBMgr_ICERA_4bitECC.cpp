// "BBM ICERA 4bit ECC": the ICERA layout whose header and bitmap pages carry
// an 8-byte 4-bit BCH parity per chunk (the last chunk of a page stops just
// before its own parity field), and whose header also names the last block
// of boot-code copy 3.
#include <algorithm>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/icera_bch4.h"
#include "bbm/partition/icera_layout.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_ICERA_4bitECC";
constexpr uint32_t kChunk = 528;
constexpr uint32_t kLastChunk = 520;
}  // namespace

class BBMgr_ICERA_4bitECC : public IceraLayout {
public:
    BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS) : IceraLayout(BB_SCHEME_CTOR_ARGS, "BBMgr_ICERA_4bitECC", kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_ICERA_4bitECC>(params); }
    ~BBMgr_ICERA_4bitECC() override { dbgprintf("BBMgr_ICERA_4bitECC: dtor\n"); }

    // The parities of a page in programmed order. The data words are the
    // little-endian 32-bit groups of the page in device order.
    void Calculate4bitECC(uint8_t* page) {
        ToggleDeviceOrder(page);
        const uint32_t n = m_page_sz_bytes / kChunk;
        for (uint32_t f = 0; f < n; ++f) {
            const uint32_t at = m_mainarea_sz_bytes + 16 * f + 8;
            const uint32_t len = f + 1 == n ? kLastChunk : kChunk;
            // Both the chunk and its parity field must lie in the page.
            if (at + icera_bch4::kParityBytes > m_page_sz_bytes || kChunk * f + len > m_page_sz_bytes) break;
            icera_bch4::ChunkParity(page + kChunk * f, len, page + at);
        }
        ToggleDeviceOrder(page);
    }

protected:
    bool LastBootBlockField() const override { return true; }
    void CodePage(uint8_t* page) override { Calculate4bitECC(page); }
    bool ReadBackCodeOk(int, int, uint8_t* page) override {
        const std::vector<uint8_t> saved(page + m_mainarea_sz_bytes, page + m_page_sz_bytes);
        Calculate4bitECC(page);
        if (std::equal(saved.begin(), saved.end(), page + m_mainarea_sz_bytes)) return true;
        m_flashapi_p->Post2EvtLog("BB_TableAnalyzeResult ECC mismatch!\n");
        return false;
    }
};

namespace {
BBSchemeRecord gRecord = {"BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC.cpp", 240, &BBMgr_ICERA_4bitECC::Construct,
                          0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_ICERA_4bitECC = {QueryBBScheme, &gRecord._BBDummy};
