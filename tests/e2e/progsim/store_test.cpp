// The device store on disk: what a later run finds, and what it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "device_store.h"
#include "device_store_format.h"
#include "e2e/progsim/progsim_test_util.h"
#include "options.h"

namespace {

using progsimtest::FirstDifference;
using progsimtest::ScratchDir;
namespace fs = std::filesystem;

// Shrinks the built-in part to 32 blocks of 4 pages, so valid block numbers run from 0 to 31. A
// page keeps its 2112 bytes, which makes a full block 4 x 2112 = 8448 bytes; several expected
// sizes and messages below are written out with these numbers.
sim::NandGeometry SmallPart() {
    sim::NandGeometry g = sim::NandGeometry::BuiltInPart();
    g.blocks = 32;
    g.pagesPerBlock = 4;
    return g;
}

// Fills a page with a ramp that steps by 3 modulo 256, so the page can't pass for an erased one.
// Two different seeds give pages that differ at each offset, so a page read back from the wrong
// place shows up as a difference.
std::vector<uint8_t> PageOf(const sim::NandGeometry& g, uint8_t seed) {
    std::vector<uint8_t> p(g.PageBytes());
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(seed + i * 3);
    return p;
}

// Blocks 0 and 7 are written, and blocks 3 and 30 are bad from the factory. The test looks first
// at the files the save leaves, then at the device a load builds from them.
TEST(DeviceStore, ARoundTripKeepsContentsFactoryBadBlocksAndIdentity) {
    ScratchDir dir;
    sim::NandGeometry g = SmallPart();
    g.identity = {0x2C, 0xB3, 0x90};
    sim::NandDevice dev(g, {3, 30});
    dev.WriteRawPage(0, 0, PageOf(g, 1));
    dev.WriteRawPage(7, 3, PageOf(g, 2));
    progsim::SaveStoredDevice(dir.Path(), 2, dev);

    EXPECT_TRUE(fs::exists(dir / "socket2/device.json"));
    // Page 3 is the last of the block, so the file spans all four pages, 8448 bytes, although
    // pages 0 to 2 are blank. A blank page before written data is stored; one after it is not.
    EXPECT_EQ(fs::file_size(dir / "socket2/blocks/00007.bin"), size_t(g.PageBytes()) * g.pagesPerBlock)
        << "a block file holds the pages up to the last that is not blank";
    EXPECT_EQ(fs::file_size(dir / "socket2/blocks/00000.bin"), size_t(g.PageBytes())) << "blank pages after it are left off";
    EXPECT_TRUE(fs::exists(dir / "socket2/blocks/00003.bin")) << "the factory mark is a non-erased byte";
    EXPECT_FALSE(fs::exists(dir / "socket2/blocks/00001.bin")) << "erased blocks have no file";

    sim::NandGeometry expect = SmallPart();  // identity from the store, not from here
    auto back = progsim::LoadStoredDevice(dir.Path(), 2, expect);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FactoryBadBlocks(), (std::vector<uint32_t>{3, 30}));
    EXPECT_TRUE(back->IsFactoryBad(30));
    // The geometry passed to the load lacks the identity set above, so a match here can only come
    // from device.json. It also shows that a differing identity is not taken for another geometry.
    EXPECT_EQ(back->Geometry().identity, g.identity);
    EXPECT_EQ(back->BlocksWithData(), dev.BlocksWithData());
    for (uint32_t b : dev.BlocksWithData()) {
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(FirstDifference(back->RawBlock(b), dev.RawBlock(b)), "");
    }
    // A socket with nothing stored answers nullptr. That is distinct from a store that is present
    // but unusable, for which the load throws UsageError.
    EXPECT_EQ(progsim::LoadStoredDevice(dir.Path(), 1, expect), nullptr) << "no device of socket 1 stored";
}

TEST(DeviceStore, SavingAgainRemovesFilesOfBlocksErasedSince) {
    ScratchDir dir;
    const sim::NandGeometry g = SmallPart();
    sim::NandDevice dev(g);
    dev.WriteRawPage(5, 0, PageOf(g, 9));
    progsim::SaveStoredDevice(dir.Path(), 4, dev);
    // Asserted before the erase, because the later check that the file is gone would prove nothing
    // if it had never been written.
    ASSERT_TRUE(fs::exists(dir / "socket4/blocks/00005.bin"));
    // The raw write has to replace the bytes. Programming a NAND cell can only clear bits and
    // could never bring the page back to 0xFF, which is what turns block 5 into a block without
    // data.
    dev.WriteRawPage(5, 0, std::vector<uint8_t>(g.PageBytes(), 0xFF));
    dev.WriteRawPage(6, 1, PageOf(g, 4));
    progsim::SaveStoredDevice(dir.Path(), 4, dev);
    EXPECT_FALSE(fs::exists(dir / "socket4/blocks/00005.bin"));
    EXPECT_TRUE(fs::exists(dir / "socket4/blocks/00006.bin"));
}

// Socket 1 of the store in `d`: a device with one page of data in block 2.
void SaveOnePage(const ScratchDir& d, const sim::NandGeometry& g) {
    // The store holds a single block entry, and its file is one page of 2112 bytes. The damage
    // rows rely on this when they name 00002.bin, edit blocks[0] or expect 2112 bytes.
    sim::NandDevice dev(g);
    dev.WriteRawPage(2, 0, PageOf(g, 5));
    progsim::SaveStoredDevice(d.Path(), 1, dev);
}

// device.json of socket 1, changed by `edit`.
void EditDescription(const ScratchDir& d, const std::function<void(nlohmann::json&)>& edit) {
    // The description must still be valid JSON here, as parse throws otherwise. The block files
    // stay as they were, so what the load then objects to comes from the edited field.
    nlohmann::json j = nlohmann::json::parse(progsimtest::ReadText(d / "socket1/device.json"));
    edit(j);
    progsimtest::WriteText(d / "socket1/device.json", j.dump(2));
}

// Each row starts from a good store in its own folder, applies one kind of damage and expects the
// load to throw UsageError with a text that names the cause.
TEST(DeviceStore, AForeignOrDamagedStoreIsRefusedWithItsReason) {
    const sim::NandGeometry g = SmallPart();
    const size_t page = g.PageBytes();
    struct Row {
        const char* what;
        std::function<void(const ScratchDir&)> damage;
        // Matched as a substring of the exception text, so a row can leave out the scratch
        // folder's path, which differs from run to run.
        std::string reason;
    };
    // The oversized block count is 2^40 + 32, whose low 32 bits are 32, the very count of the
    // expected geometry. A reader that cut the number down to 32 bits would find a match, so the
    // range has to be checked before narrowing.
    const Row rows[] = {
        {"another geometry",
         [&](const ScratchDir& d) {
             // Replaces the good store by one of a 64-block device, which is consistent in itself.
             // The load fails just because the caller asks for 32 blocks, and the message gives
             // the stored geometry.
             sim::NandGeometry other = g;
             other.blocks = 64;
             progsim::SaveStoredDevice(d.Path(), 1, sim::NandDevice(other));
         },
         "another geometry (64 blocks x 4 pages x 2112 bytes)"},
        {"not JSON", [](const ScratchDir& d) { progsimtest::WriteText(d / "socket1/device.json", "{ geometry"); },
         "not valid JSON"},
        {"not a store", [](const ScratchDir& d) { progsimtest::WriteText(d / "socket1/device.json", "{}"); },
         "not a progsim device description"},
        {"a block count past 32 bits",
         [](const ScratchDir& d) { EditDescription(d, [](nlohmann::json& j) { j["geometry"]["blocks"] = (1ull << 40) + 32; }); },
         "field \"geometry.blocks\": 1099511627808 does not fit in 32 bits"},
        {"identity not a list",
         [](const ScratchDir& d) { EditDescription(d, [](nlohmann::json& j) { j["identity"] = 5; }); },
         "field \"identity\": 5 is not an array"},
        {"factory bad blocks not a list",
         [](const ScratchDir& d) {
             // The library turns a braced pair whose first element is a string into an object, so
             // this stores {"a":1} and not a nested list.
             EditDescription(d, [](nlohmann::json& j) { j["factory_bad_blocks"] = {{"a", 1}}; });
         },
         "field \"factory_bad_blocks\": {\"a\":1} is not an array"},
        {"a negative page count",
         [](const ScratchDir& d) { EditDescription(d, [](nlohmann::json& j) { j["blocks"][0]["pages"] = -1; }); },
         "field \"blocks[].pages\": -1 is not an unsigned number"},
        {"a short block file",
         [](const ScratchDir& d) { progsimtest::WriteBytes(d / "socket1/blocks/00002.bin", {1, 2, 3}); },
         "3 bytes, expected 2112"},
        {"a block file changed after device.json",
         [&](const ScratchDir& d) { progsimtest::WriteBytes(d / "socket1/blocks/00002.bin", std::vector<uint8_t>(page, 7)); },
         "00002.bin does not match its checksum"},
        {"a listed block file missing", [](const ScratchDir& d) { fs::remove(d / "socket1/blocks/00002.bin"); },
         "00002.bin, listed in"},
        {"a block outside the device",
         [&](const ScratchDir& d) {
             // 8448 bytes is exactly one full block, so the size gives no cause for refusal.
             // Blocks end at 31, which makes 32 the first number outside. The block list does not
             // name this file, so names in the folder are checked even when unlisted.
             progsimtest::WriteBytes(d / "socket1/blocks/00032.bin", std::vector<uint8_t>(8448, 0));
         },
         "block 32 outside the device"},
        {"a block file of another name",
         [](const ScratchDir& d) { progsimtest::WriteBytes(d / "socket1/blocks/7.bin", {0}); },
         "not a block file name"},
        {"a block file that is a device",
         [](const ScratchDir& d) {
             // The file must go first, as create_symlink fails on an existing name. Reading
             // /dev/zero never reaches an end, so the load has to look at the file type before it
             // reads.
             fs::remove(d / "socket1/blocks/00002.bin");
             fs::create_symlink("/dev/zero", d / "socket1/blocks/00002.bin");
         },
         "00002.bin: not a regular file"},
        {"a description that is a FIFO",
         [](const ScratchDir& d) {
             fs::remove(d / "socket1/device.json");
             // Opening a FIFO for reading normally blocks until a writer appears, so a load that
             // skipped the type check would hang here instead of failing. ASSERT_EQ returns from
             // this lambda only; the load below still runs.
             ASSERT_EQ(::mkfifo((d / "socket1/device.json").c_str(), 0600), 0);
         },
         "device.json: not a regular file"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        SaveOnePage(dir, g);
        r.damage(dir);
        try {
            // Returning at all counts as a failure, nullptr included: a damaged store must not
            // look like an empty socket. An exception of another type is not caught here and fails
            // the test too.
            progsim::LoadStoredDevice(dir.Path(), 1, g);
            ADD_FAILURE() << "loaded";
        } catch (const progsim::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
        }
    }
}

TEST(DeviceStore, AStoreOfTheFormatWithoutABlockListStillLoads) {
    ScratchDir dir;
    const sim::NandGeometry g = SmallPart();
    fs::create_directories(dir / "socket3/blocks");
    // This format has no "blocks" entry, so the file names alone tell which blocks have data, and
    // there is no checksum to compare. The page size agrees with the expected geometry: (1024 +
    // 32) words of 2 bytes are 2112 bytes.
    progsimtest::WriteText(dir / "socket3/device.json", R"({"format": "progsim device store 1", "socket": 3,
        "geometry": {"blocks": 32, "pages_per_block": 4, "main_words": 1024, "spare_words": 32, "bus_width": 16,
                     "dies": 1},
        "identity": ["0x2C", "0xB3"], "factory_bad_blocks": [9]})");
    // A whole block of 8448 bytes with one byte changed in page 0. The blank pages behind it are
    // in the file, so this format must load without the tail being trimmed.
    std::vector<uint8_t> block(size_t(g.PageBytes()) * g.pagesPerBlock, 0xFF);
    block[5] = 0x42;
    progsimtest::WriteBytes(dir / "socket3/blocks/00004.bin", block);
    auto dev = progsim::LoadStoredDevice(dir.Path(), 3, g);
    ASSERT_NE(dev, nullptr);
    // Block 9 is listed as bad but has no block file; the list by itself is enough to make it a
    // factory bad block.
    EXPECT_EQ(dev->FactoryBadBlocks(), std::vector<uint32_t>{9});
    EXPECT_EQ(FirstDifference(dev->RawBlock(4), block), "");
}

// The inode of each file under `dir`: a file replaced gets a new one.
std::map<std::string, ino_t> Inodes(const std::string& dir) {
    std::map<std::string, ino_t> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // Paths are taken relative to the folder, and directories are entered along with files.
        // Two maps are equal only if no entry was added, removed or replaced in between.
        out[fs::relative(e.path(), dir).string()] = st.st_ino;
    }
    return out;
}

TEST(DeviceStore, ASaveWritesOnlyTheBlocksThatChanged) {
    ScratchDir dir;
    const sim::NandGeometry g = SmallPart();
    sim::NandDevice dev(g);
    for (uint32_t b : {1u, 2u, 3u}) dev.WriteRawPage(b, 0, PageOf(g, uint8_t(b)));
    progsim::SaveStoredDevice(dir.Path(), 1, dev);
    const auto first = Inodes(dir.Path());

    progsim::SaveStoredDevice(dir.Path(), 1, dev);
    EXPECT_EQ(Inodes(dir.Path()), first) << "nothing changed, nothing written";

    // Page 1 was blank, so the file of block 2 grows from one page to two. Blocks 1 and 3 stay as
    // saved, and their files must keep their inodes.
    dev.WriteRawPage(2, 1, PageOf(g, 9));
    progsim::SaveStoredDevice(dir.Path(), 1, dev);
    const auto second = Inodes(dir.Path());
    EXPECT_EQ(second.at("socket1/blocks/00001.bin"), first.at("socket1/blocks/00001.bin"));
    EXPECT_EQ(second.at("socket1/blocks/00003.bin"), first.at("socket1/blocks/00003.bin"));
    // Expects the changed file to be replaced by a new one: a file overwritten in place would keep
    // its inode and fail here.
    EXPECT_NE(second.at("socket1/blocks/00002.bin"), first.at("socket1/blocks/00002.bin"));
    EXPECT_NE(second.at("socket1/device.json"), first.at("socket1/device.json"));
    EXPECT_EQ(FirstDifference(progsim::LoadStoredDevice(dir.Path(), 1, g)->RawBlock(2), dev.RawBlock(2)), "");
}

// The checksum of the current format is XXH64 with seed 0; its values do
// not depend on the host's byte order.
TEST(DeviceStore, TheChecksumIsXxh64) {
    // 768 bytes counting up and wrapping at 256, then 7 characters, 775 in all. That is 24 stripes
    // of 32 bytes, one step of 4 bytes and 3 single bytes. The empty row covers a length of zero,
    // where data() may be null.
    std::vector<uint8_t> counting(256 * 3);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = uint8_t(i);
    for (char c : std::string("xyzw123")) counting.push_back(uint8_t(c));
    const std::vector<uint8_t> forty(counting.begin(), counting.begin() + 40);
    const struct {
        std::vector<uint8_t> bytes;
        uint64_t sum;
    } rows[] = {
        {{}, 0xEF46DB3751D8E999ull},
        {{'a'}, 0xD24EC4F1A98C6E5Bull},
        {{'a', 'b', 'c'}, 0x44BC2CF5AD770999ull},
        {forty, 0xF5DA40F1B11741E9ull},      // one stripe of 32, then 8 bytes
        {counting, 0xD601844D24E299E9ull},   // stripes, then 8, 4 and 1 bytes
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.bytes.size()) + " bytes");
        EXPECT_EQ(progsim::store::ChecksumText(progsim::store::Checksum(r.bytes.data(), r.bytes.size())),
                  progsim::store::ChecksumText(r.sum));
    }
}

// A store as the earlier format with a block list wrote it: its checksums
// are FNV-1a.
void ToFormat2(const ScratchDir& d, unsigned socket) {
    const std::string desc = d / ("socket" + std::to_string(socket) + "/device.json");
    nlohmann::json j = nlohmann::json::parse(progsimtest::ReadText(desc));
    // The format line has to change together with the checksums, since it is what tells the load
    // which checksum to expect.
    j["format"] = "progsim device store 2";
    for (nlohmann::json& e : j["blocks"]) {
        const std::vector<uint8_t> bytes = progsimtest::ReadBytes(
            d / ("socket" + std::to_string(socket) + "/blocks/" + progsim::store::BlockFileName(e["block"])));
        // Computed over the bytes as they lie on disk, so the block files need no rewriting and
        // still match the converted description.
        e["checksum"] = progsim::store::ChecksumText(progsim::store::ChecksumFnv(bytes.data(), bytes.size()));
    }
    progsimtest::WriteText(desc, j.dump(2));
}

TEST(DeviceStore, AStoreOfTheFormatWithFnvChecksumsLoadsAndIsCheckedByThem) {
    const sim::NandGeometry g = SmallPart();
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a block file changed" : "as written");
        ScratchDir dir;
        sim::NandDevice dev(g);
        dev.WriteRawPage(2, 1, PageOf(g, 5));
        progsim::SaveStoredDevice(dir.Path(), 1, dev);
        ToFormat2(dir, 1);
        if (damaged) {
            std::vector<uint8_t> bytes = progsimtest::ReadBytes(dir / "socket1/blocks/00002.bin");
            // Flips one bit and keeps the length, so the size check passes and only the checksum
            // can notice. Byte 7 lies in page 0, which is blank but stored because page 1 has
            // data.
            bytes[7] ^= 1;
            progsimtest::WriteBytes(dir / "socket1/blocks/00002.bin", bytes);
        }
        progsim::StoreState st;
        try {
            auto back = progsim::LoadStoredDevice(dir.Path(), 1, g, &st);
            // Reached only when the load did not throw, which is right for the undamaged pass
            // alone; the handler below checks the opposite case.
            EXPECT_FALSE(damaged) << "loaded";
            EXPECT_EQ(FirstDifference(back->RawBlock(2), dev.RawBlock(2)), "");
            // The description on disk still holds FNV sums, so the listing handed back can't be a
            // plain copy of it.
            EXPECT_EQ(st.listing, progsim::ListingOf(dev)) << "listed with the current checksums";
        } catch (const progsim::UsageError& e) {
            EXPECT_TRUE(damaged) << e.what();
            EXPECT_NE(std::string(e.what()).find("00002.bin does not match its checksum"), std::string::npos)
                << e.what();
        }
    }
}

TEST(DeviceStore, ABlockFileTheListDoesNotNameIsNoPartOfTheDeviceAndIsLeftAlone) {
    ScratchDir dir;
    const sim::NandGeometry g = SmallPart();
    SaveOnePage(dir, g);
    // What a save cut short leaves: a block file written before device.json,
    // or one of a block erased since, not yet removed.
    const std::vector<uint8_t> left(g.PageBytes(), 0);
    // The name is valid, the block is within the device, the size is one page and the zeros are
    // not blank. Nothing but its absence from the list keeps block 5 out of the loaded device.
    progsimtest::WriteBytes(dir / "socket1/blocks/00005.bin", left);
    auto back = progsim::LoadStoredDevice(dir.Path(), 1, g);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->BlocksWithData(), std::vector<uint32_t>{2});

    back->WriteRawPage(2, 1, PageOf(g, 6));
    back->WriteRawPage(9, 0, PageOf(g, 7));
    // Neither the previous list nor the loaded device has block 5, so the save leaves its file
    // alone. Compare the test of erased blocks above, where the previous save had listed the block
    // and its file is removed.
    progsim::SaveStoredDevice(dir.Path(), 1, *back);
    EXPECT_EQ(progsimtest::ReadBytes(dir / "socket1/blocks/00005.bin"), left) << "not this save's to remove";
    EXPECT_EQ(progsim::LoadStoredDevice(dir.Path(), 1, g)->BlocksWithData(), (std::vector<uint32_t>{2, 9}));
}

TEST(DeviceStore, ASocketFolderWithoutItsDescriptionIsRefusedAndKept) {
    const sim::NandGeometry g = SmallPart();
    struct Row {
        const char* what;
        std::function<void(const ScratchDir&)> make;
        // False just for a completely empty socket folder, which counts as no device. An empty
        // blocks folder inside it is already enough for a refusal.
        bool refused;
    };
    const Row rows[] = {
        {"block files left", [](const ScratchDir& d) { fs::remove(d / "socket1/device.json"); }, true},
        {"any other file",
         [](const ScratchDir& d) {
             fs::remove_all(d / "socket1");
             fs::create_directories(d / "socket1");
             progsimtest::WriteText(d / "socket1/notes.txt", "mine");
         },
         true},
        {"an empty blocks folder",
         [](const ScratchDir& d) {
             fs::remove_all(d / "socket1");
             fs::create_directories(d / "socket1/blocks");
         },
         true},
        {"nothing", [](const ScratchDir& d) {
             fs::remove_all(d / "socket1");
             fs::create_directories(d / "socket1");
         },
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        SaveOnePage(dir, g);
        r.make(dir);
        auto contents = [&] {
            std::map<std::string, std::string> out;
            for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
                out[e.path().string()] = e.is_regular_file() ? progsimtest::ReadText(e.path().string()) : "";
            return out;
        };
        const auto before = contents();
        auto expect_refusal = [&](const std::function<void()>& f, const char* step) {
            try {
                f();
                EXPECT_FALSE(r.refused) << step << " went on";
            } catch (const progsim::UsageError& e) {
                EXPECT_TRUE(r.refused) << step << ": " << e.what();
                // The operator appends the whole text to the folder's path, so the message must
                // contain the full path of socket1 followed directly by the words after it.
                EXPECT_NE(std::string(e.what()).find(dir / "socket1 holds files but no device.json"), std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find("move the folder away"), std::string::npos) << e.what();
            }
        };
        expect_refusal([&] { EXPECT_EQ(progsim::LoadStoredDevice(dir.Path(), 1, g), nullptr); }, "load");
        // An empty folder may be saved into, which would change its contents, so the comparison
        // below applies to the refused rows only.
        if (!r.refused) continue;
        // The device to save is blank and has no blocks to write, yet the save must still refuse
        // and must not leave a description behind.
        expect_refusal([&] { progsim::SaveStoredDevice(dir.Path(), 1, sim::NandDevice(g)); }, "save");
        EXPECT_EQ(contents(), before) << "a file of the folder was touched";
    }
}

}  // namespace
