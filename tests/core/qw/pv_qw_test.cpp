// PV_QW: programming and verifying windows through the mass-storage stream.
#include "core/qw/qw_fixture.h"

namespace qwtest {
namespace {

TEST_F(QwTest, ProgramsConsecutiveWindowsFromTheStreamWithOneSeek) {
    Ready();
    const size_t buffers = host().OutstandingBuffers().size();
    for (uint32_t first = 0; first < 12; first += 4) {
        SCOPED_TRACE("window from block " + std::to_string(first));
        ImagePageInfo w = Window(first, 4);
        auto r = Run(w, PROGRAM);
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, 0);
        // Everything the window holds passed the engine's check once.
        EXPECT_EQ(fpga_model().MassStorageCheckedBytes(), uint64_t(first + 4) * kBlockBytes);
    }
    EXPECT_EQ(CheckDevices(0, 12), "");
    EXPECT_TRUE(dev(0).PageErased(12, 0)) << "nothing beyond the windows";
    EXPECT_EQ(fpga_model().MassStorageCrc(), stream->ImageCrc(0, 12 * kBlockBytes));
    EXPECT_EQ(stream->Seeks(), 1) << "the stream went on from window to window";
    EXPECT_EQ(stream->HandOvers(), 3);
    EXPECT_TRUE(stream->Faults().empty()) << stream->Faults()[0];
    EXPECT_TRUE(host().DutErrors().empty());
    EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
    EXPECT_EQ(host().OutstandingBuffers().size(), buffers);
}

TEST_F(QwTest, VerifyPassesOnProgrammedDevicesAndFailsTheSocketThatDiffers) {
    Ready();
    PreloadDevices(0, 4);
    dev(2).InjectBitFlip(1, 5, 100, 3);
    ImagePageInfo w = Window(0, 4);
    auto r = Run(w, VERIFY);
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    const auto errors = host().DutErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 5u);
    EXPECT_EQ(errors[0].mask, 0x04);
    EXPECT_EQ(errors[0].detail, (1u << 12) | 5u);
    EXPECT_EQ(host().FailedSocketMask(), 0x04);
    EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
}

// Which page a failure is reported at, wherever it lies in the block.
TEST_F(QwTest, FailuresAreReportedAtTheirPage) {
    struct Row {
        AlgorithmTypes::DEV_OP_E op;
        uint32_t block, page;
    } rows[] = {{PROGRAM, 1, 0}, {PROGRAM, 2, 5}, {PROGRAM, 3, 7}, {VERIFY, 0, 0}, {VERIFY, 2, 7}, {VERIFY, 3, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE("op " + std::to_string(row.op) + " block " + std::to_string(row.block) + " page " +
                     std::to_string(row.page));
        Ready();
        if (row.op == VERIFY) {
            PreloadDevices(0, 4);
            dev(1).InjectBitFlip(row.block, row.page, 7, 0);
        } else {
            dev(1).InjectProgramFailure(row.block, row.page);
        }
        ImagePageInfo w = Window(0, 4);
        auto r = Run(w, row.op);
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, 0);
        const auto errors = host().DutErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, uint32_t(row.op));
        EXPECT_EQ(errors[0].mask, 0x02);
        EXPECT_EQ(errors[0].detail, (row.block << 12) | row.page);
        if (row.op == PROGRAM) {
            // The other sockets have the whole window.
            EXPECT_EQ(CheckDevices(0, 4, 0x0D), "");
        }
        EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
    }
}

TEST_F(QwTest, SocketThatNeverBecomesReadyIsFailedOnce) {
    Ready();
    dev(3).SetNeverReady(true);
    ImagePageInfo w = Window(0, 2);
    auto r = Run(w, PROGRAM);
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    const auto errors = host().DutErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].mask, 0x08) << "the time-out bits name the same socket";
    EXPECT_EQ(errors[0].detail, 0u) << "block 0, page 0";
    EXPECT_EQ(host().FailedSocketMask(), 0x08);
    EXPECT_EQ(CheckDevices(0, 2, 0x07), "");
    EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
}

// A refused socket failure ends the road with the operation's failure code,
// whether or not the window is streamed for the first time; a first
// streaming still passes the rest of the window through the page RAM.
TEST_F(QwTest, RefusedFailureEndsTheRoad) {
    struct Row {
        AlgorithmTypes::DEV_OP_E op;
        bool repeat;  // the same window as the call before
        int result;
    } rows[] = {{PROGRAM, false, 6}, {PROGRAM, true, 6}, {VERIFY, false, 11}, {VERIFY, true, 11}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.op == PROGRAM ? "program" : "verify") + (row.repeat ? ", repeated" : ", new"));
        Ready();
        PreloadDevices(0, 4);
        if (row.repeat) {
            ImagePageInfo w = Window(0, 4);
            ASSERT_EQ(*Run(w, VERIFY).value, 0);
        }
        fpga_model().ResetMassStorageCheck();
        if (row.op == VERIFY)
            dev(0).InjectBitFlip(1, 2, 0, 0);
        else
            dev(0).InjectProgramFailure(1, 2);
        host().RefuseDutErrors(1);
        ImagePageInfo w = Window(0, 4);
        auto r = Run(w, row.op);
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, row.result);
        ASSERT_EQ(host().DutErrors().size(), 1u);
        EXPECT_EQ(host().DutErrors()[0].detail, (1u << 12) | 2u);
        EXPECT_EQ(fpga_model().MassStorageCheckedBytes(), row.repeat ? 0u : 4u * kBlockBytes)
            << "a first streaming passes the whole window";
        EXPECT_EQ(ConsoleHas(std::string("StdNand::") + (row.op == PROGRAM ? "Program" : "Verify ") +
                             "_QW() blk 1 to 3 - Calc CRC\n"),
                  !row.repeat);
        EXPECT_TRUE(stream->Faults().empty()) << stream->Faults()[0];
    }
}

TEST_F(QwTest, WindowCutShortByTheSchemeStreamsTheRestThroughThePageRam) {
    Ready();
    QwScheme::config.prog_blocks = 6;
    ImagePageInfo w = Window(4, 4);
    auto r = Run(w, PROGRAM);
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    EXPECT_TRUE(ConsoleHas("StdNand::PV_QW runs blk 4 to 5\n"));
    EXPECT_TRUE(ConsoleHas("StdNand::Program_QW() blk 6 to 7 - Calc CRC\n"));
    EXPECT_EQ(CheckDevices(4, 6), "");
    EXPECT_TRUE(dev(0).PageErased(6, 0));
    EXPECT_EQ(fpga_model().MassStorageCheckedBytes(), 4u * kBlockBytes);
    EXPECT_EQ(fpga_model().MassStorageCrc(), stream->ImageCrc(4 * kBlockBytes, 4 * kBlockBytes));
    // The read-back went to the window's first page.
    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(window_mem.begin(), window_mem.begin() + kPageBytes),
                              Expected(7, kPages - 1, 0)),
              "");
    // The loads ended level with what the window required: the next window
    // follows without a seek.
    ImagePageInfo next = Window(8, 2);
    ASSERT_EQ(*Run(next, PROGRAM).value, 0);
    EXPECT_EQ(stream->Seeks(), 1);
    EXPECT_TRUE(stream->Faults().empty()) << stream->Faults()[0];
}

TEST_F(QwTest, SystemEventStopGivesOne) {
    struct Row {
        uint64_t quiet;  // SysEvtChk calls answered 0 first
        const char* where;
    } rows[] = {{0, "before the first block"}, {2, "at the second block"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        Ready();
        host().RaiseSysEvtAfter(row.quiet);
        ImagePageInfo w = Window(0, 4);
        auto r = Run(w, PROGRAM);
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, 1);
        EXPECT_EQ(fpga_model().MassStorageCheckedBytes(), 4u * kBlockBytes);
        EXPECT_TRUE(stream->Faults().empty()) << stream->Faults()[0];
    }
}

TEST_F(QwTest, SameWindowAgainIsNotNewAndSeeksBack) {
    Ready();
    ImagePageInfo w = Window(2, 2);
    ASSERT_EQ(*Run(w, PROGRAM).value, 0);
    EXPECT_EQ(nand->m_QwState2, 2 * kBlockBytes);
    fpga_model().ResetMassStorageCheck();
    ImagePageInfo again = Window(2, 2);
    ASSERT_EQ(*Run(again, VERIFY).value, 0);
    EXPECT_EQ(fpga_model().MassStorageCheckedBytes(), 0u) << "the stream's check ran the first time only";
    EXPECT_EQ(stream->Seeks(), 2) << "back to the window's start";
    EXPECT_TRUE(host().DutErrors().empty());
}

TEST_F(QwTest, CurOffsetOfAllOnesTakesTheWindowOffset) {
    Ready();
    ImagePageInfo w = Window(3, 1);
    w.SetCurOffset(~uint64_t(0));
    ASSERT_EQ(*Run(w, PROGRAM).value, 0);
    EXPECT_EQ(stream->Position(), 4u * kBlockBytes) << "handed over behind block 3";
    EXPECT_EQ(CheckDevices(3, 4), "");
}

TEST_F(QwTest, TranslatedBlocksLandWhereTheSchemeSays) {
    Ready();
    QwScheme::config.offset[1] = 3;
    QwScheme::config.offset[3] = 10;
    ImagePageInfo w = Window(0, 3);
    ASSERT_EQ(*Run(w, PROGRAM).value, 0);
    EXPECT_EQ(CheckDevices(0, 3), "");
    EXPECT_TRUE(dev(1).PageErased(0, 0));
}

TEST_F(QwTest, OnChipEccBlocksVerifyTheMainAreaOnly) {
    Ready();
    QwScheme::config.ecc_from = 1;
    PreloadDevices(0, 2);
    dev(0).InjectBitFlip(1, 1, 2048 + 4, 0);  // spare area of an on-chip ECC block
    ImagePageInfo w = Window(0, 2);
    ASSERT_EQ(*Run(w, VERIFY).value, 0);
    EXPECT_TRUE(host().DutErrors().empty());
    EXPECT_EQ(nand->m_ChipEcc, 15);
    dev(0).InjectBitFlip(0, 1, 2048 + 4, 0);  // the same in a block without
    ImagePageInfo again = Window(0, 2);
    ASSERT_EQ(*Run(again, VERIFY).value, 0);
    ASSERT_EQ(host().DutErrors().size(), 1u);
    EXPECT_EQ(host().DutErrors()[0].detail, 1u);
}

TEST_F(QwTest, BitErrorsWithinTheAllowancesPass) {
    struct Row {
        int per_sector;
        uint32_t feature;  // "Error bits allowed in one page"
        int block_total;
        unsigned flips;    // bit errors in page 2 of block 0, socket 0
        bool fails;
    } rows[] = {{-1, 0, -1, 1, true}, {-1, 2, -1, 2, false}, {-1, 2, -1, 3, true},
                {1, 2, -1, 2, true},  {-1, 3, 2, 3, true},   {-1, 3, 4, 3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("allowance " + std::to_string(row.per_sector) + "/" + std::to_string(row.feature) +
                     ", block " + std::to_string(row.block_total) + ", flips " + std::to_string(row.flips));
        Ready();
        nand->m_ErrBitsAllowed2 = row.feature;
        QwScheme::config.err_bits = row.per_sector;
        QwScheme::config.block_total = row.block_total;
        PreloadDevices(0, 1);
        for (unsigned i = 0; i < row.flips; ++i) dev(0).InjectBitFlip(0, 2, 10 + i, 1);
        ImagePageInfo w = Window(0, 1);
        ASSERT_EQ(*Run(w, VERIFY).value, 0);
        EXPECT_EQ(host().DutErrors().size(), row.fails ? 1u : 0u);
    }
}

}  // namespace
}  // namespace qwtest

namespace qwtest {
namespace {

// Program takes the stream only for a stream window while Initialize left
// the road allowed; otherwise the sequencer road, with the same devices.
TEST_F(QwTest, ProgramTakesTheStreamOnlyWhereAllowed) {
    struct Row {
        const char* what;
        uint32_t kind;
        bool disabled;
        bool streamed;
    } rows[] = {{"stream window", kStreamWindow, false, true},
                {"memory window", 1, false, false},
                {"road disabled", kStreamWindow, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ready();
        bDisable_QW = row.disabled;
        ImagePageInfo w = Window(0, 3);
        // The sequencer road reads the window's memory: give it the image.
        std::copy(image.begin(), image.begin() + long(window_mem.size()), window_mem.begin());
        w.window_kind = row.kind;
        auto r = host().Call([&] { return nand->Program(w); });
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, 0);
        EXPECT_EQ(!host().QWCalls().empty(), row.streamed);
        EXPECT_EQ(CheckDevices(0, 3), "");
        EXPECT_TRUE(host().DutErrors().empty());
    }
}

}  // namespace
}  // namespace qwtest

namespace qwtest {
namespace {

TEST_F(QwTest, ReadBackNeverWritesPastAShortWindow) {
    Ready();
    QwScheme::config.prog_blocks = 0;  // every page of the window is read back
    ImagePageInfo w = Window(0, 2);
    w.end_data_p = w.beg_data_p + 99;  // the host holds 100 bytes of it
    const size_t buffers = host().OutstandingBuffers().size();
    auto r = Run(w, PROGRAM);
    ASSERT_FALSE(r.Raised()) << r.exception->what();
    EXPECT_EQ(*r.value, 0);
    EXPECT_EQ(fpga_model().MassStorageCheckedBytes(), 2u * kBlockBytes);
    for (size_t i = 0; i < window_mem.size(); ++i) ASSERT_EQ(window_mem[i], 0xA5) << "window byte " << i;
    EXPECT_EQ(host().OutstandingBuffers().size(), buffers);
}

}  // namespace
}  // namespace qwtest
