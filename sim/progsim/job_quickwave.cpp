/*
 * Puts the image buffer on the simulated programmer's mass storage for the lifetime of one object,
 * and decides from the FPGA kind and the features whether a job gets that object at all.
 */
#include "job_quickwave.h"

#include "fpga/programmer.h"

namespace progsim {

bool QuickwaveDisabled(const JobOptions& o) {
    for (const NumericFeature& f : o.features)
        if (f.name == "Disable Quickwave") return f.value != 0;  // a feature is given once
    return false;
}

QuickwaveMedium::QuickwaveMedium(sim::Programmer& p, const uint8_t* data, uint64_t bytes)
    : programmer_(p),
      stream_(p.Host(), sim::QwStream::Engine{[&p](uint64_t pos) { return p.Fpga().MassStorageReadAhead(pos); },
                                              [&p] { return p.Fpga().MassStorageReadPointer(); }}) {
    stream_.SetImageView(data, bytes);
    programmer_.Fpga().AttachMassStorage(stream_.Medium());
}

// Detaches the medium before stream_ is destroyed, since members go after the destructor body;
// otherwise the FPGA would keep a pointer to a dead object.
QuickwaveMedium::~QuickwaveMedium() { programmer_.Fpga().AttachMassStorage(nullptr); }

std::unique_ptr<QuickwaveMedium> QuickwaveMediumFor(FpgaKind fpga, const JobOptions& o, sim::Programmer& p,
                                                    const uint8_t* data, uint64_t bytes) {
    if (fpga != FpgaKind::Quickwave || QuickwaveDisabled(o)) return nullptr;
    return std::make_unique<QuickwaveMedium>(p, data, bytes);
}

}  // namespace progsim
