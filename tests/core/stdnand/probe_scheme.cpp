#include "core/stdnand/probe_scheme.h"

#include "bbm/BBSchemeFrame.h"
#include "host/sim_host.h"

namespace stdnandtest {

ProbeScheme::Config ProbeScheme::config;
ProbeScheme::Record ProbeScheme::record;

namespace {
BBSchemeRecord gRecord = {"Probe scheme", "..\\probe_scheme.cpp", int(ProbeScheme::kNumber),
                          &ProbeScheme::Construct, 0};
bool QueryProbe(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) { return BBSchemeAnswer(gRecord, q, out); }
}  // namespace

void ProbeScheme::Reset() {
    config = Config();
    record = Record();
}

void ProbeScheme::Register() { BadBlockMgr::AddBBScheme(&QueryProbe); }

BadBlockMgr* ProbeScheme::Construct(BB_SCHEME_PARAMS* params) {
    ++record.constructed;
    if (params) record.params = *params;
    return BBSchemeConstruct<ProbeScheme>(params);
}

// The base lists are left out on purpose: the scheme takes no host buffer,
// so the algorithm's own allocations are the only ones a test sees.
void ProbeScheme::Initialize() { ++record.initialized; }

void ProbeScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    ++record.translations;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = logical + config.offset[s];
}

ProbeScheme::~ProbeScheme() {
    ++record.destroyed;
    if (auto* host = dynamic_cast<sim::SimHost*>(m_flashapi_p)) {
        record.host_buffers_at_dtor = host->OutstandingBuffers().size();
        record.hw_mode_calls_at_dtor = host->CallsOf("HWModeSet").size();
    }
}

}  // namespace stdnandtest
