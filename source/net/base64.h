// Base64 text of a byte string and back (standard alphabet, "=" padding, no line breaks).
#pragma once
#include <cstddef>
#include <string>

// Encodes `length` bytes at `data`; the result has ((length + 2) / 3) * 4 characters.
std::string Base64Encode(const void* data, size_t length);
std::string Base64Encode(const std::string& bytes);
// Decodes canonical base64 (length a multiple of 4, "=" only as padding at the end, no other
// characters); false for anything else, leaving out unspecified.
bool Base64Decode(const std::string& text, std::string& out);
