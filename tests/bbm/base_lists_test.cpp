// The base's initialisation, bad-block lists, the checks after power-up and
// the event-log reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "glue/LM_Phapi.h"
#include "support/bbm_bench.h"

namespace {

using bbmtest::BadBlocks;
using bbmtest::Geometry;
using bbmtest::RunCase;
using bbmtest::SchemeBench;
using bbmtest::SchemeCase;

std::vector<uint32_t> Range(uint32_t from, uint32_t count) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < count; ++k) v.push_back(from + k);
    return v;
}

std::vector<uint32_t> Listed(BadBlockMgr* s, uint32_t socket) {
    uint32_t* table = nullptr;
    const uint32_t n = s->GetBadBlockTable(socket, &table);
    return std::vector<uint32_t>(table, table + n);
}

// The event-log lines of one socket's report, joined again.
std::string ReportOf(const std::vector<std::string>& log, const std::string& head) {
    std::string text;
    bool in = false;
    for (const std::string& l : log) {
        if (l.rfind("Skt", 0) == 0) in = l.rfind(head, 0) == 0;
        if (in) text += l;
    }
    return text;
}

TEST(BadBlockLists, CapAtMaxPlusOneWhileTheFoundCountRises) {
    SchemeBench bench(Geometry::BuiltIn());
    BadBlockMgr* s = bench.Build(1);
    BadBlocks bad;
    bad[0] = Range(10, 165);
    s->NewDevicesNotify();
    for (uint32_t b : bad[0]) ASSERT_EQ(s->ReportBadBlock(0x01, b), 0);
    EXPECT_EQ(Listed(s, 0), Range(10, 161)) << "161 entries in report order";
    EXPECT_TRUE(Listed(s, 1).empty());

    bench.host().ClearRecords();
    s->PostBadBlockInfo();
    const std::vector<std::string> log = bench.host().EventLog();
    std::string want = "Skt4 bad blocks= <165> found(only 161 listed)";
    for (uint32_t b : Range(10, 161)) want += " " + std::to_string(b) + ",";
    EXPECT_EQ(ReportOf(log, "Skt4"), want);
    for (const std::string& l : log) {
        EXPECT_LE(l.size(), 85u) << l;
        if (l.rfind("Skt", 0) != 0) {
            EXPECT_EQ(l.back(), ',') << "continuation lines end at a comma";
        }
    }
    EXPECT_EQ(ReportOf(log, "Skt3"), "Skt3 bad blocks= < 0>");

    bench.host().ClearRecords();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(bench.host().EventLog(), std::vector<std::string>{"To many bad blocks on Skt4, need:162 blocks"});
    ASSERT_EQ(bench.host().DutErrors().size(), 1u);
    const sim::DutError e = bench.host().DutErrors()[0];
    EXPECT_EQ(e.code, 6u);
    EXPECT_EQ(e.mask, 0x01);
    EXPECT_EQ(e.detail, 0u);
    EXPECT_EQ(e.flag, 1u);
    EXPECT_EQ(Listed(s, 0).size(), 160u) << "the list is cut back to the allowed count";
}

TEST(BadBlockLists, NewDevicesEmptyTheLists) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    BadBlockMgr* s = bench.Build(1);
    bench.PowerUp({{{3}, {4, 5}, {}, {6}}});
    EXPECT_EQ(Listed(s, 1), (std::vector<uint32_t>{4, 5}));
    s->NewDevicesNotify();
    for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(Listed(s, k).empty()) << k;
}

std::vector<SchemeCase> ReadNotifyRows() {
    const Geometry g = Geometry::Small(8, 512, 32, 2, 4);
    std::vector<SchemeCase> rows;
    auto row = [&](const char* name) -> SchemeCase& {
        rows.emplace_back();
        rows.back().name = name;
        rows.back().geo = g;
        return rows.back();
    };
    {
        SchemeCase& c = row("too many on one socket");
        c.bad = {{{}, {}, Range(3, 7), {}}};
        c.failed_sockets = 0x04;
        c.dut_errors = {{0x04, 6}};
        c.log_lines = {"To many bad blocks on Skt2, need:6 blocks"};
        c.power_up_refused = false;
    }
    {
        SchemeCase& c = row("block 0 bad, first message wins");
        c.bad = {{{}, {}, {}, {0, 9}}};
        c.features = {{"Required good block area: Start block", 8}, {"Required good block area: Number of blocks", 4}};
        c.failed_sockets = 0x08;
        c.dut_errors = {{0x08, 6}};
        c.log_lines = {"Block 0 is bad on Skt1"};
    }
    {
        SchemeCase& c = row("required-good area: its last block fails, the next does not");
        c.features = {{"Required good block area: Start block", 10}, {"Required good block area: Number of blocks", 4}};
        c.bad = {{{13}, {14}, {9}, {}}};
        c.failed_sockets = 0x01;
        c.dut_errors = {{0x01, 6}};
        c.log_lines = {"Bad block in Required good block area on Skt4"};
    }
    {
        SchemeCase& c = row("no bad blocks: never failed, whatever the area");
        c.features = {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 32}};
        c.failed_sockets = 0;
    }
    {
        SchemeCase& c = row("a refused failure answers true and the next socket is still examined");
        c.bad = {{{0}, {0}, {}, {}}};
        c.refuse_dut_errors = 1;
        c.power_up_refused = true;
        c.failed_sockets = 0x02;
        c.dut_errors = {{0x01, 6}, {0x02, 6}};
        c.log_lines = {"Block 0 is bad on Skt4", "Block 0 is bad on Skt3"};
    }
    {
        SchemeCase& c = row("area past the device end");
        c.features = {{"Required good block area: Start block", 30}, {"Required good block area: Number of blocks", 3}};
        c.errors = {{553, "NeededGoodBlock area exceeds device size."}};
    }
    {
        SchemeCase& c = row("area of the whole device is allowed");
        c.features = {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 32}};
        c.bad = {{{31}, {}, {}, {}}};
        c.failed_sockets = 0x01;
    }
    return rows;
}

TEST(BadBlocksReadNotify, FailsUnusableDevicesSocketBySocket) {
    for (const SchemeCase& c : ReadNotifyRows()) RunCase(c);
}

TEST(PostBadBlockInfo, ShowsDisabledSocketsAndShortLists) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    bench.SetActiveSockets(0x07);  // socket index 3 holds no device
    bench.Build(1);
    bench.host().ClearRecords();
    bench.PowerUp({{{3, 4}, {}, {}, {7}}});
    const std::vector<std::string> want = {"Skt4 bad blocks= < 2> 3, 4,", "Skt3 bad blocks= < 0>",
                                           "Skt2 bad blocks= < 0>", "Skt1 bad blocks= <disabled>  7,"};
    EXPECT_EQ(bench.host().EventLog(), want);
}

TEST(MgrLogMsg, CutsAfterTheLastCommaOfEachLine) {
    struct Row {
        const char* name;
        std::string text;
        int len;  // -1: the text's length
        std::vector<size_t> pieces;
    };
    auto commaAt = [](size_t n, std::vector<size_t> at) {
        std::string t(n, 'x');
        for (size_t p : at) t[p] = ',';
        return t;
    };
    const std::vector<Row> rows = {
        {"85 characters go out whole", std::string(85, 'a'), -1, {85}},
        {"last comma before 85 at 79", commaAt(100, {10, 79, 90}), -1, {80, 20}},
        {"a comma at 85 is outside the first line", commaAt(120, {40, 85}), -1, {41, 79}},
        {"no comma: full lines", std::string(200, 'b'), -1, {85, 85, 30}},
        {"length not positive: whole", std::string(100, 'c'), 0, {100}},
        {"length shorter than the text", commaAt(300, {50, 120}), 90, {51, 39}},
        {"many short pieces, nothing lost", commaAt(200, {1, 3, 5, 90, 91, 180}), -1, {6, 85, 85, 24}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SchemeBench bench(Geometry::Small(8, 512, 32));
        BadBlockMgr* s = bench.Build(1);
        bench.host().ClearRecords();
        std::string text = row.text;
        s->MgrLogMsg(&text[0], row.len < 0 ? int(text.size()) : row.len);
        std::vector<size_t> sizes;
        std::string joined;
        for (const std::string& l : bench.host().EventLog()) {
            sizes.push_back(l.size());
            joined += l;
        }
        EXPECT_EQ(sizes, row.pieces);
        const size_t n = row.len > 0 && size_t(row.len) < text.size() ? size_t(row.len) : text.size();
        EXPECT_EQ(joined, text.substr(0, n));
    }
}

TEST(BaseInitialize, ReadsSpareAreaAndReportsMissingMemory) {
    struct Row {
        uint32_t spare;
        const char* line;
    };
    for (const Row& row : {Row{0, "Spare Area settings = unused"}, Row{2, "Spare Area settings = ecc"},
                           Row{5, "Spare Area settings = ecc imx31"}, Row{9, "Spare Area settings = unkonw option"}}) {
        SchemeBench bench(Geometry::Small(8, 512, 32));
        bench.SetFeatures({{"Spare area", row.spare}});
        BadBlockMgr* s = bench.Build(1);
        const std::vector<std::string> log = bench.host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), row.line), log.end()) << bbmtest::Join(log);
        EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 512u + 16u) << "the spare area is programmed";
    }

    SchemeBench bench(Geometry::Small(8, 512, 32));
    bench.host().FailNextAllocations(1);
    auto r = bench.host().Call([&] { return bench.Build(1); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->message, "No enough memory for bad block lists");
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty()) << "the lists that were given go back";
    auto again = bench.host().Call([&] { return bench.scheme()->ReportBadBlock(0x01, 3); });
    ASSERT_TRUE(again.Raised()) << "an object without lists refuses reports";
    EXPECT_EQ(again.exception->code, 32u);
}

TEST(BaseInitialize, ListsAreUsableOnlyAfterInitialize) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    theLM_Phapi.LMRegisterAPI(&bench.host());
    bench.host().SetExceptionMode(sim::ExceptionMode::Record);
    bench.host().SetFeature("Bad block handling type", 1);
    BadBlockMgr::BB_SCHEME_PARAMS p = bench.geometry().Params(&bench.host());
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 512u) << "main area only before Initialize";
    s->NewDevicesNotify();
    EXPECT_NE(s->ReportBadBlock(0x01, 3), 0);
    uint32_t* table = nullptr;
    EXPECT_EQ(s->GetBadBlockTable(0, &table), 0u);
    const std::vector<sim::HostException> ex = bench.host().Exceptions();
    ASSERT_EQ(ex.size(), 3u);
    for (const sim::HostException& e : ex) {
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, "not intialized");
    }
    // A second Initialize rebuilds the lists without keeping the old ones.
    s->Initialize();
    const size_t held = bench.host().OutstandingBuffers().size();
    s->Initialize();
    EXPECT_EQ(bench.host().OutstandingBuffers().size(), held);
    s->DeleteObj();
    EXPECT_TRUE(bench.host().OutstandingBuffers().empty());
}

TEST(GetBadBlockTable, ChecksItsArguments) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    BadBlockMgr* s = bench.Build(1);
    bench.PowerUp({{{}, {}, {}, {9, 2}}});
    EXPECT_EQ(Listed(s, 3), (std::vector<uint32_t>{2, 9})) << "ascending, as reported";
    bench.host().SetExceptionMode(sim::ExceptionMode::Record);
    uint32_t* table = nullptr;
    EXPECT_EQ(s->GetBadBlockTable(0, nullptr), 0u);
    EXPECT_EQ(s->GetBadBlockTable(4, &table), 0u);
    EXPECT_EQ(table, nullptr);
    const std::vector<sim::HostException> ex = bench.host().Exceptions();
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0].message, "assert failed: pBBTable != NULL");
    EXPECT_EQ(ex[1].message, "assert failed: nDUT < MAX_SOCKET_NUM");
    EXPECT_EQ(ex[1].code, 32u);
}

// A scheme reading a required feature through the shorthand.
class FeatureReader : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (int i = 0; i < 4; ++i) phys[i] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    static constexpr int kReadLine = __LINE__ + 1;
    int Read(const char* name, uint32_t* v) { return BB_SF_REQUIRED(name, v, "BBMgr_Reader"); }
};

TEST(SFValueGetPrivate, NamesTheMissingFeatureAtTheCallersLine) {
    SchemeBench bench(Geometry::Small(8, 512, 32));
    const Geometry& g = bench.geometry();
    FeatureReader r(g.dev_blocks, g.img_blocks, g.pages_per_blk, g.blk_bad_max, g.main_words, g.spare_words,
                    &bench.host(), g.width, 0, 0, 0, 0, 0, 0);
    bench.host().SetFeature("Present", 77);
    uint32_t v = 5;
    EXPECT_NE(r.Read("Present", &v), 0);
    EXPECT_EQ(v, 77u);
    v = 5;
    auto res = bench.host().Call([&] { return r.Read("Absent feature", &v); });
    ASSERT_TRUE(res.Raised());
    EXPECT_EQ(res.exception->code, 553u);
    EXPECT_EQ(res.exception->message, "Missing parameter: Absent feature");
    EXPECT_EQ(res.exception->file, "BBMgr_Reader");
    EXPECT_EQ(res.exception->line, FeatureReader::kReadLine);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

}  // namespace
