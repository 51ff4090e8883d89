#include "bbm/skip/BBMgr_Magellan_Nav_Skip.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Magellan_Nav_Skip";
}  // namespace

BBMgr_Magellan_Nav_Skip::BBMgr_Magellan_Nav_Skip(BB_SCHEME_CTOR_PARAMS)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile), m_special_bb_mark_p(nullptr) {}

BBMgr_Magellan_Nav_Skip::~BBMgr_Magellan_Nav_Skip() {
    FreeMarkDescriptor(m_flashapi_p, m_special_bb_mark_p);
    dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Magellan_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Magellan_Nav_Skip>(params);
}

void BBMgr_Magellan_Nav_Skip::Initialize() {
    if (!m_special_bb_mark_p) {
        if (m_dev_word_size != 1) {
            RaiseHere(553, __LINE__, "device data width specified niether 16 nor 8!?");
            return;
        }
        m_special_bb_mark_p = NewMarkDescriptor(m_flashapi_p, kMarkEntries);
        if (!m_special_bb_mark_p) {
            RaiseHere(553, __LINE__, "Allocation of special bad block mark failed.");
            return;
        }
        m_special_bb_mark_p[5] = 3;
        m_special_bb_mark_p[kMarkEntries - 1] = 15;
    }
    BadBlockMgr::Initialize();
}

void BBMgr_Magellan_Nav_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) { SkipTranslate(logical, phys, 0); }

bool BBMgr_Magellan_Nav_Skip::HasSpecialBBmark() { return true; }

uint16_t* BBMgr_Magellan_Nav_Skip::GetSpecialBBmark() { return m_special_bb_mark_p; }

namespace {
BBSchemeRecord gRecord = {"Magellan Navigation large blocks", "..\\BBMgr_Magellan_Nav_Skip.cpp", 150,
                          &BBMgr_Magellan_Nav_Skip::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Magellan_Nav_Skip = {QueryBBScheme, &gRecord._BBDummy};
