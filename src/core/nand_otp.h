// Description of a device's one-time-programmable (OTP) area, as a device
// definition hands it to the algorithm's constructor.
//
// The area is reached by an entry command sequence and then read and written
// like ordinary pages. The algorithm treats each OTP sector as an extra sector
// of the image: its bytes are those of the image sector it names (the sector
// record of the device definition gives their place and size), and the
// program, verify, read and blank-check roads end with the OTP sectors.
#pragma once

#include <cstdint>

// One OTP sector, four 32-bit words in this order.
struct NAND_OTP_Sector {
    uint32_t ImageSector;  // image sector whose bytes are the sector's data
    uint32_t DeviceBlock;  // device block of the OTP page (placed on its die per socket)
    uint32_t Page;         // page within that block
    uint32_t Column;       // first bus word of the data in the page; also added to error addresses
};

struct NAND_OTP_Info {
    static constexpr int kMaxEntryCommands = 14;
    // Command flags.
    static constexpr uint8_t kSendAddrEnd = 0x01;  // the address-end command follows the address cycles
    static constexpr uint8_t kSendProgEnd = 0x02;  // the program-end command follows the data (program only)

    int32_t SectorCount;  // entries of Sectors; 0 or less: the device has nothing to do
    uint8_t EntryCmdLen;  // entry command bytes used (at most kMaxEntryCommands)
    uint8_t EntryCmd[kMaxEntryCommands];  // sent as command cycles, in order
    uint8_t CmdFlags;
    uint8_t AddrEndCmd;   // e.g. the read confirm 0x30
    uint8_t ProgEndCmd;   // e.g. the program confirm 0x10
    uint8_t Reserved[14]; // not interpreted
    const NAND_OTP_Sector* Sectors;
};
