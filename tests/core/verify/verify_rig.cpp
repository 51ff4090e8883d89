// The shared programmer and algorithm of the verify tests go when the last
// test has run, before the statics of the module and the simulator do.
#include <gtest/gtest.h>

#include "core/verify/verify_fixture.h"

namespace verifytest {
namespace {

class RigEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Rig::Get().Destroy(); }
};

::testing::Environment* const gRig = ::testing::AddGlobalTestEnvironment(new RigEnvironment);

}  // namespace
}  // namespace verifytest
