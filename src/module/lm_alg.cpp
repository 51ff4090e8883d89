// The module's process: builds the algorithm, hands it to the host in the
// signal-3 handshake and destroys it on signal 4.
#include "core/stdnand.h"
#include "module/lm_records.h"
#include "platform/ose.h"

namespace {

constexpr SIGSELECT kSigHandshake = 3;
constexpr SIGSELECT kSigDestroy = 4;

// Signals of the handshake: the number, then a pointer-sized word.
struct PtrSignal {
    SIGSELECT sig_no;
    void* ptr;
};

struct PlainSignal {
    SIGSELECT sig_no;
};

}  // namespace

void LmAlgInit() {
    ZorvAlgorithm* alg = AlgoCreate();
    if (!alg) {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        static const SIGSELECT kOnlyHandshake[] = {1, kSigHandshake};
        union SIGNAL* sig = receive(kOnlyHandshake);
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        auto* in = reinterpret_cast<PtrSignal*>(sig);
        try {
            alg->ProgApiPtrSet(static_cast<ProgAPI*>(in->ptr));
        } catch (...) {
            // An error raised while registering the host belongs to the
            // host; this process carries on with the handshake.
        }
        union SIGNAL* reply = alloc(sizeof(PtrSignal), kSigHandshake);
        reinterpret_cast<PtrSignal*>(reply)->ptr = alg;
        PROCESS to = sender(&sig);
        send(&reply, to);
        dbgprintf("LmAlgInit():  Sent ptr to ZorvAlgorithm.\n");
        free_buf(&sig);
    }

    static const SIGSELECT kAny[] = {0};
    for (;;) {
        union SIGNAL* sig = receive(kAny);
        if (sig->sig_no == kSigDestroy) {
            if (alg) {
                ZorvAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            union SIGNAL* reply = alloc(sizeof(PlainSignal), kSigDestroy);
            PROCESS to = sender(&sig);
            send(&reply, to);
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        free_buf(&sig);
    }
}

void lm_alg_main() {
    LmAlgInit();
    kill_proc(current_process());
}
