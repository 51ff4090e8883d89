// "Skip bad blocks MLC5": plain bad-block skipping for MLC devices; pages 4 to 9, 126 and 127
// of logical block 0 are left unprogrammed on every socket.
#pragma once

#include "bbm/skip/mlc_skip.h"

class BBMgr_Skip_MLC5 : public MlcSkipScheme {
public:
    BBMgr_Skip_MLC5(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MLC5() override;
};
