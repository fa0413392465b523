// Command lines from the control connection: assembling, Telnet sequences, the length limit, verbs,
// and what may be logged of them.
#include "net/ftp/ftp_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ftp::CFtpLineReader;

// Feeds the chunks one by one to a single reader and collects the lines that come out, so the
// split of the chunks must not show in the result. tooLong is only ever set to true; a caller that
// reuses the flag has to clear it first.
std::vector<std::string> Lines(const std::vector<std::string>& chunks, bool* tooLong = nullptr) {
  CFtpLineReader reader;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    reader.Feed(chunk.data(), chunk.size());
    std::string line;
    // One chunk can hold several lines, so the reader is drained before the next Feed. Any result
    // other than a line ends the draining of this chunk.
    for (;;) {
      CFtpLineReader::Result r = reader.Next(line);
      if (r == CFtpLineReader::Result::kLine) {
        lines.push_back(line);
        continue;
      }
      if (r == CFtpLineReader::Result::kTooLong && tooLong) *tooLong = true;
      break;
    }
  }
  return lines;
}

// Some literals are written in two pieces because a hex escape takes every hex digit that follows:
// "\xFFb" would be read as one escape, not as 0xFF and 'b'.
TEST(FtpLineReader, AssemblesLinesAcrossChunks) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"CRLF", {"USER a\r\nPASS b\r\n"}, {"USER a", "PASS b"}},
      {"bare LF", {"NOOP\nQUIT\n"}, {"NOOP", "QUIT"}},
      {"split anywhere", {"US", "ER a\r", "\nNO", "OP\r\n"}, {"USER a", "NOOP"}},
      {"half a line waits", {"STOR image-00"}, {}},
      {"empty line", {"\r\n"}, {""}},
      {"IAC IAC is one 0xFF byte", {"STOR a\xFF\xFF" "b\r\n"}, {"STOR a\xFF" "b"}},
      {"IAC IP IAC DM before ABOR", {"\xFF\xF4\xFF\xF2" "ABOR\r\n"}, {"ABOR"}},
      {"negotiation dropped", {"\xFF\xFB\x01NOOP\r\n"}, {"NOOP"}},
      {"negotiation split", {"\xFF", "\xFD", "\x03NOOP\r\n"}, {"NOOP"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.chunks), c.lines) << c.what;
}

// The limit counts the line without its end: 4096 characters plus CRLF pass, 4097 do not.
TEST(FtpLineReader, RefusesLinesOver4096Bytes) {
  bool tooLong = false;
  std::string longest(4096, 'a');
  EXPECT_EQ(Lines({longest + "\r\n"}, &tooLong), std::vector<std::string>{longest});
  EXPECT_FALSE(tooLong);

  tooLong = false;
  EXPECT_TRUE(Lines({longest + "a\r\n"}, &tooLong).empty());
  EXPECT_TRUE(tooLong);

  // Without any line end the limit triggers as soon as it is passed.
  tooLong = false;
  // The fifth chunk brings the unfinished line to 5000 bytes, past 4096. The remaining chunks are
  // still fed and must not produce a line.
  std::vector<std::string> endless(100, std::string(1000, 'x'));
  EXPECT_TRUE(Lines(endless, &tooLong).empty());
  EXPECT_TRUE(tooLong);
}

// One space ends the verb and the rest is kept as it is, so a second space belongs to the
// argument. "CWD " has an argument that is empty, unlike "PWD". A verb of the wrong length or with
// a digit comes back empty, while its argument is still split off.
TEST(FtpCommandParser, SplitsVerbAndArgument) {
  struct Case {
    const char* line;
    const char* verb;
    const char* arg;
    bool hasArg;
  } cases[] = {
      {"USER scan", "USER", "scan", true},
      {"stor image 0001.tif", "STOR", "image 0001.tif", true},
      {"PWD", "PWD", "", false},
      {"CWD ", "CWD", "", true},
      {"STOR  two", "STOR", " two", true},
      {"XY", "", "", false},
      {"ABCDE x", "", "x", true},
      {"AB1 x", "", "x", true},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    ftp::FtpCommand cmd = ftp::ParseFtpCommand(c.line);
    EXPECT_EQ(cmd.strVerb, c.verb) << c.line;
    EXPECT_EQ(cmd.strArg, c.arg) << c.line;
    EXPECT_EQ(cmd.bHasArg, c.hasArg) << c.line;
  }
}

// The mask has the same eight stars whatever follows PASS, even nothing, so the log does not give
// away the length. Control characters become '?', which keeps a client from starting a forged log
// line with CR.
TEST(FtpCommandParser, LoggableCommandHidesPasswordsAndControlCharacters) {
  EXPECT_EQ(ftp::LoggableCommand("PASS 0badc0de"), "PASS ********");
  EXPECT_EQ(ftp::LoggableCommand("pass 0badc0de"), "PASS ********");
  EXPECT_EQ(ftp::LoggableCommand("PASS\t0badc0de"), "PASS ********");
  EXPECT_EQ(ftp::LoggableCommand("PASS"), "PASS ********");
  EXPECT_EQ(ftp::LoggableCommand("USER scan"), "USER scan");
  EXPECT_EQ(ftp::LoggableCommand("STOR a\rFTP: fake\x1b[0m"), "STOR a?FTP: fake?[0m");
}

}  // namespace
