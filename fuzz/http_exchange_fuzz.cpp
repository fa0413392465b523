// Fuzz target: reading and reducing an HTTP answer, and the SOAP call on top of it, with the
// answer arriving in blocks of fuzzer-chosen sizes from a fake connection (chunked and
// Content-Length framing included).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/soap_layer.h"
#include "net/stream_connection.h"

namespace {
// Plays back a prepared list of blocks, one per Receive, whatever was sent. After the last block
// it reports success with 0 bytes, the end of the stream.
class FuzzConnection : public IStreamConnection {
 public:
  FuzzConnection(int connectResult, int sendResult, std::vector<std::string> blocks)
      : m_connect(connectResult), m_send(sendResult), m_blocks(std::move(blocks)) {}
  int Connect(const std::string&, int) override { return m_connect; }
  int Send(const char*, size_t) override { return m_send; }
  int Receive(char* buffer, size_t size, size_t& received) override {
    received = 0;
    if (m_next >= m_blocks.size()) return 0;
    const std::string& b = m_blocks[m_next++];
    // The literal is split because "\xfffa" would be read as one long hex escape. A block with
    // exactly these five bytes stands for a receive error.
    if (b == "\xff" "fail") return 10054;
    received = b.size() < size ? b.size() : size;
    b.copy(buffer, received);
    return 0;
  }
  int WaitReadable(int) override { return 1; }
  void Close() override {}

 private:
  int m_connect, m_send;
  std::vector<std::string> m_blocks;
  size_t m_next = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int connectResult = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 10060 : 0;
  int sendResult = in.ConsumeIntegralInRange<int>(0, 31) == 0 ? 10054 : 0;
  size_t limit = in.ConsumeBool() ? 1024 : (size_t{16} << 20);
  std::vector<std::string> blocks;
  while (in.remaining_bytes() > 0 && blocks.size() < 64) {
    size_t n = in.ConsumeIntegralInRange<size_t>(1, 4096);
    blocks.push_back(in.ConsumeBytesAsString(n));
  }

  CSoapLayer soap;
  soap.SetServer("scanner", 80);
  soap.SetCredentials("user", "password");
  HttpExchangeLimits limits;
  limits.maxAnswerBytes = limit;
  soap.SetLimits(limits);
  soap.SetConnectionFactory([&] { return std::make_unique<FuzzConnection>(connectResult, sendResult, blocks); });
  CXmlElement body;
  std::string error = soap.Call("/ssm/Management/Job", "urn:x#GetJobList", "<a/>", body, false);
  if (!error.empty() && !body.IsNull()) __builtin_trap();  // an error never comes with a body
  if (!error.empty() && error[0] == '\0') __builtin_trap();  // an error text is never blank as a C text
  if (!body.IsNull()) (void)body.FindChild("x").TextAt(0);
  return 0;
}
