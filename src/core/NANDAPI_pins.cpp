// NANDHardwareAPI: control pins, latches, external chip enables and the
// hardware defaults.
#include "core/NANDAPI.h"

#include "glue/LM_Phapi.h"

namespace {
// Pins of the legacy NAND adapter.
constexpr uint32_t kLegacyWe = 166, kLegacyOe = 167, kLegacyAle = 165, kLegacyCle = 164;
constexpr uint32_t kLegacyCePin = 8;
// Control-latch bits of pins 160..191 are bits 0..31.
constexpr uint32_t PinBit(uint32_t pin) { return 1u << (pin - 160); }
}  // namespace

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_CePin = ce;
    m_WePin = we;
    m_OePin = oe;
    m_AlePin = ale;
    m_ClePin = cle;
    if (!m_CTRL_REG) {
        ExcErrorMsg(32, __LINE__, kFile, "not intialized");
        return;
    }
    m_PinFlags = 0;
    m_PinFlags2 = 0;
    m_PIN_ROUTING_REG.write(0);
    if (m_flashapi_p) m_flashapi_p->PinGroupSet(16, we, oe, ale, cle);

    if (m_LegacyMode) {
        if (GlueReady()) theLM_Phapi.SetNandLegacyMode(true);
        m_LEGACY_CFG_REG.set(0x0F);
        m_LEGACY_CFG_REG.set(0x30);
        m_LEGACY_CFG_REG.clear(0xC0);
        m_LEGACY_CFG2_REG.clear(0x3);
        m_CleMask = PinBit(kLegacyCle);
        m_AleMask = PinBit(kLegacyAle);
        m_MODE_REG.set(0x100);
        m_PinFlags = 0xF0;
        m_PinFlags2 = 0;
        if (we != kLegacyWe || oe != kLegacyOe || ale != kLegacyAle || cle != kLegacyCle)
            ExcErrorMsg(32, __LINE__, kFile, nullptr);
    } else {
        if (oe == 5 || oe == 9) {
            m_PinFlags2 |= 1u << 0;
        } else if (oe == 187) {
            m_PIN_CFG_REG.write(uint16_t((m_PIN_CFG_REG.read() & 0xF000u) | 0x800u));
            m_PinFlags |= 1u << 27;
            m_PIN_ROUTING_REG.set(1u << 22);
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for OE pin");
        }

        if (we == 6 || we == 10) {
            m_PinFlags2 |= 1u << 1;
        } else if (we == 186) {
            m_PIN_CFG_REG.write(uint16_t((m_PIN_CFG_REG.read() & 0xFC00u) | 0x100u));
            m_PinFlags |= 1u << 26;
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for WE pin");
        }

        // An unsupported ALE or CLE pin leaves its latch bit 0, so no cycle
        // is ever made with a wrong latch.
        m_AleMask = 0;
        if (!m_SpeedUpInstalled) {
            if (ale >= 160 && ale <= 191)
                m_AleMask = PinBit(ale);
            else
                ExceptionThrow(33, __LINE__, kFile, "unsupported setting for ALE pin");
        } else if (ale == 178) {
            m_AleMask = 0x40000;
        } else if (ale == 188) {
            m_AleMask = 0x10000000;
            m_PIN_ROUTING_REG.set(1u << 25);
        } else if (ale == 190) {
            m_AleMask = 0x40000000;
            m_PIN_ROUTING_REG.set(1u << 29);
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for ALE pin");
        }
        if (m_SpeedUpInstalled) m_PinFlags |= m_AleMask;

        m_CleMask = 0;
        if (!m_SpeedUpInstalled) {
            if (cle >= 160 && cle <= 191)
                m_CleMask = PinBit(cle);
            else
                ExceptionThrow(33, __LINE__, kFile, "unsupported setting for CLE pin");
        } else if (cle == 177) {
            m_CleMask = 0x20000;
        } else if (cle == 189) {
            m_CleMask = 0x20000000;
            m_PIN_ROUTING_REG.set((1u << 26) | (1u << 27));
        } else {
            ExceptionThrow(33, __LINE__, kFile, "unsupported setting for CLE pin");
        }
        if (m_SpeedUpInstalled) m_PinFlags |= m_CleMask;

        if (m_flashapi_p) {
            m_flashapi_p->PinModeSet(ale, 1, 0);
            m_flashapi_p->PinModeSet(cle, 1, 0);
            m_flashapi_p->PinModeSet(ce, 1, 1);
            m_flashapi_p->PinModeSet(we, 4, 1);
            m_flashapi_p->PinModeSet(oe, 4, 1);
        }
    }
    m_CTRL_REG.clear(m_CleMask | m_AleMask);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_LegacyMode && pin == kLegacyCePin) {
        // Chip enables are active low, one control-latch bit per socket.
        if (level == 0) {
            const uint16_t active = GlueReady() ? theLM_Phapi.ActiveDUTMaskGet() : 0;
            m_CTRL_REG.clear(active & 0xFu);
        } else if (level == 1) {
            m_CTRL_REG.set(0xFu);
        } else if (m_flashapi_p) {
            ExceptionThrow(553, __LINE__, kFile, nullptr);
        }
        return;
    }
    if (m_flashapi_p) m_flashapi_p->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetCLE(bool on) {
    if (on)
        m_CTRL_REG.set(m_CleMask);
    else
        m_CTRL_REG.clear(m_CleMask);
}

void NANDHardwareAPI::SetALE(bool on) {
    if (on)
        m_CTRL_REG.set(m_AleMask);
    else
        m_CTRL_REG.clear(m_AleMask);
}

void NANDHardwareAPI::CommandWrite(uint8_t cmd) {
    SetCLE(true);
    m_DATA_REG.write(cmd);
    SetCLE(false);
}

void NANDHardwareAPI::AddrWriteSet(const uint16_t addr[kSockets]) {
    for (int s = 0; s < kSockets; ++s) m_ADDR_REG[s].write(addr[s]);
    const uint16_t saved = m_ADDR_ENABLE_REG.read();
    m_ADDR_ENABLE_REG.write(0xFFFF);
    SetALE(true);
    m_DATA_REG.write(0);  // each socket takes its own address register
    SetALE(false);
    m_ADDR_ENABLE_REG.write(saved);
    for (int s = 0; s < kSockets; ++s) m_ADDR_REG[s].write(0);
}

void NANDHardwareAPI::SetDataPins(uint16_t value, bool drive) {
    if (!m_LegacyMode) return;
    m_CTRL_REG.set(0x40);
    m_LEGACY_CFG_REG.set(0x40);
    if (drive)
        m_DATA_REG.write(value);
    else
        (void)m_DATA_REG.read();
    m_LEGACY_CFG_REG.clear(0x40);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t mask) {
    if (!IsDUTSpecificCESupported())
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    unsigned shift;
    switch (uint32_t(pin)) {
    case 225: shift = 0; break;
    case 226: shift = 4; break;
    case 227: shift = 8; break;
    case 228: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default:
        ExcErrorMsg(39, __LINE__, kFile, nullptr);
        shift = 0;
        break;
    }
    const uint32_t bits = uint32_t(mask & 0xFu) << shift;
    if (level == 0)
        m_EXT_PIN_MAP_REG.clear(bits);
    else if (level == 1)
        m_EXT_PIN_MAP_REG.set(bits);
    else
        ExcErrorMsg(39, __LINE__, kFile, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported())
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    if (!on) {
        m_EXT_PIN_CFG_REG.clear(1u << 14);
        return;
    }
    // Each pin the adapter has gets all four sockets in its field.
    static const struct {
        unsigned present_bit;
        unsigned shift;
    } kPins[] = {{2, 16}, {3, 0}, {4, 4}, {5, 8}, {6, 12}, {15, 20}};
    const uint16_t cfg = m_EXT_PIN_CFG_REG.read();
    uint32_t map = 0;
    for (const auto& p : kPins)
        if (cfg & (1u << p.present_bit)) map |= 0xFu << p.shift;
    m_EXT_PIN_MAP_REG.write(map);
    m_EXT_PIN_CFG_REG.set(1u << 14);
}

void NANDHardwareAPI::SetFPGADefaults() {
    if (!m_CTRL_REG) {
        ExcErrorMsg(32, __LINE__, kFile, "not intialized");
        return;
    }
    m_SM_COUNT_REG.write(0);
    m_SM_START_ADDR_REG.write(0);
    for (const reg::Reg32& r : m_SM_SWITCH_MASK_REG) r.write(0);
    m_PIN_ROUTING_REG.write(0);
    SM_Clear();
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    uint32_t left = m_SM_COUNT_REG.read() | m_SM_START_ADDR_REG.read() | m_PIN_ROUTING_REG.read();
    for (const reg::Reg32& r : m_SM_SWITCH_MASK_REG) left |= r.read();
    if (left) ExcErrorMsg(32, __LINE__, kFile, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
    if (GlueReady()) {
        theLM_Phapi.SetNandLegacyMode(false);
        theLM_Phapi.SetFPGAAccessWS(-1);
    }
    if (m_flashapi_p) m_flashapi_p->HWModeSet(0);
    // Registers are known only after Initialize.
    if (m_MODE_REG) m_MODE_REG.clear(0x100);
    if (m_SpeedUpInstalled) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}
