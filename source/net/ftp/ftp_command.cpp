/*
 * Turns the bytes of the control connection into command lines, dropping Telnet sequences on the
 * way, and splits a line into verb and argument. Feed appends bytes and Next examines them one by
 * one. The unfinished line and the Telnet state are kept in the reader, so a line or a sequence
 * may be cut at any byte between two calls of Feed.
 */
#include "net/ftp/ftp_command.h"

#include <cctype>

namespace ftp {
namespace {
constexpr unsigned char kIac = 255;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
}  // namespace

void CFtpLineReader::Feed(const char* data, size_t size) {
  // Examined bytes are released only once all of them are used up, so feeding without draining
  // Next first makes the buffer grow.
  if (m_nInputPos == m_strInput.size()) {
    m_strInput.clear();
    m_nInputPos = 0;
  }
  m_strInput.append(data, size);
}

CFtpLineReader::Result CFtpLineReader::Next(std::string& line) {
  // Too long is final: the buffer was dropped, and each later call gives the same answer.
  if (m_bTooLong) return Result::kTooLong;
  while (m_nInputPos < m_strInput.size()) {
    unsigned char c = static_cast<unsigned char>(m_strInput[m_nInputPos++]);
    if (m_nTelnetState == 1) {
      if (c == kIac) {
        m_strLine.push_back(static_cast<char>(c));
        m_nTelnetState = 0;
      } else if (c >= kWill && c <= kDont) {
        // These four commands carry an option byte, so one more byte has to be skipped.
        m_nTelnetState = 2;
      } else {
        m_nTelnetState = 0;  // a two-byte command (IP, DM, AYT, ...): dropped
      }
    } else if (m_nTelnetState == 2) {
      m_nTelnetState = 0;  // the option byte of a negotiation: dropped
    } else if (c == kIac) {
      m_nTelnetState = 1;
    } else if (c == '\n') {
      if (!m_strLine.empty() && m_strLine.back() == '\r') m_strLine.pop_back();
      line.swap(m_strLine);
      m_strLine.clear();
      return Result::kLine;
    } else {
      m_strLine.push_back(static_cast<char>(c));
    }
    // The CR of the line end may still follow, so the limit allows one byte more before it triggers.
    if (m_strLine.size() > kMaxCommandLine + 1 ||
        (m_strLine.size() == kMaxCommandLine + 1 && m_strLine.back() != '\r')) {
      // 4096 characters and a CR still pass; a 4097th character other than CR ends up here.
      m_bTooLong = true;
      m_strInput.clear();
      m_nInputPos = 0;
      return Result::kTooLong;
    }
  }
  return Result::kNeedMore;
}

FtpCommand ParseFtpCommand(const std::string& line) {
  FtpCommand cmd;
  size_t space = line.find(' ');
  // Without a space, find gives npos and substr takes the whole line. "USER " has an argument,
  // though an empty one.
  std::string verb = line.substr(0, space);
  if (space != std::string::npos) {
    cmd.strArg = line.substr(space + 1);
    cmd.bHasArg = true;
  }
  // A bad verb leaves strVerb empty, but the argument found above stays filled in.
  if (verb.size() < 3 || verb.size() > 4) return cmd;
  for (char& ch : verb) {
    if (!std::isalpha(static_cast<unsigned char>(ch))) return cmd;
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  cmd.strVerb = verb;
  return cmd;
}

std::string LoggableCommand(const std::string& line) {
  // Whatever follows "PASS" is masked, also when the line is malformed.
  bool pass = line.size() >= 4;
  // Case does not matter and no space is needed, so "passsecret" is masked too.
  for (size_t i = 0; pass && i < 4; ++i) pass = std::toupper(static_cast<unsigned char>(line[i])) == "PASS"[i];
  std::string text = pass ? std::string("PASS ********") : line;
  for (char& ch : text) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) ch = '?';
  }
  return text;
}

}  // namespace ftp
