// Writing HTTP traffic to the diagnostic log.
#pragma once
#include <string>

// Appends `text` to the diagnostic log exactly as it stands (never read as a format), however
// long it is; a NUL byte is written as the two characters "\0".
void LogVerbatim(const std::string& text);

// A copy of a request whose Authorization header value is replaced by "Basic ********", so that
// credentials never reach the log.
std::string MaskAuthorizationForLog(const std::string& request);
