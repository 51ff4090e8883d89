// NANDHardwareAPI: the object, its register addresses and the identification
// of the FPGA.
#include "core/NANDAPI.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "glue/LM_Phapi.h"
#include "platform/ose.h"

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (!mem) return nullptr;
    return new (mem) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj() {
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

NANDHardwareAPI::NANDHardwareAPI()
    : m_FPGA_BRAM_p(0),
      m_FPGA_BRAM2_p(0),
      m_FPGA_BRAM3_p(0),
      m_PinFlags(0),
      m_PinFlags2(0),
      m_AleMask(0),
      m_CleMask(0),
      m_flashapi_p(nullptr),
      m_CePin(PIN_NAME_E(0)),
      m_WePin(PIN_NAME_E(0)),
      m_OePin(PIN_NAME_E(0)),
      m_AlePin(PIN_NAME_E(0)),
      m_ClePin(PIN_NAME_E(0)),
      m_FPGAVersion(12),
      m_FPGARevision(0),
      m_QWRevision(0),
      m_SMDataWidth(8),
      m_LegacyMode(false),
      m_SpeedUpInstalled(false),
      m_SMDataMask(0),
      m_SMBufferUnit(0),
      m_QWBufferOffset(0) {}

NANDHardwareAPI::~NANDHardwareAPI() {
    // A destructor must not let the host's unwinding through: the owner is
    // itself being destroyed. The host has the error on record already.
    try {
        RestoreHWDefaults();
    } catch (...) {
        dbgprintf("NANDHardwareAPI: error while restoring the hardware defaults\n");
    }
}

void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
    RaiseError(m_flashapi_p, code, line, file, msg);
}

void NANDHardwareAPI::Post(const char* text) {
    if (!m_flashapi_p) return;
    // One event-log line: the host's log takes no line ends.
    char line[160];
    std::snprintf(line, sizeof line, "%s", text);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    m_flashapi_p->Post2EvtLog(line);
}

bool NANDHardwareAPI::GlueReady() {
    if (!theLM_Phapi.IsInitialized()) theLM_Phapi.Initialize();
    return theLM_Phapi.IsInitialized();
}

reg::BoardAddr NANDHardwareAPI::PageBufferAddr(bool second) const {
    if (!second) return m_FPGA_BRAM_p;
    if (m_FPGARevision >= 4 || m_QWRevision > 0) return m_FPGA_BRAM3_p;
    return m_FPGA_BRAM_p + 0x1000u;
}

void NANDHardwareAPI::FetchRegisters() {
    FlashProgAPI* api = m_flashapi_p;
    m_READ_DATA_REG.addr = api->HostInfo5Get();
    m_DATA_REG.addr = api->HostInfo2Get();
    m_COMPARE_REG.addr = api->HostInfo3Get();
    m_CTRL_REG.addr = api->HWRegPtrGet(4);
    for (int s = 0; s < kSockets; ++s) m_ADDR_REG[s].addr = api->HWRegPtrGet(uint32_t(s));
    for (int s = 0; s < kSockets; ++s) m_SKT_DATA_REG[s].addr = api->HWRegPtrGet(uint32_t(13 + s));
    m_ADDR_ENABLE_REG.addr = api->HWRegPtrGet(7);
    m_MODE_REG.addr = api->HWRegPtrGet(26);
    m_PIN_CFG_REG.addr = api->HWRegPtrGet(21);
    m_LEGACY_CFG_REG.addr = api->HWRegPtrGet(8);
    m_LEGACY_CFG2_REG.addr = api->HWRegPtrGet(9);
    m_EXT_PIN_CFG_REG.addr = api->HWRegPtrGet(5);

    // The sequencer, the pin map and buffer RAM lie at fixed places of the
    // FPGA window, whose base is the control latch's 64 KB page.
    const reg::BoardAddr base = m_CTRL_REG.addr & 0xFFFF0000u;
    m_SM_CTRL_REG.addr = base + kSmCtrl;
    m_SM_COUNT_REG.addr = base + kSmCount;
    m_SM_START_ADDR_REG.addr = base + kSmStartAddr;
    m_SM_COMP_Q_REG.addr = base + kSmCompQ;
    for (int i = 0; i < 3; ++i) m_SM_SWITCH_MASK_REG[i].addr = base + kSmSwitchMask + 4u * uint32_t(i);
    m_PIN_ROUTING_REG.addr = base + kPinRouting;
    m_SM_BITERR_REG.addr = base + kSmBitErr;
    m_EXT_PIN_MAP_REG.addr = base + kExtPinMap;
    m_SM_BUSYWAIT_REG.addr = base + kSmBusyWait;
    m_QW_OFFSET_REG.addr = base + kQwOffset;
    m_QW_BRAM_ADDR_REG.addr = base + kQwBramAddr;
    m_FPGA_BRAM_p = base + kBram;
    m_FPGA_BRAM2_p = base + kBram2;
    m_FPGA_BRAM3_p = base + kBram3;
    m_MS_CTRL_REG.addr = kMsCtrlAddr;
    m_MS_LEN_REG.addr = kMsLenAddr;
    m_MS_LEN2_REG.addr = kMsLen2Addr;
}

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
    m_LegacyMode = legacy;
    m_flashapi_p = api;
    if (!api) return 1;
    FetchRegisters();

    const uint32_t version = reg::Read32(api->HWRegPtrGet(12));
    m_FPGAVersion = uint16_t(version & 0xFFFFu);
    m_FPGARevision = uint8_t(version >> 24);
    char text[128];
    std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", unsigned(m_FPGAVersion),
                  int(m_FPGARevision));
    dbgprintf("%s", text);
    Post(text);
    ClassifyFPGA();

    GlueReady();
    theLM_Phapi.SetFPGAAccessWS(-1);  // reports an unknown board itself
    if (m_SpeedUpInstalled) FPGARegisterTest();
    return 0;
}

void NANDHardwareAPI::ClassifyFPGA() {
    char text[128];
    const unsigned v = m_FPGAVersion;
    if ((v & 0xF000u) == 0) {
        if (v < 8) {
            std::snprintf(text, sizeof text,
                          "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", v);
            Post(text);
            ExceptionThrow(553, __LINE__, kFile, "wrong FPGA version");
            return;
        }
        std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", v);
        Post(text);
        return;
    }
    switch (v) {
    case 0xF019:
        std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", v);
        Post(text);
        return;
    case 0xF110:
    case 0xF111:
        std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n", v,
                      int(m_FPGARevision));
        Post(text);
        m_SpeedUpInstalled = true;
        if (m_FPGARevision < 3) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", unsigned(m_FPGARevision));
            dbgprintf("%s\n", text);
            m_SpeedUpInstalled = false;
            ExcErrorMsg(32, __LINE__, kFile, text);
        }
        return;
    case 0xF112: {
        const uint8_t rev = m_FPGARevision;
        std::snprintf(text, sizeof text, "Using Nand-QW FPGA (0x%X; revision %d)\n", v, int(rev));
        Post(text);
        m_QWRevision = rev;
        m_FPGARevision = 0;
        m_SpeedUpInstalled = true;
        // Quickwave layout: two page buffers in the halves of the page RAM.
        const reg::BoardAddr base = m_CTRL_REG.addr & 0xFFFF0000u;
        m_FPGA_BRAM_p = base + kQwBram;
        m_FPGA_BRAM3_p = base + kQwBram + QW_PAGE_RAM_SIZE / 2;
        if (m_QWRevision < 2) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", unsigned(m_QWRevision));
            dbgprintf("%s\n", text);
            ExcErrorMsg(32, __LINE__, kFile, text);
        }
        if (m_FPGA_BRAM3_p - m_FPGA_BRAM_p != QW_PAGE_RAM_SIZE / 2)
            ExcErrorMsg(32, __LINE__, kFile,
                        "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == QW_PAGE_RAM_SIZE/2");
        return;
    }
    default:
        return;  // an FPGA of another family: no message, no sequencer
    }
}
