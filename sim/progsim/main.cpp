// progsim: runs a job of the load module on the simulated programmer, the way
// the programmer's host software does: load the module, hand it the host
// pointer (signal 3), call the algorithm, destroy it (signal 4).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/ZorvAlgorithm.h"
#include "fpga/programmer.h"
#include "os/kernel.h"
#include "platform/ose.h"

namespace {

using namespace std::chrono_literals;

struct PtrSignal {
    SIGSELECT sig_no;
    void* ptr;
};

SIGNAL* Await(sim::Kernel& k, SIGSELECT no) {
    const SIGSELECT sel[] = {1, no};
    return k.ReceiveFor(sel, 10s);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs a job of the NAND programming algorithm on the simulated programmer."};
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print only the result");
    app.set_version_flag("--version", "progsim 0.1");
    CLI11_PARSE(app, argc, argv);

    sim::Kernel kernel;
    sim::ProgrammerConfig cfg;
    cfg.register_glue = false;  // the module's handshake does that
    sim::Programmer programmer(cfg);
    kernel.AttachCurrentThread("host");

    try {
        kernel.StartLoadModule(ose_load_module);
    } catch (const std::exception& e) {
        std::cerr << "progsim: the module did not load: " << e.what() << "\n";
        return 2;
    }
    const PROCESS alg_pid = kernel.FindProcess("lm_alg_main");

    SIGNAL* s = alloc(sizeof(PtrSignal), 3);
    reinterpret_cast<PtrSignal*>(s)->ptr = static_cast<FlashProgAPI*>(&programmer.Host());
    send(&s, alg_pid);
    SIGNAL* reply = Await(kernel, 3);
    if (!reply) {
        std::cerr << "progsim: no answer to the handshake\n";
        return 2;
    }
    auto* alg = static_cast<ZorvAlgorithm*>(reinterpret_cast<PtrSignal*>(reply)->ptr);
    free_buf(&reply);
    if (!quiet) std::printf("algorithm kind %u, interface kind %u\n", alg->AlgoTypeGet(), alg->APITypeGet());

    s = alloc(sizeof(SIGSELECT), 4);
    send(&s, alg_pid);
    reply = Await(kernel, 4);
    if (!reply) {
        std::cerr << "progsim: no answer to the destroy signal\n";
        return 2;
    }
    free_buf(&reply);
    kernel.WaitUntilReceiving(alg_pid, 5s);

    if (!quiet) {
        std::printf("console:\n");
        for (const std::string& line : kernel.ConsoleLines()) std::printf("  %s\n", line.c_str());
    }
    const bool clean = programmer.Host().Faults().empty() && programmer.Host().OutstandingBuffers().empty();
    std::printf("module loaded, handshake and destruction %s\n", clean ? "done" : "left host faults");
    kernel.Shutdown();
    return clean ? 0 : 1;
}
