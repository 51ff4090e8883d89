// Arithmetic in GF(2^m), m = 2..16, by shift and add: for building code
// tables and generators, not for inner loops. An element is a polynomial
// in alpha = x modulo the field polynomial (bit m set).
#pragma once

#include <cstdint>

uint32_t GfMultiply(uint32_t a, uint32_t b, int m, uint32_t field_poly);
// alpha^e.
uint32_t GfPower(uint32_t e, int m, uint32_t field_poly);
// Whether alpha has order 2^m - 1, that is whether the polynomial is primitive.
bool GfPolyIsPrimitive(int m, uint32_t field_poly);
