// The module as the host meets it: loaded by the OS from its configuration
// record, the signal-3 handshake, destruction on signal 4.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/ZorvAlgorithm.h"
#include "glue/LM_Phapi.h"
#include "glue/glue_fixture.h"
#include "module/lm_records.h"
#include "platform/ose.h"

namespace {

using namespace std::chrono_literals;

// The host's side of the handshake signals.
struct PtrSignal {
    // An OSE signal starts with its number, which alloc fills in, so this has to stay the first
    // member.
    SIGSELECT sig_no;
    void* ptr;
};

class Handshake : public gluetest::GlueTest {
protected:
    void SetUp() override {
        GlueTest::SetUp();
        kernel->StartLoadModule(ose_load_module);
        alg_pid = kernel->FindProcess("lm_alg_main");
        ASSERT_NE(alg_pid, 0u);
        // The process reaches its first receive only after start-up, so a test finds the start-up
        // lines already on the console.
        ASSERT_TRUE(kernel->WaitUntilReceiving(alg_pid, 5s));
    }
    void TearDown() override {
        // Leave no algorithm behind: finish the handshake if a test did not.
        if (!destroyed_) {
            // Signal 4 is not taken before signal 3, so a test that skipped the handshake gets it
            // here first.
            if (!handshaken_) SendPtr(3, static_cast<FlashProgAPI*>(&host));
            SendPlain(4);
            // Replies the test left unread come out first and are freed; the loop ends at the
            // reply to signal 4, or after 500 ms without any, so a silent module cannot hang the
            // tear-down.
            while (SIGNAL* r = Reply(std::chrono::milliseconds(500))) {
                const bool last = r->sig_no == 4;
                free_buf(&r);
                if (last) break;
            }
        }
        kernel->Shutdown();
        GlueTest::TearDown();
    }

    void SendPtr(SIGSELECT no, void* p) {
        SIGNAL* s = alloc(sizeof(PtrSignal), no);
        reinterpret_cast<PtrSignal*>(s)->ptr = p;
        // send takes the buffer over and clears the pointer, so the payload has to be written
        // before it.
        send(&s, alg_pid);
        // Records that the signal was sent, not that it was answered; TearDown picks its steps
        // from these flags.
        handshaken_ |= no == 3;
    }
    void SendPlain(SIGSELECT no) {
        SIGNAL* s = alloc(sizeof(SIGSELECT), no);
        send(&s, alg_pid);
        destroyed_ |= no == 4;
    }
    // The next reply, or null within the time-out.
    SIGNAL* Reply(std::chrono::milliseconds t = 5s) {
        // The first element of an OSE selection is the count of numbers that follow; zero accepts
        // any signal.
        static const SIGSELECT any[] = {0};
        return kernel->ReceiveFor(any, t);
    }
    bool Console(const std::string& line) {
        for (const std::string& l : kernel->ConsoleLines())
            if (l == line) return true;
        return false;
    }
    // Waits for the module to finish what it was sent.
    void Settle() { ASSERT_TRUE(kernel->WaitUntilReceiving(alg_pid, 5s)); }

    PROCESS alg_pid = 0;
    bool handshaken_ = false;
    bool destroyed_ = false;
};

TEST_F(Handshake, LoadModuleStartUpCreatesTheProcessesOfTheRecord) {
    const auto& cfg = kernel->ModuleConfig();
    EXPECT_EQ(cfg.identity, "7B3D91EA");
    EXPECT_EQ(cfg.main_name, "7B3D91EA");
    EXPECT_EQ(cfg.main_stack_size, 0x1000u);
    EXPECT_EQ(cfg.main_priority, 20);
    const auto info = kernel->Process(alg_pid);
    EXPECT_EQ(info.stack_size, 4000u);
    EXPECT_EQ(info.priority, 13);
    EXPECT_EQ(info.parent, kernel->MainProcess());
    EXPECT_EQ(kernel->ModuleHeapSize(), 108264u);
    EXPECT_TRUE(Console("StdNand CtorInit")) << "the algorithm is built before any signal";
    // The one aligned buffer holds the algorithm; the count falls to 0 when signal 4 destroys it.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1);
}

TEST_F(Handshake, Signal3GivesTheAlgorithmAndSignal4DestroysIt) {
    // The cast to the base class comes before the conversion to void*, because the module sees
    // only an address and cannot adjust it.
    SendPtr(3, static_cast<FlashProgAPI*>(&host));
    SIGNAL* r = Reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 3u);
    EXPECT_EQ(kernel->SizeOf(&r), sizeof(PtrSignal));
    EXPECT_EQ(sender(&r), alg_pid);
    auto* alg = static_cast<ZorvAlgorithm*>(reinterpret_cast<PtrSignal*>(r)->ptr);
    free_buf(&r);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_TRUE(Console("LmAlgInit():  Received ptr to ProgAPI"));
    // The module prints this line after its reply is on its way.
    EXPECT_TRUE(kernel->WaitForConsole("LmAlgInit():  Sent ptr to ZorvAlgorithm.\n", 5s));
    // Registration initialised the glue object from the board.
    EXPECT_TRUE(theLM_Phapi.IsInitialized());
    EXPECT_EQ(theLM_Phapi.HostApi(), &host);
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 1u);
    EXPECT_EQ(theLM_Phapi.WaitStatesGet(), 5u);

    SendPlain(4);
    r = Reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 4u);
    EXPECT_EQ(kernel->SizeOf(&r), 4u);
    free_buf(&r);
    // The reply follows the destruction, so its line and the buffer count can be checked without
    // waiting; the host's buffers are looked at only after Settle.
    EXPECT_TRUE(Console("ZorvAlg Destruct: manual delete from LM_Phapi buffer"));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
    Settle();
    EXPECT_TRUE(host.OutstandingBuffers().empty());
    EXPECT_TRUE(host.Faults().empty());
}

TEST_F(Handshake, Signal4BeforeTheHandshakeWaitsInTheQueue) {
    SendPlain(4);
    EXPECT_EQ(Reply(50ms), nullptr) << "only signal 3 is taken before the handshake";
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1);
    SendPtr(3, static_cast<FlashProgAPI*>(&host));
    // Both signals are queued by now; the reply to 3 comes first although 4 was sent earlier,
    // because the handshake receives selectively.
    SIGNAL* r = Reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 3u);
    free_buf(&r);
    r = Reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 4u);
    free_buf(&r);
    Settle();
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
}

TEST_F(Handshake, TwoSignals4AreBothAnsweredAndDestroyOnce) {
    SendPtr(3, static_cast<FlashProgAPI*>(&host));
    SIGNAL* r = Reply();
    ASSERT_NE(r, nullptr);
    free_buf(&r);
    // Only destructions printed from here on are counted below.
    kernel->ClearConsole();
    SendPlain(4);
    SendPlain(4);
    for (int i = 0; i < 2; ++i) {
        r = Reply();
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->sig_no, 4u);
        free_buf(&r);
    }
    Settle();
    int destroys = 0;
    for (const std::string& l : kernel->ConsoleLines())
        destroys += l == "ZorvAlg Destruct: manual delete from LM_Phapi buffer";
    EXPECT_EQ(destroys, 1);
}

TEST_F(Handshake, OtherSignalsWaitForTheHandshakeAndThenOnlyPrint) {
    // Sent first, yet held in the queue until the handshake is over; only then is it read and
    // reported as unknown.
    SendPlain(9);
    SendPtr(3, static_cast<FlashProgAPI*>(&host));
    SIGNAL* r = Reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 3u);
    free_buf(&r);
    Settle();
    EXPECT_TRUE(Console("LmAlgInit(): Received unknown signal"));
    // A second signal 3 is just another signal now: no reply.
    SendPtr(3, static_cast<FlashProgAPI*>(&host));
    EXPECT_EQ(Reply(50ms), nullptr);
    Settle();
    // Zero also shows that the module freed the two signals it left unanswered, 9 and the second
    // 3.
    EXPECT_EQ(kernel->OutstandingBuffers(), 0u);
}

TEST(HandshakeWithoutAlgorithm, OnlyTheDestroyLoopRuns) {
    // This test has no fixture, so it clears the shared state itself; the reset at the end empties
    // the pool again for later tests.
    LM_Phapi::ModuleReset();
    sim::Bus::Instance().Clear();
    sim::Kernel kernel;
    kernel.AttachCurrentThread("host");
    // Fill the pool so that the algorithm cannot be built.
    for (int i = 0; i < LM_Phapi::kMaxAlignedBufs; ++i) LM_Phapi::AlignedBufGet(4);
    kernel.StartLoadModule(ose_load_module);
    const PROCESS pid = kernel.FindProcess("lm_alg_main");
    ASSERT_TRUE(kernel.WaitUntilReceiving(pid, 5s));
    bool logged = false;
    for (const std::string& l : kernel.ConsoleLines()) logged |= l == "LmAlgInit():  Unable to create algorithm.";
    EXPECT_TRUE(logged);

    SIGNAL* s = alloc(sizeof(PtrSignal), 3);
    send(&s, pid);
    s = alloc(sizeof(SIGSELECT), 4);
    send(&s, pid);
    static const SIGSELECT any[] = {0};
    // Signal 3 went out first and any number is accepted, so a reply to it would have arrived here
    // instead.
    SIGNAL* r = kernel.ReceiveFor(any, 5s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 4u) << "signal 3 got no reply";
    free_buf(&r);
    kernel.Shutdown();
    LM_Phapi::ModuleReset();
}

}  // namespace
