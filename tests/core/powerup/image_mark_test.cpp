// The program road's test that image data never writes a bad-block mark:
// which buffer is tested, the plain mark word with its mask or byte, the
// scheme's descriptor, and when nothing is tested.
#include <gtest/gtest.h>

#include <memory>

#include "core/powerup/powerup_fixture.h"
#include "host/image_windows.h"
#include "platform/bytes.h"

namespace powertest {
namespace {

// The page's main area is 1024 words of 16 bits, so the spare area begins at byte 2048 and spare
// word w sits at byte 2 * (1024 + w).
constexpr uint32_t kMain = 1024;
// 1024 main words plus 32 spare words.
constexpr uint32_t kPageWords = 1056;

using Spare = std::vector<std::pair<uint32_t, uint16_t>>;  // spare word index, value

// A test calls Ready, then Fill to build the page buffers, then Check to run the tested method,
// and last Raised to read the error that Check left in the host's records.
class ImageMark : public PowerUpTest {
protected:
    void SetUp() override {
        PowerUpTest::SetUp();
        // page_words has no initial value of its own, so it is set here before a test can call
        // Fill. A test that wants shorter data changes it between Ready and Fill.
        page_words = kPageWords;
    }
    // Four page buffers of exactly `page_words` words (so a read past the
    // data shows under the sanitizer), erased but for the given spare words.
    void Fill(const std::array<Spare, 4>& spare, uint8_t nulls = 0) {
        // A bit in nulls clears the pointer but not the buffer. Socket s can thus hold marked data
        // that is not to be written, which shows that the check goes by the pointers.
        for (int s = 0; s < 4; ++s) {
            bufs[s].assign(size_t(page_words) * 2, 0xFF);
            // The index counts words and the buffer counts bytes: spare word 2 goes to byte 2 *
            // (1024 + 2) = 2052, high byte first. The index is not checked here, so 1024 plus the
            // index must stay below page_words.
            for (const auto& w : spare[s]) be::Store16(&bufs[s][2 * size_t(kMain + w.first)], w.second);
            // The pointer is taken again after each assign, because assign may move the buffer's
            // storage.
            ptrs[s] = (nulls & (1u << s)) ? nullptr : bufs[s].data();
        }
    }
    // Runs the check with a host that returns from its errors, so the
    // answer after the error shows.
    int Check(BadBlockMgr::DATA_MODE_E mode, const std::vector<uint16_t>& descriptor = {}) {
        host().SetExceptionMode(sim::ExceptionMode::Record);
        // Raised expects at most one exception, so whatever an earlier call left behind is dropped
        // first.
        host().ClearRecords();
        // Block 5 and page 1 are the numbers that the expected messages quote. An empty descriptor
        // is passed as a null pointer and selects the plain mark word, while a vector holding just
        // the end code still goes in as a descriptor.
        return nand->CheckImageBadBlkmark(page_words, ptrs, mode, 5, 1,
                                          descriptor.empty() ? nullptr : descriptor.data());
    }
    // Gives the message of the recorded exception, or an empty string when there was none. A
    // second exception or another code fails the test here, so callers compare the text alone.
    std::string Raised() {
        const auto e = host().Exceptions();
        if (e.empty()) return "";
        EXPECT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].code, 553u);
        return e[0].message;
    }

    // Length of the page data in 16-bit words. It sizes the buffers in Fill and is also the length
    // that Check reports, so it must be set before Fill and left alone until Check has run.
    uint32_t page_words;
    std::vector<uint8_t> bufs[4];
    // These point into bufs and hold until the next Fill.
    uint8_t* ptrs[4] = {};
};

// The detail line for a 16-bit part with a whole-word mark in spare word 0. It is expected twice,
// as the exception's message and as a log line, so the newline at its end belongs to both
// comparisons.
const char kPlainDetail[] =
    "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n";

// Each row gives four buffers, the set of null pointers and the answer. DATA_FROM_IMAGE looks at
// the first buffer for all sockets, and DATA_PER_SOCKET at each buffer whose pointer is set.
TEST_F(ImageMark, ThePlainMarkWordOfTheWrittenBuffersIsTested) {
    struct Case {
        const char* name;
        BadBlockMgr::DATA_MODE_E mode;
        std::array<Spare, 4> spare;
        uint8_t nulls;
        int result;
    };
    const Spare marked = {{0, 0x0000}};
    // One cleared bit is enough: the word counts as clean when the compared bits are all ones, not
    // when it merely differs from 0x0000.
    const Spare partly = {{0, 0xFFFE}};
    const Spare elsewhere = {{1, 0x0000}};
    // In the per-socket rows the mark is in buffer 2. Null bits 0x02 remove buffer 1, so the mark
    // is still found; 0x04 removes buffer 2 itself, and the same data passes.
    const Case cases[] = {
        {"one buffer for all, marked", BadBlockMgr::DATA_FROM_IMAGE, {{marked, {}, {}, {}}}, 0, 1},
        {"one buffer for all, one bit of the mark cleared", BadBlockMgr::DATA_FROM_IMAGE, {{partly, {}, {}, {}}}, 0, 1},
        {"one buffer for all: only the first is written", BadBlockMgr::DATA_FROM_IMAGE, {{{}, {}, {}, marked}}, 0, 0},
        {"one buffer for all, another spare word", BadBlockMgr::DATA_FROM_IMAGE, {{elsewhere, {}, {}, {}}}, 0, 0},
        {"per socket, one marked", BadBlockMgr::DATA_PER_SOCKET, {{{}, {}, marked, {}}}, 0x02, 1},
        {"per socket, the marked one not written", BadBlockMgr::DATA_PER_SOCKET, {{{}, {}, marked, {}}}, 0x04, 0},
        {"per socket, none written", BadBlockMgr::DATA_PER_SOCKET, {{marked, marked, marked, marked}}, 0x0F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ready boots a new programmer for the row, so log lines of an earlier row cannot satisfy
        // this one.
        Ready();
        Fill(c.spare, c.nulls);
        EXPECT_EQ(Check(c.mode), c.result);
        if (c.result) {
            EXPECT_EQ(Raised(), kPlainDetail);
            EXPECT_TRUE(LogHas("Datafile has invalid bad block mark: blk=5, page=1\n")) << EventLogText();
            EXPECT_TRUE(LogHas(kPlainDetail)) << EventLogText();
        } else {
            EXPECT_EQ(Raised(), "");
        }
    }
}

// The mask feature and the 8-bit mode both narrow the comparison to part of the mark word. The
// clean rows put zeros in the bits left out, so a check of the full word would fail them.
TEST_F(ImageMark, MaskAndEightBitMarksChooseTheComparedBits) {
    struct Case {
        const char* name;
        bool eight_bit;
        uint32_t mask_feature;  // "BB: mark mask", 0xFFFF: none
        uint32_t option;        // host option 8
        uint16_t word;          // the mark word (spare word 0, or 2 with 8-bit marking)
        int result;
        const char* detail;
    };
    const char* plain = kPlainDetail;
    // The adjusted offset counts bytes: spare word 2 covers spare bytes 4 and 5. With the high
    // byte stored first, the low byte is at 5 and the high byte at 4, as in the next text.
    const char* low =
        "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 5, m_BadBlkmarkOffset = 2\n";
    const char* high =
        "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 4, m_BadBlkmarkOffset = 2\n";
    // Mask 0x00FF leaves bits 8 to 15 to compare: 0xFF00 has them all set and passes, 0x7FFF lacks
    // bit 15 and is marked. With 8-bit marks, host option 8 picks the byte, 0 for the high one and
    // 1 for the low one.
    const Case cases[] = {
        {"mask leaves out the low byte: clean", false, 0x00FF, 0, 0xFF00, 0, ""},
        {"mask leaves out the low byte: marked", false, 0x00FF, 0, 0x7FFF, 1, plain},
        {"8-bit mark, high byte: marked", true, 0xFFFF, 0, 0x00FF, 1, high},
        {"8-bit mark, high byte: clean", true, 0xFFFF, 0, 0xFF00, 0, ""},
        {"8-bit mark, low byte: marked", true, 0xFFFF, 1, 0xFF00, 1, low},
        {"8-bit mark, low byte: clean", true, 0xFFFF, 1, 0x00FF, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Create hands this flag to the constructor, so it has to be set before Ready.
        use8bit_marking = c.eight_bit;
        // Without bit 15 of the mark position, the 8-bit mark sits in spare word 2.
        parms.BBMarkSpec = c.eight_bit ? 0 : 0x8000;
        // Ready applies the whole list to the new host, so a mask from the row before must be
        // taken out.
        features.clear();
        if (c.mask_feature != 0xFFFF) features.push_back({"BB: mark mask", c.mask_feature});
        Ready();
        // The option belongs to the host, which Ready replaces, so it can be set only afterwards.
        host().SetOptionFlag(8, c.option);
        Fill({Spare{{c.eight_bit ? 2u : 0u, c.word}}, {}, {}, {}});
        EXPECT_EQ(Check(BadBlockMgr::DATA_FROM_IMAGE), c.result);
        EXPECT_EQ(Raised(), c.detail);
    }
}

// A descriptor replaces the plain comparison with codes read up to the end code 15. The rows cover
// words joined by AND and by OR, single bytes, and the per-socket message that names the socket.
TEST_F(ImageMark, TheSchemesDescriptorDecides) {
    struct Case {
        const char* name;
        std::vector<uint16_t> descriptor;
        BadBlockMgr::DATA_MODE_E mode;
        std::array<Spare, 4> spare;
        const char* message;  // empty: clean
    };
    const BadBlockMgr::DATA_MODE_E all = BadBlockMgr::DATA_FROM_IMAGE, each = BadBlockMgr::DATA_PER_SOCKET;
    // The i in each message equals the index of the end code: {1, 1, 15} gives 2, {0, 2, 2, 15}
    // gives 3 and {4, 15} gives 1. The word 0xFF00 is marked for code 4, which looks at the low
    // byte, and clean for code 6, which looks at the high byte.
    const Case cases[] = {
        {"AND: both words marked", {1, 1, 15}, all, {Spare{{0, 0}, {1, 0}}, {}, {}, {}},
         "Datafile has invalid bad block mark: blk=5, page=1 BBmark != NULL i =  2\n"},
        {"AND: the second word clean", {1, 1, 15}, all, {Spare{{0, 0}}, {}, {}, {}}, ""},
        {"OR: the second word marked", {0, 2, 2, 15}, all, {Spare{{2, 0x1234}}, {}, {}, {}},
         "Datafile has invalid bad block mark: blk=5, page=1 BBmark != NULL i =  3\n"},
        {"OR: nothing marked", {0, 2, 2, 15}, all, {Spare{{0, 0}, {3, 0}}, {}, {}, {}}, ""},
        {"low byte of the word", {4, 15}, all, {Spare{{0, 0xFF00}}, {}, {}, {}},
         "Datafile has invalid bad block mark: blk=5, page=1 BBmark != NULL i =  1\n"},
        {"high byte of the word, low byte marked", {6, 15}, all, {Spare{{0, 0xFF00}}, {}, {}, {}}, ""},
        {"per socket: socket 3 marked", {2, 15}, each, {Spare{}, Spare{}, Spare{}, Spare{{0, 0}}},
         "Datafile has invalid bad block mark: blk=5, page=1 skt=3 BBmark != NULL i =  1\n"},
        {"only the end code", {15}, all, {Spare{{0, 0}}, {}, {}, {}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready();
        Fill(c.spare);
        const int want = *c.message ? 1 : 0;
        EXPECT_EQ(Check(c.mode, c.descriptor), want);
        EXPECT_EQ(Raised(), c.message);
        if (want) {
            EXPECT_TRUE(LogHas(c.message)) << EventLogText();
        }
    }
}

// The spare words are zeroed as far as the data reaches, so each 0 comes from a reason not to test
// and not from clean data.
TEST_F(ImageMark, NothingIsTestedWhereTheDataCannotCarryAMark) {
    struct Case {
        const char* name;
        uint32_t words;
        uint32_t mark_position;  // "BB: mark position"
        bool program_done;
        bool check_feature_off;
    };
    // In the second row the data has 1028 words, numbered 0 to 1027, and the mark would be word
    // 1024 + 4 = 1028, one past the end.
    const Case cases[] = {
        {"main area only", kMain, 0, false, false},
        {"the data ends before the mark", kMain + 4, 4, false, false},
        {"the program pass already completed", kPageWords, 0, true, false},
        {"\"Check BB Marker In DataFile\" off", kPageWords, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the list, not adding to it, keeps the switched-off check of one row out of the
        // next.
        features = {{"BB: mark position", c.mark_position}};
        if (c.check_feature_off) features.push_back({"Check BB Marker In DataFile", 0});
        Ready();
        // The flag is set by hand after Ready, in place of running a whole program pass.
        nand->m_bProgramDone = c.program_done;
        page_words = c.words;
        Spare marked;
        // For 1028 words this lists spare words 0 to 3; for the main area alone it lists none.
        for (uint32_t w = 0; kMain + w < c.words; ++w) marked.push_back({w, 0});
        Fill({marked, marked, marked, marked});
        EXPECT_EQ(Check(BadBlockMgr::DATA_FROM_IMAGE), 0);
        EXPECT_EQ(Check(BadBlockMgr::DATA_PER_SOCKET), 0);
        EXPECT_EQ(Raised(), "");
    }
}

TEST_F(ImageMark, AnImageWindowPageThatCarriesAMarkIsRefusedBeforeItIsWritten) {
    // The pages as the program road gets them: the image in windows of two
    // blocks, each page from the scheme's PageDataGet.
    Ready();
    const sim::NandGeometry g = SmallPart();
    const uint32_t blockBytes = g.PageBytes() * g.pagesPerBlock;
    std::vector<uint8_t> image(size_t(blockBytes) * 6);
    // The pattern also fills the spare areas with values other than 0xFFFF, which is why the mark
    // words are set in the next loop.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i % 251);
    for (size_t p = 0; p < image.size() / g.PageBytes(); ++p)  // clean mark words everywhere...
        be::Store16(&image[p * g.PageBytes() + 2 * kMain], 0xFFFF);
    be::Store16(&image[size_t(blockBytes) * 3 + g.PageBytes() * 1 + 2 * kMain], 0x00FF);  // ...but block 3 page 1

    // With errors recorded, the check returns 1 to the callback, which can then end the walk
    // itself.
    host().SetExceptionMode(sim::ExceptionMode::Record);
    BadBlockMgr* scheme = nand->Scheme();
    std::vector<std::pair<uint32_t, uint32_t>> refused;
    // Six blocks in windows of two arrive as blocks 0-1, 2-3 and 4-5, so the marked block 3 is the
    // second block of the second window.
    sim::ImageWindows windows(blockBytes, 2);
    const sim::WindowRun run = windows.Deliver(image, 6, [&](ImagePageInfo& info) {
        // Blocks are numbered from the start of the device, not of the window, as the expected
        // pair {3, 1} shows.
        for (uint32_t b = info.beg_blk; b < info.beg_blk + info.num_blks; ++b)
            for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                // Mode and pointers start afresh for each page, since PageDataGet receives both
                // and the check then uses them.
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_FROM_IMAGE;
                uint8_t* data[4] = {};
                scheme->PageDataGet(b, p, mode, data, info);
                if (nand->CheckImageBadBlkmark(scheme->NumWordsProgPerPageGet(b, p), data, mode, b, p, nullptr)) {
                    refused.emplace_back(b, p);
                    // A non-zero answer ends the delivery; the 0 below asks for the next window.
                    return 1;
                }
            }
        return 0;
    });
    // Twelve pages of blocks 0 to 2 and page 0 of block 3 had to pass before this one was refused.
    EXPECT_EQ(refused, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}));
    EXPECT_EQ(run.windows, 2u) << "the walk ended in the second window";
    EXPECT_EQ(Raised(), kPlainDetail);
    EXPECT_TRUE(LogHas("Datafile has invalid bad block mark: blk=3, page=1\n")) << EventLogText();
}

}  // namespace
}  // namespace powertest
