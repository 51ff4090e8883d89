// The zone layout of the 1000-logical-block skip schemes: the device is cut
// into zones of 1024 blocks, each zone takes 1000 logical blocks (zone 0 one
// more under "1000 Logical Block Skip") and bad blocks are skipped only
// inside their zone, so the remaining blocks of every zone are its spares.
// A socket with more bad blocks in a zone than the scheme allows fails: so
// many would push the zone's last logical blocks onto blocks of the next
// zone.
#pragma once

#include <cstdint>

#include "bbm/skip/skip_style.h"

class ZoneSkipScheme : public BadBlockMgr {
public:
    static constexpr uint32_t kZoneBlocks = 1024;
    static constexpr uint32_t kLogicalPerZone = 1000;
    static constexpr uint32_t kSpares = kZoneBlocks - kLogicalPerZone;

    // Error 553 for a device without a whole zone, then the base Initialize.
    void Initialize() override;
    // From the logical block's first candidate in its zone, skipping only the
    // socket's bad blocks counted from the zone's first block. Error 40 when
    // any socket, active or not, runs past the device.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    // The image, at most the device less the spares of the whole zones.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The base checks, then every zone of every socket: more bad blocks than
    // the scheme allows in one zone fail the socket (one line and failure
    // per socket). True when the host refused a failure.
    bool BadBlocksReadNotify() override;

    // Zone and first candidate block of a logical block.
    uint32_t ZoneOf(uint32_t logical) const;
    uint32_t FirstCandidate(uint32_t logical) const;

protected:
    // `extraInZone0`: zone 0 takes 1001 logical blocks, the first of them
    // block 0. `zoneBadMax`: the most bad blocks a zone may hold.
    ZoneSkipScheme(BB_SCHEME_CTOR_PARAMS, const char* file, bool extraInZone0, uint32_t zoneBadMax);

    uint32_t ZoneBadBlocks(int socket, uint32_t zone) const;

    uint16_t m_zones;

private:
    const char* const m_file;
    const bool m_extra_in_zone0;
    const uint32_t m_zone_bad_max;
};
