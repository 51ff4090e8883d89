#include "bbm/skip/BBMgr_Skip_BBMark.h"

#include "bbm/BBSchemeFrame.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BBMgr_Skip_BBMark";
}  // namespace

BBMgr_Skip_BBMark::BBMgr_Skip_BBMark(BB_SCHEME_CTOR_PARAMS)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, kFile), m_spec_bbmark_p(nullptr) {}

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() {
    dbgprintf("BBMgr_Skip_BBMark: dtor\n");
    FreeMarkDescriptor(m_flashapi_p, m_spec_bbmark_p);
}

BadBlockMgr* BBMgr_Skip_BBMark::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_BBMark>(params);
}

void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_initialized || m_spec_bbmark_p) return;

    uint32_t offset = 0;
    if (!BB_SF_REQUIRED("Bad Block Marker Offset", &offset, kFile)) return;
    uint32_t masks = 0;
    if (!m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks)) masks = 0;
    // Position 31 holds the end code: a marker there would cut the
    // descriptor open.
    if (offset > kMarkEntries - 2) {
        RaiseHere(553, __LINE__, "Invalid setting for \"Bad Block Marker Offset\"");
        return;
    }
    uint16_t code = 0;
    if (m_dev_word_size == 1) {
        code = 3;
    } else if (m_dev_word_size == 2) {
        static const uint16_t kByMask[3] = {1, 3, 5};
        code = masks < 3 ? kByMask[masks] : 0;
    } else {
        RaiseHere(553, __LINE__, "device data width specified niether 16 nor 8!?");
        return;
    }
    m_spec_bbmark_p = NewMarkDescriptor(m_flashapi_p, kMarkEntries);
    if (!m_spec_bbmark_p) {
        RaiseHere(553, __LINE__, "Allocation of special bad block mark failed.");
        return;
    }
    m_spec_bbmark_p[kMarkEntries - 1] = 15;
    m_spec_bbmark_p[0] = code;
    m_spec_bbmark_p[5] = code;
    m_spec_bbmark_p[offset] = code;
}

void BBMgr_Skip_BBMark::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip_BBMark::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(logical, phys, start);
}

bool BBMgr_Skip_BBMark::HasSpecialBBmark() { return true; }

uint16_t* BBMgr_Skip_BBMark::GetSpecialBBmark() { return m_spec_bbmark_p; }

namespace {
BBSchemeRecord gRecord = {"Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark.cpp", 60,
                          &BBMgr_Skip_BBMark::Construct, 0};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

extern const BBSchemeEntry BBScheme_BBMgr_Skip_BBMark = {QueryBBScheme, &gRecord._BBDummy};
