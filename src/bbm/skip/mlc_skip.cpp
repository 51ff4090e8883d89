/*
 * Translates logical blocks by the shared skip walk and blanks the data pointers of the listed
 * pages of logical block 0, so leaving pages out never shifts where a block lands.
 */
#include "bbm/skip/mlc_skip.h"

MlcSkipScheme::MlcSkipScheme(BB_SCHEME_CTOR_PARAMS, const char* file, const uint32_t* block0Pages, size_t count)
    : SkipStyleScheme(BB_SCHEME_CTOR_ARGS, file), m_block0_pages(block0Pages), m_block0_count(count) {}

// Goes through the virtual three-argument form, so a class overriding that one changes this call
// too.
void MlcSkipScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void MlcSkipScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    SkipTranslate(logical, phys, start);
}

bool MlcSkipScheme::LeftOutOfBlock0(uint32_t block, uint32_t page) const {
    if (block != 0) return false;
    for (size_t k = 0; k < m_block0_count; ++k)
        if (m_block0_pages[k] == page) return true;
    return false;
}

void MlcSkipScheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
    // The base call has to come first, because it would overwrite pointers nulled before it.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_FROM_IMAGE;
    if (data && LeftOutOfBlock0(block, page))
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
}
