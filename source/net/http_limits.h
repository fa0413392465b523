// Limits of the web-service HTTP client, in one place.
#pragma once
#include <cstddef>

// Bytes asked of each read from the socket.
constexpr size_t kHttpReceiveBlock = 32768;
// The exchange ends when the open connection has been silent this long.
constexpr int kHttpIdleMs = 5000;
// An answer still incomplete after this long fails, even while data keeps trickling in.
constexpr int kHttpTotalMs = 60000;
// The largest answer accepted, framing included. A larger Content-Length or chunk size is
// refused when it is announced, before anything of it is stored.
constexpr size_t kHttpMaxAnswerBytes = size_t{16} << 20;
// The longest line of chunked framing: a chunk-size line with its extensions, or one trailer field.
constexpr size_t kHttpMaxChunkLineBytes = 4096;
// The largest trailer section after the last chunk.
constexpr size_t kHttpMaxTrailerBytes = 16384;
// A send that cannot make progress for this long fails as timed out.
constexpr int kHttpSendStallMs = 5000;
