/*
 * Times one Initialize of the API on a default simulated programmer and prints the milliseconds
 * with the exceptions, console lines, log entries and faults it left; only the return value 0 is
 * checked, so a slow or noisy run still passes.
 */
#include <gtest/gtest.h>
#include <chrono>
#include "core/NANDAPI.h"
#include "fpga/programmer.h"

TEST(Smoke, InitTime) {
    sim::Programmer p;
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(api->Initialize(&p.Host(), false), 0);
    auto t1 = std::chrono::steady_clock::now();
    printf("init %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1-t0).count());
    for (auto& e : p.Host().Exceptions()) printf("exc %s\n", e.what());
    for (auto& l : p.ConsoleLines()) printf("con %s\n", l.c_str());
    for (auto& l : p.Host().EventLog()) printf("log %s\n", l.c_str());
    for (auto& l : p.Host().Faults()) printf("fault %s\n", l.c_str());
    api->DeleteObj();
}
