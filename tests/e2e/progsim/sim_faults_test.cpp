// What the simulation saw go wrong fails the job: a host fault or a device
// violation ends it with exit status 2 and is printed, even when quiet.
#include <gtest/gtest.h>

#include "e2e/progsim/progsim_test_util.h"
#include "host/sim_host.h"

namespace {

using namespace progsimtest;

TEST(ProgsimSimulationFaults, AHostFaultOrADeviceViolationFailsTheJob) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::function<void(sim::SimHost&)> host;
        std::string printed;
    };
    const Row rows[] = {
        // A host with flags for fewer blocks than the device: the module
        // asks for flags the host does not have.
        {"host fault",
         {"--geometry", "16x4", "--sample-blocks", "4", "erase", "program"},
         [](sim::SimHost& h) { h.SetBlockCount(8); },
         "progsim: host fault: BlockUsageGet: block 8 of map 0 outside the 8 blocks"},
        // A factory mark in spare word 0 only, where scheme 146 does not
        // look: the scheme erases the block.
        {"device violation",
         {"--geometry", "16x4", "--scheme", "146", "--bad", "4:12", "erase"},
         nullptr,
         "progsim: socket 4 device: die0 erase of factory-bad block 12"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        progsim::JobHooks hooks;
        hooks.host = r.host;
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "-q");
        const InProcess p = RunInProcess(args, hooks);
        EXPECT_EQ(p.status, 2) << p.out << p.err;
        EXPECT_NE(p.err.find(r.printed), std::string::npos) << p.err;
    }
}

}  // namespace
