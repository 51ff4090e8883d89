// A program and verify job as the host runs it (Initialize, PowerUp,
// Program and Verify window by window, PowerDown) on the standard FPGA, the
// accelerated FPGA and the Quickwave FPGA, whose host streams the image
// through the mass-storage engine: every road leaves the same devices and
// the same per-socket results, injected failures included.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/qw/qw_fixture.h"
#include "host/image_windows.h"

namespace qwtest {
namespace {

struct Road {
    const char* name;
    uint16_t fpga;
    uint8_t revision;
    bool disable_feature;  // "Disable Quickwave"
    // Compared with the calls the host recorded, but only where RunJob builds a stream, that is
    // for FPGA version 0xF112.
    bool streams;          // the job should go through the stream
};
const Road kStandard{"standard", 0x20, 0, false, false};
const Road kAccelerated{"accelerated", 0xF111, 6, false, false};
const Road kQuickwave{"quickwave", 0xF112, 2, false, true};
// Differs from the road above only in the feature flag. The stream is still attached, so this road
// shows that the job leaves it unused when told to.
const Road kQuickwaveOff{"quickwave, disabled by the feature", 0xF112, 2, true, false};

struct Faults {
    bool refuse_program_failure = false;
};

// What a job leaves: results, the host's socket reports, the devices.
struct Outcome {
    // -1 stands for an operation that did not run. Verify keeps it when Program fails, so such a
    // job still compares equal from road to road.
    int program = -1;
    int verify = -1;
    bool verified = false;  // Verify is built
    std::vector<std::string> reports;
    std::array<std::vector<uint8_t>, 4> devices;
    std::vector<std::string> problems;
};

constexpr uint32_t kWindowBlocks = 5;
constexpr uint32_t kImageBlocks = 15;  // three windows

// The job's image (the mark words erased, see MakeImage).
std::vector<uint8_t> JobImage() { return MakeImage(kImageBlocks, 5); }

class QwRoads : public ::testing::Test {
protected:
    // BadBlockMgr and StdNand keep state at module level that outlives a job. RunJob resets it
    // before it builds the algorithm, and this keeps the last job's state from the next test.
    void TearDown() override {
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
    }

    // Runs one complete job on a new simulated programmer and gathers what it leaves. Unexpected
    // exceptions, stream or host faults and NAND violations go into problems as text, so the
    // caller can print them under the road's name.
    Outcome RunJob(const Road& road, const Faults& faults) {
        Outcome out;
        // Copies, so the block and page counts set for this job don't reach the shared definitions
        // in devdef.
        DEVPARMS parms = devdef::_parms;
        StdNandParamsPins params = devdef::alg_params;
        params.DevBlocks = params.ImgBlocks = kBlocks;
        params.PagesPerBlock = kPages;
        sim::ProgrammerConfig cfg;
        cfg.fpga_version = road.fpga;
        cfg.fpga_revision = road.revision;
        cfg.geometry = SmallPart();
        auto programmer = std::make_unique<sim::Programmer>(cfg);
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
        sim::SimHost& host = programmer->Host();
        sim::FpgaModel& fpga = programmer->Fpga();
        const std::vector<uint8_t> image = JobImage();
        host.SetImage(image);
        std::unique_ptr<sim::QwStream> stream;
        // The engine's lambdas hold a reference to the programmer's FPGA and the stream reads the
        // image in place, so both must outlive the stream.
        if (road.fpga == 0xF112) {
            stream = std::make_unique<sim::QwStream>(
                host, sim::QwStream::Engine{[&fpga](uint64_t pos) { return fpga.MassStorageReadAhead(pos); },
                                            [&fpga] { return fpga.MassStorageReadPointer(); }});
            fpga.AttachMassStorage(stream->Medium());
            stream->SetImageView(image.data(), image.size());  // read in place, as the benchmark does
        }
        host.SetFeature("Bad block handling type", 1);
        if (road.disable_feature) host.SetFeature("Disable Quickwave", 1);

        void* mem = LM_Phapi::AlignedBufGet(sizeof(QwNand));
        // Built in place in a buffer from AlignedBufGet, so it must not be deleted; it ends with
        // AlgorithmDestruct below.
        QwNand* nand =
            new (mem) QwNand(&parms, devdef::_pins, devdef::_sects, &params, nullptr, nullptr, 0, 0, 0, 0, 0, false);
        nand->ProgApiPtrSet(&host);
        auto init = host.Call([&] { return nand->Initialize(); });
        if (init.Raised()) {
            out.problems.push_back(std::string("Initialize: ") + init.exception->what());
        } else {
            PowerUp(host, *nand);
            // Socket 1 fails to program block 2, page 5, in the first window; socket 2 gets
            // flipped bits in block 5, page 3, in the second. Injecting after PowerUp keeps both
            // faults out of the power-up step.
            programmer->Device(1).InjectProgramFailure(2, 5);
            programmer->Device(2).InjectBitFlip(5, 3, 40, 2);
            if (faults.refuse_program_failure) host.RefuseDutErrors(1);

            sim::ImageWindows windows(kBlockBytes, kWindowBlocks);
            auto run = [&](const char* what, int (QwNand::*op)(ImagePageInfo&), bool* built) {
                sim::WindowRun r = windows.Deliver(image, kImageBlocks, [&](ImagePageInfo& w) {
                    w.window_kind = kStreamWindow;
                    auto c = host.Call([&] { return (nand->*op)(w); });
                    if (c.Raised()) {
                        // Code 33 marks an operation that is not built. For Verify it clears the
                        // flag and counts as success; Program passes no flag, so there the same
                        // code is recorded as a problem.
                        if (c.exception->code == 33 && built) {
                            *built = false;
                            return 0;
                        }
                        out.problems.push_back(std::string(what) + ": " + c.exception->what());
                        return -1;
                    }
                    return *c.value;
                });
                return r.result;
            };
            out.program = run("Program", &QwNand::Program, nullptr);
            out.verified = true;
            if (out.program == 0) out.verify = run("Verify", &QwNand::Verify, &out.verified);
            auto down = host.Call([&] { return nand->PowerDown(); });
            if (down.Raised() && down.exception->code != 33)
                out.problems.push_back(std::string("PowerDown: ") + down.exception->what());
        }
        for (const sim::DutError& e : host.DutErrors()) {
            char text[64];
            std::snprintf(text, sizeof text, "op %u sockets 0x%X at 0x%X%s", unsigned(e.code), unsigned(e.mask),
                          unsigned(e.detail), e.accepted ? "" : " refused");
            out.reports.push_back(text);
        }
        // The raw blocks are joined in block order, so an offset into the result maps back to a
        // block. This has to happen while the programmer, which owns the devices, is still alive.
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < kBlocks; ++b) {
                const std::vector<uint8_t> raw = programmer->Device(s).RawBlock(b);
                out.devices[s].insert(out.devices[s].end(), raw.begin(), raw.end());
            }
        if (stream) {
            const bool streamed = !host.QWCalls().empty();
            if (streamed != road.streams) out.problems.push_back(streamed ? "took the stream" : "did not stream");
            for (const std::string& f : stream->Faults()) out.problems.push_back("stream: " + f);
        }
        for (const std::string& f : host.Faults()) out.problems.push_back("host: " + f);
        for (unsigned s = 0; s < 4; ++s)
            for (const sim::NandViolation& v : programmer->Device(s).Violations())
                out.problems.push_back("socket " + std::to_string(s) + ": " + v.text);

        // The order matters: the algorithm holds a pointer to the host, and the stream refers to
        // the host and the FPGA. Both therefore go before the programmer that owns them.
        ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
        stream.reset();
        programmer.reset();
        return out;
    }

    // The power-up road where it is built; else the state it leaves on
    // devices without bad blocks.
    void PowerUp(sim::SimHost& host, QwNand& nand) {
        auto r = host.Call([&] { return nand.PowerUp(); });
        if (!r.Raised()) {
            EXPECT_EQ(*r.value, 0);
            return;
        }
        ASSERT_EQ(r.exception->code, 33u) << r.exception->what();
        nand.m_DutMask = 0;
        nand.m_OpState = 0xFF;
        nand.m_MarkBadResult = 2;
        nand.m_QwState1 = nand.m_QwState2 = 0xFFFFFFFFu;
        for (uint32_t& v : nand.m_SktVerifyStat) v = 0xFFFFFFFFu;
        // Drops what the host recorded up to here, so the attempt at PowerUp leaves no trace in
        // the job's reports.
        host.ClearRecords();
    }

    // Every road as the first; a difference names the road and where.
    // Answers the first road's outcome.
    Outcome ExpectSameOutcome(const std::vector<Road>& roads, const Faults& faults, int program_result) {
        Outcome first;
        for (size_t i = 0; i < roads.size(); ++i) {
            SCOPED_TRACE(roads[i].name);
            Outcome o = RunJob(roads[i], faults);
            // The message is evaluated only when the expectation fails, so problems[0] is not read
            // from an empty list.
            EXPECT_TRUE(o.problems.empty()) << o.problems[0];
            EXPECT_EQ(o.program, program_result);
            if (i == 0) {
                // Sockets 0 and 3 took no fault: they hold the image up to
                // where the job ended.
                const std::vector<uint8_t> image = JobImage();
                // A refused failure ends the job in block 2, so blocks 0 and 1 are the last that
                // are sure to be complete on the sockets without a fault.
                const size_t upto = program_result == 0 ? image.size() : size_t(2) * kBlockBytes;
                for (unsigned s : {0u, 3u})
                    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(o.devices[s].begin(), o.devices[s].begin() + long(upto)),
                                              std::vector<uint8_t>(image.begin(), image.begin() + long(upto))),
                              "")
                        << "socket " << s;
                first = std::move(o);
                continue;
            }
            EXPECT_EQ(o.verify, first.verify);
            EXPECT_EQ(o.reports, first.reports);
            for (unsigned s = 0; s < 4; ++s) {
                // Covers the two sockets with faults as well, so the roads must also agree on what
                // a failed page and its block look like afterwards.
                const std::string d = FirstDifference(o.devices[s], first.devices[s]);
                EXPECT_EQ(d, "") << "socket " << s << " against the " << roads[0].name << " road";
            }
        }
        return first;
    }
};

TEST_F(QwRoads, EveryRoadLeavesTheSameDevicesAndReports) {
    const Outcome o = ExpectSameOutcome({kStandard, kAccelerated, kQuickwave, kQuickwaveOff}, Faults{}, 0);
    // The mask has one bit per socket, so 0x2 is socket 1 and 0x4 is socket 2. The position holds
    // the block above the low 12 bits and the page in them: 0x2005 is block 2, page 5, and 0x5003
    // is block 5, page 3, just as injected.
    std::vector<std::string> want{"op 3 sockets 0x2 at 0x2005"};
    if (o.verified) want.push_back("op 5 sockets 0x4 at 0x5003");
    EXPECT_EQ(o.reports, want);
}

TEST_F(QwRoads, ARefusedProgramFailureEndsEveryRoadAlike) {
    Faults f;
    f.refuse_program_failure = true;
    // Program must answer 6 on both roads. Verify then doesn't run, so the flipped bits on socket
    // 2 add no second report.
    const Outcome o = ExpectSameOutcome({kStandard, kQuickwave}, f, 6);
    EXPECT_EQ(o.reports, std::vector<std::string>{"op 3 sockets 0x2 at 0x2005 refused"});
}

}  // namespace
}  // namespace qwtest
