// The subset of the real-time OS the module uses: signals, delay, process
// stop, the debug console, the load-module configuration record and the
// static-process declaration.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t SIGSELECT;
typedef uint32_t OSBUFSIZE;
typedef uint32_t OSTIME;
typedef uintptr_t PROCESS;
typedef uint8_t OSPRIORITY;
typedef void OSENTRYPOINT(void);

// A signal buffer starts with its number; the rest is the sender's layout.
union SIGNAL {
    SIGSELECT sig_no;
};

// Allocates a signal buffer of `size` bytes (at least the number word).
union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sig_no);
// Sends the buffer to a process; the caller's pointer becomes null.
void send(union SIGNAL** sig, PROCESS to);
// Waits for the first queued signal whose number is in the selection:
// sel[0] is the count of numbers that follow; a count of 0 takes any signal.
// Signals not selected stay queued in their order.
union SIGNAL* receive(const SIGSELECT* sel);
// The process that sent the buffer.
PROCESS sender(union SIGNAL** sig);
void free_buf(union SIGNAL** sig);
// Sleeps for the given number of milliseconds.
void delay(OSTIME ms);
PROCESS current_process();
// Stops the calling process; does not return.
[[noreturn]] void kill_proc(PROCESS pid);

// The debug console.
int dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A static prioritized process that the module's main process creates at
// start-up in the module's default block.
struct OseStaticProcess {
    const char* name;
    OSENTRYPOINT* entry;
    OSBUFSIZE stack_size;
    OSPRIORITY priority;
};

// What the module declares to the OS's load-module start-up: the configuration
// record (raw bytes of the section), its static processes and its heap size.
struct OseLoadModule {
    uint8_t* configuration;        // the record, as linked
    size_t configuration_size;
    const OseStaticProcess* static_processes;
    size_t static_process_count;
    size_t heap_size;
};

// The module's declaration, defined by the module.
extern const OseLoadModule ose_load_module;
