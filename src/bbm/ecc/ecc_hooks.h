// How the ECC library reports trouble without depending on the glue object.
//
// The engines raise an error only for a misuse by their caller: code
// parameters that define no code (a polynomial that is not primitive, a
// generator too large for the engine) or a message longer than the code.
// The failing call then answers false (or an engine reports !ok()).
#pragma once

#include <cstdint>

// ERROR HOOK. Receives code 32 and an "assert failed: ..." message with the
// line and the source file name of the check. Null (the default) keeps the
// library silent apart from its false answers; the glue points it at
// ExcErrorMsg once a host pointer is registered.
using EccErrorHandler = void (*)(uint32_t code, uint16_t line, const char* file, const char* msg);
extern EccErrorHandler ecc_error_handler;

// CONSOLE HOOK. Debug-console text of the ECC code (whole lines, with their
// own "\n"). Null (the default) drops the text; the glue points it at a
// printer that forwards to dbgprintf.
using EccConsoleHandler = void (*)(const char* text);
extern EccConsoleHandler ecc_console_handler;

// Raises error 32 through the error hook, when one is set.
void EccAssertFailed(uint16_t line, const char* file, const char* msg);
// Writes the text through the console hook, when one is set.
void EccConsolePrint(const char* text);
