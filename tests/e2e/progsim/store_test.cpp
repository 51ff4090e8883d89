// The device store on disk: what a later run finds, and what it refuses.
#include <gtest/gtest.h>

#include "device_store.h"
#include "e2e/progsim/progsim_test_util.h"
#include "options.h"

namespace {

using progsimtest::FirstDifference;
using progsimtest::ScratchDir;
namespace fs = std::filesystem;

sim::NandGeometry SmallPart() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 32;
    g.pagesPerBlock = 4;
    return g;
}

std::vector<uint8_t> PageOf(const sim::NandGeometry& g, uint8_t seed) {
    std::vector<uint8_t> p(g.PageBytes());
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(seed + i * 3);
    return p;
}

TEST(DeviceStore, ARoundTripKeepsContentsFactoryBadBlocksAndIdentity) {
    ScratchDir dir;
    sim::NandGeometry g = SmallPart();
    g.identity = {0x2C, 0xB3, 0x90};
    sim::NandDevice dev(g, {3, 30});
    dev.WriteRawPage(0, 0, PageOf(g, 1));
    dev.WriteRawPage(7, 3, PageOf(g, 2));
    progsim::SaveStoredDevice(dir.Path(), 2, dev);

    EXPECT_TRUE(fs::exists(dir / "socket2/device.json"));
    EXPECT_EQ(fs::file_size(dir / "socket2/blocks/00007.bin"), size_t(g.PageBytes()) * g.pagesPerBlock)
        << "a block file holds every page of the block";
    EXPECT_TRUE(fs::exists(dir / "socket2/blocks/00003.bin")) << "the factory mark is a non-erased byte";
    EXPECT_FALSE(fs::exists(dir / "socket2/blocks/00001.bin")) << "erased blocks have no file";

    sim::NandGeometry expect = SmallPart();  // identity from the store, not from here
    auto back = progsim::LoadStoredDevice(dir.Path(), 2, expect);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FactoryBadBlocks(), (std::vector<uint32_t>{3, 30}));
    EXPECT_TRUE(back->IsFactoryBad(30));
    EXPECT_EQ(back->Geometry().identity, g.identity);
    EXPECT_EQ(back->BlocksWithData(), dev.BlocksWithData());
    for (uint32_t b : dev.BlocksWithData()) {
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(FirstDifference(back->RawBlock(b), dev.RawBlock(b)), "");
    }
    EXPECT_EQ(progsim::LoadStoredDevice(dir.Path(), 1, expect), nullptr) << "no device of socket 1 stored";
}

TEST(DeviceStore, SavingAgainRemovesFilesOfBlocksErasedSince) {
    ScratchDir dir;
    const sim::NandGeometry g = SmallPart();
    sim::NandDevice dev(g);
    dev.WriteRawPage(5, 0, PageOf(g, 9));
    progsim::SaveStoredDevice(dir.Path(), 4, dev);
    ASSERT_TRUE(fs::exists(dir / "socket4/blocks/00005.bin"));
    dev.WriteRawPage(5, 0, std::vector<uint8_t>(g.PageBytes(), 0xFF));
    dev.WriteRawPage(6, 1, PageOf(g, 4));
    progsim::SaveStoredDevice(dir.Path(), 4, dev);
    EXPECT_FALSE(fs::exists(dir / "socket4/blocks/00005.bin"));
    EXPECT_TRUE(fs::exists(dir / "socket4/blocks/00006.bin"));
}

TEST(DeviceStore, AForeignOrDamagedStoreIsRefusedWithItsReason) {
    const sim::NandGeometry g = SmallPart();
    struct Row {
        const char* what;
        std::function<void(const ScratchDir&)> damage;
        std::string reason;
    };
    const Row rows[] = {
        {"another geometry",
         [&](const ScratchDir& d) {
             sim::NandGeometry other = g;
             other.blocks = 64;
             progsim::SaveStoredDevice(d.Path(), 1, sim::NandDevice(other));
         },
         "another geometry (64 blocks x 4 pages x 2112 bytes)"},
        {"not JSON", [](const ScratchDir& d) { progsimtest::WriteText(d / "socket1/device.json", "{ geometry"); },
         "not valid JSON"},
        {"not a store", [](const ScratchDir& d) { progsimtest::WriteText(d / "socket1/device.json", "{}"); },
         "not a progsim device description"},
        {"a short block file",
         [](const ScratchDir& d) { progsimtest::WriteBytes(d / "socket1/blocks/00002.bin", {1, 2, 3}); },
         "3 bytes, a block of this device has 8448"},
        {"a block outside the device",
         [&](const ScratchDir& d) {
             progsimtest::WriteBytes(d / "socket1/blocks/00032.bin", std::vector<uint8_t>(8448, 0));
         },
         "block 32 outside the device"},
        {"a block file of another name",
         [](const ScratchDir& d) { progsimtest::WriteBytes(d / "socket1/blocks/7.bin", {0}); },
         "not a block file name"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        progsim::SaveStoredDevice(dir.Path(), 1, sim::NandDevice(g));
        r.damage(dir);
        try {
            progsim::LoadStoredDevice(dir.Path(), 1, g);
            ADD_FAILURE() << "loaded";
        } catch (const progsim::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
