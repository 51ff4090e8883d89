// The algorithm on a whole simulated programmer (board, FPGA, four devices,
// host), built from a copy of the compiled-in device definition that a test
// may change first, with the internal operations opened for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/NANDAPI.h"
#include "core/stdnand.h"
#include "core/stdnand/probe_scheme.h"
#include "device/MTI_29C8GAZDKD_TFBGA137.h"
#include "fpga/programmer.h"
#include "glue/LM_Phapi.h"

namespace stdnandtest {

// StdNand with its internal operations and members in reach of the tests.
class NandProbe : public StdNand {
public:
    using StdNand::StdNand;

    using StdNand::BlkAddSet;
    using StdNand::BlockNumTranslate;
    using StdNand::BusyWait;
    using StdNand::CheckDieExist;
    using StdNand::DisableAllDutsExcept;
    using StdNand::EnableDutsExcept;
    using StdNand::GenerateDevAddr;
    using StdNand::InitAPIParams;
    using StdNand::MisCompare;
    using StdNand::PreProgFlagsFor;
    using StdNand::QueryExpOnChipECCState;
    using StdNand::ResetDevice;
    using StdNand::ResetDie;
    using StdNand::SetDutsState;
    using StdNand::SwitchToDie;

    using StdNand::m_BadBlkmarkOffset;
    using StdNand::m_BBDetection;
    using StdNand::m_BBMarkCompMask;
    using StdNand::m_BBMarkStyle;
    using StdNand::m_BBSchemeNum;
    using StdNand::m_bCheckBBMarkInImage;
    using StdNand::m_bFill00InitialBB;
    using StdNand::m_bForceOtpBlankCheck;
    using StdNand::m_bHardwareEcc;
    using StdNand::m_BlankPage_p;
    using StdNand::m_BlkBadMax;
    using StdNand::m_bNoSafetyIdCheck;
    using StdNand::m_bSchemeReady;
    using StdNand::m_bSkipFreePages;
    using StdNand::m_bSkipLastFreeSpace;
    using StdNand::m_bVerifyAfterProg;
    using StdNand::m_CePin;
    using StdNand::m_DieInfo_p;
    using StdNand::m_DutMask;
    using StdNand::m_ErrBitsAllowed;
    using StdNand::m_ErrBitsAllowed2;
    using StdNand::m_ExtraId;
    using StdNand::m_ExtraIdCnt;
    using StdNand::m_pBlockLastFreeSpaceBgnPage;
    using StdNand::m_pPageFreeStatus;
    using StdNand::m_PreProgFlags_p;
    using StdNand::m_PrimaryBadBlockInfo_p;
    using StdNand::m_ReadyBit;
    using StdNand::m_SecondaryBadBlockInfo_p;
    using StdNand::m_SktReadReg_p;
    using StdNand::m_uSdelayBusyPoll;
    using StdNand::m_VerifyLevel;
};

struct Feature {
    std::string name;
    uint32_t value;
};

// The programmer with the Quickwave FPGA.
inline sim::ProgrammerConfig QuickwaveProgrammer() {
    sim::ProgrammerConfig cfg;
    cfg.fpga_version = 0xF112;
    cfg.fpga_revision = 2;
    return cfg;
}

// A standard FPGA: no sequencer, no self tests, no host buffers of its own.
inline sim::ProgrammerConfig StandardProgrammer() {
    sim::ProgrammerConfig cfg;
    cfg.fpga_version = 0x20;
    cfg.fpga_revision = 0;
    return cfg;
}

class StdNandTest : public ::testing::Test {
protected:
    void SetUp() override {
        parms = devdef::_parms;
        params = devdef::alg_params;
        ProbeScheme::Reset();
    }

    void TearDown() override {
        Destroy();
        programmer.reset();
        BadBlockMgr::ModuleReset();
        StdNand::ModuleReset();
    }

    // A fresh platform and a fresh module: the registry with the probe
    // scheme added and the algorithm's globals as loaded. `scheme` is the
    // "Bad block handling type" (none when negative).
    void Boot(const sim::ProgrammerConfig& cfg = StandardProgrammer(), int scheme = 1) {
        Destroy();
        programmer.reset();
        programmer = std::make_unique<sim::Programmer>(cfg);
        BadBlockMgr::ModuleReset();
        ProbeScheme::Register();
        StdNand::ModuleReset();
        if (scheme >= 0) host().SetFeature("Bad block handling type", uint32_t(scheme));
    }

    // The algorithm from parms/params (and a die description), in an
    // aligned buffer as CreateObj would place it, with the host pointer set.
    NandProbe* Create(NandDieInfo* dies = nullptr) {
        void* mem = LM_Phapi::AlignedBufGet(sizeof(NandProbe));
        if (!mem) return nullptr;
        nand = new (mem) NandProbe(&parms, devdef::_pins, devdef::_sects, &params, nullptr, dies, 0, 0, 0, 0, 0,
                                   false);
        nand->ProgApiPtrSet(&host());
        return nand;
    }

    sim::CallResult<int> Init() {
        return host().Call([&] { return nand->Initialize(); });
    }

    // Boot, create and initialise; the test fails when Initialize raises.
    void Ready(const sim::ProgrammerConfig& cfg = StandardProgrammer(), int scheme = 1,
               NandDieInfo* dies = nullptr) {
        Boot(cfg, scheme);
        Create(dies);
        auto r = Init();
        ASSERT_FALSE(r.Raised()) << r.exception->what();
        ASSERT_EQ(*r.value, 0);
    }

    void Destroy() {
        if (!nand) return;
        ZorvAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(nand));
        nand = nullptr;
    }

    void SetFeatures(const std::vector<Feature>& features) {
        for (const Feature& f : features) host().SetFeature(f.name, f.value);
    }

    sim::SimHost& host() { return programmer->Host(); }
    sim::FpgaModel& fpga() { return programmer->Fpga(); }
    NANDHardwareAPI& hw() { return *nand->HardwareApi(); }

    bool LogHas(const std::string& line) {
        for (const std::string& l : host().EventLog())
            if (l == line) return true;
        return false;
    }
    bool ConsoleHas(const std::string& line) {
        for (const std::string& l : programmer->ConsoleLines())
            if (l == line) return true;
        return false;
    }
    std::string EventLogText() {
        std::string all;
        for (const std::string& l : host().EventLog()) all += "  [" + l + "]\n";
        return all;
    }

    DEVPARMS parms;
    StdNandParamsPins params;
    std::unique_ptr<sim::Programmer> programmer;
    NandProbe* nand = nullptr;
};

// Bus cycles of the trace as text, from the first one on.
inline std::string TraceDump(const sim::FpgaModel& fpga) {
    std::string all;
    for (const std::string& l : fpga.TraceText()) all += "  " + l + "\n";
    return all;
}

}  // namespace stdnandtest
