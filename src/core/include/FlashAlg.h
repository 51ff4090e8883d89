// Flash algorithms without image windows, with the default bodies of every
// operation: an operation an algorithm does not support raises error 33
// naming this header.
#pragma once

#include "core/ZorvAlgorithm.h"

class FlashAlg : public ZorvAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
        : ZorvAlgorithm(parms, pins, AlgorithmTypes::ALGO_FLASHALG, AlgorithmTypes::PROG_API_FLASH),
          m_FlashAPI_p(nullptr),
          m_Reserved{},
          m_DevSectors_p(sectors) {}

    void ProgApiPtrSet(ProgAPI* api) override {
        ZorvAlgorithm::ProgApiPtrSet(api);
        m_FlashAPI_p = api;
    }
    int PowerUp() override { return Unsupported(__LINE__, 0); }
    int PowerDown() override { return Unsupported(__LINE__, 0); }

    // 9..26
    virtual int IDCheck() { return Unsupported(__LINE__, 0); }
    virtual int BlankCheck() { return Unsupported(__LINE__, 2); }
    virtual int Erase() { return Unsupported(__LINE__, 2); }
    virtual int Program() { return Unsupported(__LINE__, 2); }
    virtual int Protect() { return Unsupported(__LINE__, 2); }
    virtual int Verify() { return Unsupported(__LINE__, 2); }
    virtual DEVSECTORS* GetDevSectors() { return m_DevSectors_p; }
    virtual uint32_t GetNumSectors() { return m_DevParms_p ? m_DevParms_p->NumSectors : 0; }
    virtual int Read() { return Unsupported(__LINE__, 2); }
    virtual int Function1(void*, int) { return Unsupported(__LINE__, 0); }
    virtual int Function2(void*, int) { return Unsupported(__LINE__, 0); }
    virtual int Function3(void*, int) { return Unsupported(__LINE__, 0); }
    virtual int Op1(void*, int) { return Unsupported(__LINE__, 0); }
    virtual int Op2(void*, int) { return Unsupported(__LINE__, 0); }
    virtual int Op3(void*, int) { return Unsupported(__LINE__, 0); }
    virtual int EraseBlock(int) { return Unsupported(__LINE__, 0); }
    virtual int ProgramBlock(int) { return Unsupported(__LINE__, 0); }
    virtual int ProtectBlock(int) { return Unsupported(__LINE__, 0); }

    FlashProgAPI* HostApi() const { return m_FlashAPI_p; }

protected:
    ~FlashAlg() = default;

    int Unsupported(int line, int result) {
        AlgRaise(m_FlashAPI_p, 33, uint16_t(line), "include/FlashAlg", nullptr);
        return result;
    }

    FlashProgAPI* m_FlashAPI_p;
    uint32_t m_Reserved[6];
    DEVSECTORS* m_DevSectors_p;
};

// Algorithms of kinds 3 and 4: their virtual destructor follows operation 26.
class FlashAlgVirtualDtor : public FlashAlg {
public:
    using FlashAlg::FlashAlg;
    virtual ~FlashAlgVirtualDtor() = default;
};
