/*
 * Checks CSoapLayer::Call from the request it sends to the body element it hands back. CallWith
 * replaces the connection through a factory to try many answers cheaply, while the fixture tests
 * talk to a ScriptedServer and then read what the server received and what the log sandbox caught.
 * Call reports through two channels, a result string that is empty on success and the body
 * element, and the tests look at both.
 */
#include "net/soap_layer.h"

#include <gtest/gtest.h>

#include <memory>

#include "net/xml_parser.h"
#include "platform/paths.h"
#include "support/log.h"
#include "unit/net/fake_connection.h"
#include "unit/log_sandbox.h"
#include "unit/net/scripted_server.h"


namespace {

const char kAction[] = "http://www.example.com/2003/12/ssm/management/statusConfig#GetAttribute";
const char kPath[] = "/ssm/Management/StatusConfig";
// Has neither a length nor chunking, so the document itself or the end of the connection must end
// the answer.
const std::string kOkHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";

// Runs one Call against a fake connection that answers with `answer`.
std::string CallWith(const std::string& answer, CXmlElement& body) {
  CSoapLayer soap;
  soap.SetServer("scanner", 80);
  // The lambda holds its own copy of the answer and makes a new connection whenever the layer asks
  // for one. An empty answer leaves the blocks empty, which stands for a peer that sends nothing.
  soap.SetConnectionFactory([answer] {
    auto c = std::make_unique<FakeConnection>();
    if (!answer.empty()) c->blocks = {answer};
    return c;
  });
  body = ParseXmlText("<stale/>");  // Call must reset it
  return soap.Call(kPath, kAction, "<request/>", body, false);
}

// An empty result does not prove that there is a body: an envelope whose Body lacks the prefix
// gives "" together with a null element, and so does an answer of no bytes. A document whose
// declaration differs from the plain form, even by one space, comes back whole as the result.
TEST(SoapLayer, AnswerForms) {
  struct Case {
    const char* name;
    std::string answer;
    // The positions in the messages have different origins. Column 17 counts from the envelope: 14
    // characters of start tag, two of "</", then the name. Byte 36 counts from zero at the
    // declaration: 22 bytes for it and 14 for the envelope tag.
    std::string result;
    const char* bodyChild;  // expected first child of the body element, or null for a null body
  } cases[] = {
      {"well-formed answer",
       kOkHead + "<?xml version=\"1.0\" ?>\r\n<env:Envelope><env:Body><r:Resp/></env:Body></env:Envelope>\r\n", "",
       "r:Resp"},
      {"body written in capitals",
       kOkHead + "<?xml version=\"1.0\" ?><ENV:ENVELOPE><ENV:BODY><Resp/></ENV:BODY></ENV:ENVELOPE>\r\n", "", "Resp"},
      {"declaration with encoding",
       kOkHead + "<?xml version=\"1.0\" encoding=\"utf-8\"?><env:Envelope><env:Body/></env:Envelope>\r\n",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><env:Envelope><env:Body/></env:Envelope>\r\n", nullptr},
      {"declaration without the space",
       kOkHead + "<?xml version=\"1.0\"?><env:Envelope><env:Body/></env:Envelope>\r\n",
       "<?xml version=\"1.0\"?><env:Envelope><env:Body/></env:Envelope>\r\n", nullptr},
      {"envelope without body", kOkHead + "<?xml version=\"1.0\" ?><env:Envelope><Body/></env:Envelope>\r\n", "",
       nullptr},
      {"unparseable document", kOkHead + "<?xml version=\"1.0\" ?><env:Envelope></x></env:Envelope>\r\n",
       "XML answer malformed: an end tag that matches no open element (XML error 7 at line 1, column 17)", nullptr},
      {"NUL byte in the document",
       kOkHead + std::string("<?xml version=\"1.0\" ?><env:Envelope>\0<env:Body><r/></env:Body></env:Envelope>\r\n", 80),
       "Malformed answer: a NUL byte at byte 36 of the XML document", nullptr},
      {"chunked answer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n16\r\n<?xml version=\"1.0\" ?>\r\n"
       "2c;x=y\r\n<env:Envelope><env:Body><r:Resp/></env:Body>\r\n11\r\n</env:Envelope>\r\n\r\n0\r\n\r\n",
       "", "r:Resp"},
      {"status other than 200", "HTTP/1.1 401 Unauthorized\r\n\r\n", "401 Unauthorized", nullptr},
      {"nothing received", "", "", nullptr},
  };
  for (const Case& c : cases) {
    CXmlElement body;
    EXPECT_EQ(CallWith(c.answer, body), c.result) << c.name;
    if (c.bodyChild) {
      // Ends the test on a null body, before its first child is looked up.
      ASSERT_FALSE(body.IsNull()) << c.name;
      EXPECT_STREQ(body.ChildAt(0).Name(), c.bodyChild) << c.name;
    } else {
      EXPECT_TRUE(body.IsNull()) << c.name;
    }
  }
}

class SoapLayerServerTest : public ::testing::Test {
 protected:
  // The log is redirected before each test body and given back in TearDown, so Log() holds only
  // what the current test caused.
  void SetUp() override { log_.Enter("soap"); }
  void TearDown() override { log_.Leave(); }
  std::string Log() { return log_.Text(); }
  plat::SocketLibrary library_;
  CLogSandbox log_;
};

const std::string kAnswer =
    "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\" ?><env:Envelope><env:Body><ok/></env:Body></env:Envelope>\r\n";

TEST_F(SoapLayerServerTest, EveryCallUsesItsOwnConnectionAndSendsTheBuiltRequest) {
  // The server plays this script again for each connection, which is why one step is enough for
  // two calls.
  ScriptedServer server({ServerStep::Send(kAnswer)});
  CSoapLayer soap;
  soap.SetServer("127.0.0.1", server.Port());
  CXmlElement body;
  EXPECT_EQ(soap.Call(kPath, kAction, "<a>1</a>", body, false), "");
  EXPECT_FALSE(body.FindChild("ok").IsNull());
  EXPECT_EQ(soap.Call(kPath, kAction, "<b>2</b>", body, false), "");
  EXPECT_EQ(server.Connections(), 2);
  std::vector<std::string> requests = server.Requests();
  // Must hold before the elements are indexed, or the checks below would read past the end.
  ASSERT_EQ(requests.size(), 2u);
  // The expected text comes from BuildRequest itself, so this checks that Call sends exactly that;
  // the format has its own tests.
  EXPECT_EQ(requests[0], soap.BuildRequest(kPath, kAction, "<a>1</a>"));
  EXPECT_EQ(requests[1], soap.BuildRequest(kPath, kAction, "<b>2</b>"));
  EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);  // no credentials, no header
  // Without `log`, the layer writes nothing of the exchange.
  std::string log = Log();
  EXPECT_EQ(log.find("SOAP"), std::string::npos);
  EXPECT_EQ(log.find("<a>1</a>"), std::string::npos);
}

TEST_F(SoapLayerServerTest, HostFieldOfAnIPv6Scanner) {
  ScriptedServer server({ServerStep::Send(kAnswer)}, true);
  if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  CSoapLayer soap;
  soap.SetServer("::1", server.Port());
  CXmlElement body;
  EXPECT_EQ(soap.Call(kPath, kAction, "<a/>", body, false), "");
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compares only the request line and the Host line, by cutting the request before the Connection
  // header.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\nConnection:")),
            std::string("POST ") + kPath + " HTTP/1.1\r\nHost: [::1]:" + std::to_string(server.Port()));
}

TEST_F(SoapLayerServerTest, LoggedRequestMasksTheCredentials) {
  ScriptedServer server({ServerStep::Send(kAnswer)});
  CSoapLayer soap;
  soap.SetServer("127.0.0.1", server.Port());
  soap.SetCredentials("admin", "s3cret");
  // Block logging is switched on here, apart from the log argument of Call; the socket.Read line
  // checked at the end depends on it.
  soap.m_bLogReads = true;
  CXmlElement body;
  EXPECT_EQ(soap.Call(kPath, kAction, "<q v=\"100%d%s\"/>", body, true), "");
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The server must have received the real header. Only the copy in the log is masked.
  const std::string sentAuth = "Authorization: " + soap.m_strAuthorization + "\r\n";
  EXPECT_NE(requests[0].find(sentAuth), std::string::npos);

  std::string log = Log();
  EXPECT_NE(log.find("== SOAP message ============="), std::string::npos);
  EXPECT_NE(log.find("Authorization: Basic ********"), std::string::npos);
  // Skips the 6 characters of "Basic ", so that the search is for the encoded credentials alone
  // and not for the scheme name, which does appear in the log.
  EXPECT_EQ(log.find(soap.m_strAuthorization.substr(6)), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_NE(log.find("<q v=\"100%d%s\"/>"), std::string::npos);  // verbatim, not a format
  EXPECT_NE(log.find("-- SOAP response ------------"), std::string::npos);
  EXPECT_NE(log.find("*****************socket.Read [" + std::to_string(kAnswer.size()) + " bytes] buffer:"),
            std::string::npos);
}

TEST_F(SoapLayerServerTest, LoggedBlocksKeepWhatFollowsANulByte) {
  // The NUL is added as a string of its own, since inside a literal it would end the text. It
  // follows the 22-byte declaration and is therefore byte 22 counted from zero.
  const std::string answer = "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\" ?>" + std::string(1, '\0') +
                             "after-the-nul</e:Envelope>\r\n";
  ScriptedServer server({ServerStep::Send(answer)});
  CSoapLayer soap;
  soap.SetServer("127.0.0.1", server.Port());
  soap.m_bLogReads = true;
  CXmlElement body;
  EXPECT_EQ(soap.Call(kPath, kAction, "<a/>", body, true), "Malformed answer: a NUL byte at byte 22 of the XML document");
  std::string log = Log();
  // The log shows the NUL as a backslash and a zero, and the text after it is still there although
  // the call failed.
  EXPECT_NE(log.find("<?xml version=\"1.0\" ?>\\0after-the-nul"), std::string::npos) << log;
}

}  // namespace
