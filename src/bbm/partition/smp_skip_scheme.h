// The common body of the "Skip with Partition" schemes: a BBMgr_Skip whose
// translation comes from the partition maps of SmpPartitionSet, rebuilt
// after each power-up the base checks accept. Every device block is a
// logical block. Not a scheme of its own: the schemes built on it print
// their destructor lines; this class gives the host buffers back.
#pragma once

#include "bbm/partition/smp_partitions.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "bbm/skip/skip_style.h"

class SmpSkipScheme : public BBMgr_Skip, public SmpPartitionSet {
public:
    using BBMgr_Skip::BlockNumTranslate;

    // A block outside the partitions answers 0xFFFFFFFF on every socket.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    // The base checks, then (when the host accepted every failure) the maps.
    bool BadBlocksReadNotify() override;
    // True once the mark template is built.
    bool HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;
    ~SmpSkipScheme() override;

protected:
    SmpSkipScheme(BB_SCHEME_CTOR_PARAMS, uint32_t capacity, const char* file);

    // The paired range handed to the walk; none unless a scheme sets one.
    PairedRange m_paired;
};
