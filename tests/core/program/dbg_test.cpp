/*
 * Times power-up, erase, blank check and program, once on the standard and once on the accelerated
 * rig, with some bad blocks. It asserts nothing itself; lap restarts the clock after each print,
 * so each figure covers one step.
 */
#include <gtest/gtest.h>
#include <chrono>
#include "core/program/program_fixture.h"
namespace progtest {
TEST_F(ProgramTest, Dbg) {
  for (bool acc : {false, true}) {
    auto t0 = std::chrono::steady_clock::now();
    auto lap = [&](const char* w) { auto t = std::chrono::steady_clock::now(); printf("%s %s %lld ms\n", acc?"SM":"STD", w, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t - t0).count()); t0 = t; };
    Rig r = acc ? Rig::Accelerated() : Rig::Standard();
    r.bad = {{{3}, {}, {1, 7}, {5}}};
    Ready(r); lap("ready");
    PowerUp(); lap("powerup");
    Erase(); lap("erase");
    BlankCheck(); lap("blank");
    Program(); lap("program");
  }
}
}
