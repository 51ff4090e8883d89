// StdNand's bus lines between the processor and the FPGA's NAND sequencer.
// While the switch masks are set the sequencer drives the data lines and the
// control pins; a processor cycle on the data port then is one the hardware
// does not tolerate. Every hand-over of a road is a SequencerHold, so no way
// out of a road, a raised error included, leaves the lines with the
// sequencer.
#include "core/NANDAPI.h"
#include "core/stdnand.h"

StdNand::SequencerHold::SequencerHold(StdNand& nand, int mux, int input)
    : m_nand(nand), m_mux(mux), m_input(input) {
    m_nand.m_SeqHold_p = this;
    ToSequencer();
}

StdNand::SequencerHold::~SequencerHold() {
    // Given back even when the hand-over itself raised half-way.
    if (m_held) m_nand.m_NandApi_p->SM_ResetSwitchMask();
    m_held = false;
    m_nand.m_SeqHold_p = nullptr;
}

void StdNand::SequencerHold::ToProcessor() {
    m_nand.m_NandApi_p->SM_ResetSwitchMask();
    m_held = false;
}

void StdNand::SequencerHold::ToSequencer() {
    m_held = true;
    m_nand.m_NandApi_p->SM_SetSwitchMask(m_mux, m_input);
}

void StdNand::BusToProcessor() {
    if (m_SeqHold_p) m_SeqHold_p->ToProcessor();
}

void StdNand::BusToSequencer() {
    if (m_SeqHold_p) m_SeqHold_p->ToSequencer();
}

void StdNand::ReclaimBusLines() {
    if (m_NandApi_p->SpeedUpInstalled()) m_NandApi_p->SM_ResetSwitchMask();
}
