// The simulated host's error road: ExceptionThrow, the two modes and Call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/sim_host.h"

namespace {

using sim::ExceptionMode;
using sim::HostException;
using sim::SimHost;

// Stands in for a module that raises from a few frames down, with its text in
// a stack buffer that is gone when the host's caller looks at it.
int RaiseFromDeepInside(FlashProgAPI* api, int depth, bool* after_raise) {
    // The addition happens after the inner call returns, so each frame adds one to the result. A
    // raise that throws skips the additions along with the rest of the frame.
    if (depth > 0) return RaiseFromDeepInside(api, depth - 1, after_raise) + 1;
    char msg[64];
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", "QMP Partition 1 Start");
    api->ExceptionThrow(553, 321, "BadBlockMgr", msg);
    // Reached only when ExceptionThrow returns. Overwriting the buffer exposes a record that kept
    // the pointer instead of the text; the last byte is spared so the buffer stays terminated.
    std::memset(msg, 'X', sizeof msg - 1);
    *after_raise = true;
    return -100;
}

TEST(SimHostErrors, CallAnswersTheExceptionRaisedDeepInsideAndStopsTheOperation) {
    SimHost host;
    bool after_raise = false;
    // Depth 5 puts six frames between the lambda and the raise, and all of them have to be unwound
    // before Call can answer.
    auto r = host.Call([&] { return RaiseFromDeepInside(&host, 5, &after_raise); });
    ASSERT_TRUE(r.Raised());
    EXPECT_FALSE(r.value.has_value());
    EXPECT_FALSE(after_raise) << "ExceptionThrow returned in Throw mode";
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->line, 321);
    EXPECT_EQ(r.exception->file, "BadBlockMgr");
    EXPECT_EQ(r.exception->message, "Missing parameter: QMP Partition 1 Start");
    EXPECT_TRUE(r.exception->has_message);
    EXPECT_STREQ(r.exception->what(),
                 "host exception 553 at BadBlockMgr line 321: Missing parameter: QMP Partition 1 Start");
    // Call hands the exception over and the host keeps its own record of it as well, so a raise
    // can be checked from either side.
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].message, r.exception->message);
}

TEST(SimHostErrors, RecordModeReturnsSoTheCodeAfterTheRaiseRuns) {
    SimHost host;
    host.SetExceptionMode(ExceptionMode::Record);
    bool after_raise = false;
    auto r = host.Call([&] { return RaiseFromDeepInside(&host, 2, &after_raise); });
    EXPECT_FALSE(r.Raised());
    EXPECT_TRUE(after_raise);
    ASSERT_TRUE(r.value.has_value());
    // Depth 2 returns -100 from the innermost frame and adds one in each of the two outer frames,
    // giving -98.
    EXPECT_EQ(*r.value, -98);
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].message, "Missing parameter: QMP Partition 1 Start")
        << "the record must be a copy of the caller's (since overwritten) text";
}

TEST(SimHostErrors, CallWithoutARaiseAnswersTheResult) {
    SimHost host;
    auto r = host.Call([] { return 7; });
    EXPECT_FALSE(r.Raised());
    EXPECT_EQ(r.value, 7);

    int ran = 0;
    // A callable without a result must also work through Call. The counter shows that it ran
    // exactly once.
    auto v = host.Call([&] { ++ran; });
    EXPECT_FALSE(v.Raised());
    EXPECT_EQ(ran, 1);

    // A null message is told apart by has_message, and what() then ends after the line number,
    // without the colon and text.
    auto thrown = host.Call([&] { host.ExceptionThrow(33, 40, "include/FlashAlg64", nullptr); });
    ASSERT_TRUE(thrown.Raised());
    EXPECT_FALSE(thrown.exception->has_message);
    EXPECT_STREQ(thrown.exception->what(), "host exception 33 at include/FlashAlg64 line 40");
    // A raise goes into the exception list only; the fault list is separate and stays empty.
    EXPECT_TRUE(host.Exceptions().size() == 1 && host.Faults().empty());
}

TEST(SimHostErrors, EveryRaiseIsRecordedInOrderInBothModes) {
    SimHost host;
    (void)host.Call([&] { host.ExceptionThrow(31, 1, "LM_Phapi", "too many elements allocated"); });
    // From here on the raises are made directly, without Call: in Record mode ExceptionThrow
    // returns, whereas in Throw mode it would leave the test body.
    host.SetExceptionMode(ExceptionMode::Record);
    host.ExceptionThrow(37, 2, "LM_Phapi", "unable to determine Controller Board type");
    host.ExceptionThrow(39, 3, nullptr, nullptr);
    const auto ex = host.Exceptions();
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(ex[0].code, 31u);
    EXPECT_EQ(ex[1].code, 37u);
    EXPECT_EQ(ex[2].code, 39u);
    // A null file name is stored as an empty string, so the record can be read without a null
    // check.
    EXPECT_EQ(ex[2].file, "");
    host.ClearRecords();
    EXPECT_TRUE(host.Exceptions().empty());
}

TEST(SimHostErrors, OtherExceptionsPassThroughCall) {
    SimHost host;
    // Call turns only the host's own exception into an answer. The explicit int return type is
    // needed because a lambda that only throws would otherwise be deduced as void.
    EXPECT_THROW((void)host.Call([]() -> int { throw std::runtime_error("bus fault"); }), std::runtime_error);
}

TEST(SimHostErrors, AnExceptionOutsideCallReachesTheTest) {
    SimHost host;
    try {
        // The host is in its default Throw mode here, so the exception leaves through the test's
        // own frame and FAIL is reached only if the call returns.
        host.ExceptionThrow(545, 77, "BBMgr_X", "Work Space not large enough, check Database !!!");
        FAIL() << "ExceptionThrow returned";
    } catch (const std::exception& e) {
        // Derived from std::exception, so a framework reports its text.
        EXPECT_NE(std::string(e.what()).find("545"), std::string::npos) << e.what();
    }
}

}  // namespace
