// Row copies on the way to the application: red and blue exchanged for 24-bit rows, bits inverted
// for black-and-white rows of the other pixel flavour, as fast as plain copies where possible.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies `pixels` 3-byte pixels, exchanging the first and third byte of each.
void CopySwappingRedBlue(uint8_t* dest, const uint8_t* src, size_t pixels);
// Copies `bytes` bytes, each inverted.
void CopyInverted(uint8_t* dest, const uint8_t* src, size_t bytes);
