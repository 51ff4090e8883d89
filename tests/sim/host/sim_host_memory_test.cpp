// The simulated host's memory: host buffers, work space, image and the
// per-block flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/sim_host.h"

namespace {

using sim::SimHost;

// Index and value of the first byte that is not `want`, or -1.
long FirstOtherByte(const void* p, size_t n, uint8_t want) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != want) return long(i);
    // An empty range also answers -1, so a buffer of size 0 passes the junk check without being
    // read.
    return -1;
}

// Matches a part of the fault text, so the tests depend on the quoted words and not on the whole
// message.
bool HasFault(const SimHost& host, const std::string& text) {
    for (const std::string& f : host.Faults())
        if (f.find(text) != std::string::npos) return true;
    return false;
}

TEST(SimHostBuffers, FreshBuffersAreJunkFilledAlignedAndDistinct) {
    SimHost host;
    // Size 0 must still give a usable, distinct pointer, and the odd sizes would upset the
    // alignment of the next buffer if the host packed them closely.
    const uint32_t sizes[] = {0, 1, 3, 8, 17, 2112, 65536};
    std::vector<void*> got;
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        void* p = host.HostBufGet(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        const long at = FirstOtherByte(p, size, SimHost::kJunk);
        EXPECT_EQ(at, -1) << "byte " << at << " is 0x" << std::hex
                          << unsigned(static_cast<uint8_t*>(p)[at < 0 ? 0 : at]);
        // Nothing is freed until the loop is done, so two equal pointers would mean that one live
        // buffer was handed out twice.
        for (void* q : got) EXPECT_NE(p, q);
        got.push_back(p);
    }
    EXPECT_EQ(host.AllocationCount(), std::size(sizes));
    for (void* p : got) host.HostBufFree(p);
    EXPECT_TRUE(host.OutstandingBuffers().empty());
    EXPECT_TRUE(host.Faults().empty());
}

TEST(SimHostBuffers, OutstandingBuffersNameTheLeaksInAllocationOrder) {
    SimHost host;
    void* a = host.HostBufGet(100);
    void* b = host.HostBufGet(200);
    void* c = host.HostBufGet(300);
    host.HostBufFree(b);
    const auto out = host.OutstandingBuffers();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].p, a);
    EXPECT_EQ(out[0].size, 100u);
    EXPECT_EQ(out[0].serial, 1u);
    EXPECT_EQ(out[1].p, c);
    // Serials count allocations from 1 and are not reused: c was the third request and keeps
    // number 3 after b is gone.
    EXPECT_EQ(out[1].serial, 3u);
    host.HostBufFree(a);
    host.HostBufFree(c);
    EXPECT_TRUE(host.Faults().empty());
}

TEST(SimHostBuffers, BadFreesAreFaultsNotCrashes) {
    SimHost host;
    uint8_t* a = static_cast<uint8_t*>(host.HostBufGet(64));
    host.HostBufFree(a);
    // The host has to remember a buffer after its release, otherwise this second free would look
    // like a pointer it never gave out.
    host.HostBufFree(a);
    EXPECT_TRUE(HasFault(host, "freed twice")) << ::testing::PrintToString(host.Faults());

    int local = 0;
    host.HostBufFree(&local);
    EXPECT_TRUE(HasFault(host, "never handed out"));

    uint8_t* b = static_cast<uint8_t*>(host.HostBufGet(64));
    // b is the second allocation of this host, hence buffer #2 in the text. The host finds the
    // buffer that contains the pointer and reports the distance from its start.
    host.HostBufFree(b + 8);
    EXPECT_TRUE(HasFault(host, "8 bytes into buffer #2 of 64 bytes"));
    EXPECT_EQ(host.OutstandingBuffers().size(), 1u) << "an interior pointer frees nothing";

    void* ws = nullptr;
    host.WorkSpaceGet(&ws);
    host.HostBufFree(ws);
    EXPECT_TRUE(HasFault(host, "the work space"));

    host.SetFeatureText("MTK: Rmark pattern", "X");
    char* text = nullptr;
    host.SFTextGet("MTK: Rmark pattern", &text);
    host.HostBufFree(text);
    EXPECT_TRUE(HasFault(host, "special-feature text"));

    // One fault for each bad free so far: the repeated one, the local variable, the interior
    // pointer, the work space and the feature text.
    EXPECT_EQ(host.Faults().size(), 5u);
    host.HostBufFree(nullptr);
    EXPECT_EQ(host.Faults().size(), 5u) << "freeing null is allowed, as with free()";
    // The interior free left b allocated, so it is still valid and has to be released here.
    host.HostBufFree(b);
}

TEST(SimHostBuffers, ScriptedAllocationFailuresAnswerNull) {
    SimHost host;
    host.FailNextAllocations(2);
    EXPECT_EQ(host.HostBufGet(16), nullptr);
    EXPECT_EQ(host.HostBufGet(16), nullptr);
    void* p = host.HostBufGet(16);
    EXPECT_NE(p, nullptr);
    // The two scripted failures do not count as allocations, and they leave no fault either, since
    // a test asked for them.
    EXPECT_EQ(host.AllocationCount(), 1u);
    EXPECT_EQ(host.OutstandingBuffers().size(), 1u);
    host.HostBufFree(p);
    EXPECT_TRUE(host.Faults().empty());

    EXPECT_EQ(host.HostBufGet(0xFFFFFFF0u), nullptr) << "a wrong size is answered, not thrown";
    // Unlike a scripted failure, an impossible size is held against the caller and recorded as a
    // fault.
    EXPECT_EQ(host.Faults().size(), 1u);
}

TEST(SimHostBuffers, WritingPastTheEndIsReportedAtFree) {
    // This must come before the write: under the address sanitizer the stray byte below would end
    // the test run itself.
    if (!SimHost::kGuardsEnabled) GTEST_SKIP() << "the address sanitizer watches buffer ends itself";
    SimHost host;
    uint8_t* p = static_cast<uint8_t*>(host.HostBufGet(10));
    // Valid indices are 0 to 9, so this is the first byte beyond the buffer. The host notices it
    // when the buffer is handed back, not at the write.
    p[10] = 0;
    host.HostBufFree(p);
    EXPECT_TRUE(HasFault(host, "written past its end")) << ::testing::PrintToString(host.Faults());
}

TEST(SimHostWorkSpace, SizeAndPointerAsSet) {
    SimHost host;
    void* p = nullptr;
    EXPECT_EQ(host.WorkSpaceGet(&p), SimHost::kDefaultWorkSpaceSize);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, host.WorkSpace());

    host.SetWorkSpaceSize(0x8400);
    // The pointer is fetched again after the size change. The junk check then covers all 0x8400
    // bytes, so the new space must be filled to its end.
    EXPECT_EQ(host.WorkSpaceGet(&p), 0x8400u);
    EXPECT_EQ(FirstOtherByte(p, 0x8400, SimHost::kJunk), -1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    // Without a place for the pointer the size is withheld too: the answer is 0 and a fault is
    // recorded.
    EXPECT_EQ(host.WorkSpaceGet(nullptr), 0u);
    EXPECT_EQ(host.Faults().size(), 1u);
}

TEST(SimHostImage, ImageBufGetCopiesWhatThereIs) {
    std::vector<uint8_t> image(1000);
    // Since 7 is odd, the pattern repeats only every 256 bytes, so a copy from a slightly wrong
    // offset shows up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
    struct Row {
        uint64_t offset;
        uint32_t len;
        uint32_t given;
    };
    // At offset 990 only 10 of the 1000 bytes remain, so a request for 100 is given 10. An offset
    // of 4 GiB cut to 32 bits would become 0 and wrongly give 16 bytes.
    const Row rows[] = {
        {0, 1000, 1000},  {10, 100, 100},  {990, 100, 10}, {999, 1, 1},
        {1000, 16, 0},    {5000, 16, 0},   {0x100000000ull, 16, 0},  // beyond 4 GiB
        {0x100000000ull + 10, 16, 0},     {20, 0, 0},
    };
    SimHost host;
    host.SetImage(image);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << r.offset << " len " << r.len);
        // The four extra bytes catch writes past the requested length, and they keep the vector
        // non-empty in the row with length 0.
        std::vector<uint8_t> dest(r.len + 4, 0xEE);
        ASSERT_EQ(host.ImageBufGet(r.offset, dest.data(), r.len), r.given);
        for (uint32_t i = 0; i < r.given; ++i)
            ASSERT_EQ(dest[i], image[size_t(r.offset) + i])
                << "offset 0x" << std::hex << i << ": got 0x" << unsigned(dest[i]) << " want 0x"
                << unsigned(image[size_t(r.offset) + i]);
        EXPECT_EQ(FirstOtherByte(dest.data() + r.given, dest.size() - r.given, 0xEE), -1)
            << "bytes beyond the answer were written";
    }
    // Reads that gave nothing are logged too, so the log has one entry per row and index 2 is the
    // short read at offset 990.
    EXPECT_EQ(host.ImageReads().size(), std::size(rows));
    EXPECT_EQ(host.ImageReads()[2].given, 10u);
    EXPECT_EQ(host.ImageBufGet(0, nullptr, 4), 0u);
    // The only fault comes from the null destination; reading past the end of the image is a
    // normal short answer.
    EXPECT_EQ(host.Faults().size(), 1u);
}

TEST(SimHostImage, AViewCoversTheBufferWithTheCallersBytesFirstAndBlankBeyond) {
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
    struct Row {
        uint64_t offset;
        uint32_t len;
        uint32_t given;
        uint32_t own;  // of them, the image's bytes; the rest read 0xFF
    };
    // The buffer ends at 4096, so 16 bytes from 4090 give 6, all blank. From 990 the full 100 are
    // given: 10 from the image and 90 of 0xFF.
    const Row rows[] = {
        {0, 1000, 1000, 1000}, {990, 100, 100, 10}, {1000, 16, 16, 0}, {4090, 16, 6, 0},
        {4096, 16, 0, 0},      {0x100000000ull, 16, 0, 0},
    };
    SimHost host;
    // The host reads through this pointer later, so the vector must neither be resized nor
    // destroyed while the view is in use.
    host.SetImageView(image.data(), image.size(), 4096);
    EXPECT_EQ(host.ImageBufferBytes(), 4096u);
    image[0] = 0x5A;  // read in place, not copied
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << r.offset << " len " << r.len);
        std::vector<uint8_t> dest(r.len + 4, 0xEE);
        ASSERT_EQ(host.ImageBufGet(r.offset, dest.data(), r.len), r.given);
        for (uint32_t i = 0; i < r.given; ++i) {
            // The test on r.own also guards the index: beyond it the position lies outside the
            // 1000-byte vector.
            const uint8_t want = i < r.own ? image[size_t(r.offset) + i] : 0xFF;
            ASSERT_EQ(dest[i], want) << "byte " << i << ": got 0x" << std::hex << unsigned(dest[i]);
        }
        EXPECT_EQ(FirstOtherByte(dest.data() + r.given, dest.size() - r.given, 0xEE), -1)
            << "bytes beyond the answer were written";
    }
    EXPECT_TRUE(host.Faults().empty());
}

TEST(SimHostBlockUsage, FlagsDefaultSetAndReadBackAsSet) {
    SimHost host;
    EXPECT_EQ(host.BlockCount(), SimHost::kDefaultBlockCount);
    EXPECT_EQ(host.BlockUsageGet(0, 0), 1);
    EXPECT_EQ(host.BlockUsageGet(1, 8191), 1);
    // The answer 1 says that the setter accepted the block; it is not the flag, which is 0 here.
    EXPECT_EQ(host.BlockUsageSet(1, 64, 0), 1);
    EXPECT_EQ(host.BlockUsageGet(1, 64), 0);
    EXPECT_EQ(host.BlockUsageGet(0, 64), 1) << "the maps are apart";
    EXPECT_EQ(host.BlockUsageSet(1, 64, 5), 1);
    EXPECT_EQ(host.BlockUsageGet(1, 64), 1) << "any non-zero flag is 'use'";
    host.SetBlockUsageFlag(0, 3, false);
    EXPECT_FALSE(host.BlockUsage(0, 3));
    EXPECT_EQ(host.BlockUsageCommit(), 1);
    EXPECT_EQ(host.BlockUsageCommit(), 1);
    EXPECT_EQ(host.BlockUsageCommits(), 2);
    EXPECT_TRUE(host.Faults().empty());

    // Block 3 of map 0 was cleared above, so reading it as set again proves that the old flags
    // were dropped and not carried over.
    host.SetBlockCount(128);
    EXPECT_TRUE(host.BlockUsage(0, 3)) << "a new block count sets every flag again";
}

TEST(SimHostBlockUsage, BlocksOutsideTheMapsAnswerZeroAndAreFaults) {
    SimHost host;
    host.SetBlockCount(100);
    struct Row {
        uint32_t map;
        uint32_t block;
    };
    // Block 100 is the first one outside 0 to 99, the largest 32-bit number would expose index
    // arithmetic that wraps, and map 2 follows the two existing maps.
    const Row rows[] = {{0, 100}, {1, 0xFFFFFFFFu}, {2, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "map " << r.map << " block " << r.block);
        // Faults add up over the host's life. Clearing them for each row makes the expected 2 mean
        // one for the get and one for the set.
        host.ClearFaults();
        EXPECT_EQ(host.BlockUsageGet(r.map, r.block), 0);
        EXPECT_EQ(host.BlockUsageSet(r.map, r.block, 1), 0);
        EXPECT_EQ(host.Faults().size(), 2u);
    }
    // The last valid block still works, and the refused calls have not changed its flag.
    EXPECT_EQ(host.BlockUsageGet(1, 99), 1);
}

}  // namespace
