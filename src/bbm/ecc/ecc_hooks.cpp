#include "bbm/ecc/ecc_hooks.h"

#include "glue/LM_Phapi.h"
#include "platform/ose.h"

namespace {
void ConsoleText(const char* text) { dbgprintf("%s", text); }
}  // namespace

// Errors go to the host through the glue object, console text to the debug
// console; tests point the hooks elsewhere to watch them.
EccErrorHandler ecc_error_handler = &ExcErrorMsg;
EccConsoleHandler ecc_console_handler = &ConsoleText;

void EccAssertFailed(uint16_t line, const char* file, const char* msg) {
    if (ecc_error_handler) ecc_error_handler(32, line, file, msg);
}

void EccConsolePrint(const char* text) {
    if (ecc_console_handler) ecc_console_handler(text);
}
