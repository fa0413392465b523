// Limits of the job monitoring and of the text a scanner sends back.
#pragma once
#include <cstddef>
#include <cstdint>

namespace joblimits {
// Longest piece of scanner text (status word, fault reason, job id, attribute) that is logged or
// shown; longer text is cut.
constexpr size_t kMaxScannerTextChars = 256;
// Longest error text made from a scanner's answer (a failed request's answer may be the whole
// document the scanner sent) that is logged or shown; longer text is cut.
constexpr size_t kMaxScannerAnswerChars = 1024;
// Longest job id that is sent back to the scanner.
constexpr size_t kMaxJobIdChars = 256;
// Distinct unknown status words logged per job; a scanner inventing a new word at every poll
// gets no more log lines than this.
constexpr size_t kMaxLoggedStatusWords = 32;
// A job without a new page and without a change of status for this long is given up
// ("JobStallSeconds" of the Debug section).
constexpr int kDefaultJobStallSeconds = 600;
constexpr int kMinJobStallSeconds = 1;
}  // namespace joblimits
