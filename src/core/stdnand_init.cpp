// StdNand initialisation: the general special features, the hardware layer,
// the scheme, the Quickwave decisions; and the destruction of it all.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BadBlockMgr.h"
#include "buildinfo.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "stdnand";

// The built-in descriptor: the mark word 0 compared whole, then the end.
constexpr uint16_t kBuiltInBBmark[kBBmarkDescriptorEntries] = {2, 0, 0, 0, 0, 0, 15};
constexpr int kMarkEntries = 32;  // entries 0..31 name spare words; 32 ends the descriptor
constexpr uint16_t kEndCode = 15;

// Error bits the sequencer can count per socket and page: its counters are
// four bits wide and stop at 15, so 15 could never be told from "more".
constexpr uint32_t kMaxErrBitsAllowed = 14;

// The time of day of the build: the last field of "Month DD YYYY hh:mm:ss".
const char* BuildTimeOfDay() {
    static const char kDate[] = ZORV_BUILD_DATE;
    const char* t = std::strrchr(kDate, ' ');
    return t ? t + 1 : kDate;
}

}  // namespace

bool bDisable_QW = false;
uint16_t default_BBmark_16bitsmallpage[kBBmarkDescriptorEntries] = {2, 0, 0, 0, 0, 0, 15};

void StdNand::ModuleReset() {
    bDisable_QW = false;
    std::memcpy(default_BBmark_16bitsmallpage, kBuiltInBBmark, sizeof kBuiltInBBmark);
}

// --- Helpers -------------------------------------------------------------------

bool StdNand::Feature(const char* name, uint32_t* v) {
    *v = 0;
    return m_FlashAPI_p->SFValueGet(name, v) != 0;
}

void StdNand::Log(const char* text) { m_FlashAPI_p->Post2EvtLog(text); }

void StdNand::Raise(uint32_t code, uint16_t line, const char* msg) { AlgRaise(m_FlashAPI_p, code, line, kFile, msg); }

uint32_t StdNand::DieCount() const { return ((m_DevParms_p->DieFlags >> 8) & 0xFu) + 1u; }

int StdNand::QueryExpOnChipECCState(int blk) {
    int state = m_bb_mgr_p ? m_bb_mgr_p->QueryExpOnChipECCState(blk) : 0;
    if (m_bHardwareEcc) state |= 0x0F;
    return state;
}

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    std::memset(p, 0, sizeof *p);
    p->PageSize = m_MainWords + m_SpareWords;
    switch (m_AleStyle) {
    case 0: p->NumAddrBytes = 3; break;
    case 1: case 2: case 4: p->NumAddrBytes = 4; break;
    case 3: case 5: case 6: case 7: p->NumAddrBytes = 5; break;
    default: Raise(552, __LINE__, "m_AleStyle invalid"); break;
    }
    p->DataWidth = m_DataWidth;
    p->WaitStates = m_WaitStates;
    p->TwoByteReadCmd = (m_DevParms_p->Flags34 & 0x11u) != 0;
    p->BusyPollDelay = m_uSdelayBusyPoll;
}

uint8_t* StdNand::PreProgFlagsFor(uint32_t count) {
    const uint32_t want = count + 5;
    if (m_PreProgFlags_p && want <= m_PreProgFlagsSize) return m_PreProgFlags_p;
    uint8_t* grown = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(want));
    if (!grown) {
        Raise(553, __LINE__, "No enough memory m_PreProgFlags_p");
        return nullptr;
    }
    std::memset(grown, 0, want);
    if (m_PreProgFlags_p) {
        std::memcpy(grown, m_PreProgFlags_p, m_PreProgFlagsSize);
        m_FlashAPI_p->HostBufFree(m_PreProgFlags_p);
    }
    m_PreProgFlags_p = grown;
    m_PreProgFlagsSize = want;
    return grown;
}

// --- Initialize ------------------------------------------------------------------

int StdNand::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", BuildTimeOfDay());
    if (!m_FlashAPI_p) {
        // Nothing can be allocated or asked without the host.
        Raise(32, __LINE__, "not intialized");
        return 1;
    }
    if (!InitMaps()) return 1;
    ZorvAlgorithm::Initialize();
    if (!InitHardware()) return 1;

    uint32_t v = 0;
    if (Feature("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = v;
    InitMarkFeatures();
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", int(m_BlkBadMax),
              int(m_BadBlkmarkOffset), unsigned(m_BBMarkCompMask));
    InitBusyPoll();

    if (m_NandApi_p->SpeedUpInstalled()) {
        NAND_API_PARMS p;
        InitAPIParams(&p);
        m_NandApi_p->SetFPGADefaults();
        m_NandApi_p->SM_InitNandParameters(&p);
    }
    m_NandApi_p->InitPins(m_CePin, m_WePin, m_OePin, m_AlePin, m_ClePin);
    BadBlockMgr::GetAllBBSchemes();
    if (!InitScheme()) return 1;

    (void)m_FlashAPI_p->ParamTextGet(19);
    m_bCheckBBMarkInImage = !(Feature("Check BB Marker In DataFile", &v) && v == 0);
    if (!InitJobFeatures()) return 1;
    for (int i = 0; i < kSockets; ++i) m_SktReadReg_p[i] = m_FlashAPI_p->HWRegPtrGet(uint32_t(13 + i));

    const uint32_t f34 = m_DevParms_p->Flags34;
    m_ReadyBit = 0x40;
    if (f34 & (1u << 23)) {
        m_ReadyBit = uint16_t(1u << ((f34 >> 20) & 7u));
        dbgprintf("Ready Bit status is 0x%X\n", unsigned(m_ReadyBit));
    }
    if (!InitVerifyFeatures()) return 1;
    if (!InitPageBuffers()) return 1;
    if (!InitMarkStyle()) return 1;
    if (!InitDies()) return 1;

    const uint32_t dies = DieCount();
    dbgprintf("bad block detection is #%d\n", int(m_BBDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", int(dies));
    if (m_DevParms_p->DieFlags & (1u << 12)) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (m_DevParms_p->DieFlags & (1u << 2)) dbgprintf("Force VESK to use std mode\n");
    if (m_PageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", int(m_PageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");
    if (!InitPreProgFlags()) return 1;

    Log("While an addressed error report, The address is formatted as:\n");
    Log("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    m_bNoSafetyIdCheck = Feature("forcely close safety ID check", &v) && v != 0;
    if (m_bNoSafetyIdCheck)
        Log("safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
            "been forcely closed, NOT recommend!\n");
    m_bHardwareEcc = Feature("Hardware ECC", &v) && v == 1;
    InitQuickwave();
    InitExtraIds();
    return 0;
}

bool StdNand::InitMaps() {
    if (!m_PrimaryBadBlockInfo_p) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p) {
            Raise(553, __LINE__, "No enough memory m_PrimaryBadBlockInfo_p");
            return false;
        }
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p) {
            Raise(553, __LINE__, "No enough memory m_SecondaryBadBlockInfo_p");
            return false;
        }
    }
    return true;
}

bool StdNand::InitHardware() {
    if (!m_NandApi_p) m_NandApi_p = NANDHardwareAPI::CreateObj();
    // Without an object (the pool raised its own error) there is nothing to
    // initialise: the same failure as a refused initialisation.
    if (!m_NandApi_p || m_NandApi_p->Initialize(m_FlashAPI_p, m_bLegacyDevice) != 0) {
        Raise(552, __LINE__, "NandAPI initialize failed");
        return false;
    }
    return true;
}

void StdNand::InitMarkFeatures() {
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    uint32_t v = 0;
    if (Feature("BB: mark position", &v) && v < m_SpareWords) {
        m_BadBlkmarkOffset = v;
        // The descriptor names spare words 0..31 only; a mark beyond them
        // keeps the descriptor as it is.
        if (smallPage16 && v < uint32_t(kMarkEntries)) {
            for (int i = 0; i < kMarkEntries; ++i) default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[kMarkEntries] = kEndCode;
            default_BBmark_16bitsmallpage[v] = 2;
        }
    }

    m_BBMarkCompMask = m_BusCompMask;
    // The mask is 16 bits; one that hides the whole word is no mask, whatever
    // the bits above (no factory mark would be seen otherwise).
    if (Feature("BB: mark mask", &v) && uint16_t(v) != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = uint16_t(v);
        if (!smallPage16) return;
        // Codes come in pairs by compared part: 1/2 whole word, 3/4 low byte,
        // 5/6 high byte (odd AND, even OR). The mask picks the part.
        int shift;
        switch (m_BBMarkCompMask) {
        case 0x0000: shift = 0; break;
        case 0xFF00: shift = 2; break;
        case 0x00FF: shift = 4; break;
        default: return;
        }
        for (int i = 0; i < kMarkEntries; ++i) {
            uint16_t& code = default_BBmark_16bitsmallpage[i];
            if (code == 2 || code == 4 || code == 6)
                code = uint16_t(2 + shift);
            else if (code == 1 || code == 3 || code == 5)
                code = uint16_t(1 + shift);
        }
    }
}

void StdNand::InitBusyPoll() {
    const uint32_t n = (m_DevParms_p->Flags >> 8) & 0xFu;
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * (1u << n) - 50u;
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", int(m_uSdelayBusyPoll));
}

bool StdNand::InitScheme() {
    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.DevBlocks = m_DevBlocks;
        p.ImgBlocks = m_ImgBlocks;
        p.PagesPerBlock = m_PagesPerBlock;
        p.BlkBadMax = m_BlkBadMax;
        p.MainWords = m_MainWords;
        p.SpareWords = m_SpareWords;
        p.FlashApi = m_FlashAPI_p;
        p.DataWidth = m_DevParms_p->DataWidth;
        p.DieAvailStart = uint32_t(m_DieAvailStart);
        p.DieImgStart = uint32_t(m_DieImgStart);
        p.DieAvailEnd = uint32_t(m_DieAvailEnd);
        p.DieImgEnd = uint32_t(m_DieImgEnd);
        p.DevUserDataMax = uint32_t(m_DevUserDataMax);
        m_bb_mgr_p = BadBlockMgr::Construct(&p, const_cast<char*>(m_BBSchemeKey));
    }
    if (m_bb_mgr_p) {
        const uint32_t offset = m_bb_mgr_p->GetBadBlockMarkOffset();
        if (offset != 0) m_BadBlkmarkOffset = offset & 0xFFu;
        m_bb_mgr_p->Initialize();
        m_bb_mgr_p->NewImageDataNotify();
        m_bSchemeReady = true;
    }
    if (!m_bSchemeReady) {
        Raise(553, __LINE__, "Initialization failed");
        return false;
    }
    return true;
}

bool StdNand::InitJobFeatures() {
    uint32_t v = 0;
    char text[96];
    m_ErrBitsAllowed = m_ErrBitsAllowed2 = 0;
    if (Feature("Error bits allowed in one page", &v)) {
        std::snprintf(text, sizeof text, "Error bits allowed in one page=%d", int(v));
        Log(text);
        if (v > kMaxErrBitsAllowed) {
            Raise(553, __LINE__, "Error bits allowed in one page exceeds maximum of 14");
            return false;
        }
        m_ErrBitsAllowed = m_ErrBitsAllowed2 = v;
    }

    m_bForceOtpBlankCheck = Feature("Force OTP Blank Check", &v) && v != 0;
    if (m_bForceOtpBlankCheck) dbgprintf("Force OTP Blank Check Enabled \n");

    m_BBSchemeNum = 1;
    if (Feature("Bad block handling type", &v)) {
        m_BBSchemeNum = v;
        if (v == 0) dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    }

    m_bFill00InitialBB = 0;
    if (Feature("Fill00 to Initial BB", &v) && v != 0) {
        if (m_FlashAPI_p->JobTypeGet() != 1) {
            Raise(553, __LINE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
            return false;
        }
        m_bFill00InitialBB = 1;
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }
    return true;
}

bool StdNand::InitVerifyFeatures() {
    uint32_t v = 0;
    char text[96];
    static const char kVerifyAfter[] = "Verify After Programming";
    static const char kVerifyLevel[] = "Verify Level";

    if (Feature(kVerifyAfter, &v)) {
        std::snprintf(text, sizeof text, "%s=%d", kVerifyAfter, int(v));
        Log(text);
        if (v > 1) {
            std::snprintf(text, sizeof text, "Unexpected setting for %s", kVerifyAfter);
            Raise(553, __LINE__, text);
            return false;
        }
        m_bVerifyAfterProg = v == 1;
    }

    m_VerifyLevel = 1;
    if (Feature(kVerifyLevel, &v)) {
        std::snprintf(text, sizeof text, "%s=%d", kVerifyLevel, int(v));
        Log(text);
        switch (v) {
        case 100: m_VerifyLevel = 1; break;
        case 50: m_VerifyLevel = 2; break;
        case 25: m_VerifyLevel = 4; break;
        case 10: m_VerifyLevel = 10; break;
        default:
            std::snprintf(text, sizeof text, "Unexpected setting for %s", kVerifyLevel);
            Raise(553, __LINE__, text);
            return false;
        }
    }
    return true;
}

bool StdNand::InitPageBuffers() {
    if (!m_BlankPage_p) {
        m_BlankPage_p = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(m_PageBytes));
        if (!m_BlankPage_p) {
            Raise(553, __LINE__, "No enough memory m_BlankPage_p");
            return false;
        }
    }
    std::memset(m_BlankPage_p, 0xFF, m_PageBytes);

    uint32_t v = 0;
    m_bSkipFreePages = Feature("Skip Free Pages", &v) && v != 0;
    m_bSkipLastFreeSpace = Feature("Skip Last Free Space", &v) && v != 0;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return true;
    if (m_bSkipFreePages) dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
        dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                  "programming\n");
    if (!m_pPageFreeStatus) {
        // One bit per image page, rounded up to whole bytes.
        const uint32_t bytes = (m_ImgBlocks * m_PagesPerBlock + 7u) / 8u;
        m_pPageFreeStatus = static_cast<uint8_t*>(m_FlashAPI_p->HostBufGet(bytes));
        if (!m_pPageFreeStatus) {
            Raise(553, __LINE__, "No enough space for m_pPageFreeStatus");
            return false;
        }
        std::memset(m_pPageFreeStatus, 0, bytes);
    }
    if (!m_pBlockLastFreeSpaceBgnPage) {
        const uint32_t bytes = 2u * m_ImgBlocks;
        m_pBlockLastFreeSpaceBgnPage = static_cast<uint16_t*>(m_FlashAPI_p->HostBufGet(bytes));
        if (!m_pBlockLastFreeSpaceBgnPage) {
            Raise(553, __LINE__, "No enough space for m_pBlockLastFreeSpaceBgnPage");
            return false;
        }
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, bytes);
    }
    return true;
}

bool StdNand::InitMarkStyle() {
    uint32_t v = 0;
    m_BBMarkStyle = m_BBDetection = 0;
    if (!(Feature("bad block detection", &v) && v != 0)) return true;
    m_BBDetection = v;
    m_BBMarkStyle = uint32_t(m_bb_mgr_p->BB_QueryStyle());
    Log("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
    Log("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
    case 0: Log("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
    case 1: Log("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
    case 2: Log("BBM Use BBMARK_TABLE BB mark style\n"); break;
    default: Raise(553, __LINE__, "Error: Unknown BB MARK STYLE"); return false;
    }
    return true;
}

bool StdNand::InitDies() {
    if (m_DieInfo_p) return true;
    if (DieCount() > 1) {
        Raise(553, __LINE__, "Error: No die info while die numbers > 1");
        return false;
    }
    m_DieInfo_p = new NandDieInfo[kDefaultDieEntries]();
    m_bOwnDieInfo = true;
    m_DieInfo_p[0].DeviceId = m_DevParms_p->DeviceId;
    m_DieInfo_p[0].CePin = m_CePin;
    m_DieInfo_p[0].FirstBlock = 0;
    m_DieInfo_p[0].LastBlock = m_DevBlocks - 1;
    return true;
}

bool StdNand::InitPreProgFlags() {
    const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
    if (n == 0) return true;
    if (m_PreProgFlags_p) {
        m_FlashAPI_p->HostBufFree(m_PreProgFlags_p);
        m_PreProgFlags_p = nullptr;
        m_PreProgFlagsSize = 0;
    }
    if (!PreProgFlagsFor(n)) return false;
    dbgprintf("#%d blocks needs to be pre-programmed!\n", int(n));
    return true;
}

void StdNand::InitQuickwave() {
    uint32_t v = 0;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_QW = true;
        Log("Disable QW as Skip Free Pages enabled.\n");
    }
    const uint32_t blocks = m_bb_mgr_p->NumBlocksProgGet();
    for (uint32_t i = 0; i < blocks; ++i) {
        if (m_FlashAPI_p->BlockUsageGet(1, uint32_t(i + m_BlockUsageBase)) && QueryExpOnChipECCState(int(i))) {
            bDisable_QW = true;
            Log("Disable QW as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (DieCount() > 1) {
        bDisable_QW = true;
        Log("Disable QW as Multi-Dies not supported yet\n");
    }
    if (Feature("Disable Quickwave", &v) && v != 0) {
        bDisable_QW = true;
        Log("Disable QW as special feature disabled it\n");
    }
    if (!bDisable_QW) {
        Log("WARNNING: Quickwave can't fully support checking BB mark within data file\n");
        Log("Quickwave can be disabled via speical feature [Disable Quickwave]\n");
    }
}

void StdNand::InitExtraIds() {
    uint32_t v = 0;
    m_ExtraIdCnt = 0;
    if (!Feature("extra ID: check extra IDs", &v)) return;
    if (v >= 1 && v <= 10) m_ExtraIdCnt = v;
    char name[48];
    for (uint32_t i = 1; i <= m_ExtraIdCnt; ++i) {
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", int(i));
        m_ExtraId[i - 1] = Feature(name, &v) ? uint16_t(v) : uint16_t(0xFFFF);
    }
    if (m_ExtraIdCnt == 0) return;
    char text[160];
    int len = std::snprintf(text, sizeof text, "check #%d extra IDs: ", int(m_ExtraIdCnt));
    for (uint32_t i = 0; i < m_ExtraIdCnt && len > 0 && size_t(len) < sizeof text; ++i)
        len += std::snprintf(text + len, sizeof text - size_t(len), "_0x%X", unsigned(m_ExtraId[i]));
    Log(text);
}

// --- Destruction -------------------------------------------------------------------

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    if (m_NandApi_p) m_NandApi_p->DeleteObj();
    m_NandApi_p = nullptr;
    if (m_bb_mgr_p) m_bb_mgr_p->DeleteObj();
    m_bb_mgr_p = nullptr;

    auto hostFree = [this](auto*& p) {
        if (p && m_FlashAPI_p) m_FlashAPI_p->HostBufFree(p);
        p = nullptr;
    };
    hostFree(m_PrimaryBadBlockInfo_p);
    hostFree(m_SecondaryBadBlockInfo_p);
    m_OtpInfo_p = nullptr;
    hostFree(m_BlankPage_p);
    delete[] m_NewBadBlk_p;
    m_NewBadBlk_p = nullptr;
    delete[] m_NewBadCnt_p;
    m_NewBadCnt_p = nullptr;
    hostFree(m_pPageFreeStatus);
    hostFree(m_pBlockLastFreeSpaceBgnPage);
    hostFree(m_PreProgFlags_p);
    m_PreProgFlagsSize = 0;

    // The power-up's copy of the bad-block map lives until power-down; an
    // algorithm destroyed before that must not leak it.
    delete[] m_SavedBBMap_p;
    m_SavedBBMap_p = nullptr;
    if (m_bOwnDieInfo) delete[] m_DieInfo_p;
    m_DieInfo_p = nullptr;
    m_bOwnDieInfo = false;
}
