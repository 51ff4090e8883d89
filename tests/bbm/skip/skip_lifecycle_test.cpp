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
        {60, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark.cpp",
         {"BBMgr_Skip_BBMark: dtor", "BadBlockMgr: dtor"}, Geometry::Small(8, 2048, 32, 4, 4),
         {{"Bad Block Marker Offset", 5}}},
        {21, "1000 Logical Block Skip", "..\\BBMgr_1000_Logical_Block_Skip.cpp",
         {"BBMgr_1000_Logical_Block_Skip: dtor", "BadBlockMgr: dtor"}, Geometry::Small(8, 512, 1024, 1, 20)},
        {54, "1000 Logical Block Skip 2.0", "..\\BBMgr_1000_Logical_Block_Skip_2.cpp",
         {"BBMgr_2_1000_LogBlock_Skip: dtor", "BadBlockMgr: dtor"}, Geometry::Small(8, 512, 1024, 1, 20)},
        {88, "Skip_Inventec", "..\\BBMgr_Skip_Inventec.cpp", {"BBMgr_Skip_Inventec: dtor", "BadBlockMgr: dtor"}},
        {98, "Skip Bad Blocks for MLC", "..\\BBMgr_Skip_MLC.cpp", {"BBMgr_Skip_MLC: dtor", "BadBlockMgr: dtor"}},
        {138, "Skip bad blocks MLC2", "..\\BBMgr_Skip_MLC2.cpp", {"BBMgr_Skip_MLC2: dtor", "BadBlockMgr: dtor"}},
        {139, "Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3.cpp", {"BBMgr_Skip_MLC3: dtor", "BadBlockMgr: dtor"}},
        {176, "Skip bad blocks MLC4", "..\\BBMgr_Skip_MLC4.cpp", {"BBMgr_Skip_MLC4: dtor", "BadBlockMgr: dtor"}},
        {186, "Skip bad blocks MLC5", "..\\BBMgr_Skip_MLC5.cpp", {"BBMgr_Skip_MLC5: dtor", "BadBlockMgr: dtor"}},
        {94, "Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB.cpp", {"BBMgr_Skip_RGB: dtor", "BadBlockMgr: dtor"},
         Geometry::Small(8, 2048, 32, 4, 4),
         {{"Required good block area: Start block", 20}, {"Required good block area: Number of blocks", 4}}},
        {107, "Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PrivateArea.cpp",
         {"BBMgr_Skip_PRA: dtor", "BadBlockMgr: dtor"}, Geometry::Small(8, 2048, 32, 4, 4), {{"Blocks of Private Area", 12}}},
        {84, "Skip with DPS", "..\\BBMgr_Skip_DPS.cpp", {"BBMgr_Skip_DPS: dtor", "BadBlockMgr: dtor"}},
        {23, "Thales Navigation Skip", "..\\BBMgr_Thales_Nav_Skip.cpp", {"BBMgr_Thales_Nav_Skip: dtor", "BadBlockMgr: dtor"}},
        {150, "Magellan Navigation large blocks", "..\\BBMgr_Magellan_Nav_Skip.cpp",
         {"BBMgr_Magellan_Nav_Skip: dtor", "BadBlockMgr: dtor"}},
        {192, "Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC.cpp",
         {"BBMgr_Skip_Monahans_ECC: dtor", "BadBlockMgr: dtor"}},
        {209, "Block 0 Only", "..\\BBMgr_Block0OnlyType.cpp",
         {"BBMgr_Block0OnlyType: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {166, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS.cpp",
         {"BBMgr_Skip_HCC_EFFS: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {140, "BBM_ReadBack", "..\\BBMgr_ReadBack.cpp", {"BBMgr_ReadBack: dtor", "BadBlockMgr: dtor"}, Geometry::Small(8, 2048, 32, 4, 4),
         {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}}},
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
