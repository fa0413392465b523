// Portable build: the signal is a flag, a folder watch never fires (callers fall back to their
// time limit), and the message queue is the simulated one.
#include <chrono>
#include <thread>

#include "platform/messages.h"
#include "platform/wake_wait.h"

namespace plat {

WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;
void WakeSignal::Set() { m_bRaised = true; }
bool WakeSignal::Take() { return m_bRaised.exchange(false); }

FolderWatch::~FolderWatch() { Stop(); }
bool FolderWatch::Start(const std::string&) { return false; }
void FolderWatch::Stop() { m_handle = nullptr; }
bool FolderWatch::Take() { return false; }

WakeReason WaitForWake(WakeSignal* signal, FolderWatch*, uint32_t ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (signal && signal->IsRaised()) return WakeReason::kSignal;
    if (fake::PendingCount() > 0) return WakeReason::kMessage;
    if (std::chrono::steady_clock::now() >= end) return WakeReason::kTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace plat
