// The skip-table schemes in the registry: numbers, names, file names and
// their place in the start-up order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skiptables_util.h"

namespace {

struct Entry {
    int number;
    const char* name;
    const char* file;
};

// In registration order.
const Entry kEntries[] = {
    {134, "Skip_MX31", "..\\BBMgr_Skip_MX31.cpp"},
    {177, "Skip_MX51", "..\\BBMgr_Skip_MX51.cpp"},
    {197, "Skip_iMX51_2Kpage", "..\\BBMgr_Skip_iMX51_2Kpage.cpp"},
    {227, "Skip_SG_BBT", "..\\BBMgr_Skip_SG_BBT.cpp"},
    {238, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516.cpp"},
    {242, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC.cpp"},
    {247, "Skip BBT", "..\\BBMgr_Skip_BBT.cpp"},
    {251, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC.cpp"},
    {254, "Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC.cpp"},
    {259, "Skip with mixed ECC", "..\\BBMgr_Skip_MixedECC.cpp"},
};

TEST(SkipTablesRegistry, EverySchemeAnswersItsNumberNameAndFile) {
    bbmtest::SchemeBench bench(bbmtest::Geometry::Small(8, 512, 32));
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.number);
        BadBlockMgr::QueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(e.number, &q));
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), e.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_ID, &out));
        EXPECT_EQ(intptr_t(out), e.number);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILENAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), e.file);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &out));
        EXPECT_NE(out, nullptr);
    }
}

TEST(SkipTablesRegistry, ListingShowsThemInStartUpOrder) {
    bbmtest::SchemeBench bench(bbmtest::Geometry::Small(8, 512, 32));
    bench.ClearConsole();
    BadBlockMgr::GetAllBBSchemes();
    std::vector<int> order;
    for (const std::string& line : bench.ConsoleLines())
        for (const Entry& e : kEntries)
            if (line.find(std::string("FileName=") + e.file) != std::string::npos) order.push_back(e.number);
    std::vector<int> want;
    for (const Entry& e : kEntries) want.push_back(e.number);
    EXPECT_EQ(order, want);
}

TEST(SkipTablesRegistry, SelectionLogsTheDisplayName) {
    // Schemes that build on any small device; the others have their own
    // geometry and image needs (see their tests).
    for (int number : {238, 242, 247, 251, 254, 259}) {
        SCOPED_TRACE(number);
        bbmtest::SchemeBench bench(bbmtest::Geometry::Small(8, 2048, 32, 4, 4));
        ASSERT_NE(bench.Build(number), nullptr);
        std::string name;
        for (const Entry& e : kEntries)
            if (e.number == number) name = e.name;
        EXPECT_TRUE(skiptables::Contains(bench.host().EventLog(), "Bad blocking scheme = " + name));
    }
}

}  // namespace
