#include "device/MTI_29C8GAZDKD_TFBGA137.h"

#include "core/stdnand.h"

namespace devdef {

DEVPARMS _parms = {
    1,           // Reserved00
    831,         // DeviceNum
    0x6400,      // Reserved08
    0x002C,      // MakerId
    0x00B3,      // DeviceId
    16,          // DataWidth
    0,           //
    0x21000000,  // DevWords: 8192 x 67584
    8192,        // NumSectors
    130,         // Reserved18
    180,         // VccLevel
    800,         // VccqLevel
    160,         // VppLevel
    0,           //
    30000,       // EraseTimeout
    750,         // ProgTimeoutDev
    3,           // Reserved2C
    0x8000,      // BBMarkSpec: mark at spare word 0
    1,           // Flags34: two-byte read command
    0,           // Flags
    0,           // DieFlags: one die
    {},
};

namespace {

struct PinEntry {
    int index;
    DEVPINS pin;
};

constexpr PinEntry kPinExceptions[] = {
    {2, {0xBB, 1}},   {3, {0xBD, 1}},   {4, {1, 0xA}},    {5, {8, 1}},      {6, {0xA, 1}},
    {8, {3, 0xB}},    {10, {3, 0xB}},   {12, {0xC, 1}},   {13, {0xBC, 1}},  {14, {3, 0xB}},
    {68, {3, 0xB}},   {70, {3, 0xB}},   {101, {3, 0xB}},  {104, {0x23, 4}}, {105, {0x25, 4}},
    {106, {0x66, 4}}, {107, {0x27, 4}}, {110, {0x20, 4}}, {111, {0x21, 4}}, {112, {0x22, 4}},
    {113, {0x62, 4}}, {114, {1, 0xA}},  {115, {0x26, 4}}, {116, {0x65, 4}}, {117, {0x67, 4}},
    {121, {0x60, 4}}, {122, {0x61, 4}}, {123, {0x63, 4}}, {124, {0x64, 4}}, {125, {3, 0xB}},
    {126, {0x24, 4}}, {128, {3, 0xB}},
};

struct PinTable {
    DEVPINS pins[kPinEntries];
};

constexpr PinTable MakePins() {
    PinTable t{};
    for (DEVPINS& p : t.pins) p = {0x1F, 0};
    for (const PinEntry& e : kPinExceptions) t.pins[e.index] = e.pin;
    return t;
}

struct SectorTable {
    DEVSECTORS sects[kSectors];
};

// Block n spans n x 0x10800 .. n x 0x10800 + 0x107FF data words.
constexpr SectorTable MakeSectors() {
    SectorTable t{};
    for (uint32_t n = 0; n < uint32_t(kSectors); ++n) t.sects[n] = {n * 0x10800u, n * 0x10800u + 0x107FFu};
    return t;
}

PinTable pin_table = MakePins();
SectorTable sector_table = MakeSectors();

}  // namespace

DEVPINS (&_pins)[kPinEntries] = pin_table.pins;
DEVSECTORS (&_sects)[kSectors] = sector_table.sects;

StdNandParamsPins alg_params = {
    8192,  // DevBlocks
    8192,  // ImgBlocks
    64,    // PagesPerBlock
    160,   // BlkBadMax
    1024,  // MainWords
    32,    // SpareWords
    3,     // AleStyle
    30,    // ReadTimeout
    500,   // ProgTimeout
    {PIN_NAME_E(10), PIN_NAME_E(187), PIN_NAME_E(188), PIN_NAME_E(189), PIN_NAME_E(8)},
    PIN_NAME_E(0),  // PinSE
    nullptr,        // BBSchemeKey: "Bad block handling type"
    0,              // BlockUsageBase
    0,
    0,  // WaitStates
    {},
};

}  // namespace devdef

ZorvAlgorithm* AlgoCreate() {
    using namespace devdef;
    StdNand* obj = StdNand::CreateObj(&_parms, _pins, _sects, &alg_params, 0, 0, 0, 0, 0, false);
    if (!obj) return nullptr;
    return static_cast<FlashAlg*>(obj);
}
