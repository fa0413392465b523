// A scripted connection for exchange tests that need no network: connect results, a send
// result and the blocks that successive reads return (then the peer's close).
#pragma once
#include <deque>
#include <string>

#include "net/stream_connection.h"

class FakeConnection : public IStreamConnection {
 public:
  std::deque<int> connectResults;  // one per attempt; 0 once exhausted
  int sendResult = 0;
  std::deque<std::string> blocks;
  int connectCalls = 0;
  int closeCalls = 0;
  std::string sent;

  int Connect(const std::string&, int) override {
    ++connectCalls;
    if (connectResults.empty()) return 0;
    int r = connectResults.front();
    connectResults.pop_front();
    return r;
  }
  int Send(const char* data, size_t length) override {
    if (sendResult == 0) sent.append(data, length);
    return sendResult;
  }
  int Receive(char* buffer, size_t size, size_t& received) override {
    received = 0;
    if (blocks.empty()) return 0;
    std::string& b = blocks.front();
    received = b.size() < size ? b.size() : size;
    b.copy(buffer, received);
    b.erase(0, received);
    if (b.empty()) blocks.pop_front();
    return 0;
  }
  int WaitReadable(int) override { return 1; }
  void Close() override { ++closeCalls; }
};
