// Limits of the FTP receiver, in one place.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ftp {

// Connections at once, over all accounts.
constexpr unsigned kMaxClients = 16;
// Connections being closed (to make room) that may still hold a thread beyond kMaxClients.
constexpr unsigned kMaxClosingClients = 16;
// Connections at once that have not logged in. A newcomer beyond them closes the oldest one that
// has not started a password check (idle ones first), so connections that never log in cannot keep
// a client that does from its login; the other places stay for logged-in clients.
constexpr unsigned kMaxPendingLogins = 4;
// Default time from connecting until logged in.
constexpr unsigned kDefaultLoginTimeLimitMs = 5000;
// Passive data ports are never below this (the system's own services live there).
constexpr unsigned kMinDataPort = 1024;
// An upload stops while the disk holding it has less than this free.
constexpr uint64_t kDiskReserveBytes = 256ull << 20;
// The free disk space is looked at again after every so many bytes written.
constexpr uint64_t kFreeSpaceCheckBytes = 16ull << 20;
// Addresses whose refused connections are logged (one line each); further ones are not.
constexpr size_t kMaxLoggedRefusedPeers = 64;

}  // namespace ftp
