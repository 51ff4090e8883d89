#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/kernel.h"
#include "platform/bytes.h"
#include "platform/ose.h"

namespace {

using namespace std::chrono_literals;
using sim::Kernel;

const char* const kGoodText =
    "OSE_LM_IDENTITY=7B3D91EA\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=7B3D91EA\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";

// The static process: answers signal 3 with 3 and then stops.
void EchoEntry() {
    static const SIGSELECT sel[] = {1, 3};
    SIGNAL* s = receive(sel);
    const PROCESS from = sender(&s);
    free_buf(&s);
    dbgprintf("echo: answered\n");
    SIGNAL* r = alloc(8, 3);
    send(&r, from);
    kill_proc(current_process());
}

// A record and its module declaration as a test builds them.
struct Module {
    uint32_t magic = Kernel::kRecordMagic;
    uint32_t area = Kernel::kTextAreaSize;
    std::string text = kGoodText;
    std::optional<uint32_t> length;  // the text's own length when unset
    std::optional<size_t> size;      // the full record when unset
    std::vector<OseStaticProcess> statics{{"lm_alg_main", &EchoEntry, 4000, 13}};
    bool null_record = false;
    bool null_statics = false;

    std::vector<uint8_t> bytes;
    OseLoadModule lm{};

    const OseLoadModule& Build() {
        bytes.assign(Kernel::kRecordSize, 0);
        be::Store32(&bytes[0], magic);
        be::Store32(&bytes[4], area);
        be::Store32(&bytes[8], length ? *length : uint32_t(text.size()));
        std::memcpy(&bytes[Kernel::kNameOffset], "OSE load module", 15);
        std::memcpy(&bytes[Kernel::kTextOffset], text.data(), std::min(text.size(), size_t(Kernel::kTextAreaSize)));
        lm.configuration = null_record ? nullptr : bytes.data();
        lm.configuration_size = size ? *size : bytes.size();
        lm.static_processes = null_statics ? nullptr : statics.data();
        lm.static_process_count = statics.size();
        lm.heap_size = 108264;
        return lm;
    }
    uint32_t SelfAddressWord() const { return be::Load32(&bytes[Kernel::kSelfAddressOffset]); }
};

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST(LoadModule, StartUpReadsTheRecordAndStartsMainAndStaticProcesses) {
    Kernel k;
    Module m;
    const sim::LoadModuleConfig& cfg = k.StartLoadModule(m.Build());

    EXPECT_EQ(m.SelfAddressWord(), uint32_t(reinterpret_cast<uintptr_t>(m.bytes.data())));
    EXPECT_EQ(cfg.name, "OSE load module");
    ASSERT_EQ(cfg.entries.size(), 8u);
    EXPECT_EQ(cfg.entries.front().first, "OSE_LM_IDENTITY");
    EXPECT_EQ(cfg.entries.back().first, "OSE_LM_MAIN_PRIORITY");
    EXPECT_EQ(k.Configuration().at("OSE_LM_STACK_SIZES"), "64,128,256,512,0x400,0x800,0x1000,0x2000");
    EXPECT_EQ(k.Configuration().at("OSE_LM_SUPERVISOR_MODE"), "YES");
    EXPECT_EQ(cfg.identity, "7B3D91EA");
    EXPECT_EQ(cfg.main_stack_size, 0x1000u);
    EXPECT_EQ(cfg.main_priority, 20);
    EXPECT_EQ(k.ModuleHeapSize(), 108264u);

    const Kernel::ProcessInfo main = k.Process(k.MainProcess());
    EXPECT_EQ(main.name, "7B3D91EA");
    EXPECT_EQ(main.stack_size, 0x1000u);
    EXPECT_EQ(main.priority, 20);
    const PROCESS worker = k.FindProcess("lm_alg_main");
    ASSERT_NE(worker, 0u) << "the static process was not started";
    const Kernel::ProcessInfo w = k.Process(worker);
    EXPECT_EQ(w.stack_size, 4000u);
    EXPECT_EQ(w.priority, 13);
    EXPECT_EQ(w.parent, main.pid) << "static processes are created by the main process";

    k.AttachCurrentThread("host");
    SIGNAL* s = alloc(8, 3);
    send(&s, worker);
    static const SIGSELECT any[] = {0};
    SIGNAL* r = k.ReceiveFor(any, 2s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 3u);
    EXPECT_EQ(sender(&r), worker);
    free_buf(&r);
    ASSERT_TRUE(k.WaitUntilEnded(worker, 2s));
    EXPECT_EQ(k.ConsoleLines(), std::vector<std::string>{"echo: answered"});
    EXPECT_EQ(k.OutstandingBuffers(), 0u);
    EXPECT_TRUE(k.ProcessFaults().empty());

    EXPECT_THROW(k.StartLoadModule(m.lm), sim::LoadModuleError) << "a second start in the same kernel";
}

TEST(LoadModule, MalformedRecordsAreRefusedWithTheirFault) {
    struct Row {
        const char* what;
        std::function<void(Module&)> spoil;
        const char* message;
    };
    const Row rows[] = {
        {"magic", [](Module& m) { m.magic = 0x2BAD4ADB; }, "bad magic 0x2BAD4ADB"},
        {"area size", [](Module& m) { m.area = 0x800; }, "text area size 0x800"},
        {"text longer than the area", [](Module& m) { m.length = 0x1001; }, "exceeds the text area"},
        {"record cut short", [](Module& m) { m.size = Kernel::kRecordSize - 1; }, "cannot hold"},
        {"header cut short", [](Module& m) { m.size = 0x20; }, "shorter than its 68-byte header"},
        {"no record", [](Module& m) { m.null_record = true; }, "no record"},
        {"last line without line feed", [](Module& m) { m.length = uint32_t(m.text.size() - 1); },
         "line 8 of the text is not ended by a line feed"},
        {"line without equals sign",
         [](Module& m) { Replace(m.text, "OSE_LM_POOL_SIZE=", "OSE_LM_POOL_SIZE "); }, "line 4"},
        {"empty key", [](Module& m) { Replace(m.text, "OSE_LM_POOL_SIZE=", "="); }, "has no key"},
        {"empty line", [](Module& m) { m.text = "\n" + m.text; }, "line 1"},
        {"carriage return", [](Module& m) { Replace(m.text, "YES\n", "YES\r\n"); }, "carriage return"},
        {"NUL inside the text", [](Module& m) { m.text[3] = '\0'; }, "NUL byte"},
        {"duplicate key", [](Module& m) { m.text += "OSE_LM_POOL_SIZE=0x10\n"; }, "OSE_LM_POOL_SIZE appears twice"},
        {"no main name", [](Module& m) { Replace(m.text, "OSE_LM_MAIN_NAME=7B3D91EA\n", ""); },
         "OSE_LM_MAIN_NAME is missing"},
        {"stack size no number", [](Module& m) { Replace(m.text, "SIZE=0x1000\n", "SIZE=0x10G0\n"); },
         "OSE_LM_MAIN_STACK_SIZE \"0x10G0\" is not a number"},
        {"stack size negative", [](Module& m) { Replace(m.text, "SIZE=0x1000\n", "SIZE=-1\n"); }, "not a number"},
        {"stack size 0", [](Module& m) { Replace(m.text, "SIZE=0x1000\n", "SIZE=0\n"); }, "is 0"},
        {"priority too low", [](Module& m) { Replace(m.text, "PRIORITY=20", "PRIORITY=32"); }, "outside 0 to 31"},
        {"priority missing", [](Module& m) { Replace(m.text, "OSE_LM_MAIN_PRIORITY=20\n", ""); },
         "OSE_LM_MAIN_PRIORITY is missing"},
        {"static without entry", [](Module& m) { m.statics[0].entry = nullptr; }, "(lm_alg_main) has no entry point"},
        {"static without name", [](Module& m) { m.statics[0].name = ""; }, "static process 0 has no name"},
        {"static without stack", [](Module& m) { m.statics[0].stack_size = 0; }, "stack of 0 bytes"},
        {"static without table", [](Module& m) { m.null_statics = true; }, "1 static processes declared without a table"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Kernel k;
        Module m;
        r.spoil(m);
        m.Build();
        try {
            k.StartLoadModule(m.lm);
            ADD_FAILURE() << "accepted";
        } catch (const sim::LoadModuleError& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(m.SelfAddressWord(), 0u) << "a refused record was changed";
        EXPECT_TRUE(k.Processes().empty());
        EXPECT_FALSE(k.ModuleLoaded());
    }
}

}  // namespace
