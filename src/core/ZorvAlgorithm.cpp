#include "core/ZorvAlgorithm.h"

#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "glue/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

void AlgRaise(FlashProgAPI* api, uint32_t code, uint16_t line, const char* file, const char* msg) {
    if (api)
        api->ExceptionThrow(code, line, file, msg);
    else
        theLM_Phapi.ExceptionThrow(code, line, file, msg);
}

ZorvAlgorithm::ZorvAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : ZorvAlgorithm(parms, pins, ALGO_DEFAULT, PROG_API_DEFAULT) {}

ZorvAlgorithm::ZorvAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E kind, PROG_API_TYPE_E api_kind)
    : m_ProgAPI_p(nullptr),
      m_DevParms_p(parms),
      m_DevPins_p(pins),
      m_AlgoType(kind),
      m_APIType(api_kind),
      m_HostValues{} {
    dbgprintf("ZorvAlgorithm Constructed\n");
}

void ZorvAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_ProgAPI_p = api;
    if (APITypeGet() == PROG_API_FLASH) theLM_Phapi.LMRegisterAPI(api);
}

int ZorvAlgorithm::Initialize() {
    if (!m_ProgAPI_p) return 0;
    for (int i = 0; i < 6; i += 2) {
        m_HostValues[i] = m_ProgAPI_p->HostInfo1Get();
        m_HostValues[i + 1] = m_ProgAPI_p->HostInfo2Get();
    }
    m_HostValues[6] = m_ProgAPI_p->HostInfo3Get();
    m_HostValues[7] = m_ProgAPI_p->HostInfo4Get();
    dbgprintf("ZorvAlgorithm Initialized\n");
    return 0;
}

DEVPARMS* ZorvAlgorithm::GetDevParms() { return m_DevParms_p; }
DEVPINS* ZorvAlgorithm::GetDevPins() { return m_DevPins_p; }
uint32_t ZorvAlgorithm::AlgoTypeGet() { return m_AlgoType; }
uint32_t ZorvAlgorithm::APITypeGet() { return m_APIType; }

int ZorvAlgorithm::PowerUp() {
    if (!m_ProgAPI_p || !m_DevParms_p) return 0;
    m_ProgAPI_p->PowerSupply1Set(m_DevParms_p->VccLevel, true);
    m_ProgAPI_p->PowerSupply2Set(m_DevParms_p->VccqLevel, true);
    return m_ProgAPI_p->PowerSupply3Set(m_DevParms_p->VppLevel, true);
}

int ZorvAlgorithm::PowerDown() {
    if (!m_ProgAPI_p) return 0;
    m_ProgAPI_p->PowerSupply1Set(0, true);
    m_ProgAPI_p->PowerSupply2Set(0, true);
    return m_ProgAPI_p->PowerSupply3Set(0, true);
}

void ZorvAlgorithm::AlgorithmDestruct(ZorvAlgorithm* alg) {
    if (!alg) return;
    const uint32_t kind_word = alg->AlgoTypeGet();
    switch (kind_word & 0xFFFFu) {
    case ALGO_FLASHALG_VDTOR:
    case ALGO_FLASHALG_VDTOR2:
        delete static_cast<FlashAlgVirtualDtor*>(static_cast<FlashAlg*>(alg));
        break;
    case ALGO_STDNAND:
    case ALGO_FLASHALG64_A:
    case ALGO_FLASHALG64_B: {
        // The host holds the FlashAlg part; the object starts with its
        // AlgImagePaging part, whose destructor destroys the whole object.
        AlgImagePaging* whole = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        // The stored word: the kind query of an algorithm may mask bit 31.
        if (alg->m_AlgoType & ALGO_IN_ALIGNED_BUF) {
            dbgprintf("ZorvAlg Destruct: manual delete from LM_Phapi buffer\n");
            void* start = dynamic_cast<void*>(whole);
            whole->~AlgImagePaging();
            LM_Phapi::AlignedBufFree(start);
        } else {
            delete whole;
        }
        break;
    }
    case ALGO_IMAGEPAGING:
        delete dynamic_cast<AlgImagePaging*>(alg);
        break;
    default:
        break;
    }
}
