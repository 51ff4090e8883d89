// Settings at and past the bounds of the device, one whole job each: a value
// the device cannot hold is refused with the scheme's error naming the
// setting and the bound, one it can hold works, and a factory-bad block the
// layout needs at a fixed place fails its socket instead of being erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/bbm_bench.h"
#include "sweep_job.h"

namespace {

using sweep::Job;
using sweep::Outcome;

struct BoundRow {
    const char* name;
    Job job;
    std::optional<uint32_t> error;  // unset: the job raises nothing
    std::string message;
    uint8_t failed = 0;  // sockets failed, by index
    std::string logged;  // an event-log line, when set
};

Job MakeJob(int scheme, std::vector<sweep::Setting> features, uint32_t blocks, sweep::BadLists bad = {}) {
    Job j;
    j.scheme = scheme;
    j.features = std::move(features);
    j.blocks = blocks;
    j.bad = std::move(bad);
    return j;
}

const char kMaxAllowed[] = "BB: max allowed";

TEST(SchemeSettingBounds, ValuesPastTheDeviceAreRefusedAndThoseItHoldsWork) {
    const BoundRow rows[] = {
        {"MTK 6516: no allowed bad block leaves the mark block past the device", MakeJob(238, {{kMaxAllowed, 0}}, 16),
         553u, "\"BB: max allowed\" of 0 leaves no room for the extra block (17 blocks, device 16)", 0, ""},
        {"MTK 6516: one allowed bad block makes room for it", MakeJob(238, {{kMaxAllowed, 1}}, 16), std::nullopt, "", 0,
         ""},
        {"Reed-Solomon skip: the same count of blocks", MakeJob(242, {{kMaxAllowed, 0}}, 16), 553u,
         "\"BB: max allowed\" of 0 leaves no room for the extra block (17 blocks, device 16)", 0, ""},
        {"ICERA: file system starting past the device", MakeJob(152, {{"ICERA: Filesystem Start Block", 243}}, 128),
         553u, "ICERA: Filesystem Start Block (243) exceeds device size (128 blocks).", 0, ""},
        {"ICERA: file system starting at the device end", MakeJob(152, {{"ICERA: Filesystem Start Block", 16}}, 16),
         std::nullopt, "", 0, ""},
        {"ICERA 4-bit: a start far past the device", MakeJob(240, {{"ICERA: Filesystem Start Block", 253785772}}, 16),
         553u, "ICERA: Filesystem Start Block (253785772) exceeds device size (16 blocks).", 0, ""},
        {"NComputing: more partitions than blocks",
         MakeJob(182, {{"QMP Max Partitions", 0xFFFFFFFFu}, {"QMP Data Offset", 0}}, 16), 553u,
         "QMP Max Partitions (4294967295) exceeds device size (16 blocks).", 0, ""},
        {"NComputing: as many partitions as blocks are read",
         MakeJob(182, {{"QMP Max Partitions", 16}, {"QMP Data Offset", 0}}, 16), 553u,
         "Missing parameter: QMP Partition 0 Start", 0, ""},
        {"WSP: a bit-mask table larger than its page",
         MakeJob(148, {{"Bad Block Table Size", 0}, {"Bit Mask Table Size", 400000000}}, 16), std::nullopt, "", 0, ""},
        {"MTK 6516: the mark block factory bad on one socket", MakeJob(238, {}, 32, {{{31}, {}, {}, {}}}), std::nullopt,
         "", 0x1, "Mark block 31 is bad on Skt4"},
    };
    for (const BoundRow& r : rows) {
        SCOPED_TRACE(r.name);
        const Outcome o = sweep::RunJob(r.job);
        EXPECT_TRUE(o.faults.empty()) << bbmtest::Join(o.faults);
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_TRUE(o.bad_erased[s].empty()) << "a factory-bad block was erased on socket index " << s;
        if (r.error) {
            ASSERT_TRUE(o.error.has_value()) << "no error raised";
            EXPECT_EQ(o.error->code, *r.error) << o.error->what();
            EXPECT_EQ(o.error->message, r.message);
        } else {
            EXPECT_FALSE(o.error.has_value()) << o.raised_in << ": " << o.error->what();
        }
        uint8_t failed = 0;
        for (const sim::DutError& e : o.failures) failed = uint8_t(failed | (e.accepted ? e.mask : 0));
        EXPECT_EQ(failed, r.failed);
        if (!r.logged.empty()) {
            EXPECT_NE(std::find(o.event_log.begin(), o.event_log.end(), r.logged), o.event_log.end())
                << "not in the event log: " << r.logged;
        }
    }
}

}  // namespace
