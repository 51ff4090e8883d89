/*
 * Serves image pages through the MLC skip scheme but withholds fully blank ones while the host is
 * programming. The constructor prepares a page of 0xFF bytes, and PageDataGet compares each image
 * page with it.
 */
#include "bbm/skip/BBMgr_Skip_MLC3.h"

#include <cstring>

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_MLC3";
constexpr uint32_t kOpProgram = 3;
}  // namespace

// The base class is constructed first, so m_page_sz_bytes is already set when it sizes the buffer
// here.
BBMgr_Skip_MLC3::BBMgr_Skip_MLC3(BB_SCHEME_CTOR_PARAMS)
    : MlcSkipScheme(BB_SCHEME_CTOR_ARGS, kFile, nullptr, 0), m_blank_page_p(new uint8_t[m_page_sz_bytes]) {
    std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() {
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
    dbgprintf("BBMgr_Skip_MLC3: dtor\n");
}

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_Skip_MLC3>(params); }

void BBMgr_Skip_MLC3::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
    // The base call has to come first because it supplies the image page that is examined below.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (!data || !data[0] || !m_flashapi_p) return;
    const uint32_t* op = m_flashapi_p->OpModeGet();
    // The page is dropped for this operation alone; in any other the caller gets it unchanged.
    if (!op || op[0] != kOpProgram) return;
    if (std::memcmp(data[0], m_blank_page_p, m_page_sz_bytes) != 0) return;
    // Null pointers for all sockets mark the page as left out. A single byte other than 0xFF, in
    // main or spare, is enough to keep it.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
    dbgprintf("Page Skip on Blk = %u, Page = %u\n", unsigned(block), unsigned(page));
}

namespace {
BBSchemeRecord gRecord = {"Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3.cpp", 139, &BBMgr_Skip_MLC3::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_MLC3 = {QueryBBScheme, &gRecord._BBDummy};
