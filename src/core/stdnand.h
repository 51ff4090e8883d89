// The NAND algorithm: carries out every host operation on up to four NAND
// devices at once, handing every block and page decision to the chosen
// bad-block scheme and every bus cycle to the hardware layer.
//
// The object lives in an aligned buffer of LM_Phapi (CreateObj); the host
// holds the address of its FlashAlg part and destroys it through
// ZorvAlgorithm::AlgorithmDestruct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FlashAlg64.h"
#include "core/devparms.h"
#include "core/nand_types.h"

class BadBlockMgr;
class NANDHardwareAPI;

class StdNand : public FlashAlg64 {
public:
    static constexpr int kSockets = 4;

    // Forms 1 to 5 of the construction entry; each answers null when the
    // aligned buffer cannot be had.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                              bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              uint32_t die_avail_start, uint32_t die_img_start, uint32_t die_avail_end,
                              uint32_t die_img_end, uint32_t dev_user_data_max, bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, uint32_t die_avail_start, uint32_t die_img_start,
                              uint32_t die_avail_end, uint32_t die_img_end, uint32_t dev_user_data_max,
                              bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t die_avail_start,
                              uint32_t die_img_start, uint32_t die_avail_end, uint32_t die_img_end,
                              uint32_t dev_user_data_max, bool use8bit_marking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                              AlgorithmTypes::ALGO_TYPE_E kind, uint64_t die_avail_start,
                              uint64_t die_img_start, uint64_t die_avail_end, uint64_t die_img_end,
                              uint64_t dev_user_data_max, bool use8bit_marking);

    // Placement: the object goes into memory the caller owns.
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}
    // Objects are never freed through delete; the aligned-buffer road returns
    // their memory.
    static void operator delete(void*) {}

    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool use8bit_marking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end,
            uint64_t die_img_end, uint64_t dev_user_data_max, bool use8bit_marking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E kind,
            uint64_t die_avail_start, uint64_t die_img_start, uint64_t die_avail_end, uint64_t die_img_end,
            uint64_t dev_user_data_max, bool use8bit_marking);
    ~StdNand() override;

    // FlashAlg side.
    int Initialize() override;
    uint32_t AlgoTypeGet() override { return m_AlgoType & 0xFFFFu; }
    int PowerUp() override;
    int PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;

    // AlgImagePaging side.
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& info) override;
    bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    int ReadSecProt() override;

    // Read-only views for the layers around the algorithm and for tests.
    uint32_t DevBlocks() const { return m_DevBlocks; }
    uint32_t PageBytes() const { return m_PageBytes; }
    uint32_t BadBlkmarkOffset() const { return m_BadBlkmarkOffset; }
    uint16_t BusCompMask() const { return m_BusCompMask; }
    bool IsLegacyDevice() const { return m_bLegacyDevice; }
    PIN_NAME_E CePin() const { return m_CePin; }
    PIN_NAME_E PinSE() const { return m_pinSE; }
    uint32_t KindWord() const { return m_AlgoType; }

protected:
    void CtorInit();
    void SwitchToDie(uint32_t die, uint32_t* block);

    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_NandApi_p;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImgBlocks;
    uint32_t m_BlkBadMax;
    uint32_t m_Reserved0;
    uint64_t m_DieAvailStart;
    uint64_t m_DieImgStart;
    uint64_t m_DevUserDataMax;
    uint64_t m_DieAvailEnd;
    uint64_t m_DieImgEnd;
    uint64_t m_BlockUsageBase;
    uint32_t m_QwState1;
    uint32_t m_QwState2;
    NAND_OTP_Info* m_OtpInfo_p;
    uint32_t m_PagesPerBlock;
    uint32_t m_MainWords;
    uint32_t m_SpareWords;
    uint32_t m_PageWords;
    uint32_t m_PageBytes;
    uint32_t m_read_timeout;
    uint32_t m_ProgTimeout;
    uint32_t m_WaitStates;
    uint32_t m_ErrBitsAllowed;
    uint32_t m_ErrBitsAllowed2;
    uint32_t m_SktVerifyStat[kSockets];
    PIN_NAME_E m_CePin;
    PIN_NAME_E m_WePin;
    PIN_NAME_E m_OePin;
    PIN_NAME_E m_AlePin;
    PIN_NAME_E m_ClePin;
    PIN_NAME_E m_pinSE;
    const char* m_BBSchemeKey;
    uint16_t m_BusCompMask;
    uint16_t m_ReadyBit;
    uint8_t m_DataWidth;
    uint32_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkCompMask;
    uint8_t m_VerifyLevel;
    bool m_bUse8BitBadBlockMarking;
    bool m_bLegacyDevice;
    bool m_bCheckBBMarkInImage;
    bool m_bSchemeReady;
    bool m_bVerifyAfterProg;
    bool m_Flag0;
    bool m_Flag2;
    bool m_bForceOtpBlankCheck;
    bool m_bSkipSpareVerify;
    bool m_bReadDone;
    bool m_bProgramDone;
    uint8_t* m_PrimaryBadBlockInfo_p;
    uint8_t* m_SecondaryBadBlockInfo_p;
    uint32_t m_SktReadReg_p[kSockets];  // board addresses of the read-back registers
    uint32_t m_MarkBadResult;
    int* m_NewBadCnt_p;
    uint32_t** m_NewBadBlk_p;
    uint8_t* m_BlankPage_p;
    int m_MarkBadPages;
    uint8_t* m_SavedBBMap_p;
    uint32_t m_DutMask;
    NandDieInfo* m_DieInfo_p;
    uint8_t m_OpState;
    uint32_t m_BBSchemeNum;
    uint8_t m_bFill00InitialBB;
    uint8_t* m_pPageFreeStatus;
    uint16_t* m_pBlockLastFreeSpaceBgnPage;
    bool m_bSkipFreePages;
    bool m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;
    uint32_t m_BBMarkStyle;
    uint32_t m_BBDetection;
    uint32_t m_Reserved1[2];
    uint8_t* m_PreProgFlags_p;
    uint8_t m_ChipEcc;
    bool m_bHardwareEcc;
    bool m_bNoSafetyIdCheck;
    uint32_t m_ExtraIdCnt;
    uint16_t m_ExtraId[10];

private:
    // Set when a constructor raised an error that returned (no host yet):
    // CreateObj then gives the object back and answers null.
    bool m_bCtorFailed = false;

    template <typename Build>
    static StdNand* Place(Build build);
    void CopyParams(const StdNandParamsPins& p);
    void StoreBounds(uint64_t avail_start, uint64_t img_start, uint64_t avail_end, uint64_t img_end,
                     uint64_t user_max);
    void CheckPinSE();
    void ReleaseCtorArrays();
};

// Builds the algorithm from the compiled-in device definition; answers the
// address of its FlashAlg part, or null.
ZorvAlgorithm* AlgoCreate();
