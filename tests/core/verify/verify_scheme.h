// A skip scheme for the verify and read tests: it lays out blocks as "Skip
// Bad Blocks" does, and answers what the tests set: the bit-error
// allowances, on-chip ECC blocks, pages handed out with one buffer per socket
// (each socket its own variant of the image page), pages without data, and
// pages the read road leaves alone. Registered under its own number.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "bbm/skip/BBMgr_Skip.h"

namespace verifytest {

using PageKey = std::pair<uint32_t, uint32_t>;  // logical block, page

class VerifyScheme : public BBMgr_Skip {
public:
    static constexpr uint32_t kNumber = 4100;

    struct Config {
        int per_sector = -1;   // ErrorBitsAllowedPerSector
        int block_total = -1;  // TotallyErrorBitsAllowedInBlock
        std::set<uint32_t> ecc_blocks;      // on-chip ECC (15)
        std::set<PageKey> per_socket;       // mode 1: socket s gets SocketPage(page, s)
        uint8_t per_socket_left_out = 0;    // sockets whose buffer is null in those pages
        std::set<PageKey> no_data;          // mode 0 with no buffer: not verified
        std::set<PageKey> not_read;         // PageDataGetRead gives no buffer
    };
    static Config config;
    static int image_notified;

    // Back to the defaults; then registers the scheme (after
    // BadBlockMgr::ModuleReset).
    static void Reset();
    static void Register();
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Socket s's variant of an image page: its first and last bytes changed.
    static std::vector<uint8_t> SocketPage(const uint8_t* page, size_t bytes, int s);

    using BBMgr_Skip::BBMgr_Skip;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    void NewImageDataNotify() override { ++image_notified; }
    int QueryExpOnChipECCState(int block) override { return config.ecc_blocks.count(uint32_t(block)) ? 15 : 0; }
    int ErrorBitsAllowedPerSector(int) override { return config.per_sector; }
    int TotallyErrorBitsAllowedInBlock(int) override { return config.block_total; }

private:
    std::vector<uint8_t> own_[MAX_SOCKET_NUM];
};

}  // namespace verifytest
