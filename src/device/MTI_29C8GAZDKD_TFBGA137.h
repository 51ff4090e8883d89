// The compiled-in device definition: the NAND part of the multi-chip package
// MTI_29C8GAZDKD_TFBGA137 (8192 blocks x 64 pages x (1024 + 32) 16-bit words).
#pragma once

#include "core/devparms.h"

namespace devdef {

constexpr int kPinEntries = 130;
constexpr int kSectors = 8192;

extern DEVPARMS _parms;
extern DEVPINS (&_pins)[kPinEntries];
extern DEVSECTORS (&_sects)[kSectors];
extern StdNandParamsPins alg_params;

}  // namespace devdef
