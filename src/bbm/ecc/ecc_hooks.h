// How the ECC library reports trouble.
//
// The engines raise an error only for a misuse by their caller: code
// parameters that define no code (a polynomial that is not primitive, a
// generator too large for the engine) or a message longer than the code.
// The failing call then answers false (or an engine reports !ok()).
#pragma once

#include <cstdint>

// Receives code 32 and an "assert failed: ..." message with the line and the
// source file name of the check; by default ExcErrorMsg. Null keeps the
// library silent apart from its false answers.
using EccErrorHandler = void (*)(uint32_t code, uint16_t line, const char* file, const char* msg);
extern EccErrorHandler ecc_error_handler;

// Debug-console text of the ECC code (whole lines, with their own "\n"); by
// default the debug console. Null drops the text.
using EccConsoleHandler = void (*)(const char* text);
extern EccConsoleHandler ecc_console_handler;

// Raises error 32 through the error hook, when one is set.
void EccAssertFailed(uint16_t line, const char* file, const char* msg);
// Writes the text through the console hook, when one is set.
void EccConsolePrint(const char* text);
