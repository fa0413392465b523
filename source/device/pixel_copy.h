// Row copies on the way to the application: red and blue exchanged for 24-bit rows, bits inverted
// for black-and-white rows of the other pixel flavour, as fast as plain copies where possible.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies `pixels` 3-byte pixels, exchanging the first and third byte of each.
void CopySwappingRedBlue(uint8_t* dest, const uint8_t* src, size_t pixels);
// Copies `bytes` bytes, each inverted.
void CopyInverted(uint8_t* dest, const uint8_t* src, size_t bytes);
// Copies `rows` rows of `bytes` bytes each, row k from src + k * srcStep to dest + k * destStep.
// Rows of a page are short for a call each: whole rows are copied inline, in vector registers.
void CopyRows(uint8_t* dest, ptrdiff_t destStep, const uint8_t* src, ptrdiff_t srcStep, size_t rows, size_t bytes);
