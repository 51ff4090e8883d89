// "PAN No Map style": only a boot area at the device start is programmed.
// Its size N and the reserve R at its top come from the page geometry; a
// bad block of the lower part (blocks 0 to N - R - 1) is replaced, on its
// socket, by the next good reserve block counted down from block N - 1. No
// table is written: the target finds its blocks by the same rule.
//
// The config variant (scheme 169) derives from it and checks the bad blocks
// of the boot area against a setting instead of the reserve.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgrPAN_No_Map : public BadBlockMgr {
public:
    // Error 40 when the geometry has no row in the boot-area table.
    BBMgrPAN_No_Map(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* api, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t devUserDataMax, uint32_t bbMarkOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Blocks from N - R to the device end are not programmed.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The base checks, the socket check, then every socket's map.
    bool BadBlocksReadNotify() override;
    ~BBMgrPAN_No_Map() override;

protected:
    // Fails the socket when its bad blocks are too many for the scheme;
    // true when it did (*refused: the host refused the failure).
    virtual bool FailCrowdedSocket(int socket, bool* refused);
    // After the base initialisation: the device check and the flags.
    void InitializeAreas();
    // The class name the destructor's console line carries.
    void SetDtorName(const char* name) { m_dtor_name = name; }

    uint32_t m_NumBootBlocks;
    uint32_t m_NumReserveBlocks;
    uint32_t* m_BootMap_p[MAX_SOCKET_NUM];

private:
    const char* m_dtor_name;
};
