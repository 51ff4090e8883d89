// Every error raised inside an operation, on every road, with the host in
// its real mode (the raise does not return, the operation unwinds): the
// bus lines are back with the processor and every host buffer of the
// operation is given back the moment the raise leaves the module, the
// power-down that follows runs without a simulator fault, and a
// second job on the same loaded module (power-up, erase, program, verify)
// passes and leaves the image on every socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/unwind/unwind_rig.h"

namespace unwindtest {
namespace {

enum class Op { Program, Verify, BlankCheck, Erase, Read };

const char* Name(Op op) {
    switch (op) {
    case Op::Program: return "program";
    case Op::Verify: return "verify";
    case Op::BlankCheck: return "blank check";
    case Op::Erase: return "erase";
    case Op::Read: return "read";
    }
    return "?";
}

// What goes wrong, and where it is raised.
enum class Fault {
    ImageMark,        // the image marks logical block 5 bad in page 0 (553)
    NoFillBuffer,     // no host buffer for filling the factory bad block (553)
    NoPseudoWindow,   // no host buffer for a page the scheme makes itself (32)
    NoCompareBuffer,  // no host buffer for the blank check's filter window or erased page (553)
    NoImageWindow,    // the host's image ends before a block to pre-program (552)
    SeekRefused,      // the host refuses to seek its stream (689)
    ShortWindow,      // the host's window ends a page before its last block does (40)
    SchemeError,      // the scheme raises its error 40 in the middle of the walk
    ResetTimeout,     // a device never gets ready and the host refuses the failure (553)
    StreamHang,       // the mass-storage engine stays busy from the second window on (553)
};

const char* Name(Fault f) {
    switch (f) {
    case Fault::ImageMark: return "bad-block mark in the image";
    case Fault::NoFillBuffer: return "no buffer for the bad-block fill";
    case Fault::NoPseudoWindow: return "no buffer for the scheme's own page";
    case Fault::NoCompareBuffer: return "no buffer for the blank check";
    case Fault::NoImageWindow: return "image short of a pre-programmed block";
    case Fault::SeekRefused: return "stream seek refused";
    case Fault::ShortWindow: return "window a page short";
    case Fault::SchemeError: return "scheme error 40";
    case Fault::ResetTimeout: return "device never ready, failure refused";
    case Fault::StreamHang: return "mass-storage engine hangs";
    }
    return "?";
}

struct Row {
    Road road;
    Op op;
    Fault fault;
    uint32_t code;  // the error the operation raises
};

// The scheme's and the host's part of a fault, set before the module is
// initialised.
void PrepareScheme(const Row& row, UnwindRig& rig) {
    UnwindSchemeConfig& c = UnwindScheme::config;
    switch (row.fault) {
    case Fault::NoPseudoWindow: c.own_block = 2; break;
    case Fault::NoCompareBuffer: c.disturb = row.road == Road::Standard; break;
    case Fault::NoImageWindow: c.preprog = {kImageBlocks - 1}; break;
    case Fault::ResetTimeout: c.mark = true; break;
    case Fault::NoFillBuffer: rig.Host().SetFeature("Fill bad block with zero", 1); break;
    case Fault::SchemeError:
        if (row.op == Op::BlankCheck) c.disturb = true;
        if (row.op == Op::Erase) c.bbm_erase = true;
        break;
    default: break;
    }
}

// The fault itself, armed right before the operation.
void Arm(const Row& row, UnwindRig& rig) {
    UnwindSchemeConfig& c = UnwindScheme::config;
    switch (row.fault) {
    case Fault::ImageMark: {
        std::vector<uint8_t> marked = rig.Image();
        const size_t mark = size_t(5) * kBlockBytes + kMainBytes;
        marked[mark] = marked[mark + 1] = 0x00;
        rig.SetJobImage(marked);
        break;
    }
    case Fault::NoFillBuffer:
    case Fault::NoPseudoWindow:
    case Fault::NoCompareBuffer: rig.Host().FailNextAllocations(1); break;
    case Fault::NoImageWindow: {
        std::vector<uint8_t> cut = rig.Image();
        cut.resize(size_t(kImageBlocks - 1) * kBlockBytes);
        rig.Host().SetImage(cut);
        break;
    }
    case Fault::SeekRefused: rig.Stream()->RefuseSeeks(1); break;
    case Fault::SchemeError:
        switch (row.op) {
        case Op::Program:
        case Op::Verify: c.raise = SchemeRaise::PageData; break;
        case Op::Read: c.raise = SchemeRaise::ReadData; break;
        case Op::BlankCheck: c.raise = SchemeRaise::PageData; break;
        case Op::Erase: c.raise = SchemeRaise::Translate; break;
        }
        c.raise_block = 2;
        c.raise_page = row.op == Op::BlankCheck ? 0 : 3;
        break;
    case Fault::ResetTimeout:
        rig.Device(0).SetNeverReady(true);
        rig.Host().RefuseDutErrors(1);
        break;
    case Fault::ShortWindow:
    case Fault::StreamHang: break;  // per window
    }
}

// The faults of a window: before window 0 the window ends a page early;
// before window 1 the engine hangs (the stream stands where the window
// starts, so the engine is not asked to seek before its first load).
void ArmWindow(const Row& row, UnwindRig& rig, uint32_t index, ImagePageInfo& w) {
    if (row.fault == Fault::ShortWindow && index == 0) w.end_data_p -= kPageBytes;
    if (row.fault == Fault::StreamHang && index == 1) rig.Fpga().SetMassStorageHang(true);
}

UnwindRig::Answer RunOp(const Row& row, UnwindRig& rig) {
    auto before = [&](uint32_t i, ImagePageInfo& w) { ArmWindow(row, rig, i, w); };
    switch (row.op) {
    case Op::Program: return rig.Program(before);
    case Op::Verify: return rig.Verify(before);
    case Op::BlankCheck: return rig.BlankCheck();
    case Op::Erase: return rig.Erase();
    case Op::Read: return rig.Read(before);
    }
    return {};
}

std::string Join(const Problems& p) {
    std::string s;
    for (const std::string& l : p) s += "\n  " + l;
    return s;
}

void ExpectDone(const char* what, const UnwindRig::Answer& a) {
    EXPECT_TRUE(a.value && *a.value == 0) << what << " " << a.Describe();
}

TEST(RaiseMatrix, EveryRaiseLeavesTheModuleReadyToPowerDownAndRunTheNextJob) {
    using R = Road;
    const Row rows[] = {
        {R::Standard, Op::Program, Fault::ImageMark, 553},
        {R::Accelerated, Op::Program, Fault::ImageMark, 553},
        {R::Standard, Op::Program, Fault::NoFillBuffer, 553},
        {R::Accelerated, Op::Program, Fault::NoFillBuffer, 553},
        {R::Quickwave, Op::Program, Fault::NoFillBuffer, 553},
        {R::Quickwave, Op::Program, Fault::NoPseudoWindow, 32},
        {R::Quickwave, Op::Verify, Fault::NoPseudoWindow, 32},
        {R::Standard, Op::BlankCheck, Fault::NoCompareBuffer, 553},
        {R::Accelerated, Op::BlankCheck, Fault::NoCompareBuffer, 553},
        {R::Quickwave, Op::BlankCheck, Fault::NoCompareBuffer, 553},
        {R::Standard, Op::Program, Fault::NoImageWindow, 552},
        {R::Accelerated, Op::Program, Fault::NoImageWindow, 552},
        {R::Quickwave, Op::Program, Fault::NoImageWindow, 552},
        {R::Quickwave, Op::Program, Fault::SeekRefused, 689},
        {R::Quickwave, Op::Verify, Fault::SeekRefused, 689},
        {R::Standard, Op::Program, Fault::ShortWindow, 40},
        {R::Accelerated, Op::Program, Fault::ShortWindow, 40},
        {R::Standard, Op::Verify, Fault::ShortWindow, 40},
        {R::Accelerated, Op::Verify, Fault::ShortWindow, 40},
        {R::Standard, Op::Read, Fault::ShortWindow, 40},
        {R::Accelerated, Op::Read, Fault::ShortWindow, 40},
        {R::Quickwave, Op::Read, Fault::ShortWindow, 40},
        {R::Standard, Op::Program, Fault::SchemeError, 40},
        {R::Accelerated, Op::Program, Fault::SchemeError, 40},
        {R::Quickwave, Op::Program, Fault::SchemeError, 40},
        {R::Standard, Op::Verify, Fault::SchemeError, 40},
        {R::Accelerated, Op::Verify, Fault::SchemeError, 40},
        {R::Quickwave, Op::Verify, Fault::SchemeError, 40},
        {R::Standard, Op::BlankCheck, Fault::SchemeError, 40},
        {R::Accelerated, Op::BlankCheck, Fault::SchemeError, 40},
        {R::Quickwave, Op::BlankCheck, Fault::SchemeError, 40},
        {R::Standard, Op::Erase, Fault::SchemeError, 40},
        {R::Accelerated, Op::Erase, Fault::SchemeError, 40},
        {R::Quickwave, Op::Erase, Fault::SchemeError, 40},
        {R::Standard, Op::Read, Fault::SchemeError, 40},
        {R::Accelerated, Op::Read, Fault::SchemeError, 40},
        {R::Quickwave, Op::Read, Fault::SchemeError, 40},
        {R::Standard, Op::Program, Fault::ResetTimeout, 553},
        {R::Accelerated, Op::Program, Fault::ResetTimeout, 553},
        {R::Quickwave, Op::Program, Fault::ResetTimeout, 553},
        {R::Quickwave, Op::Program, Fault::StreamHang, 553},
        {R::Quickwave, Op::Verify, Fault::StreamHang, 553},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(progsim::FpgaName(row.road)) + " road, " + Name(row.op) + ", " + Name(row.fault));
        UnwindRig rig(row.road);
        PrepareScheme(row, rig);
        ASSERT_EQ(rig.Initialize(), "");

        // The first job, up to the raise.
        ExpectDone("power-up", rig.PowerUp());
        if (row.op != Op::Erase) ExpectDone("erase", rig.Erase());
        if (row.op == Op::Verify || row.op == Op::Read) ExpectDone("program", rig.Program());
        const size_t buffers = rig.Host().OutstandingBuffers().size();
        Arm(row, rig);
        const UnwindRig::Answer raised = RunOp(row, rig);
        ASSERT_TRUE(raised.raised.has_value()) << raised.Describe() << Join(rig.TakeProblems());
        EXPECT_EQ(raised.raised->code, row.code) << raised.raised->what();
        EXPECT_FALSE(rig.Fpga().SwitchMasksSet()) << "the raise left the bus lines with the sequencer";
        EXPECT_EQ(rig.Host().OutstandingBuffers().size(), buffers) << "host buffers lost to the raise";

        // The job ends: whatever went wrong has passed.
        rig.Disarm();
        const UnwindRig::Answer down = rig.PowerDown();
        EXPECT_TRUE(down.value.has_value()) << "power-down " << down.Describe();
        Problems problems = rig.TakeProblems();
        EXPECT_TRUE(problems.empty()) << "first job:" << Join(problems);

        // The next job on the same module.
        rig.NewJob();
        ExpectDone("second power-up", rig.PowerUp());
        ExpectDone("second erase", rig.Erase());
        ExpectDone("second program", rig.Program());
        ExpectDone("second verify", rig.Verify());
        const UnwindRig::Answer down2 = rig.PowerDown();
        EXPECT_TRUE(down2.value.has_value()) << "second power-down " << down2.Describe();
        EXPECT_TRUE(rig.Host().DutErrors().empty()) << "the second job failed a socket";
        const Problems devices = rig.DeviceProblems();
        EXPECT_TRUE(devices.empty()) << "second job:" << Join(devices);
        problems = rig.TakeProblems();
        EXPECT_TRUE(problems.empty()) << "second job:" << Join(problems);
    }
}

}  // namespace
}  // namespace unwindtest
