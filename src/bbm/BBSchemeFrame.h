// What every scheme source file carries besides its own behaviour: the
// registration record, the query callback that answers from it, the entry
// the start-up list registers, and the Construct that places the scheme in
// an aligned buffer.
//
// A scheme file reads:
//
//   BadBlockMgr* BBMgr_X::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_X>(p); }
//
//   namespace {
//   BBSchemeRecord gRecord = {"Display name", "..\\BBMgr_X.cpp", 42, &BBMgr_X::Construct, 0};
//   bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
//   }  // namespace
//   extern const BBSchemeEntry BBScheme_BBMgr_X = {QueryBBScheme, &gRecord._BBDummy};
//
// and takes its place in the start-up list (BBSchemeList.cpp).
#pragma once

#include "glue/LM_Phapi.h"

#include <new>

#include "bbm/BadBlockMgr.h"

// The registration words of one scheme file.
struct BBSchemeRecord {
    const char* _BBSchemeName;  // display name
    const char* _BBFileName;    // source file name, with the "..\" prefix
    int _BBUniqueID;            // the number the user selects the scheme by
    BadBlockMgr::ConstructFn _fpBBSchemeCtr;
    int _BBDummy;               // what AddBBScheme answered for this file
};

// Answers questions 0 to 3 from the record; any other question answers false
// and leaves *out alone.
bool BBSchemeAnswer(const BBSchemeRecord& record, BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out);

// What the start-up list registers: the file's query callback and where its
// registration answer goes.
struct BBSchemeEntry {
    BadBlockMgr::QueryFn query;
    int* dummy;
};

// Places a new X in an aligned buffer, built from the 13 parameters and a
// mark-offset override of 0. Null when no buffer was given. Should the
// constructor raise through the host, the buffer goes back before the
// exception moves on.
template <class X>
BadBlockMgr* BBSchemeConstruct(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    if (!p) return nullptr;
    // Straight from the pool: a compiler may take an operator new that can
    // throw as never answering null, and drop the check below.
    void* mem = LM_Phapi::AlignedBufGet(unsigned(sizeof(X)));
    if (!mem) return nullptr;
    try {
        return ::new (mem) X(p->DevBlocks, p->ImgBlocks, p->PagesPerBlock, p->BlkBadMax, p->MainWords,
                             p->SpareWords, p->FlashApi, uint8_t(p->DataWidth), p->DieAvailStart, p->DieImgStart,
                             p->DieAvailEnd, p->DieImgEnd, p->DevUserDataMax, 0);
    } catch (...) {
        LM_Phapi::AlignedBufFree(mem);
        throw;
    }
}
