// Base64 text of a byte string (standard alphabet, "=" padding, no line breaks).
#pragma once
#include <cstddef>
#include <string>

// Encodes `length` bytes at `data`; the result has ((length + 2) / 3) * 4 characters.
std::string Base64Encode(const void* data, size_t length);
std::string Base64Encode(const std::string& bytes);
