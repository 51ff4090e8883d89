// "BBM ICERA": the ICERA layout with a 2-byte code per 528-byte chunk of the
// header and bitmap pages.
#include "bbm/BBSchemeFrame.h"
#include "bbm/partition/icera_layout.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_ICERA";
constexpr uint32_t kChunk = 528;
}  // namespace

class BBMgr_ICERA : public IceraLayout {
public:
    BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS) : IceraLayout(BB_SCHEME_CTOR_ARGS, "BBMgr_ICERA", kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_ICERA>(params); }
    ~BBMgr_ICERA() override { dbgprintf("BBMgr_ICERA: dtor\n"); }

    // Locating code of `len` bytes (little-endian words; here byte-wise):
    // four column check bits and the XOR of the indices of odd-parity bytes.
    static uint16_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t len) {
        uint32_t l = 0;
        uint8_t c = 0;
        for (uint32_t i = 0; i < len; ++i) {
            c ^= data[i];
            uint8_t v = data[i];
            v ^= v >> 4;
            v ^= v >> 2;
            v ^= v >> 1;
            if (v & 1u) l ^= i;
        }
        const auto bit = [c](int j) { return (c >> j) & 1u; };
        const uint32_t c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
        const uint32_t c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
        const uint32_t c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
        const uint32_t c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
        return uint16_t(c0 | c1 << 1 | c2 << 2 | c3 << 3 | l << 4);
    }

protected:
    uint32_t CodeOffset(uint32_t f) const { return m_mainarea_sz_bytes + 16 * f + 8; }
    uint32_t Chunks() const {
        uint32_t n = m_page_sz_bytes / kChunk;
        while (n > 0 && CodeOffset(n - 1) + 2 > m_page_sz_bytes) --n;  // a code field must lie in the page
        return n;
    }

    void CodePage(uint8_t* page) override {
        ToggleDeviceOrder(page);
        for (uint32_t f = 0; f < Chunks(); ++f) {
            le::Store16(page + CodeOffset(f), 0);
            le::Store16(page + CodeOffset(f), mphalnand_ECCCalculate(page + kChunk * f, kChunk));
        }
        ToggleDeviceOrder(page);
    }

    bool ReadBackCodeOk(int index, int socket, uint8_t* page) override {
        ToggleDeviceOrder(page);
        for (uint32_t f = 0; f < Chunks(); ++f) {
            const uint16_t stored = le::Load16(page + CodeOffset(f));
            le::Store16(page + CodeOffset(f), 0);
            const uint16_t real = mphalnand_ECCCalculate(page + kChunk * f, kChunk);
            if (real != stored) {
                dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
                dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", socket,
                          unsigned(f), int(CodeOffset(f)), int(kChunk * f));
                dbgprintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(real), unsigned(stored));
                m_flashapi_p->Post2EvtLog("BB_TableAnalyzeResult ECC mismatch!\n");
                return false;
            }
            le::Store16(page + CodeOffset(f), stored);
        }
        return true;
    }
};

namespace {
BBSchemeRecord gRecord = {"BBM ICERA", "..\\BBMgr_ICERA.cpp", 152, &BBMgr_ICERA::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_ICERA = {QueryBBScheme, &gRecord._BBDummy};
