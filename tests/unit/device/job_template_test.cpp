// The job template filled from the settings and the delivery target: every value rule as a table
// of cases, each filled template read back by Python's XML parser (well-formed UTF-8, values as
// the scanner will read them) and checked by the simulated scanner's job template check; a
// template lacking a marker is never used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/job_template.h"
#include "settings/my_settings.h"
#include "unit/log_sandbox.h"

namespace {

// The variable names the root of the source tree. Without it the current directory is used, so the
// tests then have to be started from that root.
std::string SourceDir() {
  const char* dir = std::getenv("TALVO_SOURCE_DIR");
  return dir ? dir : ".";
}

// A missing file gives an empty string and no error; SetUp catches that for the template by
// looking for a known tag.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Two digits make one byte, so "c3bc" becomes the bytes C3 BC. An odd last digit is ignored, and
  // stoi throws if a pair does not begin with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// What Python's parser and the simulator's check made of a filled template.
struct Parsed {
  bool wellFormed = false;
  std::string output;  // everything the reader printed
  std::map<std::string, std::string> values;  // "Name" or "Name@attr" -> UTF-8 text
  std::vector<std::string> refusals;
  // "<absent>" keeps a missing element apart from an empty one, which gives "". The case table
  // uses both to say what the filling must leave out and what it must leave empty.
  std::string Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "<absent>" : it->second;
  }
};

// Writes the text to a temporary file, runs the Python reader on it and sorts the printed lines
// into values and refusals. A failed start of the reader leaves wellFormed false, so callers check
// that flag before they trust the values.
Parsed ReadBack(const std::string& text) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array.
  char path[] = "/tmp/talvo-jobtemplate-XXXXXX";
  int fd = ::mkstemp(path);
  // ASSERT macros need a function returning void, so the failure is recorded here and the return
  // below ends the work.
  EXPECT_GE(fd, 0);
  Parsed p;
  if (fd < 0) return p;
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  // Error output is merged into the pipe, so that a parser message reaches p.output and the text
  // of the failed assertion.
  std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/unit/device/read_job_template.py' '" + path + "' '" +
                    SourceDir() + "' 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) p.output.append(buf, n);
    // The exit status decides: only 0 counts as well-formed. The loop above reads to the end
    // first, so the script can finish writing before pclose waits for it.
    p.wellFormed = ::pclose(pipe) == 0;
  }
  ::unlink(path);
  size_t start = 0;
  while (start < p.output.size()) {
    size_t end = p.output.find('\n', start);
    // A last line without a line break still counts.
    if (end == std::string::npos) end = p.output.size();
    std::string line = p.output.substr(start, end - start);
    start = end + 1;
    // The prefix "REFUSED " is eight characters long; the rest of the line is the reason.
    if (line.rfind("REFUSED ", 0) == 0) {
      p.refusals.push_back(line.substr(8));
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      // Values arrive as hex so that line breaks or equals signs inside them cannot upset the
      // splitting: "Duplex=53696d706c6578" gives Simplex. A lone "*" is not hex and is kept as it
      // is; the cases expect it for Overlapped and DocumentProcess.
      std::string value = line.substr(eq + 1);
      p.values[line.substr(0, eq)] = value == "*" ? value : Unhex(value);
    }
  }
  return p;
}

class JobTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entered before anything is filled, because several tests read the messages of the filling
    // back through log_.Text(). TearDown leaves it again.
    log_.Enter("jobtemplate");
    empty_ = ReadText(SourceDir() + "/resources/templates/jobtemplate.xml");
    ASSERT_NE(empty_.find("</jt:CreatedBy>"), std::string::npos) << "the installed job template is needed";
    // The common starting point is an upright A4 page sent by FTP with an account. Tests change
    // only what they are about.
    settings_.ResetAll();
    settings_.SetSupportedSize(TWSS_A4);
    settings_.SetOrientation(TWOR_ROT0);
    input_.localAddress = "192.168.1.20";
    input_.ftpUser = "job1";
    input_.ftpPassword = "secret1";
  }
  void TearDown() override { log_.Leave(); }

  // Fills a copy of the empty template from the fixture's settings_ and input_. If that fails, the
  // name of the missing marker goes into the failure message.
  std::string Fill() {
    std::string text = empty_, missing;
    EXPECT_TRUE(FillJobTemplate(text, input_, settings_, missing)) << missing;
    return text;
  }

  CLogSandbox log_;
  std::string empty_;
  CMySettings settings_;
  JobTemplateInput input_;
};

// One row of the table: setup changes the defaults, and expect lists only the values that matter
// to the rule. Other values in the filled template are not compared.
struct Case {
  const char* name;
  std::function<void(CMySettings&, JobTemplateInput&)> setup;
  std::map<std::string, std::string> expect;  // parsed "Name" / "Name@attr" -> text
};

const std::string kCp1252Text = "M\xFC" "ller \x80";        // "Müller €" in the ANSI code page
const std::string kUtf8Text = "M\xC3\xBC" "ller \xE2\x82\xAC";  // the same in UTF-8

// The brightness rows show the rounding to steps of 250 and the uneven levels behind it. 125 is
// half a step, rounds to 1 and gives 30; -375 is -1.5 steps, rounds to -2 and gives -60; 1000 is
// step 4 and gives 100. Darkness has the same number with the sign reversed.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Brightness in steps of 250 to the scanner's levels; darkness mirrors it.
      {"brightness 0", [](CMySettings& s, JobTemplateInput&) { s.SetBrightness(0); },
       {{"Brightness", "0"}, {"Darkness", "0"}}},
      {"brightness 1000", [](CMySettings& s, JobTemplateInput&) { s.SetBrightness(1000); },
       {{"Brightness", "100"}, {"Darkness", "-100"}}},
      {"brightness -1000", [](CMySettings& s, JobTemplateInput&) { s.SetBrightness(-1000); },
       {{"Brightness", "-100"}, {"Darkness", "100"}}},
      {"brightness -375 rounds away from zero", [](CMySettings& s, JobTemplateInput&) { s.SetBrightness(-375); },
       {{"Brightness", "-60"}, {"Darkness", "60"}}},
      {"brightness 125 rounds up", [](CMySettings& s, JobTemplateInput&) { s.SetBrightness(125); },
       {{"Brightness", "30"}, {"Darkness", "-30"}}},
      {"automatic brightness", [](CMySettings& s, JobTemplateInput&) { s.SetBrightness(500), s.SetAutoBright(true); },
       {{"Brightness", "Default"}, {"Darkness", "Default"}}},
      // Contrast rounds; sharpness and saturation truncate.
      {"contrast 250, sharpness 250, saturation 750",
       [](CMySettings& s, JobTemplateInput&) {
         // The expected values fit steps of 500 worth 50 each. Contrast 250 is half a step and
         // rounds up to 50, sharpness 250 is cut to 0, and saturation 750 is cut from one and a
         // half steps to 50.
         s.SetContrast(250);
         s.m_nSharpness = 250;
         s.m_nSaturation = 750;
       },
       {{"Contrast", "50"}, {"Sharpness", "0"}, {"Saturation", "50"}}},
      {"contrast -1000, sharpness -1000, saturation -499",
       [](CMySettings& s, JobTemplateInput&) {
         // -499 is just short of a whole step. Truncation goes towards zero, so it gives 0 and not
         // -50.
         s.SetContrast(-1000);
         s.m_nSharpness = -1000;
         s.m_nSaturation = -499;
       },
       {{"Contrast", "-100"}, {"Sharpness", "-100"}, {"Saturation", "0"}}},
      {"automatic contrast, sharpness, saturation",
       [](CMySettings& s, JobTemplateInput&) {
         // The stored sharpness of 1000 shows that the automatic flag wins over a value.
         s.m_bAutoContrast = s.m_bAutoSharpness = s.m_bAutoSaturation = true;
         s.m_nSharpness = 1000;
       },
       {{"Contrast", "Default"}, {"Sharpness", "Default"}, {"Saturation", "Default"}}},
      // Media.
      {"A4 portrait", [](CMySettings&, JobTemplateInput&) {},
       {{"StandardMediumSize", "ISO-A4SEF"}, {"HeadPosition", "Left"}, {"Orientation", "Portrait"}}},
      {"A4 landscape turned 90 degrees",
       [](CMySettings& s, JobTemplateInput&) {
         // Landscape alone changes the suffix of the medium from SEF to LEF. The head moves to the
         // top only when the page is turned as well, as the next case shows by leaving out the
         // rotation.
         s.SetOrientation(TWOR_LANDSCAPE);
         s.SetRotation(90);
       },
       {{"StandardMediumSize", "ISO-A4LEF"}, {"HeadPosition", "Top"}, {"Orientation", "Landscape"}}},
      {"A4 landscape unturned", [](CMySettings& s, JobTemplateInput&) { s.SetOrientation(TWOR_LANDSCAPE); },
       {{"StandardMediumSize", "ISO-A4LEF"}, {"HeadPosition", "Left"}}},
      {"US legal landscape keeps its fixed suffix and the head left",
       [](CMySettings& s, JobTemplateInput&) {
         // Unlike A4, this size keeps SEF in landscape, and then the 90 degree turn does not move
         // the head either.
         s.SetSupportedSize(TWSS_USLEGAL);
         s.m_nOrientation = TWOR_LANDSCAPE;
         s.SetRotation(90);
       },
       {{"StandardMediumSize", "NA-8.5x14SEF"}, {"HeadPosition", "Left"}}},
      {"US executive",
       [](CMySettings& s, JobTemplateInput&) { s.SetSupportedSize(TWSS_USEXECUTIVE); },
       {{"StandardMediumSize", "NA-7.25x10.5SEF"}}},
      {"JIS B5", [](CMySettings& s, JobTemplateInput&) { s.SetSupportedSize(TWSS_JISB5); },
       {{"StandardMediumSize", "JIS-B5SEF"}}},
      {"A3", [](CMySettings& s, JobTemplateInput&) { s.SetSupportedSize(TWSS_A3); },
       {{"StandardMediumSize", "ISO-A3SEF"}}},
      {"ISO B6 (TWSS 7) is no standard medium: its own size",
       [](CMySettings& s, JobTemplateInput&) { s.SetSupportedSize(TWSS_ISOB6); },
       {{"NonStandardMediumSize@w", "125"}, {"NonStandardMediumSize@h", "176"}, {"HeadPosition", "Left"}}},
      {"A6 is no standard medium: its own size in millimetres",
       [](CMySettings& s, JobTemplateInput&) { s.SetSupportedSize(TWSS_A6); },
       {{"NonStandardMediumSize@w", "105"},
        {"NonStandardMediumSize@h", "148"},
        {"NonStandardMediumSize@x", "0"},
        {"NonStandardMediumSize@unit", "mm"},
        {"StandardMediumSize", "<absent>"}}},
      {"no size: the frame in millimetres",
       [](CMySettings& s, JobTemplateInput&) {
         // 21.0 by 29.7 centimetres become 210 by 297 millimetres. The frame is higher than wide,
         // so the head stays left although the page is turned.
         s.SetSupportedSize(TWSS_NONE);
         s.m_layout.Frame = FrameRecord{0, 0, 21.0, 29.7, TWUN_CENTIMETERS};
         s.SetRotation(90);
       },
       {{"NonStandardMediumSize@w", "210"}, {"NonStandardMediumSize@h", "297"}, {"HeadPosition", "Left"}}},
      {"no size, frame wider than high: landscape head position when turned",
       [](CMySettings& s, JobTemplateInput&) {
         // Inches are converted and rounded to whole millimetres: 11 inches are 279.4, giving 279,
         // and 8.5 inches are 215.9, giving 216. With no named size, the shape of the frame
         // decides whether the page counts as landscape.
         s.SetSupportedSize(TWSS_NONE);
         s.m_layout.Frame = FrameRecord{0, 0, 11.0, 8.5, TWUN_INCHES};
         s.SetRotation(270);
       },
       {{"NonStandardMediumSize@w", "279"}, {"NonStandardMediumSize@h", "216"}, {"HeadPosition", "Top"}}},
      {"automatic border detection measures the frame, never a standard size",
       [](CMySettings& s, JobTemplateInput&) {
         // A4 is still selected from the common setup, yet the frame has to win. The expected 200
         // by 250 millimetres are its third and fourth values; the offsets of 1 centimetre are not
         // subtracted.
         s.m_bAutoBorderDetection = true;
         s.m_layout.Frame = FrameRecord{1.0, 1.0, 20.0, 25.0, TWUN_CENTIMETERS};
       },
       {{"NonStandardMediumSize@w", "200"}, {"NonStandardMediumSize@h", "250"}, {"StandardMediumSize", "<absent>"}}},
      {"no size with a negative frame asks for automatic detection",
       [](CMySettings& s, JobTemplateInput&) {
         // A negative frame gives Mixed, the same medium as paper mode 2, and not the Auto of
         // paper mode 1.
         s.SetSupportedSize(TWSS_NONE);
         s.m_layout.Frame = FrameRecord{0, 0, -1, -1, TWUN_INCHES};
       },
       {{"StandardMediumSize", "Mixed"}}},
      {"paper mode automatic", [](CMySettings& s, JobTemplateInput&) { s.m_nPaperMode = 1; },
       {{"StandardMediumSize", "Auto"}}},
      {"paper mode mixed", [](CMySettings& s, JobTemplateInput&) { s.m_nPaperMode = 2; },
       {{"StandardMediumSize", "Mixed"}}},
      // Magnification follows the turn.
      {"anamorphic unturned",
       [](CMySettings& s, JobTemplateInput&) {
         // Scale factors become percentages, horizontal first: 1.0 and 0.5 give "100 50". Unequal
         // factors select the Anamorphic element, equal ones Isotropic.
         s.SetXScaling(1.0);
         s.SetYScaling(0.5);
       },
       {{"Anamorphic", "100 50"}, {"Orientation", "Portrait"}}},
      {"anamorphic turned 90 degrees",
       [](CMySettings& s, JobTemplateInput&) {
         // The same factors as in the case before, but the quarter turn exchanges the axes, so "50
         // 100" is expected. The orientation becomes Landscape through the rotation alone.
         s.SetXScaling(1.0);
         s.SetYScaling(0.5);
         s.SetRotation(90);
       },
       {{"Anamorphic", "50 100"}, {"Orientation", "Landscape"}}},
      {"isotropic", [](CMySettings& s, JobTemplateInput&) { s.SetXScaling(2.0), s.SetYScaling(2.0); },
       {{"Isotropic", "200"}, {"Anamorphic", "<absent>"}}},
      // Colour, resolution, sides, image mode, switches.
      {"black and white at 300 dpi", [](CMySettings&, JobTemplateInput&) {},
       {{"ColorMode", "BlackAndWhite"}, {"Resource", "Acquire/Scanner/BW"}, {"Resolution", "300x300/dpi"}}},
      {"grey at 600 dpi",
       [](CMySettings& s, JobTemplateInput&) {
         // Colour capability has to be switched on here because the test loop switches it off
         // before each case. Grey uses the Color resource, as full colour does.
         s.m_bColorCapable = true;
         s.SetPixelType(TWPT_GRAY);
         s.SetResolution(600, TWUN_INCHES);
       },
       {{"ColorMode", "Grayscale"}, {"Resource", "Acquire/Scanner/Color"}, {"Resolution", "600x600/dpi"}}},
      {"colour", [](CMySettings& s, JobTemplateInput&) { s.m_bColorCapable = true, s.SetPixelType(TWPT_RGB); },
       {{"ColorMode", "FullColor"}, {"Resource", "Acquire/Scanner/Color"}}},
      {"automatic colour", [](CMySettings& s, JobTemplateInput&) { s.SetPixelType(TWPT_RGB), s.m_bAutoPixelType = true; },
       {{"ColorMode", "Auto"}}},
      {"simplex", [](CMySettings&, JobTemplateInput&) {}, {{"Duplex", "Simplex"}}},
      {"duplex book", [](CMySettings& s, JobTemplateInput&) { s.m_bDuplexEnabled = true; }, {{"Duplex", "Duplex"}}},
      {"duplex fanfold", [](CMySettings& s, JobTemplateInput&) { s.m_bDuplexEnabled = s.m_bFanfold = true; },
       {{"Duplex", "Tumble"}}},
      {"image modes and background elimination",
       [](CMySettings& s, JobTemplateInput&) {
         // Document type 2 selects Halftone and 1 selects Text. Left as it is after the reset, it
         // gives Mixed, which the overlapped case below expects.
         s.m_nDocumentType = 2;
         s.m_bBackgroundElimination = true;
       },
       {{"ImageMode", "Halftone"}, {"EnableBackgroundElimination", "true"}}},
      {"text mode", [](CMySettings& s, JobTemplateInput&) { s.m_nDocumentType = 1; },
       {{"ImageMode", "Text"}, {"EnableBackgroundElimination", "false"}}},
      // Overlapped processing and bleed-through removal.
      {"without overlapped support", [](CMySettings& s, JobTemplateInput&) { s.m_bBleedthruRemoval = true; },
       {{"Overlapped", "<absent>"}, {"BleedthroughRemoval", ""}, {"DocumentProcess", "*"}}},
      {"overlapped processing wraps the document processing",
       [](CMySettings& s, JobTemplateInput& in) {
         // Bleed-through removal gets a value only together with overlapped processing. The case
         // before sets the same option without it and expects the element to stay empty.
         in.useOverlapped = in.overlappedSupport = true;
         s.m_bBleedthruRemoval = true;
       },
       {{"Overlapped", "*"}, {"BleedthroughRemoval", "true"}, {"ImageMode", "Mixed"}}},
      // Delivery: repository forms and authentication.
      {"FTP over IPv4", [](CMySettings&, JobTemplateInput&) {},
       {{"Repository", "ftp://192.168.1.20:2157"},
        {"Method", "OperatornamePassword"},
        {"OperatorName", "job1"},
        {"Password", "secret1"},
        {"FolderName", "Talvo-Scans-1"},
        {"DocumentName", "image"},
        {"CreatedBy", "Talvo Document Scan"}}},
      {"FTP over IPv6 on another port and unit",
       [](CMySettings&, JobTemplateInput& in) {
         // An IPv6 address goes into square brackets, so that its colons cannot be confused with
         // the one before the port. The unit number becomes the end of the folder name, here 12.
         in.localAddress = "fd00::20";
         in.ftpPort = 2158;
         in.unit = 12;
       },
       {{"Repository", "ftp://[fd00::20]:2158"}, {"FolderName", "Talvo-Scans-12"}}},
      {"shared folder over IPv4 without an account",
       [](CMySettings&, JobTemplateInput& in) {
         // Transfer mode 0 selects the shared folder. The fixture's FTP account is still present
         // in the input, and the empty name and password show that it is not used for this target.
         in.fileTransferMode = 0;
         in.shareName = "Public";
       },
       {{"Repository", "smb://192.168.1.20/Public"}, {"Method", "Unauthenticated"}, {"OperatorName", ""},
        {"Password", ""}}},
      {"shared folder over IPv6 with an account",
       [](CMySettings&, JobTemplateInput& in) {
         // A share user is what changes the method from Unauthenticated to OperatornamePassword.
         // The address has its brackets here too, but no port follows.
         in.fileTransferMode = 0;
         in.localAddress = "::1";
         in.shareName = "Scans";
         in.shareUser = "scanner";
         in.sharePassword = "pw";
       },
       {{"Repository", "smb://[::1]/Scans"}, {"Method", "OperatornamePassword"}, {"OperatorName", "scanner"},
        {"Password", "pw"}}},
      // Texts the user typed reach the scanner as they were typed.
      {"XML special characters in the share account and share name",
       [](CMySettings&, JobTemplateInput& in) {
         // The expected texts are plain because they are compared after parsing. In the template
         // itself these characters must stand as entities, or the parser would reject the file or
         // end an element early.
         in.fileTransferMode = 0;
         in.shareName = "Scans & <Co>";
         in.shareUser = "R&D";
         in.sharePassword = "<p\"a'ss&>";
       },
       {{"Repository", "smb://192.168.1.20/Scans & <Co>"}, {"OperatorName", "R&D"}, {"Password", "<p\"a'ss&>"}}},
      {"non-ASCII characters in the FTP account",
       [](CMySettings&, JobTemplateInput& in) {
         // The account is given in code page 1252 and must come out as UTF-8. In the password the
         // tab survives and the byte 0x01 is dropped, so seven bytes become six characters.
         in.ftpUser = kCp1252Text;
         in.ftpPassword = "\xE9t\xE9\x09" "x\x01y";  // "été", a tab, and a control character XML cannot carry
       },
       {{"OperatorName", kUtf8Text}, {"Password", "\xC3\xA9t\xC3\xA9\tx" "y"}}},
  };
  return cases;
}

TEST_F(JobTemplateTest, EveryValueRuleReadsBackAsTheScannerSeesIt) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // settings_ is shared by all rows, so it is put back before each one; otherwise a flag set by
    // one case would change the next.
    settings_.ResetAll();
    settings_.SetSupportedSize(TWSS_A4);
    settings_.SetOrientation(TWOR_ROT0);
    settings_.m_bColorCapable = false;
    // setup works on a copy of the input, which leaves the fixture's delivery target untouched for
    // the following rows.
    JobTemplateInput input = input_;
    c.setup(settings_, input);
    std::string text = empty_, missing;
    // A failed fill, like a template that does not parse, ends the whole loop, so later rows do
    // not run until it is mended.
    ASSERT_TRUE(FillJobTemplate(text, input, settings_, missing)) << missing;
    Parsed p = ReadBack(text);
    ASSERT_TRUE(p.wellFormed) << p.output << "\n" << text;
    for (const auto& [key, value] : c.expect) EXPECT_EQ(p.Get(key), value) << key;
    // Beyond the listed values, the simulated scanner has to accept the whole template in each
    // case.
    EXPECT_TRUE(p.refusals.empty()) << p.output;
  }
}

// Works backwards: the inserted values are removed from the filled text one by one, and what
// remains must be the empty template to the byte. Any other change, such as a moved element or
// altered white space, would be left over and fail the comparison.
TEST_F(JobTemplateTest, OnlyValuesAreAddedAndTheLogNamesTheChoices) {
  settings_.SetBrightness(-375);
  settings_.SetOrientation(TWOR_LANDSCAPE);
  settings_.SetRotation(90);
  std::string text = Fill();
  // Removing what was inserted gives the empty template back: the elements stay as they were.
  for (const char* value : {"Talvo Document Scan", "ftp://192.168.1.20:2157", "Talvo-Scans-1", "image",
                            "OperatornamePassword", "job1", "secret1", "300x300/dpi", "BlackAndWhite",
                            "<jt:StandardMediumSize>ISO-A4LEF</jt:StandardMediumSize>", "Top", "Landscape", "-60",
                            "60", "Simplex", "<jt:Isotropic>100</jt:Isotropic>", "Mixed", "false"}) {
    // Only the first match is removed, so the order of the list matters. "-60" has to come before
    // "60", which would otherwise match inside it and leave the minus sign behind.
    size_t at = text.find(value);
    ASSERT_NE(at, std::string::npos) << value;
    text.erase(at, std::strlen(value));
  }
  // The resource is the one place where text is replaced and not added: the empty template already
  // names the Color resource, so that name is put back.
  size_t resource = text.find("Acquire/Scanner/BW");
  ASSERT_NE(resource, std::string::npos);
  text.replace(resource, std::strlen("Acquire/Scanner/BW"), "Acquire/Scanner/Color");
  // Three numbers are left, the zeros of contrast, sharpness and saturation. Searching for ">0<"
  // avoids zeros inside other text, and the + 1 steps over the bracket so that only the digit is
  // erased.
  for (const char* value : {"0", "0", "0"}) text.erase(text.find(std::string(">") + value + "<") + 1, 1);
  EXPECT_EQ(text, empty_);

  std::string log = log_.Text();
  for (const char* line : {"--- customizing the job template\n", "Repository=ftp://192.168.1.20:2157\n",
                           "Medium=<jt:StandardMediumSize>ISO-A4LEF</jt:StandardMediumSize>\n",
                           "HeadPosition=Top\n", "Brightness(-60)\n", "Darkness(60)\n",
                           "--- job template customized.\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("secret1"), std::string::npos) << "the FTP password is never logged";
}

// The log shows the frame as it was set, before it is replaced by the request for detection, so
// both lines must be present.
TEST_F(JobTemplateTest, NoSizeFrameIsLoggedAndANegativeOneAsksForDetection) {
  settings_.SetSupportedSize(TWSS_NONE);
  settings_.m_layout.Frame = FrameRecord{0, 0, -1, -1, TWUN_INCHES};
  Fill();
  std::string log = log_.Text();
  EXPECT_NE(log.find("TWSS_NONE: frame=0,0,-1,-1\n"), std::string::npos);
  EXPECT_NE(log.find("TWAIN extension: Activate auto paper detect.\n"), std::string::npos);
}

// Every marker the filling needs; a template without one of them is refused whole.
TEST_F(JobTemplateTest, ATemplateLackingAMarkerIsLeftUnfilled) {
  // With overlapped processing switched on, the markers for document processing and bleed-through
  // removal are needed too, and the whole list can be tried in one loop.
  input_.useOverlapped = input_.overlappedSupport = true;
  const char* markers[] = {"</jt:CreatedBy>", "</jt:Repository>", "</jt:FolderName>", "</jt:DocumentName>",
                           "<jt:AuthInfo>", "</jt:Method>", "</jt:OperatorName>", "</jt:Password>",
                           "<jt:Resources>", "Acquire/Scanner/", "</jt:Resolution>", "</jt:ColorMode>",
                           "</jt:InputMediumSize>", "</jt:HeadPosition>", "</jt:Orientation>",
                           "</jt:Brightness>", "</jt:Darkness>", "</jt:Contrast>", "</jt:Sharpness>",
                           "</jt:Saturation>", "</jt:Duplex>", "</jt:Magnification>", "</jt:ImageMode>",
                           "</jt:EnableBackgroundElimination>", "</jt:DocumentProcess>",
                           "</jt:BleedthroughRemoval>"};
  for (const char* marker : markers) {
    SCOPED_TRACE(marker);
    std::string broken = empty_;
    size_t at = broken.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Only the first occurrence is replaced, and by an XML comment, so the marker can no longer be
    // found at that place while the text around it stays the same.
    broken.replace(at, std::strlen(marker), "<!-- -->");
    std::string text = broken, missing;
    EXPECT_FALSE(FillJobTemplate(text, input_, settings_, missing));
    EXPECT_EQ(missing, marker);
    // The text is both input and output. Markers found before the missing one must not leave their
    // values in it, so a failed call has to hand back exactly what it was given.
    EXPECT_EQ(text, broken);
  }
  // Markers in the wrong place count as missing where the filling looks for them: the password
  // must follow the operator name inside the authentication.
  std::string swapped = empty_;
  size_t name = swapped.find("<jt:OperatorName></jt:OperatorName>");
  swapped.erase(name, std::strlen("<jt:OperatorName></jt:OperatorName>"));
  // The element still exists, but now stands before the authentication block. A search that starts
  // at that block and goes forward no longer finds it.
  swapped.insert(swapped.find("<jt:AuthInfo>"), "<jt:OperatorName></jt:OperatorName>");
  std::string text = swapped, missing;
  EXPECT_FALSE(FillJobTemplate(text, input_, settings_, missing));
  // The marker is reported as missing although the text contains it, which proves that the
  // position counts and not mere presence.
  EXPECT_EQ(missing, "</jt:OperatorName>");
  EXPECT_EQ(text, swapped);
  EXPECT_NE(log_.Text().find("marker </jt:OperatorName> missing"), std::string::npos);
}

TEST_F(JobTemplateTest, OptionalMarkersAreNeededOnlyWhenUsed) {
  // Without overlapped processing neither the document processing element nor bleed-through
  // removal is touched.
  std::string bare = empty_;
  const char* bleed = "<jt:BleedthroughRemoval></jt:BleedthroughRemoval>";
  // With the overlapped flags left as the fixture has them, the filling must succeed although this
  // element is gone.
  bare.erase(bare.find(bleed), std::strlen(bleed));
  std::string text = bare, missing;
  EXPECT_TRUE(FillJobTemplate(text, input_, settings_, missing)) << missing;
  // Overlapped wanted but no document processing element: nothing to wrap, nothing missing.
  std::string flat = empty_;
  // Only the two tags are taken out; what they enclosed stays in place, so the other markers can
  // still be found.
  for (const char* tag : {"<jt:DocumentProcess>", "</jt:DocumentProcess>"}) flat.erase(flat.find(tag), std::strlen(tag));
  input_.useOverlapped = true;
  text = flat;
  EXPECT_TRUE(FillJobTemplate(text, input_, settings_, missing)) << missing;
  EXPECT_EQ(text.find("Overlapped"), std::string::npos);
  // A wrapper opened without being closed would break the XML, so the result is parsed as well.
  EXPECT_TRUE(ReadBack(text).wellFormed);
}

// The table covers each kind of character. The five XML special characters become entities, and
// 0x80 becomes the three UTF-8 bytes of the euro sign. 0x81, which has no character in code page
// 1252, becomes the replacement character U+FFFD. Tab, carriage return and line feed become
// numeric references, since a parser would turn a plain CR LF into a single LF. The control
// characters 0x01 and 0x1F disappear.
TEST(XmlTextValueTest, EscapesConvertsAndDropsWhatXmlCannotCarry) {
  const struct {
    std::string ansi, xml;
  } cases[] = {
      {"plain", "plain"},
      {"R&D <x> \"q\" 'a'", "R&amp;D &lt;x&gt; &quot;q&quot; &apos;a&apos;"},
      {"\xE4\xF6\xFC\xDF", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
      {"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
      {"\x81", "\xEF\xBF\xBD"},
      {"a\tb\r\nc\x01\x1F", "a&#9;b&#13;&#10;c"},
      {"", ""},
  };
  // The input is streamed into the message, so a failure names the row it belongs to.
  for (const auto& c : cases) EXPECT_EQ(XmlTextValue(c.ansi), c.xml) << c.ansi;
}

}  // namespace
