// Root of the algorithm class tree. The host drives every algorithm through
// this virtual table by position: the order of the virtual operations is an
// interface with the host and must not change.
#pragma once

#include <cstdint>

#include "core/devparms.h"
#include "glue/AlgorithmTypes.h"
#include "platform/FlashProgAPI.h"

class ZorvAlgorithm {
public:
    ZorvAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    ZorvAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E kind,
                  AlgorithmTypes::PROG_API_TYPE_E api_kind);

    // 1: stores the host pointer; registers it with the glue object when the
    // interface kind is the flash programming interface.
    virtual void ProgApiPtrSet(ProgAPI* api);
    // 2: caches the host values; nothing without a host pointer.
    virtual int Initialize();
    // 3, 4
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    // 5: the kind word as stored (derived classes mask it).
    virtual uint32_t AlgoTypeGet();
    // 6
    virtual uint32_t APITypeGet();
    // 7, 8: the three supplies from the device parameters, or 0.
    virtual int PowerUp();
    virtual int PowerDown();

    // Destroys an algorithm by its kind; `alg` is the pointer the host holds.
    static void AlgorithmDestruct(ZorvAlgorithm* alg);

    // Host values cached by Initialize (A, B, A, B, A, B, C, D).
    uint32_t HostValue(int i) const { return m_HostValues[i]; }

protected:
    // Not virtual: the host destroys algorithms only through AlgorithmDestruct.
    ~ZorvAlgorithm() = default;

    ProgAPI* m_ProgAPI_p;
    DEVPARMS* m_DevParms_p;
    DEVPINS* m_DevPins_p;
    uint32_t m_AlgoType;
    uint32_t m_APIType;
    uint32_t m_HostValues[8];
};

// Raises an error through the host, or on the console while no host pointer
// is known yet.
void AlgRaise(FlashProgAPI* api, uint32_t code, uint16_t line, const char* file, const char* msg);
