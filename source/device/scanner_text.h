// Text that comes from the scanner, made safe to log, show or send back.
#pragma once
#include <string>

// The text cut to joblimits::kMaxScannerTextChars bytes (never inside a UTF-8 sequence, "..."
// appended when cut), with control characters replaced by '?'.
std::string ScannerTextForDisplay(const std::string& text);

// An error text that may hold a scanner's answer, cut to joblimits::kMaxScannerAnswerChars the
// same way; line breaks and tabs stay, other control characters become '?'.
std::string ScannerAnswerForDisplay(const std::string& text);

// Why a job id cannot be sent back to the scanner ("empty", "too long", "control characters"), or
// null when it can.
const char* JobIdProblem(const std::string& id);
