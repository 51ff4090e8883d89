// Scheme selection by number, the registry's limits and listing, and the
// destructor chain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "os/kernel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "bbm/skip/BBMgr_None.h"
#include "bbm/skip/BBMgr_Skip.h"
#include "glue/LM_Phapi.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Geometry;
using bbmtest::SchemeBench;

enum class Kind { None, Skip, Error };

struct SelectionRow {
    const char* name;
    std::vector<bbmtest::Feature> features;  // "Bad block handling type" only when listed
    const char* key;                         // device selector, null for the default
    Kind kind;
    std::string logged;  // the "Bad blocking scheme = " line, or the error message
    std::vector<std::string> dtor_lines;
};

const char kType[] = "Bad block handling type";

const std::vector<SelectionRow> kSelection = {
    {"0 is None", {{kType, 0}}, nullptr, Kind::None, "Bad blocking scheme = None",
     {"BBMgr_None: dtor", "BadBlockMgr: dtor"}},
    {"1 is Skip", {{kType, 1}}, nullptr, Kind::Skip, "Bad blocking scheme = Skip Bad Blocks",
     {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    {"181 is Skip under its own name", {{kType, 181}}, nullptr, Kind::Skip,
     "Bad blocking scheme = Skip with Atmel BBM Largepage", {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    {"unknown number", {{kType, 7}}, nullptr, Kind::Error, "Unsupported Bad block handling type ID=0x 7", {}},
    {"unknown large number", {{kType, 0x1234}}, nullptr, Kind::Error,
     "Unsupported Bad block handling type ID=0x1234", {}},
    {"missing feature", {}, nullptr, Kind::Error, "Missing parameter: Bad block handling type", {}},
    {"device selector key is read instead", {{kType, 0}, {"NAND BBM selector", 1}}, "NAND BBM selector",
     Kind::Skip, "Bad blocking scheme = Skip Bad Blocks", {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    {"device selector key missing", {{kType, 1}}, "NAND BBM selector", Kind::Error,
     "Missing parameter: NAND BBM selector", {}},
};

std::vector<std::string> LinesEndingIn(const std::vector<std::string>& lines, const std::string& suffix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(l);
    return out;
}

TEST(SchemeSelection, ChoosesBuildsOrRefusesByNumber) {
    for (const SelectionRow& row : kSelection) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(8, 512, 32));
        bench.SetFeatures(row.features);
        auto r = bench.host().Call([&] { return bench.Build(-1, row.key); });
        const std::vector<std::string> log = bench.host().EventLog();
        if (row.kind == Kind::Error) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, 553u);
            EXPECT_EQ(r.exception->message, row.logged);
            EXPECT_EQ(r.exception->file, "BadBlockMgr");
            EXPECT_EQ(bench.host().OutstandingBuffers().size(), 0u);
            continue;
        }
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        BadBlockMgr* s = bench.scheme();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(dynamic_cast<BBMgr_None*>(s) != nullptr, row.kind == Kind::None);
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(s) != nullptr, row.kind == Kind::Skip);
        EXPECT_NE(std::find(log.begin(), log.end(), row.logged), log.end()) << bbmtest::Join(log);
        bench.ClearConsole();
        bench.Destroy();
        EXPECT_EQ(LinesEndingIn(bench.ConsoleLines(), ": dtor"), row.dtor_lines);
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0) << "the object's buffer goes back";
        EXPECT_EQ(bench.host().OutstandingBuffers().size(), 0u);
    }
}

TEST(SchemeRegistry, QueryCallbacksAnswerFourQuestionsOnly) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    struct Row {
        int number;
        const char* name;
        const char* file;
        BadBlockMgr::ConstructFn ctor;
    };
    for (const Row& row : {Row{0, "None", "..\\BBMgr_None.cpp", &BBMgr_None::Construct},
                           Row{1, "Skip Bad Blocks", "..\\BBMgr_Skip.cpp", &BBMgr_Skip::Construct},
                           Row{181, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage.cpp",
                               &BBMgr_Skip::Construct}}) {
        SCOPED_TRACE(row.number);
        BadBlockMgr::QueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(row.number, &q));
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), row.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_ID, &out));
        EXPECT_EQ(intptr_t(out), row.number);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), row.file);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &out));
        EXPECT_EQ(reinterpret_cast<BadBlockMgr::ConstructFn>(out), row.ctor);
        void* untouched = &bench;
        EXPECT_FALSE(q(BadBlockMgr::BB_SUPPORT_QUERY_E(4), &untouched));
        EXPECT_EQ(untouched, static_cast<void*>(&bench)) << "question 4 leaves the value alone";
    }
    BadBlockMgr::QueryFn q = [](BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return true; };
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &q));
    EXPECT_EQ(q, nullptr) << "no scheme 7: the callback comes back null";
}

// Every scheme number in the fixed registration order.
constexpr int kRegistrationOrder[] = {
    0,   1,   53,  72,  11,  33,  28,  39,  51,  60,  16,  21,  54,  65,  66,  6,   26,  9,   88,  84,
    93,  94,  116, 114, 115, 98,  95,  107, 108, 112, 120, 111, 76,  105, 99,  127, 129, 134, 23,  56,
    138, 176, 186, 140, 141, 142, 149, 150, 43,  152, 136, 153, 139, 156, 157, 160, 77,  166, 173, 174,
    146, 181, 86,  177, 197, 184, 183, 190, 192, 201, 206, 203, 208, 209, 172, 178, 148, 210, 212, 213,
    214, 215, 217, 169, 220, 219, 182, 222, 221, 225, 227, 230, 233, 185, 232, 236, 237, 231, 238, 240,
    242, 243, 118, 244, 218, 247, 248, 251, 249, 234, 254, 257, 259,
};

TEST(SchemeRegistry, StartUpRegistersInTheFixedOrder) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    bench.ClearConsole();
    const int count = BadBlockMgr::GetAllBBSchemes();
    const std::vector<std::string> lines = bench.ConsoleLines();
    ASSERT_EQ(lines.size(), size_t(count) + 1);
    EXPECT_EQ(lines[0], "Registered Bad Blocking schemes are:");
    EXPECT_EQ(lines[1], "    None                          \tID=0x 0  FileName=..\\BBMgr_None.cpp   ");
    EXPECT_EQ(lines[2], "    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip.cpp   ");
    bool atmel = false;
    for (const std::string& l : lines)
        atmel |= l == "    Skip with Atmel BBM Largepage \tID=0xB5  FileName=..\\BBMgr_Skip_Atmel_Largepage.cpp";
    EXPECT_TRUE(atmel);

    // The registered numbers are a subsequence of the fixed order.
    size_t pos = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t id_at = lines[i].find("ID=0x");
        ASSERT_NE(id_at, std::string::npos) << lines[i];
        const int id = int(std::strtol(lines[i].c_str() + id_at + 5, nullptr, 16));
        while (pos < std::size(kRegistrationOrder) && kRegistrationOrder[pos] != id) ++pos;
        ASSERT_LT(pos, std::size(kRegistrationOrder)) << "scheme " << id << " out of order: " << lines[i];
        ++pos;
    }
}

// A callback standing in for many registered schemes.
bool DummyQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    static BBSchemeRecord record = {"Dummy scheme with a long display name", "..\\BBMgr_Dummy.cpp", 300, nullptr,
                                    0};
    return BBSchemeAnswer(record, q, out);
}
bool SilentQuery(BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return false; }

TEST(SchemeRegistry, ListingGoesOutInPiecesAndCountsEveryScheme) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    bench.ClearConsole();
    const int built = BadBlockMgr::GetAllBBSchemes();
    for (int i = 0; i < 30; ++i) ASSERT_EQ(BadBlockMgr::AddBBScheme(&DummyQuery), built + 1 + i);
    ASSERT_EQ(BadBlockMgr::AddBBScheme(&SilentQuery), built + 31);
    bench.ClearConsole();
    const uint64_t writes_before = sim::Kernel::Current()->ConsoleWrites();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), built + 31);
    EXPECT_GE(sim::Kernel::Current()->ConsoleWrites() - writes_before, 2u) << "the listing goes out in pieces";
    const std::vector<std::string> lines = bench.ConsoleLines();
    ASSERT_EQ(lines.size(), size_t(built) + 32) << "heading and one line per scheme, none lost at the piece boundaries";
    EXPECT_EQ(lines[0], "Registered Bad Blocking schemes are:");
    EXPECT_EQ(lines[built + 1], "    Dummy scheme with a long display name\tID=0x12C  FileName=..\\BBMgr_Dummy.cpp  ");
    EXPECT_EQ(lines[built + 31], "Error querying BadBlocking Scheme");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[0]), 1);
}

TEST(SchemeRegistry, RefusesThe257thRegistration) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    int last = 0;
    while (BadBlockMgr::RegisteredSchemeCount() < BadBlockMgr::kMaxSchemes)
        last = BadBlockMgr::AddBBScheme(&DummyQuery);
    EXPECT_EQ(last, 256);
    bench.ClearConsole();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&DummyQuery), -1);
    EXPECT_EQ(BadBlockMgr::RegisteredSchemeCount(), 256);
    EXPECT_EQ(bench.ConsoleLines(),
              std::vector<std::string>{"BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256"});
    // The first 256 still answer: selection by number finds the built-in ones.
    BadBlockMgr::QueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(181, &q));
}

TEST(SchemeRegistry, OneSchemeBuildsAnotherByNumber) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    BadBlockMgr::QueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Skip Bad Blocks");

    BadBlockMgr::BB_SCHEME_PARAMS p = bench.geometry().Params(&bench.host());
    BadBlockMgr* inner = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &inner));
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(dynamic_cast<BBMgr_Skip*>(inner), nullptr);
    inner->DeleteObj();

    BadBlockMgr* untouched = nullptr;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&SilentQuery, &p, &untouched));
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&DummyQuery, &p, &untouched)) << "no construct function";
    EXPECT_EQ(untouched, nullptr);
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&SilentQuery, &name));
    EXPECT_EQ(name, nullptr);
}

TEST(SchemeRegistry, ConstructWithoutBufferAnswersNull) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    theLM_Phapi.LMRegisterAPI(&bench.host());
    // Fill the pool's slots: the scheme's buffer cannot be had.
    std::vector<void*> held;
    for (int i = 0; i < LM_Phapi::kMaxAlignedBufs; ++i) held.push_back(LM_Phapi::AlignedBufGet(16));
    bench.host().SetExceptionMode(sim::ExceptionMode::Record);
    bench.host().SetFeature(kType, 1);
    BadBlockMgr::BB_SCHEME_PARAMS p = bench.geometry().Params(&bench.host());
    EXPECT_EQ(BadBlockMgr::Construct(&p, nullptr), nullptr);
    ASSERT_FALSE(bench.host().Exceptions().empty());
    EXPECT_EQ(bench.host().Exceptions().back().code, 31u) << "the pool reports its own error";
    for (auto it = held.rbegin(); it != held.rend(); ++it) LM_Phapi::AlignedBufFree(*it);
}

}  // namespace
