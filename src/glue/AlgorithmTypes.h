// Enumerations shared by the algorithm, the glue object and the schemes.
#pragma once

#include <cstdint>

namespace AlgorithmTypes {

// Algorithm kind: the low 16 bits of the kind word of an algorithm object.
enum ALGO_TYPE_E : uint32_t {
    ALGO_DEFAULT = 1,         // two-argument ZorvAlgorithm constructor
    ALGO_FLASHALG = 2,        // plain FlashAlg
    ALGO_FLASHALG_VDTOR = 3,  // FlashAlg derivatives with their own virtual destructor
    ALGO_FLASHALG_VDTOR2 = 4,
    ALGO_STDNAND = 5,
    ALGO_IMAGEPAGING = 6,     // derived from AlgImagePaging only
    ALGO_FLASHALG64_A = 8,
    ALGO_FLASHALG64_B = 9,
};

// Bit 31 of the kind word: the object lives in an aligned buffer of LM_Phapi.
constexpr uint32_t ALGO_IN_ALIGNED_BUF = 0x80000000u;

enum PROG_API_TYPE_E : uint32_t {
    PROG_API_DEFAULT = 1,
    PROG_API_FLASH = 2,
};

enum ALG_SUPPORT_QUERY_E : uint32_t {
    ALG_QUERY_BASIC = 0,
    ALG_QUERY_QUICKWAVE = 2,
};

// The device operation reported with busy waits, mis-compares and socket failures.
enum DEV_OP_E : uint32_t {
    IDCHECK = 0,
    BLANKCHECK = 1,
    ERASE = 2,
    PROGRAM = 3,
    VERIFY = 5,
    READ = 6,
    BBSCAN = 7,
    NOOP = 22,
};

// Oscillator frequency code written to the FPGA's frequency register.
enum OSC_FREQ_E : uint32_t {
    OSC_FREQ_DEFAULT = 0,
};

}  // namespace AlgorithmTypes
