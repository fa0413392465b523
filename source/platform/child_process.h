// Running a console program and reading what it prints, within limits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct CaptureLimits {
  size_t maxBytes = 1024 * 1024;  // more output than this ends the child
  uint32_t timeoutMs = 10000;     // a child still running after this is ended
};

enum class CaptureOutcome {
  kFinished,        // the child closed its output; `output` holds all of it
  kNotStarted,      // the program could not be started
  kTooMuchOutput,   // ended after maxBytes; `output` holds what was read
  kTimedOut,        // ended after timeoutMs; `output` holds what was read
};

// Runs the program at `programPath` (a full path: no search path is consulted) with the
// arguments, without a console window, standard output and standard error going to one pipe and
// no standard input. The text is taken as the child writes it (no code page conversion).
// Windows: the command line is the quoted path, a space and the arguments. Portable build: the
// arguments are split at spaces.
CaptureOutcome RunProgramCapture(const std::string& programPath, const std::string& arguments,
                                 const CaptureLimits& limits, std::string& output);

// Full path of a program in the system folder (Windows: GetSystemDirectory, e.g.
// "C:\\Windows\\system32\\net.exe"); empty when the folder is unknown (always in the portable build).
std::string SystemProgramPath(const std::string& fileName);

}  // namespace plat
