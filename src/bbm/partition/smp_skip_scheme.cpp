/*
 * Joins the skip base class to the partition set by handing the base's device size, host interface
 * and bad-block lists to the set's methods.
 */
#include "bbm/partition/smp_skip_scheme.h"

SmpSkipScheme::SmpSkipScheme(BB_SCHEME_CTOR_PARAMS, uint32_t capacity, const char* file)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), SmpPartitionSet(capacity, file), m_paired() {}

SmpSkipScheme::~SmpSkipScheme() { FreeHostBuffers(m_flashapi_p); }

void SmpSkipScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    TranslateFromMaps(logical, phys, m_dev_blocks);
}

uint32_t SmpSkipScheme::NumBlocksProgGet() { return m_dev_blocks; }

bool SmpSkipScheme::BadBlocksReadNotify() {
    const bool refused = BadBlockMgr::BadBlocksReadNotify();
    // The maps are rebuilt only from lists the base checks accepted; after a refusal they keep
    // what the last accepted power-up left.
    if (!refused) MapBlocks(m_flashapi_p, m_bad_blk_tbl_p, m_bad_blk_cnt, m_dev_blocks, m_paired);
    return refused;
}

bool SmpSkipScheme::HasSpecialBBmark() { return m_bb_mark_tbl_p != nullptr; }

uint16_t* SmpSkipScheme::GetSpecialBBmark() { return m_bb_mark_tbl_p; }
