// The scheme registry: registration, the console listing, selection by
// number and construction. The registered callbacks and their start-up order
// live in BBSchemeList.cpp.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bbm/BBSchemeFrame.h"
#include "bbm/BadBlockMgr.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "BadBlockMgr";

// Reports through the programmer's own interface when there is one, and through the global handler
// otherwise. Callers still return null right after it, so none of them depends on the raise not
// coming back.
void RaiseVia(FlashProgAPI* api, uint32_t code, uint16_t line, const char* msg) {
    if (api)
        api->ExceptionThrow(code, line, kFile, msg);
    else
        ::ExcErrorMsg(code, line, kFile, msg);
}

// Undoes the cast made for BB_QUERY_ID: the pointer carries the number itself and must not be
// dereferenced. Scheme 0 arrives as a null pointer, so success is judged by the callback's bool,
// not by the answer.
int NumberOf(void* answer) { return int(intptr_t(answer)); }
}  // namespace

bool BBSchemeAnswer(const BBSchemeRecord& record, BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (!out) return false;
    // All answers share one void* slot, and the question decides how to read it: text, a number or
    // a function pointer. The texts are not copied; they point at the record's own strings, which
    // readers must not modify.
    switch (q) {
    case BadBlockMgr::BB_QUERY_NAME:
        *out = const_cast<char*>(record._BBSchemeName);
        return true;
    case BadBlockMgr::BB_QUERY_ID:
        *out = reinterpret_cast<void*>(intptr_t(record._BBUniqueID));
        return true;
    case BadBlockMgr::BB_QUERY_FILENAME:
        *out = const_cast<char*>(record._BBFileName);
        return true;
    case BadBlockMgr::BB_QUERY_CONSTRUCT:
        *out = reinterpret_cast<void*>(record._fpBBSchemeCtr);
        return true;
    default:
        return false;
    }
}

// Answers the entry's position counted from 1, so the first scheme gets 1, or -1 when the table is
// full. Numbers are not compared here; if two schemes share one, the lookups find the one
// registered first.
int BadBlockMgr::AddBBScheme(QueryFn query) {
    if (iNumBBQEntries >= kMaxSchemes) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries++] = query;
    return iNumBBQEntries;
}

// Prints the registry to the debug console in the format ParseSchemeListing reads back. The
// heading, the four leading blanks, "\tID=0x" and "  FileName=" are all matched there.
int BadBlockMgr::GetAllBBSchemes() {
    std::string text;
    text.reserve(2048);
    text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        QueryFn query = BBQ_Ptrs[i];
        if (!query) {
            ::ExcErrorMsg(32, __LINE__, kFile, "assert failed: fpQuery!=NULL");
            return iNumBBQEntries;
        }
        void* answers[4] = {};
        bool ok = true;
        // Stops at the first question that fails. The constructor is asked for as well, though it
        // is not printed, so a scheme that cannot supply one is listed as an error.
        for (uint32_t q = 0; ok && q < 4; ++q) ok = query(BB_SUPPORT_QUERY_E(q), &answers[q]);
        char entry[256];
        if (ok)
            std::snprintf(entry, sizeof entry, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                          answers[0] ? static_cast<const char*>(answers[0]) : "", unsigned(NumberOf(answers[1])),
                          answers[2] ? static_cast<const char*>(answers[2]) : "");
        else
            std::snprintf(entry, sizeof entry, "Error querying BadBlocking Scheme\n");
        text += entry;
        // Flushes only between whole entries, so no line is split across two prints. An entry
        // holds at most 255 characters, so the text peaks at 1278 and stays within the reserved
        // 2048.
        if (text.size() >= 1024) {
            dbgprintf("%s", text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) dbgprintf("%s", text.c_str());
    return iNumBBQEntries;
}

// Finds a scheme by its number, not by its position in the table. On failure *query is null, so an
// old callback cannot linger there.
bool BadBlockMgr::GetBBSchemeCallBack(int number, QueryFn* query) {
    if (!query) return false;
    *query = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void* id = nullptr;
        if (BBQ_Ptrs[i] && BBQ_Ptrs[i](BB_QUERY_ID, &id) && NumberOf(id) == number) {
            *query = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(QueryFn query, const char** name) {
    if (!name) return false;
    *name = nullptr;
    if (!query) return false;
    void* answer = nullptr;
    if (!query(BB_QUERY_NAME, &answer)) return false;
    *name = static_cast<const char*>(answer);
    return *name != nullptr;
}

// True means that a constructor was found and called, not that it produced a scheme:
// BBSchemeConstruct answers null when it gets no buffer. Callers need to check *scheme too.
bool BadBlockMgr::BBSchemeContruct(QueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** scheme) {
    if (!query) return false;
    void* answer = nullptr;
    if (!query(BB_QUERY_CONSTRUCT, &answer)) return false;
    ConstructFn ctor = reinterpret_cast<ConstructFn>(answer);
    if (!ctor) return false;
    BadBlockMgr* made = ctor(params);
    if (scheme) *scheme = made;
    return true;
}

// Reads the scheme number from the programmer's feature value, finds the matching callback, logs
// its name and runs its constructor. Each failure detected here raises code 553 and returns null.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, char* featureName) {
    if (!params) {
        RaiseVia(nullptr, 553, __LINE__, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    FlashProgAPI* api = params->FlashApi;
    char name[100];
    // featureName lets a caller take the scheme from another feature; null selects the default
    // one. At most 99 characters are kept.
    std::snprintf(name, sizeof name, "%s", featureName ? featureName : m_spec_func_BB_type);
    // Room for the longest name in every message: none is cut short.
    char msg[160];

    uint32_t number = 0;
    // Past this check api is known to be non-null, which the direct Post2EvtLog call below relies
    // on.
    if (!api || !api->SFValueGet(name, &number)) {
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
        RaiseVia(api, 553, __LINE__, msg);
        return nullptr;
    }

    QueryFn query = nullptr;
    for (int i = 0; i < iNumBBQEntries && !query; ++i) {
        void* id = nullptr;
        // The scheme's int is cast to match the unsigned feature value. The loop condition ends
        // the search at the first match.
        if (BBQ_Ptrs[i] && BBQ_Ptrs[i](BB_QUERY_ID, &id) && uint32_t(NumberOf(id)) == number) query = BBQ_Ptrs[i];
    }
    if (!query) {
        char head[128];
        std::snprintf(head, sizeof head, "Unsupported %s", name);
        // With a 99-character name, head takes 111 characters, and " ID=0x" plus up to 8 digits
        // brings the message to 125, within the 160 of msg.
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", head, unsigned(number));
        RaiseVia(api, 553, __LINE__, msg);
        return nullptr;
    }

    const char* display = nullptr;
    if (!BBSchemeGetName(query, &display)) {
        RaiseVia(api, 553, __LINE__, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    std::snprintf(msg, sizeof msg, "Bad blocking scheme = %s", display);
    // Logged before the constructor is looked up, so the event log names the chosen scheme even if
    // building it fails.
    api->Post2EvtLog(msg);

    void* answer = nullptr;
    ConstructFn ctor = query(BB_QUERY_CONSTRUCT, &answer) ? reinterpret_cast<ConstructFn>(answer) : nullptr;
    if (!ctor) {
        RaiseVia(api, 553, __LINE__, "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    // A null from the constructor is passed on without an error being raised here.
    return ctor(params);
}
