// Every skip-style scheme of this folder: registered under its number with
// its display name and file, built and initialised on a geometry it accepts,
// taken down with its own destructor lines and every host buffer given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/BBSchemeFrame.h"
#include "glue/LM_Phapi.h"
#include "skip_scheme_util.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::Feature;
using bbmtest::Geometry;
using bbmtest::SchemeBench;

struct Row {
    int number;
    const char* name;
    const char* file;
    std::vector<std::string> dtor_lines;
    Geometry geo = Geometry::Small(8, 2048, 32, 4, 4);
    std::vector<Feature> features = {};
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {53, "Techsonic Mode4 style", "..\\BBMgr_MODE4.cpp",
         {"BBMgr_MODE4: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {72, "Techsonic Mode5 style", "..\\BBMgr_MODE5.cpp",
         {"BBMgr_MODE5: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {39, "Skip PalmOne", "..\\BBMgr_Skip_PalmOne.cpp", {"BBMgr_Skip_PalmOne: dtor", "BadBlockMgr: dtor"}},
    };
    return rows;
}

TEST(SkipSchemeLifecycle, RegisteredBuiltAndTakenDownCleanly) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(std::string(row.name) + " (" + std::to_string(row.number) + ")");
        SchemeBench bench(row.geo);
        BadBlockMgr::QueryFn query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(row.number, &query));
        void* out = nullptr;
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), row.name);
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILENAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), row.file);

        bench.SetFeatures(row.features);
        auto r = bench.host().Call([&] { return bench.Build(row.number); });
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        ASSERT_NE(bench.scheme(), nullptr);
        const std::vector<std::string> log = bench.host().EventLog();
        EXPECT_TRUE(skiptest::HasLine(log, std::string("Bad blocking scheme = ") + row.name)) << bbmtest::Join(log);
        auto p = bench.host().Call([&] { return bench.PowerUp({{{5}, {}, {7, 9}, {}}}); });
        ASSERT_FALSE(p.Raised()) << p.exception->what();
        bench.ClearConsole();
        bench.Destroy();
        EXPECT_EQ(skiptest::LinesContaining(bench.ConsoleLines(), ": dtor"), row.dtor_lines);
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0) << "the object's buffer goes back";
        EXPECT_TRUE(bench.host().OutstandingBuffers().empty())
            << bench.host().OutstandingBuffers().size() << " host buffers not given back";
    }
}

}  // namespace
