// Memory of parsing answers of the maximal answer size: hostile ones made of the smallest items
// the parser stores (empty elements, bare attributes, text between empty elements) and
// legitimate ones (a long job list, a long attribute answer). Each case runs in a child process
// of its own, so the peak figures do not mix.
//
// usage: xml_parse_memory [CASE...]   (all cases without arguments)
// Prints per case: input size, parse error code, the heap bytes the tree holds once parsed
// (and per input byte), and the peak resident size above the size before the parse.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "net/xml_parser.h"

namespace {

constexpr size_t kAnswerBytes = size_t{16} << 20;  // the HTTP layer's largest answer
constexpr char kHead[] = "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n<env:Body>\r\n";
constexpr char kTail[] = "\r\n</env:Body>\r\n</env:Envelope>\r\n";

// Repeats `unit` to fill an answer of about `bytes` (envelope included).
std::string Fill(const std::string& open, const std::string& unit, const std::string& close, size_t bytes) {
  std::string s = kHead + open;
  size_t room = bytes - s.size() - close.size() - sizeof kTail;
  s.reserve(bytes);
  for (size_t n = room / unit.size(); n > 0; --n) s += unit;
  return s + close + kTail;
}

std::string JobList(size_t bytes) {
  std::string job =
      "<JobInfo>\r\n<JobID>1234567</JobID>\r\n<Status>Completed</Status>\r\n"
      "<FaultReason>None</FaultReason>\r\n</JobInfo>\r\n";
  return Fill("<GetJobListResponse xmlns=\"http://www.kelvandra.com/2003/12/ssm/management/job\">\r\n", job,
              "</GetJobListResponse>", bytes);
}

std::string Attributes(size_t bytes) {
  std::string attr = "<Attribute name=\"resolution\">600</Attribute>\r\n";
  return Fill("<GetAttributeResponse><Object name=\"urn:kelvandra:names:ssm:1.0:management:scanCapability\">\r\n",
              attr, "</Object></GetAttributeResponse>", bytes);
}

struct Case {
  const char* name;
  std::string (*make)();
};
const Case kCases[] = {
    {"empty-elements-16MB", [] { return Fill("", "<a/>", "", kAnswerBytes); }},
    {"empty-elements-1MB", [] { return Fill("", "<a/>", "", 1 << 20); }},
    {"bare-attributes-16MB", [] { return Fill("<a", " b", "/>", kAnswerBytes); }},
    {"text-and-elements-16MB", [] { return Fill("", "x<a/>", "", kAnswerBytes); }},
    {"job-list-16MB", [] { return JobList(kAnswerBytes); }},
    {"job-list-4MB", [] { return JobList(4 << 20); }},
    {"job-list-300KB", [] { return JobList(300 << 10); }},
    {"attributes-300KB", [] { return Attributes(300 << 10); }},
};

long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, std::strlen(key), key) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

// Bytes handed out by malloc, the large blocks it maps on their own included.
size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

int RunCase(const Case& c) {
  const std::string text = c.make();
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present size
  const long rssBefore = StatusKb("VmRSS:");
  const size_t heapBefore = HeapInUse();
  XmlParseResult result;
  CXmlElement top = ParseXmlText(text.c_str(), nullptr, &result);
  const size_t heapAfter = HeapInUse();
  const long peak = StatusKb("VmHWM:");
  const double tree = static_cast<double>(heapAfter - heapBefore);
  std::printf("%-24s input %6.2f MiB  error %2d  tree %8.2f MiB (%6.2f per input byte)  peak +%8.2f MiB\n", c.name,
              text.size() / 1048576.0, result.error, tree / 1048576.0, tree / static_cast<double>(text.size()),
              (peak - rssBefore) / 1024.0);
  std::fflush(stdout);  // the child leaves with _exit
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  for (const Case& c : kCases) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], c.name) == 0;
    if (!wanted) continue;
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) _exit(RunCase(c));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%-24s failed\n", c.name);
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
