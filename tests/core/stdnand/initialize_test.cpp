// Initialize: the general special features, the scheme, the Quickwave
// decisions, the buffers, and the destructor that gives it all back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <regex>

#include "core/stdnand/stdnand_fixture.h"

namespace stdnandtest {
namespace {

const std::string kQwWarning1 = "WARNNING: Quickwave can't fully support checking BB mark within data file\n";
const std::string kQwWarning2 = "Quickwave can be disabled via speical feature [Disable Quickwave]\n";

using Initialize = StdNandTest;

TEST_F(Initialize, ThisDeviceWithoutFeaturesTakesTheDefaults) {
    Ready(QuickwaveProgrammer());
    const NandProbe& n = *nand;
    EXPECT_EQ(n.m_BlkBadMax, 160u);
    EXPECT_EQ(n.m_BadBlkmarkOffset, 0u);
    EXPECT_EQ(n.m_BBMarkCompMask, 0u);
    EXPECT_EQ(n.m_uSdelayBusyPoll, 0u);
    EXPECT_EQ(n.m_BBSchemeNum, 1u);
    EXPECT_EQ(n.m_VerifyLevel, 1u);
    EXPECT_EQ(n.m_ReadyBit, 0x40u);
    EXPECT_TRUE(n.m_bCheckBBMarkInImage);
    EXPECT_FALSE(n.m_bVerifyAfterProg);
    EXPECT_EQ(n.m_ErrBitsAllowed, 0u);
    EXPECT_EQ(n.m_ExtraIdCnt, 0u);
    EXPECT_TRUE(n.m_bSchemeReady);
    ASSERT_NE(n.Scheme(), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(n.m_SktReadReg_p[i], host().HWRegPtrGet(uint32_t(13 + i))) << i;

    // One die covering the device, from the definition.
    ASSERT_NE(n.m_DieInfo_p, nullptr);
    EXPECT_EQ(n.m_DieInfo_p[0].DeviceId, 0xB3u);
    EXPECT_EQ(n.m_DieInfo_p[0].CePin, PIN_NAME_E(8));
    EXPECT_EQ(n.m_DieInfo_p[0].FirstBlock, 0u);
    EXPECT_EQ(n.m_DieInfo_p[0].LastBlock, 8191u);

    ASSERT_NE(n.m_BlankPage_p, nullptr);
    for (uint32_t i = 0; i < n.PageBytes(); ++i)
        ASSERT_EQ(n.m_BlankPage_p[i], 0xFF) << "blank page byte " << i;
    EXPECT_EQ(n.m_pPageFreeStatus, nullptr);
    EXPECT_EQ(n.m_PreProgFlags_p, nullptr);

    // Quickwave stays allowed on the Quickwave FPGA, with the two warnings.
    EXPECT_FALSE(bDisable_QW);
    EXPECT_TRUE(nand->IsSupported(AlgorithmTypes::ALG_QUERY_QUICKWAVE, nullptr));
    EXPECT_TRUE(LogHas(kQwWarning1)) << EventLogText();
    EXPECT_TRUE(LogHas(kQwWarning2));
    EXPECT_TRUE(LogHas("While an addressed error report, The address is formatted as:\n"));
    EXPECT_TRUE(LogHas("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));

    const std::vector<std::string> console = programmer->ConsoleLines();
    bool built = false;
    for (const std::string& l : console)
        built |= std::regex_match(l, std::regex(R"(\*{7}StdNand was built at \d\d:\d\d:\d\d\*{19})"));
    EXPECT_TRUE(built) << "the first line names the build time of day";
    EXPECT_TRUE(ConsoleHas("m_BlkBadMax = #160, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0x0"));
    EXPECT_TRUE(ConsoleHas("m_uSdelayBusyPoll = #0(uS)"));
    EXPECT_TRUE(ConsoleHas("Registered Bad Blocking schemes are:"));
    EXPECT_TRUE(ConsoleHas("StdNand::Initialize DieNumber = #1"));
    // The sequencer got the geometry: 16-bit bus, two-byte read, five
    // address bytes; 1056 words per page.
    EXPECT_EQ(fpga().Peek(sim::FpgaMap::kSmCount, 4) & 0x7FFFu, 0x415u);
    EXPECT_EQ(fpga().Peek(sim::FpgaMap::kSmStartAddr, 4) & 0xFFFFu, 1056u);
    EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
}

TEST_F(Initialize, QuickwaveNeedsTheQuickwaveFpga) {
    Ready(sim::ProgrammerConfig());  // the accelerated FPGA without Quickwave
    EXPECT_FALSE(bDisable_QW);
    EXPECT_FALSE(nand->IsSupported(AlgorithmTypes::ALG_QUERY_QUICKWAVE, nullptr));
    Ready(QuickwaveProgrammer());
    EXPECT_TRUE(nand->IsSupported(AlgorithmTypes::ALG_QUERY_QUICKWAVE, nullptr));
    bDisable_QW = true;
    EXPECT_FALSE(nand->IsSupported(AlgorithmTypes::ALG_QUERY_QUICKWAVE, nullptr))
        << "a disabled Quickwave stays off whatever the hardware can";
}

TEST_F(Initialize, QuickwaveQueryBeforeTheHardwareLayerExists) {
    Boot();
    Create();
    host().SetExceptionMode(sim::ExceptionMode::Record);
    EXPECT_FALSE(nand->IsSupported(AlgorithmTypes::ALG_QUERY_QUICKWAVE, nullptr));
    ASSERT_EQ(host().Exceptions().size(), 1u);
    EXPECT_EQ(host().Exceptions()[0].code, 552u);
    EXPECT_EQ(host().Exceptions()[0].file, "stdnand");
}

// --- Feature table -----------------------------------------------------------------

struct FeatureCase {
    const char* name;
    std::vector<Feature> features;
    // Error expected to end Initialize (code 0: none).
    uint32_t code;
    std::string message;
    std::function<void(NandProbe&, sim::SimHost&)> check;
    // Log lines expected.
    std::vector<std::string> log = {};
    uint32_t job_type = 1;
};

void NoCheck(NandProbe&, sim::SimHost&) {}

const FeatureCase kFeatureCases[] = {
    {"max allowed lowers the limit", {{"BB: max allowed", 100}}, 0, "",
     [](NandProbe& n, sim::SimHost&) {
         EXPECT_EQ(n.m_BlkBadMax, 100u);
         // The skip scheme keeps room for the most bad blocks it was built with.
         EXPECT_EQ(n.Scheme()->NumBlocksProgGet(), 8192u - 100u) << "the scheme is built with the lowered limit";
     }},
    {"max allowed just below the block count", {{"BB: max allowed", 8191}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BlkBadMax, 8191u); }},
    {"max allowed at the block count is ignored", {{"BB: max allowed", 8192}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BlkBadMax, 160u); }},
    {"max allowed above the block count is ignored", {{"BB: max allowed", 0xFFFFFFFFu}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BlkBadMax, 160u); }},
    {"mark position inside the spare area", {{"BB: mark position", 31}}, 0, "",
     [](NandProbe& n, sim::SimHost&) {
         EXPECT_EQ(n.m_BadBlkmarkOffset, 31u);
         EXPECT_EQ(default_BBmark_16bitsmallpage[0], 2) << "a large-page device keeps the descriptor";
     }},
    {"mark position outside the spare area", {{"BB: mark position", 32}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BadBlkmarkOffset, 0u); }},
    {"mark mask", {{"BB: mark mask", 0xFF00}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BBMarkCompMask, 0xFF00u); }},
    {"mark mask of all ones is ignored", {{"BB: mark mask", 0xFFFF}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BBMarkCompMask, 0u); }},
    // A mask that hides every bit would let no factory mark be seen, and
    // erase would then erase the factory-bad blocks.
    {"mark mask with all ones in its 16 bits is ignored", {{"BB: mark mask", 0xFFFFFFFFu}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BBMarkCompMask, 0u); }},
    {"mark mask 0x1FFFF is ignored", {{"BB: mark mask", 0x1FFFFu}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BBMarkCompMask, 0u); }},
    {"verify level 100", {{"Verify Level", 100}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_VerifyLevel, 1u); }, {"Verify Level=100"}},
    {"verify level 50", {{"Verify Level", 50}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_VerifyLevel, 2u); }, {"Verify Level=50"}},
    {"verify level 25", {{"Verify Level", 25}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_VerifyLevel, 4u); }},
    {"verify level 10", {{"Verify Level", 10}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_VerifyLevel, 10u); }},
    {"verify level 75", {{"Verify Level", 75}}, 553, "Unexpected setting for Verify Level", NoCheck,
     {"Verify Level=75"}},
    {"error bits 14", {{"Error bits allowed in one page", 14}}, 0, "",
     [](NandProbe& n, sim::SimHost&) {
         EXPECT_EQ(n.m_ErrBitsAllowed, 14u);
         EXPECT_EQ(n.m_ErrBitsAllowed2, 14u);
     },
     {"Error bits allowed in one page=14"}},
    {"error bits 15", {{"Error bits allowed in one page", 15}}, 553,
     "Error bits allowed in one page exceeds maximum of 14",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_ErrBitsAllowed, 0u) << "a refused value is not kept"; },
     {"Error bits allowed in one page=15"}},
    {"fill00 in a program job", {{"Fill00 to Initial BB", 1}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_bFill00InitialBB, 1u); }},
    {"fill00 outside a program job", {{"Fill00 to Initial BB", 1}}, 553,
     "\"Fill00 to Initial BB\" can only be used in Program Job", NoCheck, {}, 2},
    {"fill00 off outside a program job", {{"Fill00 to Initial BB", 0}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_bFill00InitialBB, 0u); }, {}, 2},
    {"verify after programming 0", {{"Verify After Programming", 0}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_FALSE(n.m_bVerifyAfterProg); }, {"Verify After Programming=0"}},
    {"verify after programming 1", {{"Verify After Programming", 1}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_TRUE(n.m_bVerifyAfterProg); }, {"Verify After Programming=1"}},
    {"verify after programming 2", {{"Verify After Programming", 2}}, 553,
     "Unexpected setting for Verify After Programming", NoCheck, {"Verify After Programming=2"}},
    {"mark check in the image off", {{"Check BB Marker In DataFile", 0}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_FALSE(n.m_bCheckBBMarkInImage); }},
    {"mark check in the image on", {{"Check BB Marker In DataFile", 3}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_TRUE(n.m_bCheckBBMarkInImage); }},
    {"force OTP blank check", {{"Force OTP Blank Check", 1}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_TRUE(n.m_bForceOtpBlankCheck); }},
    {"scheme None", {{"Bad block handling type", 0}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_EQ(n.m_BBSchemeNum, 0u); }},
    {"safety ID check closed", {{"forcely close safety ID check", 1}}, 0, "",
     [](NandProbe& n, sim::SimHost&) { EXPECT_TRUE(n.m_bNoSafetyIdCheck); },
     {"safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
      "forcely closed, NOT recommend!\n"}},
    {"bad block detection", {{"bad block detection", 1}}, 0, "",
     [](NandProbe& n, sim::SimHost&) {
         EXPECT_EQ(n.m_BBDetection, 1u);
         EXPECT_EQ(n.m_BBMarkStyle, 0u);
     },
     {"WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n",
      "Please NOT put on programmed chips and blank chips together!\n", "BBM Use BBMARK_DEFAULT BB mark style\n"}},
    {"three extra IDs", {{"extra ID: check extra IDs", 3}, {"extra ID: 1th ID value", 0x2C},
                         {"extra ID: 3th ID value", 0x90}},
     0, "",
     [](NandProbe& n, sim::SimHost&) {
         ASSERT_EQ(n.m_ExtraIdCnt, 3u);
         EXPECT_EQ(n.m_ExtraId[0], 0x2Cu);
         EXPECT_EQ(n.m_ExtraId[1], 0xFFFFu) << "a missing value expects 0xFFFF";
         EXPECT_EQ(n.m_ExtraId[2], 0x90u);
     },
     {"check #3 extra IDs: _0x2C_0xFFFF_0x90"}},
    {"ten extra IDs", {{"extra ID: check extra IDs", 10}, {"extra ID: 10th ID value", 0x1234}}, 0, "",
     [](NandProbe& n, sim::SimHost&) {
         ASSERT_EQ(n.m_ExtraIdCnt, 10u);
         EXPECT_EQ(n.m_ExtraId[9], 0x1234u);
     }},
    {"eleven extra IDs are none", {{"extra ID: check extra IDs", 11}}, 0, "",
     [](NandProbe& n, sim::SimHost& h) {
         EXPECT_EQ(n.m_ExtraIdCnt, 0u);
         for (const std::string& l : h.EventLog()) EXPECT_EQ(l.find("extra IDs"), std::string::npos) << l;
     }},
};

TEST_F(Initialize, FeatureTable) {
    for (const FeatureCase& c : kFeatureCases) {
        SCOPED_TRACE(c.name);
        Boot();
        SetFeatures(c.features);
        host().SetJobType(c.job_type);
        Create();
        auto r = Init();
        if (c.code) {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->code, c.code);
            EXPECT_EQ(r.exception->message, c.message);
            EXPECT_EQ(r.exception->file, "stdnand");
        } else {
            ASSERT_FALSE(r.Raised()) << r.exception->what();
            EXPECT_EQ(*r.value, 0);
        }
        c.check(*nand, host());
        for (const std::string& l : c.log) EXPECT_TRUE(LogHas(l)) << "missing log line " << l << EventLogText();
        Destroy();
        EXPECT_TRUE(host().OutstandingBuffers().empty()) << "an ended Initialize leaves nothing behind";
    }
}

// Each reason logs its own line, and Quickwave is then off without the
// warnings.
TEST_F(Initialize, QuickwaveDisableReasons) {
    NandDieInfo twoDies[2] = {{0xB3, PIN_NAME_E(8), 0, 4095}, {0xB3, PIN_NAME_E(9), 4096, 8191}};
    struct Case {
        const char* name;
        std::vector<Feature> features;
        bool two_dies;
        std::string line;
    };
    const Case cases[] = {
        {"skip free pages", {{"Skip Free Pages", 1}}, false, "Disable QW as Skip Free Pages enabled.\n"},
        {"skip last free space", {{"Skip Last Free Space", 1}}, false, "Disable QW as Skip Free Pages enabled.\n"},
        {"hardware ECC", {{"Hardware ECC", 1}}, false, "Disable QW as On-Chip ECC enabled.\n"},
        {"several dies", {}, true, "Disable QW as Multi-Dies not supported yet\n"},
        {"the feature", {{"Disable Quickwave", 1}}, false, "Disable QW as special feature disabled it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms = devdef::_parms;
        if (c.two_dies) parms.DieFlags = 1u << 8;
        Boot();
        SetFeatures(c.features);
        Create(c.two_dies ? twoDies : nullptr);
        auto r = Init();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        EXPECT_TRUE(bDisable_QW);
        EXPECT_FALSE(nand->IsSupported(AlgorithmTypes::ALG_QUERY_QUICKWAVE, nullptr));
        EXPECT_TRUE(LogHas(c.line)) << EventLogText();
        EXPECT_FALSE(LogHas(kQwWarning1));
    }
}

// On-chip ECC disables Quickwave only for a block the job programs.
TEST_F(Initialize, OnChipEccOfAnUnusedBlockKeepsQuickwave) {
    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    ProbeScheme::config.prog_blocks = 100;
    ProbeScheme::config.ecc_from = 90;
    for (uint32_t b = 90; b < 100; ++b) host().SetBlockUsageFlag(1, b, false);
    Create();
    ASSERT_FALSE(Init().Raised());
    EXPECT_FALSE(bDisable_QW);

    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    ProbeScheme::config.prog_blocks = 100;
    ProbeScheme::config.ecc_from = 99;
    Create();
    ASSERT_FALSE(Init().Raised());
    EXPECT_TRUE(bDisable_QW);
    EXPECT_TRUE(LogHas("Disable QW as On-Chip ECC enabled.\n"));
}

TEST_F(Initialize, SkipFreePagesBuffers) {
    Boot();
    SetFeatures({{"Skip Free Pages", 1}, {"Skip Last Free Space", 1}});
    Create();
    ASSERT_FALSE(Init().Raised());
    EXPECT_TRUE(nand->m_bSkipFreePages);
    EXPECT_TRUE(nand->m_bSkipLastFreeSpace);
    ASSERT_NE(nand->m_pPageFreeStatus, nullptr);
    ASSERT_NE(nand->m_pBlockLastFreeSpaceBgnPage, nullptr);
    bool sized = false;
    for (const sim::HostBuffer& b : host().OutstandingBuffers()) {
        if (b.p == nand->m_pPageFreeStatus) {
            EXPECT_EQ(b.size, 8192u * 64u / 8u);
            for (uint32_t i = 0; i < b.size; ++i) ASSERT_EQ(nand->m_pPageFreeStatus[i], 0) << "byte " << i;
            sized = true;
        }
        if (b.p == nand->m_pBlockLastFreeSpaceBgnPage) {
            EXPECT_EQ(b.size, 2u * 8192u);
            for (uint32_t i = 0; i < 8192; ++i) ASSERT_EQ(nand->m_pBlockLastFreeSpaceBgnPage[i], 0xFFFF) << i;
        }
    }
    EXPECT_TRUE(sized);
    EXPECT_TRUE(ConsoleHas("Within a block, Free Pages which is filled with all 0xFF will skip programming"));
}

// --- Device parameters ---------------------------------------------------------------

TEST_F(Initialize, DeviceParameterTable) {
    struct Case {
        const char* name;
        uint32_t flags, flags34, die_flags;
        std::function<void(NandProbe&)> check;
        std::string console;
    };
    const Case cases[] = {
        {"busy-poll code 3", 3u << 8, 1, 0, [](NandProbe& n) { EXPECT_EQ(n.m_uSdelayBusyPoll, 350u); },
         "m_uSdelayBusyPoll = #350(uS)"},
        {"busy-poll code 1", 1u << 8, 1, 0, [](NandProbe& n) { EXPECT_EQ(n.m_uSdelayBusyPoll, 50u); }, ""},
        {"ready bit 5", 0, 1u | (1u << 23) | (5u << 20), 0, [](NandProbe& n) { EXPECT_EQ(n.m_ReadyBit, 0x20u); },
         "Ready Bit status is 0x20"},
        {"ready bit number without the enable", 0, 1u | (5u << 20), 0,
         [](NandProbe& n) { EXPECT_EQ(n.m_ReadyBit, 0x40u); }, ""},
        {"die start subtraction", 0, 1, 1u << 12, [](NandProbe&) {},
         "SUBTRACT_STARTBLK for die block translate = true"},
        {"standard mode forced", 0, 1, 1u << 2, [](NandProbe&) {}, "Force VESK to use std mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms = devdef::_parms;
        parms.Flags = c.flags;
        parms.Flags34 = c.flags34;
        parms.DieFlags = c.die_flags;
        Boot();
        Create();
        auto r = Init();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        c.check(*nand);
        if (!c.console.empty()) {
            EXPECT_TRUE(ConsoleHas(c.console));
        }
    }
}

TEST_F(Initialize, SeveralDiesNeedADieDescription) {
    parms.DieFlags = 1u << 8;
    Boot();
    Create();
    auto r = Init();
    ASSERT_TRUE(r.Raised());
    EXPECT_EQ(r.exception->code, 553u);
    EXPECT_EQ(r.exception->message, "Error: No die info while die numbers > 1");
    EXPECT_EQ(nand->m_DieInfo_p, nullptr);
}

TEST_F(Initialize, AddressStyleGivesTheSequencerAddressBytes) {
    const uint32_t expected[] = {3, 4, 4, 5, 4, 5, 5, 5};
    Ready();
    for (uint32_t style = 0; style <= 8; ++style) {
        SCOPED_TRACE(style);
        params.AleStyle = style;
        Destroy();
        Create();
        NAND_API_PARMS p;
        std::memset(&p, 0xA5, sizeof p);
        host().SetExceptionMode(sim::ExceptionMode::Record);
        const size_t raised = host().Exceptions().size();
        nand->InitAPIParams(&p);
        EXPECT_EQ(p.PageSize, 1056u);
        EXPECT_EQ(p.DataWidth, 16u);
        EXPECT_TRUE(p.TwoByteReadCmd);
        EXPECT_EQ(p.BusyPollDelay, 0u);
        const std::vector<sim::HostException> e = host().Exceptions();
        if (style <= 7) {
            EXPECT_EQ(e.size(), raised);
            EXPECT_EQ(p.NumAddrBytes, expected[style]);
        } else {
            ASSERT_EQ(e.size(), raised + 1);
            EXPECT_EQ(e.back().code, 552u);
            EXPECT_EQ(e.back().message, "m_AleStyle invalid");
            EXPECT_EQ(p.NumAddrBytes, 0u);
        }
    }
}

// --- The small-page mark descriptor ---------------------------------------------------

TEST_F(Initialize, MarkFeaturesRewriteTheSmallPageDescriptor) {
    struct Case {
        const char* name;
        uint8_t width;
        std::vector<Feature> features;
        std::vector<std::pair<int, uint16_t>> entries;  // entries expected to differ from 0
    };
    const Case cases[] = {
        {"built in", 16, {}, {{0, 2}, {6, 15}}},
        {"position 3", 16, {{"BB: mark position", 3}}, {{3, 2}, {32, 15}}},
        {"position 3, low byte compared", 16, {{"BB: mark position", 3}, {"BB: mark mask", 0xFF00}},
         {{3, 4}, {32, 15}}},
        {"high byte compared", 16, {{"BB: mark mask", 0x00FF}}, {{0, 6}, {6, 15}}},
        {"whole word compared", 16, {{"BB: mark mask", 0}}, {{0, 2}, {6, 15}}},
        {"another mask leaves the codes", 16, {{"BB: mark mask", 0x0F0F}}, {{0, 2}, {6, 15}}},
        {"no mask on an 8-bit bus", 8, {{"BB: mark mask", 0x00FF}}, {{0, 2}, {6, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parms = devdef::_parms;
        params = devdef::alg_params;
        parms.DataWidth = c.width;
        params.MainWords = 256;
        params.SpareWords = 8;
        Boot();
        SetFeatures(c.features);
        Create();
        ASSERT_FALSE(Init().Raised());
        uint16_t want[kBBmarkDescriptorEntries] = {};
        for (const auto& e : c.entries) want[e.first] = e.second;
        for (int i = 0; i < kBBmarkDescriptorEntries; ++i)
            EXPECT_EQ(default_BBmark_16bitsmallpage[i], want[i]) << "entry " << i;
    }
}

// --- Scheme ------------------------------------------------------------------------------

TEST_F(Initialize, SchemeAnswersReachTheAlgorithm) {
    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    ProbeScheme::config.mark_offset = 0x105;
    ProbeScheme::config.disturb = true;
    ProbeScheme::config.preprog = 3;
    Create();
    ASSERT_FALSE(Init().Raised());
    EXPECT_EQ(nand->m_BadBlkmarkOffset, 5u) << "the low 8 bits of the scheme's offset";
    EXPECT_EQ(ProbeScheme::record.constructed, 1);
    EXPECT_EQ(ProbeScheme::record.initialized, 1);
    EXPECT_EQ(ProbeScheme::record.image_notified, 1);
    const BadBlockMgr::BB_SCHEME_PARAMS& p = ProbeScheme::record.params;
    EXPECT_EQ(p.DevBlocks, 8192u);
    EXPECT_EQ(p.ImgBlocks, 8192u);
    EXPECT_EQ(p.PagesPerBlock, 64u);
    EXPECT_EQ(p.MainWords, 1024u);
    EXPECT_EQ(p.SpareWords, 32u);
    EXPECT_EQ(p.DataWidth, 16u);
    EXPECT_EQ(p.FlashApi, &host());
    EXPECT_TRUE(ConsoleHas("BBMDisturbBlankCheck return true, Please note it might not work properly while "
                           "multi-die supportted!"));
    EXPECT_TRUE(ConsoleHas("#3 blocks needs to be pre-programmed!"));
    ASSERT_NE(nand->m_PreProgFlags_p, nullptr);
    bool found = false;
    for (const sim::HostBuffer& b : host().OutstandingBuffers()) {
        if (b.p != nand->m_PreProgFlags_p) continue;
        found = true;
        EXPECT_EQ(b.size, 8u);
        for (uint32_t i = 0; i < b.size; ++i) EXPECT_EQ(nand->m_PreProgFlags_p[i], 0) << i;
    }
    EXPECT_TRUE(found);
}

TEST_F(Initialize, PreProgramFlagsGrowWhenTheSchemeAnswersMore) {
    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    ProbeScheme::config.preprog = 3;
    Create();
    ASSERT_FALSE(Init().Raised());
    uint8_t* first = nand->m_PreProgFlags_p;
    first[2] = 1;
    EXPECT_EQ(nand->PreProgFlagsFor(3), first) << "within its size the buffer stays";
    const size_t buffers = host().OutstandingBuffers().size();
    uint8_t* grown = nand->PreProgFlagsFor(10);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(nand->m_PreProgFlags_p, grown);
    EXPECT_EQ(host().OutstandingBuffers().size(), buffers) << "the old buffer goes back";
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(grown[i], i == 2 ? 1 : 0) << i;

    host().FailNextAllocations(1);
    host().SetExceptionMode(sim::ExceptionMode::Record);
    EXPECT_EQ(nand->PreProgFlagsFor(100), nullptr);
    ASSERT_EQ(host().Exceptions().size(), 1u);
    EXPECT_EQ(host().Exceptions()[0].message, "No enough memory m_PreProgFlags_p");
    EXPECT_EQ(nand->m_PreProgFlags_p, grown) << "a failed growth keeps the flags";
}

TEST_F(Initialize, MarkStylesOfTheScheme) {
    const struct {
        int style;
        const char* line;
    } cases[] = {{1, "BBM Use BBMARK_PAGECHECK BB mark style\n"}, {2, "BBM Use BBMARK_TABLE BB mark style\n"},
                 {3, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
        ProbeScheme::config.style = c.style;
        host().SetFeature("bad block detection", 2);
        Create();
        auto r = Init();
        EXPECT_EQ(nand->m_BBMarkStyle, uint32_t(c.style));
        if (c.line) {
            EXPECT_FALSE(r.Raised());
            EXPECT_TRUE(LogHas(c.line)) << EventLogText();
        } else {
            ASSERT_TRUE(r.Raised());
            EXPECT_EQ(r.exception->message, "Error: Unknown BB MARK STYLE");
        }
    }
}

TEST_F(Initialize, WithoutASchemeInitializationFails) {
    Boot(StandardProgrammer(), 4321);  // a number no scheme has
    Create();
    host().SetExceptionMode(sim::ExceptionMode::Record);
    EXPECT_NE(nand->Initialize(), 0);
    const std::vector<sim::HostException> e = host().Exceptions();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].message, "Unsupported Bad block handling type ID=0x10E1");
    EXPECT_EQ(e[1].code, 553u);
    EXPECT_EQ(e[1].message, "Initialization failed");
    EXPECT_FALSE(nand->m_bSchemeReady);
}

TEST_F(Initialize, SecondCallKeepsTheSchemeAndTheBuffers) {
    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    host().SetFeature("Verify Level", 50);
    Create();
    ASSERT_FALSE(Init().Raised());
    BadBlockMgr* scheme = nand->Scheme();
    NANDHardwareAPI* api = nand->HardwareApi();
    uint8_t* primary = nand->m_PrimaryBadBlockInfo_p;
    auto held = [&] {
        std::vector<const void*> v;
        for (const sim::HostBuffer& b : host().OutstandingBuffers()) v.push_back(b.p);
        return v;
    };
    const std::vector<const void*> before = held();

    host().SetFeature("Verify Level", 25);
    ProbeScheme::config.mark_offset = 7;
    ASSERT_FALSE(Init().Raised());
    EXPECT_EQ(nand->Scheme(), scheme);
    EXPECT_EQ(nand->HardwareApi(), api);
    EXPECT_EQ(nand->m_PrimaryBadBlockInfo_p, primary);
    EXPECT_EQ(held(), before) << "existing buffers stay";
    EXPECT_EQ(ProbeScheme::record.constructed, 1);
    EXPECT_EQ(ProbeScheme::record.initialized, 2) << "the kept scheme is initialised again";
    EXPECT_EQ(nand->m_VerifyLevel, 4u) << "features are read again";
    EXPECT_EQ(nand->m_BadBlkmarkOffset, 7u);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3) << "algorithm, hardware layer, scheme";
}

TEST_F(Initialize, WithoutHostMemoryEachBufferReportsItself) {
    // The buffers come in this order; the earlier ones are made to exist
    // already (as a first call would have left them), the next one fails.
    enum Seed { kNone, kMaps1, kMaps, kBlank, kFree, kAllFree };
    const struct {
        Seed seed;
        std::vector<Feature> features;
        const char* message;
    } cases[] = {
        {kNone, {}, "No enough memory m_PrimaryBadBlockInfo_p"},
        {kMaps1, {}, "No enough memory m_SecondaryBadBlockInfo_p"},
        {kMaps, {}, "No enough memory m_BlankPage_p"},
        {kBlank, {{"Skip Free Pages", 1}}, "No enough space for m_pPageFreeStatus"},
        {kFree, {{"Skip Free Pages", 1}}, "No enough space for m_pBlockLastFreeSpaceBgnPage"},
        {kAllFree, {{"Skip Free Pages", 1}}, "No enough memory m_PreProgFlags_p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
        ProbeScheme::config.preprog = 2;
        SetFeatures(c.features);
        Create();
        auto take = [&](uint32_t n) { return static_cast<uint8_t*>(host().HostBufGet(n)); };
        if (c.seed >= kMaps1) nand->m_PrimaryBadBlockInfo_p = take(8192);
        if (c.seed >= kMaps) nand->m_SecondaryBadBlockInfo_p = take(8192);
        if (c.seed >= kBlank) nand->m_BlankPage_p = take(2112);
        if (c.seed >= kFree) nand->m_pPageFreeStatus = take(65536);
        if (c.seed >= kAllFree) nand->m_pBlockLastFreeSpaceBgnPage = reinterpret_cast<uint16_t*>(take(16384));
        host().FailNextAllocations(1);
        host().SetExceptionMode(sim::ExceptionMode::Record);
        EXPECT_NE(nand->Initialize(), 0);
        const std::vector<sim::HostException> e = host().Exceptions();
        ASSERT_EQ(e.size(), 1u) << "nothing goes on after the failure";
        EXPECT_EQ(e[0].code, 553u);
        EXPECT_EQ(e[0].message, c.message);
        Destroy();
        EXPECT_TRUE(host().OutstandingBuffers().empty());
        EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
    }
}

TEST_F(Initialize, NoHardwareObjectFailsLikeARefusedInitialisation) {
    Boot();
    Create();
    // Leave no room in the pool for the hardware layer.
    while (LM_Phapi::AlignedBufCount() < LM_Phapi::kMaxAlignedBufs) LM_Phapi::AlignedBufGet(4);
    host().SetExceptionMode(sim::ExceptionMode::Record);
    EXPECT_NE(nand->Initialize(), 0);
    const std::vector<sim::HostException> e = host().Exceptions();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().code, 552u);
    EXPECT_EQ(e.back().message, "NandAPI initialize failed");
    EXPECT_EQ(nand->HardwareApi(), nullptr);
}

// --- Destruction -------------------------------------------------------------------------

TEST_F(Initialize, DestructorTearsDownInOrderAndReturnsEveryHostBuffer) {
    Boot(StandardProgrammer(), int(ProbeScheme::kNumber));
    ProbeScheme::config.preprog = 4;
    SetFeatures({{"Skip Free Pages", 1}, {"Skip Last Free Space", 1}});
    Create();
    ASSERT_FALSE(Init().Raised());
    EXPECT_EQ(host().OutstandingBuffers().size(), 6u) << "maps, blank page, free-page records, pre-program flags";
    const size_t hwModeCalls = host().CallsOf("HWModeSet").size();
    programmer->ClearConsole();

    Destroy();
    EXPECT_EQ(ProbeScheme::record.destroyed, 1);
    EXPECT_GT(ProbeScheme::record.hw_mode_calls_at_dtor, hwModeCalls)
        << "the hardware layer restored its defaults before the scheme went";
    EXPECT_EQ(ProbeScheme::record.host_buffers_at_dtor, 6u) << "the scheme goes before the host buffers";
    EXPECT_TRUE(host().OutstandingBuffers().empty());
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
    EXPECT_TRUE(host().Faults().empty()) << host().Faults()[0];
    const std::vector<std::string> console = programmer->ConsoleLines();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console[0], "ZorvAlg Destruct: manual delete from LM_Phapi buffer");
    ASSERT_GT(console.size(), 1u);
    EXPECT_EQ(console[1], "StdNand dtor");
}

TEST_F(Initialize, DestructorOfAnObjectNeverInitialised) {
    Boot();
    Create();
    Destroy();
    EXPECT_TRUE(host().OutstandingBuffers().empty());
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0);
}

}  // namespace
}  // namespace stdnandtest
