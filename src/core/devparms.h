// Records of a device definition. The host reads them back through
// GetDevParms, GetDevPins and GetDevSectors, so their layouts are fixed: the
// sizes below hold on the 32-bit target.
#pragma once

#include <cstdint>

#include "core/nand_types.h"

struct DEVPARMS {
    uint32_t Reserved00;
    uint32_t DeviceNum;       // adapter number
    uint16_t Reserved08;
    uint16_t MakerId;         // expected manufacturer identity byte
    uint16_t DeviceId;        // expected device identity byte
    uint8_t DataWidth;        // bus width in bits, 8 or 16
    uint8_t Reserved0F;
    uint32_t DevWords;        // device size in data words including spare
    uint32_t NumSectors;      // blocks
    uint16_t Reserved18;
    uint16_t VccLevel;        // first supply
    uint16_t VccqLevel;       // second supply
    uint16_t VppLevel;        // third supply
    uint32_t Reserved20;
    uint32_t EraseTimeout;    // busy-wait polls of a block erase
    uint32_t ProgTimeoutDev;  // busy-wait polls of a page program
    uint32_t Reserved2C;
    uint32_t BBMarkSpec;      // bad-block mark position
    uint32_t Flags34;
    uint32_t Flags;
    uint32_t DieFlags;
    uint8_t Reserved40[20];
};

// One adapter ball: the host's signal and kind codes.
struct DEVPINS {
    uint32_t Signal;
    uint32_t Kind;
};

// One block: first and last data-word address including spare.
struct DEVSECTORS {
    uint32_t Start;
    uint32_t End;
};

// 64-bit forms of the sector and parameter records (no device here has them).
struct DEVSECTORGROUPS {
    uint64_t Start;
    uint64_t End;
    uint32_t Count;
};

struct DEVPARMS_64 {
    DEVPARMS Parms;
    uint64_t DevWords64;
};

// Geometry and pins of a NAND device definition.
struct StdNandParamsPins {
    uint32_t DevBlocks;
    uint32_t ImgBlocks;
    uint32_t PagesPerBlock;
    uint32_t BlkBadMax;
    uint32_t MainWords;
    uint32_t SpareWords;
    uint32_t AleStyle;
    uint32_t ReadTimeout;
    uint32_t ProgTimeout;
    PIN_NAME_E BusPins[5];  // WE, OE, ALE, CLE, CE
    PIN_NAME_E PinSE;
    const char* BBSchemeKey;  // null: "Bad block handling type"
    uint32_t BlockUsageBase;
    uint8_t Reserved44;
    uint8_t WaitStates;
    uint8_t Reserved46[2];
};

// The older geometry record of the obsolete constructor: no pins.
struct StdNandParams {
    uint32_t DevBlocks;
    uint32_t ImgBlocks;
    uint32_t PagesPerBlock;
    uint32_t BlkBadMax;
    uint32_t MainWords;
    uint32_t SpareWords;
    uint32_t AleStyle;
    uint32_t ReadTimeout;
    uint32_t ProgTimeout;
};

struct NAND_OTP_Info;
struct NandDieInfo;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS crosses the host interface");
static_assert(sizeof(StdNandParamsPins) == 72, "StdNandParamsPins layout");
static_assert(sizeof(DEVPINS) == 8 && sizeof(DEVSECTORS) == 8, "pin and sector entries");
#endif
