/*
 * Lets a test decide, page by page, which buffers the scheme hands out. Both page lookups consult
 * the static config first and fall back to the base class, whose image page also feeds the
 * per-socket variants. Config and counter outlive each scheme object, so Reset has to run before a
 * test fills config.
 */
#include "core/verify/verify_scheme.h"

#include "bbm/BBSchemeFrame.h"

namespace verifytest {

VerifyScheme::Config VerifyScheme::config;
int VerifyScheme::image_notified = 0;

namespace {
BBSchemeRecord gRecord = {"Verify test scheme", "..\\verify_scheme.cpp", int(VerifyScheme::kNumber),
                          &VerifyScheme::Construct, 0};
bool QueryVerifyScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

void VerifyScheme::Reset() {
    config = Config();
    image_notified = 0;
}

void VerifyScheme::Register() { BadBlockMgr::AddBBScheme(&QueryVerifyScheme); }

BadBlockMgr* VerifyScheme::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<VerifyScheme>(params); }

std::vector<uint8_t> VerifyScheme::SocketPage(const uint8_t* page, size_t bytes, int s) {
    std::vector<uint8_t> v(page, page + bytes);
    // With a page of zeros, socket 2 gets 0x40 first and 0x04 last; the page must have at least
    // one byte.
    v.front() = uint8_t(v.front() ^ (0x10u << s));
    v.back() = uint8_t(v.back() ^ (0x01u << s));
    return v;
}

void VerifyScheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                               ImagePageInfo& info) {
    const PageKey key{block, page};
    if (config.no_data.count(key)) {
        mode = DATA_FROM_IMAGE;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!config.per_socket.count(key) || !data[0]) return;
    mode = DATA_PER_SOCKET;
    // Kept before the loop, because its first pass replaces or nulls data[0].
    const uint8_t* imagePage = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (config.per_socket_left_out & (1u << s)) {
            data[s] = nullptr;
            continue;
        }
        // own_ keeps the copy valid after the return, until the next per-socket page overwrites
        // it.
        own_[s] = SocketPage(imagePage, m_page_sz_bytes, s);
        data[s] = own_[s].data();
    }
}

void VerifyScheme::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    if (config.not_read.count(PageKey{block, page})) {
        data = nullptr;
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, data, info);
}

}  // namespace verifytest
