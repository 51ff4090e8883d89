// The algorithm class tree: default bodies, kinds and destruction roads, and
// StdNand construction from a device definition.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FlashAlg64.h"
#include "core/flush_cache.h"
#include "core/stdnand.h"
#include "cpu/cpu_sim.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "glue/LM_Phapi.h"
#include "glue/glue_fixture.h"

namespace {

using gluetest::ConsoleHas;
using gluetest::GlueTest;

// Builds algorithm objects from the built-in device records and checks what construction derives
// from them, what the inherited default operations do, and which road destruction takes. Tests
// change the fixture's own copies of the records, create through AlgoCreate or StdNand::CreateObj,
// and destroy through AlgorithmDestruct, which chooses by the object's kind. The number of aligned
// buffers in use is the shared state: it must be back at zero after a destroyed or refused object.
// Heap classes with counting destructors cover the kinds that do not live in such a buffer. The
// flush-cache test at the end is independent and uses only the simulated CPU.
class ClassTree : public GlueTest {
protected:
    // Fresh copies for each test, so a changed DeviceNum or PinSE never reaches the global device
    // records that AlgoCreate uses.
    void SetUp() override {
        GlueTest::SetUp();
        parms = devdef::_parms;
        params = devdef::alg_params;
    }
    // Reads the fixture's records at the time of the call, so a test must edit parms and params
    // first. The result is null when the constructor refuses the combination.
    StdNand* Create() {
        return StdNand::CreateObj(&parms, devdef::_pins, devdef::_sects, &params, 0, 0, 0, 0, 0, false);
    }
    void Destroy(StdNand* n) { ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n)); }
    DEVPARMS parms;
    StdNandParamsPins params;
};

TEST_F(ClassTree, BuiltInDeviceConstruction) {
    ZorvAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    // Both steps must be static_casts: they move the address from the host's base part back to the
    // start of the object. Reinterpreting the pointer would leave it inside the object, as the
    // inequality check below shows.
    auto* nand = static_cast<StdNand*>(static_cast<FlashAlg*>(alg));
    // The kind word is bit 31 plus kind 5. AlgoTypeGet hands out only the 5, while destruction
    // uses bit 31 to tell a buffer object from one to be deleted.
    EXPECT_EQ(nand->KindWord(), 0x80000005u);
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(alg->APITypeGet(), 2u);
    EXPECT_EQ(nand->BadBlkmarkOffset(), 0u);
    EXPECT_EQ(nand->BusCompMask(), 0u);
    EXPECT_FALSE(nand->IsLegacyDevice());
    EXPECT_EQ(nand->PageBytes(), 2112u);
    EXPECT_EQ(nand->DevBlocks(), 8192u);
    EXPECT_EQ(nand->CePin(), PIN_NAME_E(8));
    // These compare addresses, not contents: the object refers to the caller's records, so the
    // records must outlive it.
    EXPECT_EQ(alg->GetDevParms(), &devdef::_parms);
    EXPECT_EQ(alg->GetDevPins(), &devdef::_pins[0]);
    EXPECT_EQ(nand->GetDevSectors(), &devdef::_sects[0]);
    EXPECT_EQ(nand->GetNumSectors(), 8192u);
    EXPECT_TRUE(ConsoleHas(*kernel, "ZorvAlgorithm Constructed"));
    EXPECT_TRUE(ConsoleHas(*kernel, "StdNand CtorInit"));
    // The host's pointer is the FlashAlg part, not the object's start.
    EXPECT_NE(static_cast<void*>(alg), static_cast<void*>(nand));

    kernel->ClearConsole();
    ZorvAlgorithm::AlgorithmDestruct(alg);
    EXPECT_TRUE(ConsoleHas(*kernel, "ZorvAlg Destruct: manual delete from LM_Phapi buffer"));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
}

TEST_F(ClassTree, DeviceRecords) {
    EXPECT_EQ(devdef::_pins[0].Signal, 0x1Fu);
    EXPECT_EQ(devdef::_pins[2].Signal, 0xBBu);
    EXPECT_EQ(devdef::_pins[2].Kind, 1u);
    EXPECT_EQ(devdef::_pins[104].Signal, 0x23u);
    EXPECT_EQ(devdef::_pins[104].Kind, 4u);
    EXPECT_EQ(devdef::_pins[129].Signal, 0x1Fu);
    EXPECT_EQ(devdef::_sects[0].Start, 0u);
    EXPECT_EQ(devdef::_sects[0].End, 0x107FFu);
    EXPECT_EQ(devdef::_sects[8191].Start, 8191u * 0x10800u);
    // End is inclusive and each sector is 0x10800 = 67584 words long, which is 64 pages of 1056
    // words. Sector n therefore starts at n * 0x10800 and ends 0x107FF later.
    EXPECT_EQ(devdef::_sects[8191].End, 8191u * 0x10800u + 0x107FFu);
    EXPECT_EQ(devdef::_parms.DevWords, 8192u * 67584u);
}

struct MarkCase {
    uint8_t width;
    // With bit 15 set, the low bits give the mark's offset directly, so 0x8003 means 3. A zero
    // spec selects a default from the bus width and use8bit.
    uint32_t spec;
    bool use8bit;
    uint32_t offset;
    // An 8-bit part drives only the low byte of a 16-bit bus word, so 0xFF00 leaves the upper byte
    // out of compares.
    uint16_t mask;
    uint32_t page_bytes;
};

class MarkPosition : public ClassTree, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkPosition, FromBBMarkSpecAndBusWidth) {
    const MarkCase c = GetParam();
    // The offset, mask and page size are worked out during construction, so both fields have to be
    // set before CreateObj.
    parms.DataWidth = c.width;
    parms.BBMarkSpec = c.spec;
    // Create() always passes false as the last argument, so this test calls CreateObj itself.
    StdNand* n = StdNand::CreateObj(&parms, devdef::_pins, devdef::_sects, &params, 0, 0, 0, 0, 0, c.use8bit);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->BadBlkmarkOffset(), c.offset);
    EXPECT_EQ(n->BusCompMask(), c.mask);
    EXPECT_EQ(n->PageBytes(), c.page_bytes);
    Destroy(n);
}

// The zero-spec rows give the defaults: 5 for an 8-bit part, 2 for a 16-bit part with use8bit,
// otherwise 0. The page stays 1056 words throughout, hence 2112 bytes at width 16 and 1056 at
// width 8.
INSTANTIATE_TEST_SUITE_P(All, MarkPosition,
                         ::testing::Values(MarkCase{16, 0x8000, false, 0, 0, 2112},
                                           MarkCase{16, 0x8003, false, 3, 0, 2112},
                                           MarkCase{8, 0x8007, false, 7, 0xFF00, 1056},
                                           MarkCase{8, 0x0000, false, 5, 0xFF00, 1056},
                                           MarkCase{16, 0x0000, true, 2, 0, 2112},
                                           MarkCase{16, 0x0000, false, 0, 0, 2112}));

TEST_F(ClassTree, ObsoleteFormOnlyForLegacyAdapters) {
    StdNandParams old{};
    // Takes the leading bytes of the longer record, which works only while StdNandParamsPins
    // begins with the same layout as StdNandParams. The copy is limited to the size of the older
    // record.
    std::memcpy(&old, &params, sizeof old);
    parms.DeviceNum = 54;
    StdNand* n = StdNand::CreateObj(&parms, devdef::_pins, devdef::_sects, &old, false);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->IsLegacyDevice());
    EXPECT_EQ(n->CePin(), PIN_NAME_E(8));
    // 169 is 0xA9, the same SE pin that the newer form must name explicitly for adapter 54.
    EXPECT_EQ(n->PinSE(), PIN_NAME_E(169));
    Destroy(n);

    parms.DeviceNum = 831;
    kernel->ClearConsole();
    EXPECT_EQ(StdNand::CreateObj(&parms, devdef::_pins, devdef::_sects, &old, false), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0) << "the refused object's buffer is given back";
    bool found = false;
    // The message carries a source line number that may change, so the text before and after it is
    // matched separately. The first part must stand at position 0.
    for (const std::string& l : kernel->ConsoleLines())
        found |= l.find("Error at stdnand line ") == 0 &&
                 l.find(": Obsolete ctor used; please use Parameterset with Pins") != std::string::npos;
    EXPECT_TRUE(found) << "before a host exists the error goes to the console";
}

TEST_F(ClassTree, Adapter54NeedsSEPinA9) {
    Register();
    // In Record mode the error call returns to the constructor's caller instead of unwinding, so
    // CreateObj itself has to answer null.
    host.SetExceptionMode(sim::ExceptionMode::Record);
    parms.DeviceNum = 54;
    params.PinSE = PIN_NAME_E(0xA8);
    EXPECT_EQ(Create(), nullptr);
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].code, 552u);
    EXPECT_EQ(host.Exceptions()[0].message, "m_pinSE must be A9 on adapter T054");
    EXPECT_EQ(host.Exceptions()[0].file, "stdnand");
    params.PinSE = PIN_NAME_E(0xA9);
    StdNand* n = Create();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->IsLegacyDevice());
    Destroy(n);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
}

TEST_F(ClassTree, ConstructionErrorThrownByTheHostGivesTheBufferBack) {
    Register();
    parms.DeviceNum = 54;
    params.PinSE = PIN_NAME_E(0);
    // The host throws here, so the exception leaves through the constructor and no pointer ever
    // reaches the test. Only the unwinding code can return the buffer, which the count below
    // verifies.
    auto r = host.Call([&] { return Create(); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 552u);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
}

TEST_F(ClassTree, NoBufferNoObject) {
    // Uses up every slot of the pool, so that AlgoCreate finds none and must answer null.
    for (int i = 0; i < LM_Phapi::kMaxAlignedBufs; ++i) LM_Phapi::AlignedBufGet(4);
    EXPECT_EQ(AlgoCreate(), nullptr);
}

TEST_F(ClassTree, UnsupportedOperationsRaise33NamingTheirHeader) {
    Register();
    StdNand* n = Create();
    ASSERT_NE(n, nullptr);
    n->ProgApiPtrSet(&host);
    // As the host calls them: through the FlashAlg part.
    FlashAlg* fa = n;
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* file;
        int result;
    };
    const Case cases[] = {
        {"Function1", [&] { return fa->Function1(nullptr, 0); }, "include/FlashAlg64", 0},
        {"Op3", [&] { return fa->Op3(nullptr, 0); }, "include/FlashAlg64", 0},
        {"EraseBlock", [&] { return fa->EraseBlock(1); }, "include/FlashAlg64", 0},
        {"ProtectBlock", [&] { return fa->ProtectBlock(1); }, "include/FlashAlg64", 0},
        {"Program()", [&] { return fa->Program(); }, "include/FlashAlg", 2},
        {"Verify()", [&] { return fa->Verify(); }, "include/FlashAlg", 2},
        {"Read()", [&] { return fa->Read(); }, "include/FlashAlg", 2},
    };
    // Each operation runs twice. In Throw mode the call stops at the error, which exposes the code
    // and file; in Record mode it carries on, which exposes the return value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = host.Call(c.call);
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, 33u);
        EXPECT_EQ(r.exception->file, c.file);
        EXPECT_FALSE(r.exception->has_message);

        host.SetExceptionMode(sim::ExceptionMode::Record);
        EXPECT_EQ(c.call(), c.result) << "the listed result for callers that go on";
        // The next pass expects host.Call to see a raised error, so the throwing mode has to be
        // back by then.
        host.SetExceptionMode(sim::ExceptionMode::Throw);
    }
    EXPECT_TRUE(n->IsSupported(AlgorithmTypes::ALG_QUERY_BASIC, nullptr));
    // Pointing at itself makes the variable non-null, so the null seen afterwards proves that a
    // refused query clears the output.
    void* out = &out;
    EXPECT_FALSE(n->IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E(7), &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n->Protect(), 0);
    EXPECT_TRUE(ConsoleHas(*kernel, "StdNand::Protect()"));
    Destroy(n);
}

// --- The root's own operations ------------------------------------------------

class PlainAlgorithm : public ZorvAlgorithm {
public:
    using ZorvAlgorithm::ZorvAlgorithm;
};

TEST_F(ClassTree, RootCachesHostValuesAndSetsSupplies) {
    PlainAlgorithm alg(&parms, devdef::_pins);
    EXPECT_EQ(alg.AlgoTypeGet(), 1u);
    EXPECT_EQ(alg.APITypeGet(), 1u);
    EXPECT_EQ(alg.Initialize(), 0) << "nothing without a host";
    host.SetHostInfo(1, 0xA);
    host.SetHostInfo(2, 0xB);
    host.SetHostInfo(3, 0xC);
    host.SetHostInfo(4, 0xD);
    alg.ProgApiPtrSet(&host);
    EXPECT_FALSE(theLM_Phapi.IsInitialized()) << "interface kind 1 does not register the glue object";
    alg.Initialize();
    // Four host values fill eight slots: values 1 and 2 repeat through slots 0 to 5, then 3 and 4
    // take slots 6 and 7.
    const uint32_t expected[8] = {0xA, 0xB, 0xA, 0xB, 0xA, 0xB, 0xC, 0xD};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(alg.HostValue(i), expected[i]) << i;
    EXPECT_TRUE(ConsoleHas(*kernel, "ZorvAlgorithm Initialized"));

    // Drops the calls made so far, because the list below is compared exactly, including its
    // order. Power-down uses the same 1, 2, 3 order as power-up.
    host.ClearRecords();
    alg.PowerUp();
    alg.PowerDown();
    const std::vector<sim::HostCall> want = {
        {"PowerSupply1Set", {180, 1}}, {"PowerSupply2Set", {800, 1}}, {"PowerSupply3Set", {160, 1}},
        {"PowerSupply1Set", {0, 1}},   {"PowerSupply2Set", {0, 1}},   {"PowerSupply3Set", {0, 1}},
    };
    EXPECT_EQ(host.Calls(), want);
}

// --- Destruction by kind ----------------------------------------------------------

int g_destroyed = 0;

class Kind3 : public FlashAlgVirtualDtor {
public:
    // The kind is overwritten after the base constructor has run, since AlgorithmDestruct reads it
    // to choose the road.
    Kind3(DEVPARMS* p, DEVPINS* pins) : FlashAlgVirtualDtor(p, pins, nullptr) { m_AlgoType = 3; }
    ~Kind3() override { ++g_destroyed; }
};

class Kind5OnHeap : public FlashAlg64 {
public:
    Kind5OnHeap(DEVPARMS* p, DEVPINS* pins, uint32_t kind) : FlashAlg64(p, pins, nullptr, nullptr, nullptr) {
        m_AlgoType = kind;
    }
    ~Kind5OnHeap() override { ++g_destroyed; }
    int Program(ImagePageInfo&) override { return 0; }
};

// ZorvAlgorithm is the second base, so a pointer to it need not be the start of the object.
// Deletion has to find its way back to the whole object.
class Kind6 : public AlgImagePaging, public ZorvAlgorithm {
public:
    Kind6(DEVPARMS* p, DEVPINS* pins) : ZorvAlgorithm(p, pins, AlgorithmTypes::ALGO_IMAGEPAGING,
                                                      AlgorithmTypes::PROG_API_FLASH) {}
    ~Kind6() override { ++g_destroyed; }
    int Program(ImagePageInfo&) override { return 0; }
    int Verify(ImagePageInfo&) override { return 0; }
    int VerifySecProt() override { return 0; }
    int Read(ImagePageInfo&) override { return 0; }
};

TEST_F(ClassTree, DestructionRoadsByKind) {
    g_destroyed = 0;
    // A null pointer is accepted and does nothing.
    ZorvAlgorithm::AlgorithmDestruct(nullptr);

    FlashAlg* k3 = new Kind3(&parms, devdef::_pins);
    ZorvAlgorithm::AlgorithmDestruct(k3);
    EXPECT_EQ(g_destroyed, 1);

    // Three kinds share one road: one destructor run from kind 3 plus three from here makes 4.
    for (uint32_t kind : {5u, 8u, 9u}) {
        FlashAlg* k = new Kind5OnHeap(&parms, devdef::_pins, kind);
        ZorvAlgorithm::AlgorithmDestruct(k);
    }
    EXPECT_EQ(g_destroyed, 4) << "without bit 31 the object is deleted";

    ZorvAlgorithm* k6 = new Kind6(&parms, devdef::_pins);
    ZorvAlgorithm::AlgorithmDestruct(k6);
    EXPECT_EQ(g_destroyed, 5);

    // Kinds without a road are left alone.
    Kind5OnHeap other(&parms, devdef::_pins, 7);
    // This object is on the stack, so deleting it would corrupt memory. Its destructor runs at
    // scope end, after the count was checked, which is one reason the counter is reset at the top.
    ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(&other));
    EXPECT_EQ(g_destroyed, 5);
    EXPECT_FALSE(ConsoleHas(*kernel, "ZorvAlg Destruct: manual delete from LM_Phapi buffer"));
}

}  // namespace

namespace {

TEST(FlushCache, CoversTheRangeWithTheCoresLineSize) {
    struct Case {
        uint32_t pvr;
        uint32_t start, length;
        // The range is widened to whole lines. Start 0x1004 with length 0x20 ends before 0x1024:
        // 16-byte lines give 0x1000, 0x1010 and 0x1020, while 32-byte lines give 0x1000 and
        // 0x1020. A zero length flushes nothing.
        std::vector<uintptr_t> lines;
    } const cases[] = {
        {0x00500000u, 0x1004, 0x20, {0x1000, 0x1010, 0x1020}},
        {0x00200000u, 0x1000, 0x10, {0x1000}},
        {0x00800000u, 0x1004, 0x20, {0x1000, 0x1020}},
        {0x00800000u, 0x1000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pvr);
        sim::Cpu::Reset();
        sim::Cpu::SetPvr(c.pvr);
        _FLUSH_CACHE(c.start, c.length);
        EXPECT_EQ(sim::Cpu::FlushedLines(), c.lines);
    }
    // The simulated CPU is static state, so the last case's processor must not stay behind for
    // other tests.
    sim::Cpu::Reset();
}

}  // namespace
