// Times SOAP calls against a running scanner (or the simulator): one GetJobList call per
// round, each on its own connection as in production. Prints the median, minimum and maximum
// in milliseconds.
//   soap_call_bench --host H --port P [--user U --password W] --template jobstat.xml
//                   [--job-id 1] [--rounds 50] [--namespace URI]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/soap_layer.h"
#include "net/soap_operations.h"
#include "platform/sockets.h"

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", user, password, templatePath, jobId = "1", ns = kManagementNamespace;
  int port = 0, rounds = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--host") host = v;
    else if (a == "--port") port = std::atoi(v.c_str());
    else if (a == "--user") user = v;
    else if (a == "--password") password = v;
    else if (a == "--template") templatePath = v;
    else if (a == "--job-id") jobId = v;
    else if (a == "--rounds") rounds = std::atoi(v.c_str());
    else if (a == "--namespace") ns = v;
    else {
      std::fprintf(stderr, "soap_call_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::ifstream f(templatePath, std::ios::binary);
  std::string body(std::istreambuf_iterator<char>(f), {});
  size_t marker = body.find(kJobIdMarker);
  if (port <= 0 || rounds <= 0 || marker == std::string::npos) {
    std::fprintf(stderr, "soap_call_bench: need --port, --rounds > 0 and a template with %s\n", kJobIdMarker);
    return 2;
  }
  body.insert(marker, jobId);

  plat::SocketLibrary sockets;
  CSoapLayer soap;
  soap.SetServer(host, port);
  if (!user.empty() || !password.empty()) soap.SetCredentials(user, password);
  const std::string action = ns + kGetJobListAction;
  std::vector<double> ms;
  for (int i = 0; i < rounds + 3; ++i) {
    CXmlElement answer;
    auto start = std::chrono::steady_clock::now();
    std::string error = soap.Call(kJobPath, action, body, answer, false);
    auto end = std::chrono::steady_clock::now();
    if (!error.empty() || answer.FindChild("GetJobListResponse").IsNull()) {
      std::fprintf(stderr, "soap_call_bench: call failed: %s\n", error.empty() ? "no GetJobListResponse" : error.c_str());
      return 1;
    }
    if (i >= 3) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());  // 3 warm-up calls
  }
  std::sort(ms.begin(), ms.end());
  std::printf("rounds=%d median_ms=%.3f min_ms=%.3f max_ms=%.3f\n", rounds, ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}
