// A host buffer (FlashProgAPI::HostBufGet) that goes back to the host when
// its scope ends, whichever way it ends: an error raised through the host
// unwinds the scope and frees it as a normal return does.
#pragma once

#include <cstdint>

#include "platform/FlashProgAPI.h"

class HostBufHold {
public:
    explicit HostBufHold(FlashProgAPI* api) : m_api(api) {}
    HostBufHold(FlashProgAPI* api, uint32_t bytes) : m_api(api) { Get(bytes); }
    ~HostBufHold() { Free(); }
    HostBufHold(const HostBufHold&) = delete;
    HostBufHold& operator=(const HostBufHold&) = delete;

    // Asks the host for `bytes` bytes (any buffer held before is freed
    // first); null when the host has none.
    uint8_t* Get(uint32_t bytes) {
        Free();
        m_p = static_cast<uint8_t*>(m_api->HostBufGet(bytes));
        return m_p;
    }
    uint8_t* get() const { return m_p; }
    // Gives the buffer back now.
    void Free() {
        if (m_p) m_api->HostBufFree(m_p);
        m_p = nullptr;
    }

private:
    FlashProgAPI* m_api;
    uint8_t* m_p = nullptr;
};
