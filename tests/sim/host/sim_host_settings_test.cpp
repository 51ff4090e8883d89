// The simulated host's job settings: special features, event log, job
// values, system events, board values and stream information.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host/sim_host.h"

namespace {

using sim::SimHost;

TEST(SimHostFeatures, NumericFeatureFoundOrValueUntouched) {
    SimHost host;
    host.SetFeature("Bad block handling type", 5);
    // The text looks like a number on purpose: the numeric query must not convert it.
    host.SetFeatureText("Spare area", "1");  // a text feature is no number
    struct Row {
        const char* name;
        int found;
        uint32_t value;
    };
    const Row rows[] = {
        {"Bad block handling type", 1, 5},
        {"Spare area", 0, 0xA5A5A5A5u},
        {"bad block handling type", 0, 0xA5A5A5A5u},  // names are exact
        {"", 0, 0xA5A5A5A5u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The pattern stands for "not written". A query that finds nothing must leave it in place,
        // so a caller can preset its own default.
        uint32_t v = 0xA5A5A5A5u;
        // Only zero or non-zero counts in the answer, so both sides are reduced to a truth value
        // before they are compared.
        EXPECT_EQ(host.SFValueGet(r.name, &v) != 0, r.found != 0);
        EXPECT_EQ(v, r.value);
    }
    // Names are logged in the order asked, including those that were not found.
    EXPECT_EQ(host.FeatureNamesAsked(),
              (std::vector<std::string>{"Bad block handling type", "Spare area", "bad block handling type", ""}));
    EXPECT_TRUE(host.Faults().empty());
}

TEST(SimHostFeatures, TextIsAStableCopyPerCaller) {
    SimHost host;
    host.SetFeatureText("MTK: Rmark pattern", "REMARKED");
    char* first = nullptr;
    ASSERT_NE(host.SFTextGet("MTK: Rmark pattern", &first), 0);
    ASSERT_NE(first, nullptr);
    first[0] = 'X';  // the pointer is not const; an edit must stay local
    // The pointer handed out earlier must not be changed or released by this, since a caller may
    // still hold it.
    host.SetFeatureText("MTK: Rmark pattern", "OTHER");
    EXPECT_STREQ(first, "XEMARKED") << "an earlier text must outlive a change of the feature";
    char* second = nullptr;
    ASSERT_NE(host.SFTextGet("MTK: Rmark pattern", &second), 0);
    EXPECT_STREQ(second, "OTHER");

    // The address of the host serves as a recognisable non-null value. It is only compared, never
    // read as text.
    char* untouched = reinterpret_cast<char*>(&host);
    EXPECT_EQ(host.SFTextGet("EPIAInf1", &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(&host));
    uint32_t v = 9;
    EXPECT_EQ(host.SFValueGet("MTK: Rmark pattern", &v), 0) << "numeric and text features are apart";

    const auto q = host.FeatureQueries();
    // Four queries were made: two texts found, one text missing and one numeric query missing.
    // Each entry keeps its kind and its outcome.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_TRUE(q[0].text && q[0].found);
    EXPECT_TRUE(q[2].text && !q[2].found);
    EXPECT_TRUE(!q[3].text && !q[3].found);
}

TEST(SimHostFeatures, ClearedFeatureIsAbsentAndNullArgumentsAreFaults) {
    SimHost host;
    host.SetFeature("Verify Level", 50);
    host.ClearFeature("Verify Level");
    uint32_t v = 1;
    EXPECT_EQ(host.SFValueGet("Verify Level", &v), 0);
    EXPECT_EQ(host.SFValueGet(nullptr, &v), 0);
    // The feature is set again so that the next call fails because of the null pointer and not
    // because the name is absent.
    host.SetFeature("Verify Level", 50);
    EXPECT_EQ(host.SFValueGet("Verify Level", nullptr), 0);
    EXPECT_EQ(host.SFTextGet(nullptr, nullptr), 0);
    // The three calls with null arguments are the faults; asking for the cleared feature is an
    // ordinary miss.
    EXPECT_EQ(host.Faults().size(), 3u);
}

TEST(SimHostEventLog, LinesKeepTheirOrderAcrossThreads) {
    SimHost host;
    host.Post2EvtLog("Spare Area settings = enabled");
    host.Post2EvtLog("");
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"Spare Area settings = enabled", ""}));
    host.Post2EvtLog(nullptr);
    // A null line is a fault and adds nothing, while the empty line above is a real entry.
    EXPECT_EQ(host.Faults().size(), 1u);

    // The module's process and the host's thread may post at once.
    host.ClearRecords();
    // The records were just cleared, so the total at the end is exactly 2 times 500 lines. The
    // buffer calls make both threads change the allocation list as well.
    auto post = [&](const char* who) {
        for (int i = 0; i < 500; ++i) {
            host.Post2EvtLog(who);
            host.HostBufFree(host.HostBufGet(16));
        }
    };
    std::thread a(post, "a"), b(post, "b");
    // Both threads must have ended before the log is read, and a std::thread destroyed while still
    // joinable would terminate the program.
    a.join();
    b.join();
    EXPECT_EQ(host.EventLog().size(), 1000u);
    EXPECT_TRUE(host.OutstandingBuffers().empty());
}

TEST(SimHostJob, DefaultsAndSettableAnswers) {
    SimHost host;
    EXPECT_EQ(host.JobTypeGet(), 1u) << "a program job by default";
    EXPECT_EQ(host.ParamTextGet(19), nullptr);
    EXPECT_EQ(host.OptionFlagGet(8), 0u);
    uint32_t* rec = host.OpModeGet();
    EXPECT_EQ(rec[0], 3u) << "program by default";

    host.SetJobType(2);
    host.SetParamText(18, "1048576");
    host.SetOptionFlag(8, 1);
    host.SetOpMode(13);
    EXPECT_EQ(host.JobTypeGet(), 2u);
    EXPECT_STREQ(host.ParamTextGet(18), "1048576");
    EXPECT_EQ(host.OptionFlagGet(8), 1u);
    // Code that keeps the pointer from an earlier call must see the new mode through it, so
    // SetOpMode writes into the same record.
    EXPECT_EQ(host.OpModeGet(), rec) << "the record stays where it is";
    EXPECT_EQ(rec[0], 13u);
    // A test can also write the other words directly; OpModeRecord and OpModeGet reach the same
    // storage.
    host.OpModeRecord()[1] = 10;
    EXPECT_EQ(host.OpModeGet()[1], 10u);
    // The log keeps every question in order, with repeats and with those answered by null.
    EXPECT_EQ(host.ParamTextsAsked(), (std::vector<uint32_t>{19, 18}));
    EXPECT_EQ(host.OptionFlagsAsked(), (std::vector<uint32_t>{8, 8}));
}

TEST(SimHostJob, SysEvtChkRaisesAfterTheScriptedNumberOfCalls) {
    struct Row {
        const char* what;
        bool armed;
        uint64_t quiet;
        int answer;
        std::vector<int> expected;
    };
    // The quiet number counts the calls that still answer 0. With 2, the first and second call
    // give 0, and from the third on the answer stays raised.
    const Row rows[] = {
        {"never by default", false, 0, 0, {0, 0, 0}},
        {"from now on", true, 0, 1, {1, 1, 1}},
        {"after two calls", true, 2, 1, {0, 0, 1, 1}},
        {"with the host's own answer", true, 1, 7, {0, 7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new host for each row starts the call counter at zero and carries no armed event over.
        SimHost host;
        if (r.armed) host.RaiseSysEvtAfter(r.quiet, r.answer);
        std::vector<int> got;
        for (size_t i = 0; i < r.expected.size(); ++i) got.push_back(host.SysEvtChk());
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(host.SysEvtCalls(), r.expected.size());
    }
    SimHost host;
    host.RaiseSysEvtAfter(0);
    EXPECT_NE(host.SysEvtChk(), 0);
    host.ClearSysEvt();
    EXPECT_EQ(host.SysEvtChk(), 0);
}

TEST(SimHostBoard, SetValuesAnswerAndUnsetOnesAreFaults) {
    SimHost host;
    host.SetResource(6, 0xFA200000u);
    host.SetHostInfo(2, 0xFA100002u);
    host.SetHostInfo(5, 0xFA100004u);
    EXPECT_EQ(host.HWRegPtrGet(6), 0xFA200000u);
    EXPECT_EQ(host.HostInfo2Get(), 0xFA100002u);
    EXPECT_EQ(host.HostInfo5Get(), 0xFA100004u);
    EXPECT_TRUE(host.Faults().empty());

    // Values that were never set answer 0 and leave a fault that names what was asked. The third
    // fault comes from SetHostInfo, which refuses number 6.
    EXPECT_EQ(host.HWRegPtrGet(26), 0u);
    EXPECT_EQ(host.HostInfo1Get(), 0u);
    host.SetHostInfo(6, 1);
    const auto f = host.Faults();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_NE(f[0].find("resource 26"), std::string::npos) << f[0];
    EXPECT_NE(f[1].find("HostInfo1Get"), std::string::npos) << f[1];
    host.ClearFaults();
    EXPECT_TRUE(host.Faults().empty());
}

TEST(SimHostBoard, DelaysAddUpWithoutSleeping) {
    SimHost host;
    const auto start = std::chrono::steady_clock::now();
    host.DelayUsec(50000);
    host.DelayMsec(5);
    host.DelayMsec(4000000);  // longer than any test may wait
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // In microseconds: 50000, plus 5 times 1000, plus 4000000 times 1000, together 4000055000.
    // That is beyond a signed 32-bit integer, and really waiting would take over an hour.
    EXPECT_EQ(host.ElapsedUsec(), 50000u + 5000u + 4000000000ull);
}

TEST(SimHostStream, ReadHandOverAndSeekWorkOnTheStreamState) {
    SimHost host;
    QWInfo info{};
    // The 9 is a value the idle state does not have, so the 0 read afterwards must have been
    // written by the host.
    info.state[0] = 9;
    ASSERT_EQ(host.QWInfoGet(1, &info), 1);
    EXPECT_EQ(info.state[0], 0u) << "an idle engine reads as state (0, 1)";
    EXPECT_EQ(info.state[1], 1u);

    // The position needs more than 32 bits; cut to 32 it would come back as 0x23456789.
    QWInfo seek{{0, 1}, 0x123456789ull, {0, 0}};
    ASSERT_EQ(host.QWInfoGet(3, &seek), 1);
    EXPECT_EQ(host.QWState().position, 0x123456789ull);

    host.SetQWAnswer(3, 0);  // the host refuses the seek
    QWInfo refused{{0, 1}, 42, {0, 0}};
    EXPECT_EQ(host.QWInfoGet(3, &refused), 0);
    // A refused seek must leave the position from the earlier seek and not take the 42.
    EXPECT_EQ(host.QWState().position, 0x123456789ull);

    const auto calls = host.QWCalls();
    ASSERT_EQ(calls.size(), 3u);
    // Each entry holds the structure twice, as it was passed in and as it was left, so the 9 is
    // still visible after the call overwrote it.
    EXPECT_EQ(calls[0].in.state[0], 9u);
    EXPECT_EQ(calls[0].out.state[1], 1u);
    EXPECT_EQ(calls[2].query, 3u);
    EXPECT_EQ(calls[2].answer, 0);

    EXPECT_EQ(host.QWInfoGet(4, &info), 0);
    EXPECT_EQ(host.QWInfoGet(1, nullptr), 0);
    // The unknown query 4 and the null structure are faults. The refused seek is not, because its
    // answer was scripted.
    EXPECT_EQ(host.Faults().size(), 2u);
}

TEST(SimHostStream, AHandlerAnswersInsteadOfTheBuiltInState) {
    SimHost host;
    host.SetQWHandler([&](uint32_t query, QWInfo* info) {
        info->aux[0] = query * 100;
        // The handler runs inside QWInfoGet, so a host that held a non-recursive lock during the
        // call would hang here.
        host.Post2EvtLog("engine");  // may call back into the host
        return 5;
    });
    QWInfo info{};
    EXPECT_EQ(host.QWInfoGet(2, &info), 5);
    EXPECT_EQ(info.aux[0], 200u);
    // The record is completed after the handler has run, so it shows the 2 times 100 that the
    // handler stored.
    EXPECT_EQ(host.QWCalls().at(0).out.aux[0], 200u);
    EXPECT_EQ(host.EventLog().size(), 1u);
}

}  // namespace

TEST(SimHostJob, JobParameter18IsTheImagesOwnSize) {
    SimHost host;
    EXPECT_EQ(host.ParamTextGet(18), nullptr) << "no image yet";
    std::vector<uint8_t> file(3000, 0x5A);
    // The view is 1048576 bytes long but only 3000 belong to the file, and the parameter follows
    // the smaller number.
    host.SetImageView(file.data(), file.size(), 1u << 20);
    EXPECT_STREQ(host.ParamTextGet(18), "3000") << "the file's bytes, not the blank rest of the buffer";
    host.SetImage(std::vector<uint8_t>(4224, 0));
    EXPECT_STREQ(host.ParamTextGet(18), "4224");
    // A text set by hand takes precedence over the size derived from the image, although an image
    // of 4224 bytes is still loaded.
    host.SetParamText(18, "17");
    EXPECT_STREQ(host.ParamTextGet(18), "17") << "a test's own answer stands";
}
