// StdNand construction: the five entry forms, the constructors and their
// common tail.
#include <cstring>
#include <new>

#include "core/stdnand.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

const char kFile[] = "stdnand";

constexpr uint32_t kLegacyDeviceNums[] = {54,  55,  81,  84,  85,  94,  132, 154, 170, 292, 301, 327,
                                          402, 426, 507, 646, 674, 698, 718, 734, 812, 899, 2125, 2174};

bool IsLegacyNum(uint32_t n) {
    for (uint32_t v : kLegacyDeviceNums)
        if (v == n) return true;
    return false;
}

}  // namespace

// Places a StdNand into an aligned buffer of its own size. A construction
// error raised before a host exists goes to the console; the object is then
// given back and the caller sees null. An error that unwinds gives the
// buffer back too.
template <typename Build>
StdNand* StdNand::Place(Build build) {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (!mem) return nullptr;
    StdNand* obj = nullptr;
    try {
        obj = build(mem);
    } catch (...) {
        LM_Phapi::AlignedBufFree(mem);
        throw;
    }
    if (obj->m_bCtorFailed) {
        obj->~StdNand();
        LM_Phapi::AlignedBufFree(mem);
        return nullptr;
    }
    return obj;
}

// --- CreateObj ---------------------------------------------------------------

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                            bool use8bit_marking) {
    return Place([&](void* m) { return new (m) StdNand(parms, pins, sects, params, use8bit_marking); });
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            uint32_t die_avail_start, uint32_t die_img_start, uint32_t die_avail_end,
                            uint32_t die_img_end, uint32_t dev_user_data_max, bool use8bit_marking) {
    return CreateObj(parms, pins, sects, params, nullptr, nullptr, die_avail_start, die_img_start, die_avail_end,
                     die_img_end, dev_user_data_max, use8bit_marking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t die_avail_start, uint32_t die_img_start,
                            uint32_t die_avail_end, uint32_t die_img_end, uint32_t dev_user_data_max,
                            bool use8bit_marking) {
    return CreateObj(parms, pins, sects, params, otp, nullptr, die_avail_start, die_img_start, die_avail_end,
                     die_img_end, dev_user_data_max, use8bit_marking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t die_avail_start,
                            uint32_t die_img_start, uint32_t die_avail_end, uint32_t die_img_end,
                            uint32_t dev_user_data_max, bool use8bit_marking) {
    return Place([&](void* m) {
        return new (m) StdNand(parms, pins, sects, params, otp, dies, die_avail_start, die_img_start,
                               die_avail_end, die_img_end, dev_user_data_max, use8bit_marking);
    });
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E kind,
                            uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end,
                            uint64_t die_img_end, uint64_t dev_user_data_max, bool use8bit_marking) {
    return Place([&](void* m) {
        return new (m) StdNand(parms, pins, groups, params, otp, dies, parms64, kind, die_avail_start,
                               die_img_start, die_avail_end, die_img_end, dev_user_data_max, use8bit_marking);
    });
}

// --- Constructors ------------------------------------------------------------

// Form 1: the obsolete geometry record without pins, allowed for legacy
// adapters only.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool use8bit_marking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr) {
    m_AlgoType = ALGO_STDNAND;
    m_APIType = PROG_API_FLASH;
    StdNandParamsPins p{};
    std::memcpy(&p, params, sizeof(StdNandParams));
    CopyParams(p);
    m_OtpInfo_p = nullptr;
    m_DieInfo_p = nullptr;
    m_DieAvailStart = m_DieImgStart = m_DevUserDataMax = m_DieAvailEnd = m_DieImgEnd = 0;
    m_bUse8BitBadBlockMarking = use8bit_marking;
    CtorInit();
    if (m_bLegacyDevice) {
        m_CePin = PIN_NAME_E(8);
        m_WePin = PIN_NAME_E(166);
        m_OePin = PIN_NAME_E(167);
        m_AlePin = PIN_NAME_E(165);
        m_ClePin = PIN_NAME_E(164);
        m_pinSE = PIN_NAME_E(169);
        m_WaitStates = 0;
        m_BlockUsageBase = 0;
    } else {
        try {
            AlgRaise(m_FlashAPI_p, 552, __LINE__, kFile, "Obsolete ctor used; please use Parameterset with Pins");
        } catch (...) {
            ReleaseCtorArrays();
            throw;
        }
        m_bCtorFailed = true;
    }
}

// Forms 2 to 4.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 NandDieInfo* dies, uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end,
                 uint64_t die_img_end, uint64_t dev_user_data_max, bool use8bit_marking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr) {
    Construct(ALGO_STDNAND, *params, otp, dies, die_avail_start, die_img_start, die_avail_end, die_img_end,
              dev_user_data_max, use8bit_marking);
}

// Form 5: 64-bit records and a given algorithm kind.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E kind,
                 uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end, uint64_t die_img_end,
                 uint64_t dev_user_data_max, bool use8bit_marking)
    : FlashAlg64(parms, pins, nullptr, groups, parms64) {
    Construct(kind, *params, otp, dies, die_avail_start, die_img_start, die_avail_end, die_img_end,
              dev_user_data_max, use8bit_marking);
}

// The common body of forms 2 to 5.
void StdNand::Construct(ALGO_TYPE_E kind, const StdNandParamsPins& params, NAND_OTP_Info* otp, NandDieInfo* dies,
                        uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end,
                        uint64_t die_img_end, uint64_t dev_user_data_max, bool use8bit_marking) {
    m_AlgoType = kind;
    m_APIType = PROG_API_FLASH;
    CopyParams(params);
    StoreBounds(die_avail_start, die_img_start, die_avail_end, die_img_end, dev_user_data_max);
    m_OtpInfo_p = otp;
    m_DieInfo_p = dies;
    m_bUse8BitBadBlockMarking = use8bit_marking;
    CtorInit();
    CheckPinSE();
}

void StdNand::CopyParams(const StdNandParamsPins& p) {
    m_bb_mgr_p = nullptr;
    m_NandApi_p = nullptr;
    m_DevBlocks = p.DevBlocks;
    m_ImgBlocks = p.ImgBlocks;
    m_PagesPerBlock = p.PagesPerBlock;
    m_BlkBadMax = p.BlkBadMax;
    m_MainWords = p.MainWords;
    m_SpareWords = p.SpareWords;
    m_AleStyle = p.AleStyle;
    m_read_timeout = p.ReadTimeout;
    m_ProgTimeout = p.ProgTimeout;
    m_WePin = p.BusPins[0];
    m_OePin = p.BusPins[1];
    m_AlePin = p.BusPins[2];
    m_ClePin = p.BusPins[3];
    m_CePin = p.BusPins[4];
    m_pinSE = p.PinSE;
    m_BBSchemeKey = p.BBSchemeKey;
    m_BlockUsageBase = p.BlockUsageBase;
    m_WaitStates = p.WaitStates;
    m_DataWidth = m_DevParms_p->DataWidth;
    m_VerifyLevel = 1;
    m_bSchemeReady = false;
    m_bVerifyAfterProg = false;
    m_bSkipSpareVerify = false;
    m_bReadDone = false;
    m_bProgramDone = false;
    m_SavedBBMap_p = nullptr;
    m_BBSchemeNum = 0;
    m_bFill00InitialBB = 0;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_uSdelayBusyPoll = 0;
    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    m_Reserved1[0] = m_Reserved1[1] = 0;
    m_PreProgFlags_p = nullptr;
    m_ChipEcc = 0xF0;
    m_bNoSafetyIdCheck = false;
    m_ExtraIdCnt = 0;
}

void StdNand::StoreBounds(uint64_t avail_start, uint64_t img_start, uint64_t avail_end, uint64_t img_end,
                          uint64_t user_max) {
    m_DieAvailStart = avail_start;
    m_DieImgStart = img_start;
    m_DieAvailEnd = avail_end;
    m_DieImgEnd = img_end;
    m_DevUserDataMax = user_max;
}

void StdNand::CheckPinSE() {
    if (m_DevParms_p->DeviceNum == 54 && m_pinSE != PIN_NAME_E(0xA9)) {
        try {
            AlgRaise(m_FlashAPI_p, 552, __LINE__, kFile, "m_pinSE must be A9 on adapter T054");
        } catch (...) {
            // The destructor does not run for an object whose constructor
            // unwinds: give back what CtorInit took.
            ReleaseCtorArrays();
            throw;
        }
        m_bCtorFailed = true;
    }
}

void StdNand::ReleaseCtorArrays() {
    delete[] m_NewBadCnt_p;
    delete[] m_NewBadBlk_p;
    m_NewBadCnt_p = nullptr;
    m_NewBadBlk_p = nullptr;
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    m_AlgoType |= ALGO_IN_ALIGNED_BUF;

    const uint32_t spec = m_DevParms_p->BBMarkSpec;
    const bool bus8 = m_DataWidth == 8;
    if (spec & 0x8000u) {
        m_BadBlkmarkOffset = spec & 0x7FFFu;
        m_BusCompMask = bus8 ? 0xFF00 : 0;
    } else if (bus8) {
        m_BadBlkmarkOffset = 5;
        m_BusCompMask = 0xFF00;
    } else if (m_bUse8BitBadBlockMarking) {
        m_BadBlkmarkOffset = 2;
        m_BusCompMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_BusCompMask = 0;
    }

    m_Flag0 = (m_DevParms_p->Flags & 1u) != 0;
    m_Flag2 = (m_DevParms_p->Flags & 4u) != 0;
    m_bLegacyDevice = IsLegacyNum(m_DevParms_p->DeviceNum);

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrBitsAllowed = 0;
    m_ErrBitsAllowed2 = 0;
    m_NewBadCnt_p = new int[kSockets]();
    m_NewBadBlk_p = new uint32_t*[kSockets]();

    m_PageWords = m_MainWords + m_SpareWords;
    m_PageBytes = m_PageWords * (m_DataWidth / 8u);

    m_Reserved0 = 0;
    m_QwState1 = m_QwState2 = 0;
    for (uint32_t& v : m_SktVerifyStat) v = 0;
    for (uint32_t& r : m_SktReadReg_p) r = 0;
    m_ReadyBit = 0;
    m_BBMarkCompMask = 0;
    m_bCheckBBMarkInImage = false;
    m_bForceOtpBlankCheck = false;
    m_MarkBadResult = 0;
    m_BlankPage_p = nullptr;
    m_MarkBadPages = 0;
    m_DutMask = 0;
    m_OpState = 0;
    m_bSkipFreePages = false;
    m_bSkipLastFreeSpace = false;
    m_bHardwareEcc = false;
    for (uint16_t& v : m_ExtraId) v = 0;
}
