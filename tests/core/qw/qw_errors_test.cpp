// What ends the Quickwave road with an error, and the small operations of
// the road.
#include "core/qw/qw_fixture.h"

#include <functional>

namespace qwtest {
namespace {

struct ErrorRow {
    const char* what;
    std::function<void()> arrange;
    uint32_t code;
    const char* message;  // null: no message
    const char* file = "stdnand";
};

TEST_F(QwTest, ErrorsRaisedOnTheRoad) {
    const ErrorRow rows[] = {
        {"a partial page", [] { QwScheme::config.short_page_block = 1; }, 553,
         "QW des not support  partial page yet\n"},
        {"a page elsewhere than the window's",
         [] {
             QwScheme::config.own_block = 1;
             QwScheme::config.own = OwnPages::Elsewhere;
         },
         553, "buf_p != data_pp[0]"},
        {"a page-data mode other than 0 and 1",
         [] {
             QwScheme::config.own_block = 0;
             QwScheme::config.own = OwnPages::BadMode;
         },
         553, nullptr},
        {"a scheme that writes nothing into the pseudo window",
         [] {
             QwScheme::config.own_block = 1;
             QwScheme::config.own = OwnPages::Nothing;
         },
         552, "QW not compatible with this BBM\n"},
        {"a scheme that leaves the pseudo window's end unwritten",
         [] {
             QwScheme::config.own_block = 1;
             QwScheme::config.own = OwnPages::ShortWrite;
         },
         552, nullptr},
        {"a refused seek", [this] { stream->RefuseSeeks(1); }, 689, nullptr},
        {"a stream that is not ready", [this] { stream->SetNotReady(true); },
         552, nullptr},
        // The engine's own failures are the hardware layer's errors.
        {"an engine that stays busy",
         [this] { fpga_model().StickBit(sim::FpgaMap::kBase + sim::FpgaMap::kMsCtrl, 4, 10, true); }, 553, nullptr,
         "NANDAPI"},
        {"an engine that cannot read ahead (the host refuses the seek)",
         [this] { fpga_model().SetMassStorageHang(true); }, 689, nullptr},
        {"a medium that fails in the window", [this] { stream->FailMediumAt(kBlockBytes + 100); }, 553, nullptr,
         "NANDAPI"},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.what);
        Ready();
        const size_t buffers = host().OutstandingBuffers().size();
        row.arrange();
        ImagePageInfo w = Window(0, 3);
        auto r = Run(w, PROGRAM);
        ASSERT_TRUE(r.Raised());
        EXPECT_EQ(r.exception->code, row.code);
        EXPECT_EQ(r.exception->file, row.file);
        EXPECT_EQ(r.exception->has_message, row.message != nullptr);
        if (row.message) {
            EXPECT_EQ(r.exception->message, row.message);
        }
        EXPECT_EQ(host().OutstandingBuffers().size(), buffers) << "no host buffer left behind";
    }
}

TEST_F(QwTest, MisplacedPageNamesTheSchemeOnTheConsole) {
    Ready();
    QwScheme::config.own_block = 0;
    QwScheme::config.own = OwnPages::Elsewhere;
    ImagePageInfo w = Window(0, 1);
    ASSERT_TRUE(Run(w, PROGRAM).Raised());
    EXPECT_TRUE(ConsoleHas("This special BBM might can't run with QW"));
}

TEST_F(QwTest, AnOperationOutsideTheTableIsAnAssertion) {
    Ready();
    ImagePageInfo w = Window(0, 1);
    auto r = Run(w, AlgorithmTypes::READ);
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_FALSE(r.exception->has_message);
    EXPECT_TRUE(host().QWCalls().empty()) << "the stream is not touched";
}

// ---- Pages the scheme makes itself (one buffer per socket) ----------------------------

TEST_F(QwTest, PerSocketPagesAreWrittenByTheProcessor) {
    for (OwnPages own : {OwnPages::PerSocket, OwnPages::InWindow}) {
        SCOPED_TRACE(own == OwnPages::PerSocket ? "own buffers" : "pointers into the pseudo window");
        Ready();
        const size_t buffers = host().OutstandingBuffers().size();
        QwScheme::config.own_block = 1;
        QwScheme::config.own = own;
        ImagePageInfo w = Window(0, 3);
        auto r = Run(w, PROGRAM);
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_EQ(*r.value, 0);
        EXPECT_EQ(CheckDevices(0, 3), "");
        EXPECT_TRUE(ConsoleHas("blk_idx = #1 page_idx = #7 i = 0x" + [] {
            char b[16];
            std::snprintf(b, sizeof b, "%X", (1 * kPages + 7) * kPageBytes);
            return std::string(b);
        }()));
        EXPECT_EQ(host().OutstandingBuffers().size(), buffers) << "every pseudo window given back";
        EXPECT_TRUE(stream->Faults().empty()) << stream->Faults()[0];
        EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];

        // The same pages verify: pass, then a flip in a per-socket page fails
        // that socket at its page.
        host().ClearRecords();
        ImagePageInfo v = Window(0, 3);
        ASSERT_EQ(*Run(v, VERIFY).value, 0);
        EXPECT_TRUE(host().DutErrors().empty());
        dev(2).InjectBitFlip(1, 4, 33, 5);
        ImagePageInfo v2 = Window(0, 3);
        ASSERT_EQ(*Run(v2, VERIFY).value, 0);
        ASSERT_EQ(host().DutErrors().size(), 1u);
        EXPECT_EQ(host().DutErrors()[0].code, 5u);
        EXPECT_EQ(host().DutErrors()[0].mask, 0x04);
        // Processor-compared pages are reported at the word that differed
        // (byte 33 lies in word 16).
        EXPECT_EQ(host().DutErrors()[0].detail, ((1u << 12) | 4u) + 16);
    }
}

TEST_F(QwTest, PerSocketProgramFailureIsReportedAtItsPage) {
    Ready();
    QwScheme::config.own_block = 2;
    dev(0).InjectProgramFailure(2, 6);
    ImagePageInfo w = Window(2, 1);
    ASSERT_EQ(*Run(w, PROGRAM).value, 0);
    ASSERT_EQ(host().DutErrors().size(), 1u);
    EXPECT_EQ(host().DutErrors()[0].code, 3u);
    EXPECT_EQ(host().DutErrors()[0].mask, 0x01);
    EXPECT_EQ(host().DutErrors()[0].detail, (2u << 12) | 6u);
}

// ---- Small operations ----------------------------------------------------------------------

TEST_F(QwTest, Num512bPagesRoundsUp) {
    const int rows[][2] = {{0, 0}, {1, 1}, {511, 1}, {512, 1}, {513, 2}, {2112, 5}, {16896, 33}};
    for (const auto& row : rows) EXPECT_EQ(QwNand::GetNum512bPages(row[0]), row[1]) << row[0] << " bytes";
}

TEST_F(QwTest, OnChipEccStateOfABlock) {
    struct Row {
        bool hardware;
        int ecc_from;
        int block;
        int state;
    } rows[] = {{false, -1, 3, 0}, {false, 2, 3, 15}, {false, 4, 3, 0}, {true, -1, 0, 15}, {true, 2, 3, 15}};
    Ready();
    for (const Row& row : rows) {
        nand->m_bHardwareEcc = row.hardware;
        QwScheme::config.ecc_from = row.ecc_from;
        EXPECT_EQ(nand->QueryExpOnChipECCState(row.block), row.state)
            << "hardware " << row.hardware << " ecc from " << row.ecc_from << " block " << row.block;
    }
    nand->SetChipECC(0x5A);
    EXPECT_EQ(nand->m_ChipEcc, 0x5A);
}

TEST_F(QwTest, PseudoWindowDescribesOnePage) {
    Ready();
    const size_t buffers = host().OutstandingBuffers().size();
    ImagePageInfo w;
    nand->CreatePseudoImagePageInfo(w, 5, 3);
    ASSERT_NE(w.beg_data_p, nullptr);
    const uint64_t i = uint64_t(5 * kPages + 3) * kPageBytes;
    EXPECT_EQ(w.end_data_p, w.beg_data_p + kPageBytes - 1);
    EXPECT_EQ(w.WindowOffset(), i);
    EXPECT_EQ(w.CurOffset(), i);
    EXPECT_EQ(w.beg_blk, 5u);
    EXPECT_EQ(w.num_blks, 1u);
    EXPECT_EQ(w.window_kind, 1u);
    EXPECT_EQ(w.host_byte1, 0);
    EXPECT_EQ(w.host_byte2, 1);
    EXPECT_EQ(w.host_half1, 1);
    EXPECT_EQ(w.host_half2, 1);
    EXPECT_EQ(w.host_byte3, 0);
    for (uint32_t k = 0; k < kPageBytes; ++k) ASSERT_EQ(w.beg_data_p[k], 0xDE) << "byte " << k;
    // A written page goes back without a word; seven leading and eight
    // trailing fill bytes still count as written.
    std::memset(w.beg_data_p + 7, 0x00, kPageBytes - 15);
    auto r = host().Call([&] { nand->DestroyPseudoImagePageInfo(w); });
    EXPECT_FALSE(r.Raised());
    EXPECT_EQ(w.beg_data_p, nullptr);
    EXPECT_EQ(w.end_data_p, nullptr);
    EXPECT_EQ(host().OutstandingBuffers().size(), buffers);
}

TEST_F(QwTest, PseudoWindowWithoutMemoryIsAnAssertion) {
    Ready();
    host().FailNextAllocations(1);
    ImagePageInfo w;
    auto r = host().Call([&] { nand->CreatePseudoImagePageInfo(w, 0, 0); });
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 32u);
    EXPECT_EQ(r.exception->message, "assert failed: impi.beg_data_p != NULL");
}

TEST_F(QwTest, DutsValueReadsTheFourReadBackRegisters) {
    Ready();
    for (unsigned s = 0; s < 4; ++s) fpga_model().Poke(sim::FpgaMap::kSktData0 + 4 * s, 0x1111u * (s + 1), 2);
    uint16_t out[4] = {};
    nand->GetDutsValue(out);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(out[s], 0x1111u * (s + 1)) << "socket " << s;
}

TEST_F(QwTest, SeekSetsThePositionsByTheEnginesBuffer) {
    Ready();
    int before = (fpga_model().Peek(sim::FpgaMap::kMsCtrl, 4) & (1u << 14)) ? 8192 : 0;
    for (int round = 0; round < 2; ++round) {
        int l = -1, r = -1, b = -1;
        uint32_t aux = 0;
        const uint64_t pos = uint64_t(round + 1) * kBlockBytes;
        ASSERT_EQ(nand->QW_Seek(pos, l, r, b, aux), 1);
        const int shift = (fpga_model().Peek(sim::FpgaMap::kMsCtrl, 4) & (1u << 14)) ? 8192 : 0;
        EXPECT_EQ(shift, 8192 - before) << "each read-ahead takes the other buffer";
        before = shift;
        EXPECT_EQ(l, 8192 + shift);
        EXPECT_EQ(r, shift);
        EXPECT_EQ(b, shift);
        EXPECT_EQ(fpga_model().Peek(sim::FpgaMap::kQwBramAddr, 4), uint32_t(2 * l));
        EXPECT_NE(fpga_model().Peek(sim::FpgaMap::kMsCtrl, 4) & (1u << 23), 0u) << "wrap mode on";
        EXPECT_EQ(stream->Position(), pos);
    }
    EXPECT_TRUE(ConsoleHas("StdNand::PV_QW: runnning Seek"));
    // A seek to where the stream stands asks the host nothing more.
    host().ClearRecords();
    int l, r, b;
    uint32_t aux;
    ASSERT_EQ(nand->QW_Seek(2 * kBlockBytes, l, r, b, aux), 1);
    EXPECT_EQ(QueriesAsked(), std::vector<uint32_t>{1});
}

// Last: it needs a rig of its own.
TEST_F(QwTest, BlockBytesOffTheUnitFailTheFillLevelAssertion) {
    // 4 pages of 2112 bytes end half-way through a unit: the loads cannot end
    // level with what the block requires.
    Ready(4);
    QwScheme::config.prog_blocks = 0;
    host().SetExceptionMode(sim::ExceptionMode::Record);
    ImagePageInfo w = Window(0, 1);
    auto r = Run(w, PROGRAM);
    ASSERT_FALSE(r.Raised());
    bool asserted = false;
    for (const auto& e : host().Exceptions())
        if (e.code == 32 && e.message == "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS")
            asserted = true;
    EXPECT_TRUE(asserted);
}

}  // namespace
}  // namespace qwtest
