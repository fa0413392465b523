// The product device against the scanner simulator (natively and under wine64): the attributes
// read over the management service with its credentials, the limits they put on the settings,
// and job templates built from the settings that the simulated scanner accepts.
// Run through tests/win/net/with_simulators.py, which passes the simulators' ports in
// TALVO_SIM_<NAME> and the request templates' folder in TALVO_TEMPLATE_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/my_device.h"
#include "device/request_templates.h"
#include "fakes/fake_device_host.h"
#include "fakes/fake_host_device.h"
#include "net/base64.h"
#include "net/soap_operations.h"
#include "platform/message_box.h"
#include "settings/my_settings.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct ProductDevice : DeviceOnFakeHost<> {
#ifdef _WIN32
  // No language library here: texts are empty, boxes still counted.
  ProductDevice() { host.textModule = nullptr; }
#endif
};

class DeviceSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_.host.onBox = [this](const FakeDeviceHost::Box& box) { boxes_.push_back(box.text); };
    folder_ = Env("TALVO_TEMPLATE_DIR");
    ASSERT_FALSE(folder_.empty()) << "run through with_simulators.py";
    folder_ += folder_.find('\\') != std::string::npos ? "\\" : "/";
    CMyDevice& d = ds_.device;
    d.SetUnit(1);
    d.m_strTemplateFolder = folder_;
    ASSERT_TRUE(ReadRequestTemplate(folder_ + "getattr.xml", d.m_strGetAttrRequest));
    d.m_strNetAddr = "127.0.0.1";
    d.m_strUser = Env("TALVO_SIM_USER");
    d.CDevSettings::m_strPassword = Env("TALVO_SIM_PASSWORD");
    d.m_nFileTransferMode = 1;
    d.m_nFtpPort = 2157;
    d.m_strShareName = "Public";
    d.m_strDocumentName = "image";
    d.m_strFtpUser = "job7";
    d.m_strFtpPassword = "pw&<7>";
    ds_.settings.ResetAll();
  }

  // Points the device at one of the simulators and reads the attributes as an open does.
  bool ReadAttributes(const char* config) {
    std::string port = Env((std::string("TALVO_SIM_") + config).c_str());
    EXPECT_FALSE(port.empty()) << config;
    ds_.device.m_nPort = std::atoi(port.c_str());
    bool ok = ds_.device.QueryAttributes();
    ds_.settings.ResetAll();
    return ok;
  }

  // Sends the filled job template as ExecuteJobTemplate does; returns the job id the scanner gave
  // (empty when it refused, with the reason in `error`).
  std::string Execute(std::string& error) {
    std::string jobTemplate, request;
    EXPECT_TRUE(ReadRequestTemplate(folder_ + "jobtemplate.xml", jobTemplate));
    EXPECT_TRUE(ReadRequestTemplate(folder_ + "xjt.xml", request));
    if (!ds_.device.BuildJobTemplate(jobTemplate)) return "";
    size_t at = request.find("</jtm:Encoded>");
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return "";
    request.insert(at, Base64Encode(jobTemplate));
    CXmlElement body;
    error = ds_.device.m_soap.Call(kJobTemplateExecutionPath,
                                   std::string(kManagementNamespace) + kExecuteJobTemplateAction, request, body, false);
    const char* id = body.FindChild("ExecuteJobTemplateResponse").FindChild("JobInfo").FindChild("JobID").TextAt(0);
    return id ? id : "";
  }

  plat::SocketLibrary sockets_;
  ProductDevice ds_;
  std::string folder_;
  std::vector<std::string> boxes_;
};

TEST_F(DeviceSimulatorTest, AColourScannerWithOverlappedProcessing) {
  ASSERT_TRUE(ReadAttributes("PLAIN"));
  CMyDevice& d = ds_.device;
  EXPECT_TRUE(d.m_bAttributesKnown);
  EXPECT_EQ(d.m_strLocalAddr, "127.0.0.1");
  EXPECT_EQ(d.m_strModelName, "SSM Simulated Scanner");
  EXPECT_EQ(d.m_strSjfiVersion, "3.0.10");
  EXPECT_EQ(d.m_strColorModes, "color");
  EXPECT_EQ(d.m_strResolutions, "600");
  EXPECT_EQ(d.m_strDuplex, "true");
  EXPECT_TRUE(d.m_bOverlappedSupport);
  EXPECT_TRUE(d.m_bUseOverlapped);
  EXPECT_EQ(d.GetDeviceName(), "SSM Simulated Scanner");

  CMySettings& s = ds_.settings;
  EXPECT_DOUBLE_EQ(s.GetXNativeResolution(TWUN_INCHES), 600);
  EXPECT_DOUBLE_EQ(s.GetXResolution(TWUN_INCHES), 300);
  EXPECT_TRUE(s.m_bColorCapable);
  EXPECT_TRUE(s.m_bDuplexSupported);
  EXPECT_TRUE(s.m_bPaperDetectable);
  EXPECT_TRUE(s.IsCapSupported(CUSTCAP_BLEEDTHRUREMOVAL));
  EXPECT_TRUE(boxes_.empty());

  // The feeder status comes from the same scanner.
  EXPECT_TRUE(d.IsFeederLoaded());
}

TEST_F(DeviceSimulatorTest, ARefusedRequestIsShownAndLeavesTheAttributesUnknown) {
  for (const char* config : {"FORCE_401", "FAULT_500"}) {
    boxes_.clear();
    EXPECT_FALSE(ReadAttributes(config)) << config;
    EXPECT_FALSE(ds_.device.m_bAttributesKnown) << config;
    EXPECT_EQ(ds_.device.GetDeviceName(), "") << config;
    EXPECT_EQ(boxes_.size(), 1u) << config;
  }
}

TEST_F(DeviceSimulatorTest, TheScannerAcceptsTheDefaultJobAndAColourDuplexA3Job) {
  ASSERT_TRUE(ReadAttributes("PLAIN"));
  std::string error;
  std::string first = Execute(error);
  EXPECT_FALSE(first.empty()) << "default settings refused: " << error;

  CMySettings& s = ds_.settings;
  ASSERT_TRUE(s.SetPixelType(TWPT_RGB));
  ASSERT_TRUE(s.SetDuplexEnabled(true));
  ASSERT_TRUE(s.SetSupportedSize(TWSS_A3));
  s.SetBrightness(250);
  s.m_bBleedthruRemoval = true;
  std::string second = Execute(error);
  EXPECT_FALSE(second.empty()) << "colour duplex A3 refused: " << error;
  EXPECT_NE(first, second);

  // Delivery into the shared folder with an account of its own is accepted as well.
  ds_.device.m_nFileTransferMode = 0;
  ds_.device.CClientSettings::m_strUserName = "R&D scanner";
  ds_.device.CClientSettings::m_strPassword = "p<a>ss";
  EXPECT_FALSE(Execute(error).empty()) << "shared folder delivery refused: " << error;
}

}  // namespace
