// The aligned-buffer pool, allocation tracking, event-log splitting, debug
// output and errors without a host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glue/LM_Phapi.h"
#include "glue_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace gluetest {
namespace {

using Glue = GlueTest;

// --- Pool --------------------------------------------------------------------

TEST_F(Glue, PoolHandsOutAlignedBuffersStackFashionAndReusesThem) {
    // 10 bytes fit in one alignment step, so the next buffer is expected exactly kAlignment
    // further on.
    void* a = LM_Phapi::AlignedBufGet(10);
    // A size of 0 still takes a place of its own, which is why c must lie above b and the count
    // reaches 3.
    void* b = LM_Phapi::AlignedBufGet(0);  // counts as 1
    void* c = LM_Phapi::AlignedBufGet(100);
    ASSERT_TRUE(a && b && c);
    for (void* p : {a, b, c}) EXPECT_EQ(uintptr_t(p) % LM_Phapi::kAlignment, 0u);
    EXPECT_EQ(uintptr_t(b) - uintptr_t(a), LM_Phapi::kAlignment);
    EXPECT_LT(b, c);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3);
    // Freed in reverse order, so each buffer is the top one when it goes and the count falls at
    // once.
    LM_Phapi::AlignedBufFree(c);
    LM_Phapi::AlignedBufFree(b);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), a) << "the next buffer starts at the first boundary";
}

// The count follows the holes: 3 after b is freed, because its slot is still held, 4 with d, back
// to 3 without it, then 1 when c goes and takes the hole of b along. Code that reads the count
// must not take it for the number of live buffers.
TEST_F(Glue, PoolFreesByIdentityAndReleasesAHoleOnceTheBuffersAboveAreGone) {
    void* a = LM_Phapi::AlignedBufGet(64);
    void* b = LM_Phapi::AlignedBufGet(64);
    void* c = LM_Phapi::AlignedBufGet(64);
    LM_Phapi::AlignedBufFree(b);  // not the top: kept until c goes
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3);
    std::memset(c, 0x5A, 64);     // c still owns its memory
    void* d = LM_Phapi::AlignedBufGet(64);
    EXPECT_GT(d, c) << "a hole below the top is not handed out again";
    LM_Phapi::AlignedBufFree(d);
    LM_Phapi::AlignedBufFree(c);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1) << "c and the hole of b are both released";
    // The address lies inside a but is not its start; a free is matched on the start address
    // alone, so the count stays at 1.
    LM_Phapi::AlignedBufFree(reinterpret_cast<uint8_t*>(a) + 4);  // not a buffer: ignored
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
    LM_Phapi::AlignedBufFree(a);  // nothing out: nothing happens
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
}

// The pool has two separate limits, the number of buffers and the total bytes, and both raise code
// 31 with different texts. Record mode keeps the exception in the host's list and lets the call
// return, so the null result can be checked too.
TEST_F(Glue, PoolLimitsRaise31) {
    Register();
    host.SetExceptionMode(sim::ExceptionMode::Record);
    std::vector<void*> bufs;
    for (int i = 0; i < LM_Phapi::kMaxAlignedBufs; ++i) bufs.push_back(LM_Phapi::AlignedBufGet(4));
    for (void* p : bufs) EXPECT_NE(p, nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].code, 31u);
    EXPECT_EQ(host.Exceptions()[0].message, "too many elements allocated");
    // Emptying the pool top first gives the byte limit below a fresh start; with slots still
    // taken, the large request could not fit.
    for (auto it = bufs.rbegin(); it != bufs.rend(); ++it) LM_Phapi::AlignedBufFree(*it);

    host.ClearRecords();
    // Leaves 64 bytes free. A request for 65 is refused and must take nothing, or the request for
    // 64 at the end would fail as well.
    void* big = LM_Phapi::AlignedBufGet(unsigned(LM_Phapi::kAlignedPoolSize - 64));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(65), nullptr);
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].code, 31u);
    EXPECT_EQ(host.Exceptions()[0].message, "unable to alloc 65 bytes");
    EXPECT_NE(LM_Phapi::AlignedBufGet(64), nullptr) << "exactly the rest still fits";
}

// Register is left out on purpose: with no host to raise through, the error becomes a console line
// and the caller still gets null.
TEST_F(Glue, PoolErrorsGoToTheConsoleBeforeAHostIsRegistered) {
    for (int i = 0; i < LM_Phapi::kMaxAlignedBufs; ++i) LM_Phapi::AlignedBufGet(4);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
    bool found = false;
    // The source line number in the message changes with edits to the glue, so only the text
    // before and after it is compared.
    for (const std::string& l : kernel->ConsoleLines())
        found |= l.find("Error at LM_Phapi line ") == 0 && l.find(": too many elements allocated") != std::string::npos;
    EXPECT_TRUE(found);
}

// In the sanitizer build the pool lends the sanitizer its view of which
// bytes are handed out, so an object's overrun into its neighbour or a use
// after free is reported.
TEST_F(Glue, PoolShowsTheSanitizerOnlyTheBytesHandedOut) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer";
#else
    auto* a = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(10));
    auto* b = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(64));
    auto* c = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(24));
    ASSERT_TRUE(a && b && c);
    LM_Phapi::AlignedBufFree(b);  // below the top: a hole until c goes
    // One address to probe, with the state the sanitizer should report for it.
    struct Row {
        const char* what;
        const uint8_t* p;
        bool poisoned;
    };
    // Offsets are taken from the sizes asked for, not the rounded ones: a has 10 bytes, so a + 9
    // is open and a + 10 is closed, although the next buffer only starts at a later boundary. The
    // bytes of b are closed as soon as it is freed, even while its slot waits for c.
    const Row rows[] = {
        {"first byte of a buffer", a, false},
        {"last byte of a buffer", a + 9, false},
        {"byte after a buffer's size", a + 10, true},
        {"padding before the next buffer", b - 1, true},
        {"a freed buffer below the top", b, true},
        {"end of a freed buffer", b + 63, true},
        {"top buffer", c + 23, false},
        {"after the top buffer", c + 24, true},
        {"rest of the pool", c + 200, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(__asan_address_is_poisoned(r.p) != 0, r.poisoned);
    }
    // Freeing c also releases the hole of b, which makes a the top buffer; after the second call
    // the pool is empty.
    LM_Phapi::AlignedBufFree(c);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_TRUE(__asan_address_is_poisoned(a)) << "every buffer given back";
    // 200 bytes is more than a had, so the new buffer runs over bytes that were closed before; all
    // of them must be opened again, up to offset 199.
    auto* again = static_cast<uint8_t*>(LM_Phapi::AlignedBufGet(200));
    ASSERT_EQ(again, a);
    EXPECT_FALSE(__asan_address_is_poisoned(again + 199)) << "a buffer handed out again over old ones";
    LM_Phapi::AlignedBufFree(again);
#endif
}

// --- Allocation tracking -------------------------------------------------------

TEST_F(Glue, AllocationTrackingAddsRemovesAndDumps) {
    // Only the addresses of x and y matter, as keys for the tracking list; nothing is allocated.
    int x = 0, y = 0;
    const std::string long_name(150, 'f');
    LM_Phapi::AddMallocInfo(&x, 12, "alpha.cpp");
    LM_Phapi::AddMallocInfo(&y, 34, long_name.c_str());
    ASSERT_EQ(LM_Phapi::MallocInfo().size(), 2u);
    // The 150-character name is cut to 99 characters.
    EXPECT_EQ(std::strlen(LM_Phapi::MallocInfo()[1].file), 99u) << "file names are cut";
    LM_Phapi::RemoveMallocInfo(&x);
    // The second removal finds no entry, which gives a console line and no exception.
    LM_Phapi::RemoveMallocInfo(&x);
    EXPECT_TRUE(ConsoleHas(*kernel, "DynPtrArray::Remove: element not in list"));
    kernel->ClearConsole();
    LM_Phapi::DumpMallocInfo();
    const auto lines = kernel->ConsoleLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DumpMallocInfo:");
    // The pointer value differs from run to run, so the line is checked by its start here and by
    // file name and line number below.
    EXPECT_EQ(lines[1].rfind("MALLOC: p=0x", 0), 0u);
    EXPECT_NE(lines[1].find(", " + long_name.substr(0, 99) + " line 34"), std::string::npos);
}

// --- Event log -----------------------------------------------------------------

struct SplitCase {
    std::string text;
    std::vector<std::string> lines;
};

// A carriage return or a line feed ends a line, empty lines are dropped, and longer text is cut
// every 85 characters: 200 characters give 85, 85 and 30. A text of exactly 85 stays whole, while
// 86 leaves a line of one character before "end".
TEST_F(Glue, EventLogTextIsSplitIntoLinesOfAtMost85) {
    Register();
    const std::string l200(200, 'x');
    const std::vector<SplitCase> cases = {
        {"first\nsecond", {"first", "second"}},
        {"one\r\n\r\ntwo\n", {"one", "two"}},
        {"cr only\rnext", {"cr only", "next"}},
        {"\n\n", {}},
        {"", {}},
        {l200, {l200.substr(0, 85), l200.substr(85, 85), l200.substr(170)}},
        {std::string(85, 'a'), {std::string(85, 'a')}},
        {std::string(86, 'b') + "\nend", {std::string(85, 'b'), "b", "end"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The host's log grows with each post, so it is emptied between cases.
        host.ClearRecords();
        theLM_Phapi.Post2EvtLog(c.text.c_str());
        EXPECT_EQ(host.EventLog(), c.lines);
    }
}

TEST_F(Glue, DebugOutputFollowsTheEventLogFeature) {
    Register();
    // The result counts the line feed: "value 42" is 8 characters and the feed makes 9, while the
    // console line is compared without it.
    EXPECT_EQ(theLM_Phapi.fc_printf("value %d\n", 42), 9);
    EXPECT_TRUE(ConsoleHas(*kernel, "value 42"));
    EXPECT_TRUE(host.EventLog().empty());

    // The feature is asked for at the first registration after a reset, so the module has to be
    // reset and registered again before the new setting counts.
    LM_Phapi::ModuleReset();
    host.SetFeature("Debug Messages in Eventlog", 1);
    Register();
    kernel->ClearConsole();
    theLM_Phapi.fc_printf("to the log %s\n", "now");
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{"to the log now"});
    EXPECT_FALSE(ConsoleHas(*kernel, "to the log now"));
}

// --- Errors --------------------------------------------------------------------

TEST_F(Glue, ErrorsWithoutAHostGoToTheConsole) {
    // The console line carries file, line and message but not the code 552; with a null message,
    // the colon and text are left out as well.
    theLM_Phapi.ExceptionThrow(552, 77, "stdnand", "bad thing");
    theLM_Phapi.ExceptionThrow(33, 78, "include/FlashAlg", nullptr);
    EXPECT_TRUE(ConsoleHas(*kernel, "Error at stdnand line 77: bad thing"));
    EXPECT_TRUE(ConsoleHas(*kernel, "Error at include/FlashAlg line 78"));
}

TEST_F(Glue, ErrorsWithAHostAreRaisedThroughIt) {
    Register();
    // Call runs the function and hands back an exception raised through the host as part of its
    // result, so the fields can be compared afterwards.
    auto r = host.Call([] {
        ExcErrorMsg(32, 9, "NANDAPI", "assert failed: x");
        return 0;
    });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->line, 9u);
    EXPECT_EQ(r.exception->file, "NANDAPI");
    EXPECT_EQ(r.exception->message, "assert failed: x");
}

TEST_F(Glue, SysEvtChkAsksTheHost) {
    Register();
    EXPECT_EQ(SysEvtChk(), 0);
    // A delay of 0 makes the event show on the very next query, which answers with its value 3.
    host.RaiseSysEvtAfter(0, 3);
    EXPECT_EQ(SysEvtChk(), 3);
}

}  // namespace
}  // namespace gluetest
