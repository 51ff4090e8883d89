// A bad-block scheme for the algorithm's tests: every answer the algorithm
// asks for is set by the test, and what the algorithm did to the scheme is
// recorded. Registered under its own number beside the built-in schemes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace stdnandtest {

class ProbeScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kNumber = 4000;

    struct Config {
        uint32_t prog_blocks = 8192;
        uint32_t read_blocks = 8192;
        uint32_t offset[4] = {0, 0, 0, 0};  // physical = logical + offset[socket]
        uint32_t preprog = 0;               // GetNumBlocksPreProg
        int style = 0;                      // BB_QueryStyle
        bool disturb = false;               // BBMDisturbBlankCheck
        uint32_t mark_offset = 0;           // GetBadBlockMarkOffset
        int ecc_from = -1;                  // on-chip ECC (15) from this block on; -1 none
    };
    struct Record {
        int constructed = 0;
        int initialized = 0;
        int image_notified = 0;
        int translations = 0;
        int destroyed = 0;
        BB_SCHEME_PARAMS params{};
        // What the host held when the scheme was destroyed.
        size_t host_buffers_at_dtor = 0;
        size_t hw_mode_calls_at_dtor = 0;
    };
    static Config config;
    static Record record;

    // Back to the default answers and an empty record; then registers the
    // scheme (after BadBlockMgr::ModuleReset).
    static void Reset();
    static void Register();

    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return config.prog_blocks; }
    uint32_t NumBlocksReadGet() override { return config.read_blocks; }
    void NewImageDataNotify() override { ++record.image_notified; }
    uint32_t GetBadBlockMarkOffset() override { return config.mark_offset; }
    uint32_t GetNumBlocksPreProg() override { return config.preprog; }
    int BB_QueryStyle() override { return config.style; }
    bool BBMDisturbBlankCheck() override { return config.disturb; }
    int QueryExpOnChipECCState(int block) override {
        return config.ecc_from >= 0 && block >= config.ecc_from ? 15 : 0;
    }
    ~ProbeScheme() override;
};

}  // namespace stdnandtest
