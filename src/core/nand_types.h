// Pin numbers of the socket adapter and the levels a pin can be driven to.
#pragma once

#include <cstdint>

enum PIN_NAME_E : uint32_t {
    PIN_NONE = 0,
};

enum PIN_LEVEL_E : uint32_t {
    PIN_LOW = 0,
    PIN_HIGH = 1,
};
