#include "bbm/ecc/ecc_hooks.h"

EccErrorHandler ecc_error_handler = nullptr;
EccConsoleHandler ecc_console_handler = nullptr;

void EccAssertFailed(uint16_t line, const char* file, const char* msg) {
    if (ecc_error_handler) ecc_error_handler(32, line, file, msg);
}

void EccConsolePrint(const char* text) {
    if (ecc_console_handler) ecc_console_handler(text);
}
