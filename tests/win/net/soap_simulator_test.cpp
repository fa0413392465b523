// SOAP calls against the scanner simulator, plain and with the answer faults it can inject.
// Run through with_simulators.py, which starts one simulator per configuration and passes
// their ports in TALVO_SIM_<NAME>.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "net/soap_layer.h"
#include "net/soap_operations.h"
#include "platform/sockets.h"

namespace {

// Sends the same attribute request to local simulator instances and checks how the SOAP layer
// reports the outcome: an empty string with a filled body on success, an error text with a null
// body otherwise. The environment supplies the template folder, the credentials and one port per
// configuration. SetUp loads the request before each test, and each Call sets up its own
// CSoapLayer for the port of the named configuration.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string GetAttributeRequest() {
  std::ifstream f(Env("TALVO_TEMPLATE_DIR") + "/getattr.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class SoapSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_ = GetAttributeRequest();
    // A fatal failure in SetUp keeps the test body from running, so no call goes out with an empty
    // request.
    ASSERT_FALSE(request_.empty()) << "getattr.xml not found; run through with_simulators.py";
  }
  std::string Call(const char* config, CXmlElement& body, const std::string& password) {
    std::string port = Env((std::string("TALVO_SIM_") + config).c_str());
    // This only records the failure; the call still follows, with atoi turning the empty text into
    // port 0.
    EXPECT_FALSE(port.empty()) << config;
    CSoapLayer soap;
    soap.SetServer("127.0.0.1", std::atoi(port.c_str()));
    soap.SetCredentials(Env("TALVO_SIM_USER"), password);
    return soap.Call(kStatusConfigPath, std::string(kManagementNamespace) + kGetAttributeAction, request_, body, true);
  }
  std::string Call(const char* config, CXmlElement& body) { return Call(config, body, Env("TALVO_SIM_PASSWORD")); }

  // Constructed with the fixture and destroyed after the test body, so it spans the calls of a
  // test.
  plat::SocketLibrary sockets_;
  std::string request_;
};

TEST_F(SoapSimulatorTest, GetAttributeSucceedsWithAndWithoutTransportFaults) {
  for (const char* config : {"PLAIN", "SPLIT", "CONTINUE_SEPARATE", "CONTINUE_JOINED", "CONTINUE_SPLIT", "SLOW",
                             "CHUNKED", "CHUNKED_EXTRAS", "BARE_ENVELOPE", "BARE_CHUNKED"}) {
    CXmlElement body;
    EXPECT_EQ(Call(config, body), "") << config;
    ASSERT_FALSE(body.IsNull()) << config;
    CXmlElement info = body.FindChild("GetAttributeResponse").FindChildByAttribute(
        "Object", "name", "urn:kelvandra:names:ssm:1.0:management:deviceInfo");
    const char* name = info.FindChildByAttribute("Attribute", "name", "Name").TextAt(0);
    ASSERT_NE(name, nullptr) << config;
    EXPECT_STREQ(name, "SSM Simulated Scanner") << config;
  }
}

TEST_F(SoapSimulatorTest, FaultsBecomeErrorTexts) {
  struct Case {
    const char* config;
    const char* error;
  } cases[] = {
      {"HTTP10", "200 OK"},  // only an HTTP/1.1 200 answer counts
      {"FORCE_401", "401 Unauthorized"},
      {"FAULT_500", "500 Internal Server Error"},
      {"NEVER_END", "Incomplete answer: the connection ended before the SOAP envelope did"},
  };
  for (const Case& c : cases) {
    CXmlElement body;
    EXPECT_EQ(Call(c.config, body), c.error) << c.config;
    EXPECT_TRUE(body.IsNull()) << c.config;
  }
  CXmlElement body;
  // The other test gets an answer from PLAIN with the right password, so only the password can
  // cause this 401.
  EXPECT_EQ(Call("PLAIN", body, "wrong"), "401 Unauthorized");
  EXPECT_TRUE(body.IsNull());
}

}  // namespace
