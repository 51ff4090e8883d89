/*
 * Checks the simulated kernel through the calls its processes use: sending, selecting and freeing
 * signals, ending, delaying and printing. Most tests run on a fixture that attaches the test
 * thread as the process "host", so the test body can exchange signals with the processes it
 * creates. A typical test sends tagged signals, waits with a deadline until a process blocks or
 * ends, and then examines queues, end reasons, console text and the number of live buffers. The
 * signal calls take no kernel argument and act on the one current kernel, so two kernels cannot
 * exist at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/kernel.h"
#include "platform/ose.h"

namespace {

using namespace std::chrono_literals;

// The layout the tests put into their signals.
struct TestSig {
    // Must stay the first field: the kernel's view of a signal and this layout share the same
    // memory, and the number is read through both.
    SIGSELECT sig_no;
    uint32_t tag;
    PROCESS from;
};

// Only for buffers allocated with sizeof(TestSig) or more; on a smaller one the tag and sender
// fields would lie past the end.
TestSig* As(SIGNAL* s) { return reinterpret_cast<TestSig*>(s); }

void SendTagged(SIGSELECT no, uint32_t tag, PROCESS to) {
    SIGNAL* s = alloc(sizeof(TestSig), no);
    As(s)->tag = tag;
    As(s)->from = current_process();
    // The signal belongs to the receiver from here on, so all fields must be filled in before; a
    // later send or free by this side is refused.
    send(&s, to);
}

// A selection starts with the count of numbers that follow. A count of 0 names none and accepts
// any signal.
constexpr SIGSELECT kAny[] = {0};

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { host = k.AttachCurrentThread("host"); }
    void TearDown() override {
        // A fault in a created process happens on another thread and would not fail the test by
        // itself. Comparing the count here does that, for tests that provoke a fault on purpose as
        // well as for those that expect none.
        const std::vector<std::string> faults = k.ProcessFaults();
        EXPECT_EQ(faults.size(), expected_faults) << (faults.empty() ? std::string() : faults.front());
    }
    // Waits for the next signal to the host, failing the test rather than
    // hanging when none comes.
    SIGNAL* Expect(const SIGSELECT* sel = kAny) {
        SIGNAL* s = k.ReceiveFor(sel, 2s);
        // EXPECT and not ASSERT, because the function returns a value; a caller must still check
        // for null before using the signal.
        EXPECT_NE(s, nullptr) << "no signal for the host";
        return s;
    }
    sim::Kernel k;
    PROCESS host = 0;
    size_t expected_faults = 0;
};

TEST_F(KernelTest, ReceiveTakesTheFirstQueuedSignalTheSelectionNames) {
    const SIGSELECT queue[] = {4, 7, 3, 4, 9};
    // The tag is the position in the queue, which tells the two signals numbered 4 apart.
    for (uint32_t i = 0; i < 5; ++i) SendTagged(queue[i], i, host);

    struct Row {
        std::vector<SIGSELECT> sel;
        SIGSELECT no;
        uint32_t tag;  // position in the original queue
        std::vector<SIGSELECT> left;
    };
    // Each row works on what the row before left. Selecting 3 takes position 2; of 2, 9 and 7, the
    // 7 at position 1 is queued before the 9; the fourth row passes over the remaining 4 to reach
    // the 9. What is passed over keeps its order.
    const Row rows[] = {
        {{1, 3}, 3, 2, {4, 7, 4, 9}},
        {{2, 9, 7}, 7, 1, {4, 4, 9}},  // queue order, not selection order
        {{0}, 4, 0, {4, 9}},
        {{1, 9}, 9, 4, {4}},
        {{0}, 4, 3, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("selecting " + std::to_string(r.sel.size() - 1) + " numbers, expecting " + std::to_string(r.no));
        SIGNAL* s = receive(r.sel.data());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sig_no, r.no);
        EXPECT_EQ(As(s)->tag, r.tag);
        EXPECT_EQ(sender(&s), host);
        free_buf(&s);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(k.QueuedSignals(host), r.left);
    }
    EXPECT_EQ(k.OutstandingBuffers(), 0u);
}

TEST_F(KernelTest, BlockedReceiverLeavesAnEarlierUnselectedSignalQueued) {
    // Waits for 3 first, then takes anything; answers each with 100 + number
    // and the sender it saw.
    const PROCESS p = k.CreateProcess("waiter", [] {
        static const SIGSELECT only3[] = {1, 3};
        for (const SIGSELECT* sel : {only3, kAny}) {
            SIGNAL* in = receive(sel);
            // The sender has to be read before free_buf, since it is asked of the buffer itself.
            const PROCESS from = sender(&in);
            SIGNAL* out = alloc(sizeof(TestSig), 100 + in->sig_no);
            As(out)->from = from;
            free_buf(&in);
            send(&out, from);
        }
        kill_proc(current_process());
    });
    SendTagged(4, 0, p);
    ASSERT_TRUE(k.WaitUntilReceiving(p, 2s)) << "the process should block although signal 4 is queued";
    EXPECT_EQ(k.QueuedSignals(p), std::vector<SIGSELECT>{4});
    SendTagged(3, 0, p);

    // The answer to 3 comes first although 4 was sent earlier: the 4 stayed queued until the
    // second, open selection took it.
    for (SIGSELECT expected : {103u, 104u}) {
        SIGNAL* r = Expect();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sig_no, expected);
        EXPECT_EQ(sender(&r), p);
        // This is the sender as the process saw it, carried back in the signal; the check above is
        // the sender the host sees.
        EXPECT_EQ(As(r)->from, host) << "the process saw the wrong sender";
        free_buf(&r);
    }
    ASSERT_TRUE(k.WaitUntilEnded(p, 2s));
    EXPECT_EQ(k.Process(p).end, sim::Kernel::EndReason::Killed);
    EXPECT_EQ(k.OutstandingBuffers(), 0u);
}

TEST_F(KernelTest, TwoProcessesExchangeSignals) {
    constexpr uint32_t kRounds = 50;
    constexpr SIGSELECT kPing = 10, kPong = 11, kDone = 12;
    // Created first because ping needs its number. It loops for good and is still blocked in
    // receive when the test ends, so the kernel has to end it.
    const PROCESS pong = k.CreateProcess("pong", [] {
        static const SIGSELECT sel[] = {1, kPing};
        for (;;) {
            SIGNAL* s = receive(sel);
            const PROCESS from = sender(&s);
            const uint32_t n = As(s)->tag;
            free_buf(&s);
            SendTagged(kPong, n + 1, from);
        }
    });
    const PROCESS ping = k.CreateProcess("ping", [pong] {
        static const SIGSELECT start[] = {1, kDone}, answer[] = {1, kPong};
        SIGNAL* go = receive(start);
        const PROCESS host = sender(&go);
        free_buf(&go);
        uint32_t n = 0;
        for (uint32_t i = 0; i < kRounds; ++i) {
            SendTagged(kPing, n, pong);
            SIGNAL* s = receive(answer);
            // Reported on the console, which the host later requires to be empty; so a wrong
            // sender fails the test without an assertion on this thread.
            if (sender(&s) != pong) dbgprintf("ping: answer from a stranger\n");
            // Pong answers with the number plus one and ping sends that back, so after 50 rounds n
            // is 50. A lost or repeated answer would give another number or stall the exchange.
            n = As(s)->tag;
            free_buf(&s);
        }
        SendTagged(kDone, n, host);
        kill_proc(current_process());
    });
    SendTagged(kDone, 0, ping);
    SIGNAL* r = Expect();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, kDone);
    EXPECT_EQ(As(r)->tag, kRounds);
    EXPECT_EQ(sender(&r), ping);
    free_buf(&r);
    EXPECT_EQ(k.ConsoleText(), "");
    ASSERT_TRUE(k.WaitUntilEnded(ping, 2s));
    ASSERT_TRUE(k.WaitUntilReceiving(pong, 2s));
    EXPECT_EQ(k.OutstandingBuffers(), 0u);
}

TEST_F(KernelTest, KillProcEndsTheCallerAndFreesItsQueue) {
    const PROCESS p = k.CreateProcess("quitter", [] {
        static const SIGSELECT only1[] = {1, 1};
        SIGNAL* s = receive(only1);
        free_buf(&s);
        dbgprintf("before\n");
        // Ending the process must not be stoppable by a handler for std::exception: neither
        // "swallowed" nor "after" may reach the console.
        try {
            kill_proc(current_process());
        } catch (const std::exception&) {
            dbgprintf("swallowed\n");
        }
        dbgprintf("after\n");
    });
    SendTagged(2, 0, p);  // still queued when the process stops
    // Signal 2 is not selected, so the process blocks with it queued. Waiting for that ensures it
    // is still there when signal 1 lets the process go on to its end.
    ASSERT_TRUE(k.WaitUntilReceiving(p, 2s));
    SendTagged(1, 0, p);
    ASSERT_TRUE(k.WaitUntilEnded(p, 2s));
    EXPECT_EQ(k.Process(p).end, sim::Kernel::EndReason::Killed);
    EXPECT_EQ(k.ConsoleText(), "before\n");
    EXPECT_EQ(k.OutstandingBuffers(), 0u) << "the signal queued for the stopped process leaked";
    EXPECT_EQ(k.FindProcess("quitter"), 0u);

    // A process that has ended takes signals without a fault: they are freed and counted as
    // dropped. Sending to a number that never was a process is refused instead, as a row of the
    // misuse test shows.
    SendTagged(3, 0, p);
    EXPECT_EQ(k.DroppedSignals(), 1u);
    EXPECT_EQ(k.OutstandingBuffers(), 0u);
}

TEST_F(KernelTest, KillProcOfAnotherProcessIsAFaultOfTheCaller) {
    expected_faults = 1;
    const PROCESS victim = k.CreateProcess("victim", [] { receive(kAny); });
    const PROCESS p = k.CreateProcess("killer", [victim] { kill_proc(victim); });
    ASSERT_TRUE(k.WaitUntilEnded(p, 2s));
    EXPECT_EQ(k.Process(p).end, sim::Kernel::EndReason::Faulted);
    ASSERT_EQ(k.ProcessFaults().size(), 1u);
    EXPECT_NE(k.ProcessFaults()[0].find("kill_proc"), std::string::npos) << k.ProcessFaults()[0];
    EXPECT_NE(k.ProcessFaults()[0].find("'killer'"), std::string::npos) << k.ProcessFaults()[0];
    // The victim is still blocked in receive, so the refused call did not end it.
    EXPECT_TRUE(k.WaitUntilReceiving(victim, 2s));
    k.Shutdown();
    EXPECT_EQ(k.Process(victim).end, sim::Kernel::EndReason::Shutdown);
}

TEST_F(KernelTest, MisuseOfSignalBuffersIsRefused) {
    struct Row {
        const char* what;
        std::function<void()> act;
        const char* message;
    };
    const Row rows[] = {
        {"free twice",
         [] {
             SIGNAL* s = alloc(8, 1);
             // The second pointer is needed because free_buf sets the one it is given to null; the
             // copy still has the old address.
             SIGNAL* copy = s;
             free_buf(&s);
             free_buf(&copy);
         },
         "not a live signal buffer"},
        {"send after send",
         [this] {
             SIGNAL* s = alloc(8, 1);
             SIGNAL* copy = s;
             send(&s, host);
             send(&copy, host);
         },
         "belongs to"},
        {"free a queued signal",
         [this] {
             SIGNAL* s = alloc(8, 1);
             SIGNAL* copy = s;
             send(&s, host);
             free_buf(&copy);
         },
         "belongs to"},
        {"send to nobody",
         [] {
             SIGNAL* s = alloc(8, 1);
             try {
                 send(&s, 0x7777);
             } catch (...) {
                 // A refused send leaves the signal with the caller, who has to free it, or the
                 // buffer count at the end would not be 0.
                 free_buf(&s);
                 throw;
             }
         },
         "no process 0x7777"},
        {"null selection", [] { receive(nullptr); }, "null selection"},
        {"null signal", [] { free_buf(nullptr); }, "null signal"},
        {"receive outside a process",
         [] {
             std::string msg;
             // A new thread that was never attached is no process. An exception leaving a thread
             // function would end the program, so the text is carried out in msg and thrown again
             // after the join. If receive threw nothing, msg stays empty and the row fails.
             std::thread([&] {
                 try {
                     receive(kAny);
                 } catch (const sim::OseFault& e) {
                     msg = e.what();
                 }
             }).join();
             throw sim::OseFault(msg);
         },
         "not a process"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        try {
            r.act();
            ADD_FAILURE() << "accepted";
        } catch (const sim::OseFault& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
    // The signals the rows left queued for the host.
    while (SIGNAL* s = k.ReceiveFor(kAny, 0ms)) free_buf(&s);
    // The two sends that succeeded are drained above, so a buffer still counted here would have
    // been lost by a refused call.
    EXPECT_EQ(k.OutstandingBuffers(), 0u);
}

TEST_F(KernelTest, ProcessEndedByAnExceptionIsRecorded) {
    expected_faults = 1;
    const PROCESS p = k.CreateProcess("faulty", [] { throw std::runtime_error("boom"); }, 4000, 13);
    ASSERT_TRUE(k.WaitUntilEnded(p, 2s));
    const sim::Kernel::ProcessInfo info = k.Process(p);
    EXPECT_EQ(info.end, sim::Kernel::EndReason::Faulted);
    EXPECT_EQ(info.stack_size, 4000u);
    EXPECT_EQ(info.priority, 13);
    // The parent is the process that called CreateProcess, here the attached test thread.
    EXPECT_EQ(info.parent, host);
    ASSERT_EQ(k.ProcessFaults().size(), 1u);
    EXPECT_NE(k.ProcessFaults()[0].find("'faulty'"), std::string::npos);
    EXPECT_NE(k.ProcessFaults()[0].find("boom"), std::string::npos);
}

TEST_F(KernelTest, ConsoleKeepsWholeLinesFromConcurrentProcesses) {
    constexpr int kProcs = 4, kLines = 50;
    std::vector<PROCESS> pids;
    for (int i = 0; i < kProcs; ++i)
        pids.push_back(k.CreateProcess("printer", [i] {
            for (int n = 0; n < kLines; ++n) dbgprintf("process %d line %d\n", i, n);
        }));
    for (PROCESS p : pids) ASSERT_TRUE(k.WaitUntilEnded(p, 2s));
    const std::string big(3000, 'x');
    // Far longer than a line buffer of usual size, so cut-off text would show both in the returned
    // length and in the last line.
    EXPECT_EQ(dbgprintf("%s", big.c_str()), 3000);
    dbgprintf("|unfinished");

    const std::vector<std::string> lines = k.ConsoleLines();
    // 4 * 50 complete lines plus the last one, which has no newline and joins the long text and
    // "|unfinished".
    ASSERT_EQ(lines.size(), size_t(kProcs * kLines + 1));
    std::vector<int> next(kProcs, 0);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        int proc = -1, n = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "process %d line %d", &proc, &n), 2) << "line " << i << ": " << lines[i];
        ASSERT_TRUE(proc >= 0 && proc < kProcs);
        // Lines of different processes may mix in any order, so each process has its own expected
        // number.
        EXPECT_EQ(n, next[proc]++) << "lines of one process out of order";
    }
    EXPECT_EQ(lines.back(), big + "|unfinished");
    EXPECT_TRUE(k.WaitForConsole("|unfinished", 0ms));
    k.ClearConsole();
    EXPECT_EQ(k.ConsoleText(), "");
}

TEST(KernelLifetime, ShutdownEndsProcessesBlockedInReceiveAndDelay) {
    auto k = std::make_unique<sim::Kernel>();
    static const SIGSELECT sel[] = {1, 99};
    const PROCESS r = k->CreateProcess("receiver", [] { receive(sel); });
    const PROCESS d = k->CreateProcess("sleeper", [] { delay(60000); });
    std::atomic<bool> attached_unwound{false};
    std::atomic<PROCESS> attached{0};
    // A thread the kernel did not start: here the exception that ends the process arrives in the
    // test's own code, which must catch it, or it would leave the thread function and end the
    // program.
    std::thread foreign([&] {
        attached = k->AttachCurrentThread("foreign");
        try {
            receive(kAny);
        } catch (const sim::ProcessExit&) {
            attached_unwound = true;
        }
    });
    ASSERT_TRUE(k->WaitUntilReceiving(r, 2s));
    while (!attached) std::this_thread::yield();
    ASSERT_TRUE(k->WaitUntilReceiving(attached, 2s));

    const auto t0 = std::chrono::steady_clock::now();
    k->Shutdown();
    // Joined before attached_unwound is read and before the kernel is destroyed, as the thread
    // uses both.
    foreign.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    for (PROCESS p : {r, d, PROCESS(attached)}) EXPECT_EQ(k->Process(p).end, sim::Kernel::EndReason::Shutdown);
    EXPECT_TRUE(attached_unwound);
    EXPECT_THROW(k->CreateProcess("late", [] {}), sim::OseFault);
    k.reset();
    EXPECT_EQ(sim::Kernel::Current(), nullptr);
}

TEST(KernelLifetime, DestructorAloneEndsABlockedProcess) {
    // Declared outside the block, because the process still writes to it while the kernel is being
    // destroyed.
    std::atomic<bool> ended{false};
    {
        sim::Kernel k;
        const PROCESS p = k.CreateProcess("receiver", [&] {
            struct Mark {
                std::atomic<bool>& e;
                // Runs only if the stack of the process is unwound; a thread merely left behind
                // would never set the flag.
                ~Mark() { e = true; }
            } mark{ended};
            receive(kAny);
        });
        ASSERT_TRUE(k.WaitUntilReceiving(p, 2s));
    }
    EXPECT_TRUE(ended) << "the process did not unwind";
}

TEST(KernelLifetime, OneKernelAtATimeAndNoneMeansNoSignals) {
    EXPECT_THROW(alloc(8, 1), sim::OseFault);
    {
        sim::Kernel k;
        EXPECT_EQ(sim::Kernel::Current(), &k);
        EXPECT_THROW(sim::Kernel second, sim::OseFault);
        // The failed construction must not have replaced or cleared the kernel that was there
        // first.
        EXPECT_EQ(sim::Kernel::Current(), &k);
        SIGNAL* s = alloc(0, 42);
        EXPECT_EQ(s->sig_no, 42u);
        EXPECT_EQ(k.SizeOf(&s), sizeof(SIGSELECT)) << "a buffer holds at least the number";
        free_buf(&s);
    }
    EXPECT_EQ(sim::Kernel::Current(), nullptr);
    sim::Kernel again;  // a new kernel may follow
    EXPECT_EQ(again.CurrentPid(), 0u) << "a thread of an earlier kernel is no process of this one";
}

}  // namespace
