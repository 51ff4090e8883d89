// "Samsung GBBM2_UPCB": the GBBM2 layout with the PCB blocks read back too,
// both UPCB blocks carrying the header and the map on large pages over the
// image's own page, the small-page spare rule on 16-bit devices as well, and
// the LPCB's page 0 optionally taken from the last block of a device-sized
// image ("LPCB location in image file" = 1).
#include <cstdio>
#include <new>
#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "bbm/replacement/BBMgr_GBBM2.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_GBBM2_UPCB";
}  // namespace

class BBMgr_GBBM2_UPCB : public BBMgr_GBBM2 {
public:
    using BBMgr_GBBM2::BBMgr_GBBM2;
    ~BBMgr_GBBM2_UPCB() override {
        dbgprintf("BBMgr_GBBM2_UPCB: dtor\n");
        delete[] m_extra_buf_p;
        m_extra_buf_p = nullptr;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_GBBM2_UPCB>(params); }

    uint32_t NumBlocksReadGet() override { return m_data_blk_cnt + 3; }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        if (m_LPCB_Location == 1 && block == m_data_blk_cnt + kLpcb) {
            DATA_MODE_E mode = DATA_FROM_IMAGE;
            uint8_t* d[4] = {};
            PageDataGetExtra(m_dev_blocks - 1, page, mode, d, info);
            data = d[0];
            return;
        }
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }

    // A page anywhere in the image: from the window when it lies inside,
    // else fetched from the host into the scheme's own page buffer.
    virtual void PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info);

    static const char* const m_LPCB_location_str;

protected:
    const char* FileName() const override { return kFile; }
    bool LargeWordsSupported(uint32_t words) const override { return words == 1024 || words == 2048; }
    void SmallSpare16(uint8_t* buf, int kind) const override {
        // The 8-bit rule on the first 16 spare bytes, the code over the
        // first 512 main bytes.
        SetSpareAreaValues(buf, buf + m_mainarea_sz_bytes, kind);
    }
    void ReadLastFeatures() override;
    void LargePage(uint32_t d, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

private:
    uint32_t m_LPCB_Location = 0;
    uint8_t* m_extra_buf_p = nullptr;
};

const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

void BBMgr_GBBM2_UPCB::ReadLastFeatures() {
    uint32_t loc = 0;
    if (!SFValueGetPrivate(m_LPCB_location_str, &loc, __LINE__, kFile)) return;
    char msg[100];
    if (loc == 0) {
        std::snprintf(msg, sizeof msg, "m_LPCB_Location=0, Next block after UPCB#2");
    } else if (loc == 1) {
        std::snprintf(msg, sizeof msg, "m_LPCB_Location=1, Last block of device image");
    } else if (loc == 2) {
        std::snprintf(msg, sizeof msg, "m_LPCB_Location=2, Last block of device image (DLL handle)");
        loc = 0;
    } else {
        std::snprintf(msg, sizeof msg, "Error: m_LPCB_Location = %d is larger than 2", int(loc));
        loc = 0;
    }
    m_flashapi_p->Post2EvtLog(msg);
    m_LPCB_Location = loc;
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                        ImagePageInfo& info) {
    mode = DATA_FROM_IMAGE;
    if (!data) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    const uint64_t pageBytes = m_page_sz_bytes;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * pageBytes;
    if (offset >= uint64_t(m_img_blocks) * m_pages_per_blk * pageBytes || page >= m_pages_per_blk) {
        Raise(40, __LINE__, kFile, nullptr);
        return;
    }
    const uint64_t start = info.WindowOffset(), bytes = info.WindowBytes();
    uint8_t* p = nullptr;
    if (offset >= start && offset - start + pageBytes <= bytes) {
        p = info.beg_data_p + size_t(offset - start);
    } else {
        if (!m_extra_buf_p) m_extra_buf_p = new (std::nothrow) uint8_t[m_page_sz_bytes];
        // A short answer would leave stale bytes in the page: a failure too.
        if (!m_extra_buf_p || m_flashapi_p->ImageBufGet(offset, m_extra_buf_p, m_page_sz_bytes) < m_page_sz_bytes) {
            Raise(40, __LINE__, kFile, nullptr);
            return;
        }
        p = m_extra_buf_p;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = p;
}

void BBMgr_GBBM2_UPCB::LargePage(uint32_t d, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
    if (page >= 2) {
        AllFF(mode, data, DATA_FROM_IMAGE);
        return;
    }
    const uint32_t logical = m_data_blk_cnt + d;
    if (page == 1) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) ComposeMapPage(i, d == kLpcb ? kLpcbMap : kUpcbMap);
        PerSocket(mode, data, m_compose_buf_p);
        return;
    }
    const uint8_t* image = nullptr;
    if (d == kLpcb && m_LPCB_Location == 1) {
        DATA_MODE_E m = DATA_FROM_IMAGE;
        uint8_t* img[4] = {};
        PageDataGetExtra(m_dev_blocks - 1, 0, m, img, info);
        image = img[0];
    } else {
        image = ImagePage(logical, 0, info);
    }
    if (!image) return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        ComposeHeaderPage(i, d == kLpcb ? kLpcbHeader : kUpcbHeader, image);
        if (d == kUpcb2) {
            // UPCB 2 names UPCB 1 as its partner, in the page's byte order.
            uint8_t* c = m_compose_buf_p[i];
            for (uint32_t s = 0; s < 2; ++s) {
                uint8_t* f = c + s * kSectorBytes + 10;
                if (TablesSwapped())
                    be::Store16(f, uint16_t(FirstUpcb(i)));
                else
                    le::Store16(f, uint16_t(FirstUpcb(i)));
            }
        }
    }
    PerSocket(mode, data, m_compose_buf_p);
}

namespace {
BBSchemeRecord gRecord = {"Samsung GBBM2_UPCB", "..\\BBMgr_GBBM2_UPCB", 28, &BBMgr_GBBM2_UPCB::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_GBBM2_UPCB = {QueryBBScheme, &gRecord._BBDummy};
