// FTP control connection text: assembling command lines from the byte stream (with the Telnet
// sequences that RFC 959 clients may send) and splitting a line into verb and argument.
#pragma once
#include <cstddef>
#include <string>

namespace ftp {

// Longest command line accepted (without its line end). A longer line closes the connection.
constexpr size_t kMaxCommandLine = 4096;

// Collects command lines from the bytes of the control connection.
// Telnet: IAC IAC is a 0xFF data byte; IAC WILL/WONT/DO/DONT <option> and every other IAC <command>
// (IP, DM, ...) are dropped. Lines end with LF; a CR right before it is removed.
class CFtpLineReader {
 public:
  enum class Result { kLine, kNeedMore, kTooLong };

  // Feeds bytes; call Next() until it answers kNeedMore before feeding again.
  void Feed(const char* data, size_t size);
  // Takes the next complete line out of the fed bytes.
  Result Next(std::string& line);
  // Whether a line has been started but not finished (bytes are waiting for their line end).
  bool HasPartialLine() const { return !m_strLine.empty() || m_nTelnetState != 0; }
  // Bytes fed but not yet examined.
  size_t Buffered() const { return m_strInput.size() - m_nInputPos; }

 private:
  std::string m_strInput;  // fed bytes not yet examined, from m_nInputPos
  size_t m_nInputPos = 0;
  std::string m_strLine;   // the line being assembled
  int m_nTelnetState = 0;  // 0 data, 1 after IAC, 2 after IAC WILL/WONT/DO/DONT
  bool m_bTooLong = false;
};

// A command line split into its verb (upper case) and its argument (the text after the first space,
// unchanged). A verb is 3 or 4 letters; anything else leaves the verb empty.
struct FtpCommand {
  std::string strVerb;
  std::string strArg;
  bool bHasArg = false;
};
FtpCommand ParseFtpCommand(const std::string& line);

// The command text as it may be logged: the password of PASS is masked, control characters are
// replaced so that a line cannot forge further log lines.
std::string LoggableCommand(const std::string& line);

}  // namespace ftp
