#include "bbm/skip/BBMgr_Block0OnlyType.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

BBMgr_Block0OnlyType::BBMgr_Block0OnlyType(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_Block0OnlyType: construct\n");
}

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

BadBlockMgr* BBMgr_Block0OnlyType::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Block0OnlyType>(params);
}

void BBMgr_Block0OnlyType::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized) return;
    m_flashapi_p->BlockUsageSet(1, 0, 1);
    // Every block after block 0, the device's last one included: a last
    // block left in use would be programmed too, and on a device with any
    // bad block its translation runs past the device.
    for (uint32_t b = 1; b < m_dev_blocks; ++b) m_flashapi_p->BlockUsageSet(1, b, 0);
    m_flashapi_p->BlockUsageCommit();
}

uint32_t BBMgr_Block0OnlyType::NumBlocksProgGet() { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

uint32_t BBMgr_Block0OnlyType::NumBlocksReadGet() { return NumBlocksProgGet(); }

namespace {
BBSchemeRecord gRecord = {"Block 0 Only", "..\\BBMgr_Block0OnlyType.cpp", 209, &BBMgr_Block0OnlyType::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Block0OnlyType = {QueryBBScheme, &gRecord._BBDummy};
