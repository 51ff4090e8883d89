// "TI X-Loader and FFX3.0": two boot images at the device front, each in a
// region of fixed size whose spare blocks at the end absorb its bad blocks
// (skip mapping), then a FlashFX 3.0 file-system area programmed one to one
// with its bad blocks replaced from the reserved area at the device end,
// and the two BMP pages describing the file-system area only.
#include <cstdio>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/vendorfs/ffx_layout.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_TI_XL_FFX3";
// Entries of the map the BMP page takes its first entries from.
constexpr uint32_t kMapEntries = 1024;
}  // namespace

class BBMgr_TI_XL_FFX3 : public FfxBmpLayout {
public:
    BBMgr_TI_XL_FFX3(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t devUserDataMax, uint32_t bbMarkOffset)
        : FfxBmpLayout(kFile, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainWords, spareWords, api, dataWidth,
                       dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, devUserDataMax, bbMarkOffset),
          m_boot_map_p{},
          m_img1_padding(0),
          m_img2_padding(0),
          m_img1_start(0),
          m_img2_start(53),
          m_fs_start(165),
          m_img1_blocks(52),
          m_img2_blocks(56),
          m_sf_name_p{"TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
                      "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
                      "TI Partition: 2nd Image Code Size (blocks)"} {}

    ~BBMgr_TI_XL_FFX3() override {
        dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
        for (uint32_t*& map : m_boot_map_p) {
            if (map) m_flashapi_p->HostBufFree(map);
            map = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_TI_XL_FFX3>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_initialized) return;
        FlashProgAPI* api = m_flashapi_p;
        m_img1_start = 0;
        m_img2_start = 53;
        m_fs_start = 165;
        m_img1_blocks = 52;
        m_img2_blocks = 56;
        uint32_t* values[5] = {&m_img1_start, &m_img2_start, &m_fs_start, &m_img1_blocks, &m_img2_blocks};
        for (int i = 0; i < 5; ++i) {
            uint32_t v = 0;
            if (api->SFValueGet(m_sf_name_p[i], &v)) *values[i] = v;
        }
        char msg[96];
        std::snprintf(msg, sizeof msg, "1st ptn, start at blk #%d, total #%d blks\n", int(m_img1_start),
                      int(m_img1_blocks));
        api->Post2EvtLog(msg);
        std::snprintf(msg, sizeof msg, "2nd ptn, start at blk #%d, total #%d blks\n", int(m_img2_start),
                      int(m_img2_blocks));
        api->Post2EvtLog(msg);
        std::snprintf(msg, sizeof msg, "FFX ptn, start at blk #%d\n", int(m_fs_start));
        api->Post2EvtLog(msg);

        if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start)) {
            Raise(553, __LINE__, kFile, "Image 1 followed by 2 then File System");
            return;
        }
        // A code size beyond its region would map two images onto the same
        // blocks; a file-system start past the device would run the boot
        // maps past their end.
        if (m_img1_blocks > m_img2_start - m_img1_start || m_img2_blocks > m_fs_start - m_img2_start) {
            Raise(553, __LINE__, kFile, "Image code size exceeds its partition");
            return;
        }
        if (m_fs_start > m_dev_blocks) {
            Raise(553, __LINE__, kFile, "File System start block exceeds device size");
            return;
        }
        m_img1_padding = m_img2_start - m_img1_start - m_img1_blocks;
        m_img2_padding = m_fs_start - m_img2_start - m_img2_blocks;

        for (uint32_t*& map : m_boot_map_p) {
            if (!map) map = static_cast<uint32_t*>(api->HostBufGet(4 * m_dev_blocks));
            if (!map) {
                Raise(553, __LINE__, kFile, "Malloc is not successful.");
                return;
            }
        }
        for (uint32_t b = m_img1_start + m_img1_blocks; b < m_img2_start; ++b) api->BlockUsageSet(1, b, 0);
        for (uint32_t b = m_img2_start + m_img2_blocks; b < m_fs_start; ++b) api->BlockUsageSet(1, b, 0);
        if (!SetUpBmpArea(m_blk_bad_max)) return;
        // Logical blocks below the file-system start go through the boot
        // maps; the BMP blocks must lie above them.
        if (m_fs_start > m_bmp_logical_blk) {
            Raise(553, __LINE__, kFile, "File System start block exceeds the user area");
            return;
        }
    }

    bool HasSpecialBBmark() override { return false; }
    uint16_t* GetSpecialBBmark() override { return nullptr; }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        if (!m_boot_map_p[3] || !m_bmp_page_p[3][1]) return false;  // Initialize did not finish
        char msg[128];
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t c = m_bad_blk_cnt[s];
            const int dut = int(SocketNumChange(uint32_t(s) + 1));
            msg[0] = '\0';
            if (c > m_blk_bad_max) {
                std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(c),
                              dut, int(m_blk_bad_max));
            } else {
                uint32_t a = 0, b = 0;
                for (uint32_t i = 0; i < c; ++i) {
                    const uint32_t blk = m_bad_blk_tbl_p[s][i].BlockNum;
                    if (blk <= m_img2_start)
                        ++a;
                    else if (blk <= m_fs_start)
                        ++b;
                }
                if (a > m_img1_padding)
                    std::snprintf(msg, sizeof msg,
                                  "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on "
                                  "DUT%d \n",
                                  int(a), dut);
                else if (b > m_img2_padding)
                    std::snprintf(msg, sizeof msg,
                                  "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on "
                                  "DUT%d \n",
                                  int(b), dut);
            }
            if (msg[0] == '\0') continue;
            m_flashapi_p->Post2EvtLog(msg);
            if (m_flashapi_p->DUTErrorSet(6, uint8_t(1u << s), 0, 1) == 0) return true;
        }
        MapBlocks();
        return BMPBufferGenerate();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (!phys) return;
        if (logical < m_fs_start) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_boot_map_p[s] ? m_boot_map_p[s][logical] : logical;
            return;
        }
        FfxBmpLayout::BlockNumTranslate(logical, phys);
    }

    bool BMPBufferGenerate() override {
        const uint32_t cap = MapEntries() > kMapEntries ? MapEntries() : kMapEntries;
        std::vector<uint32_t> entries(cap);
        const ffx::MapView map{entries.data(), cap};
        const uint32_t g = m_dev_blocks - m_fs_start;
        const uint32_t q = (3 * g) >> 7;
        ffx::BmpFields fields{};
        fields.user_size = InsertParityBit(g - q, 31, 32, 1);
        fields.block_size = uint16_t(InsertParityBit((m_mainarea_sz_words * m_pages_per_blk) & 0xFFFFu, 15, 16, 1));
        fields.reserve = uint16_t(InsertParityBit(q & 0xFFFFu, 15, 16, 1));
        bool refused = false;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_bmp_phys_blk[s] = ffx::TopWalkMap(m_bad_blk_tbl_p[s], m_bad_blk_cnt[s], m_dev_blocks, m_rba_blocks,
                                                map, m_fs_start, true);
            if (!CheckSocketFits(s, m_bad_blk_cnt[s])) refused = true;
            WriteBothCopies(s, fields, entries.data(), MapEntries());
        }
        return refused;
    }

private:
    // Logical block -> physical block below the file-system start: each boot
    // segment skips the socket's bad blocks from its own start; the unused
    // rest of a region maps to 0 (it is never programmed).
    void MapBlocks() {
        struct Segment {
            uint32_t first, end, phys_start;
            bool mapped;
        };
        const Segment segments[5] = {{0, m_img1_start, 0, true},
                                     {m_img1_start, m_img1_start + m_img1_blocks, m_img1_start, true},
                                     {m_img1_start + m_img1_blocks, m_img2_start, 0, false},
                                     {m_img2_start, m_img2_start + m_img2_blocks, m_img2_start, true},
                                     {m_img2_start + m_img2_blocks, m_fs_start, 0, false}};
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const BadBlkTable* list = m_bad_blk_tbl_p[s];
            const uint32_t count = m_bad_blk_cnt[s];
            auto listed = [&](uint32_t b) {
                for (uint32_t i = 0; i < count; ++i)
                    if (list[i].BlockNum == b) return true;
                return false;
            };
            for (const Segment& seg : segments) {
                uint32_t cand = seg.phys_start;
                for (uint32_t l = seg.first; l < seg.end; ++l) {
                    if (!seg.mapped) {
                        m_boot_map_p[s][l] = 0;
                        continue;
                    }
                    while (listed(cand)) ++cand;
                    m_boot_map_p[s][l] = cand++;
                }
            }
        }
    }

    uint32_t* m_boot_map_p[MAX_SOCKET_NUM];
    uint32_t m_img1_padding;
    uint32_t m_img2_padding;
    uint32_t m_img1_start;
    uint32_t m_img2_start;
    uint32_t m_fs_start;
    uint32_t m_img1_blocks;
    uint32_t m_img2_blocks;
    const char* m_sf_name_p[5];
};

namespace {
BBSchemeRecord gRecord = {"TI X-Loader and FFX3.0", "..\\BBMgr_TI_XL_FFX3.cpp", 141, &BBMgr_TI_XL_FFX3::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace
extern const BBSchemeEntry BBScheme_BBMgr_TI_XL_FFX3 = {QueryBBScheme, &gRecord._BBDummy};
