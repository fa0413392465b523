"""The six request templates installed beside the data source: well-formed SOAP 1.1 in one
vocabulary, every insertion marker exactly once and inside the element it names, and still
well-formed (and acceptable to the simulated scanner) once filled the way the data source fills them."""

import base64
import os
import sys
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
TEMPLATES = os.path.join(ROOT, "resources", "templates")
sys.path.insert(0, os.path.join(ROOT, "tools", "scanner-sim"))
sys.path.insert(0, os.path.join(ROOT, "tools", "scanner-sim", "tests"))

from sim_jobtemplate import check_job_template  # noqa: E402
from simtest import canceljob_body, execute_body, fill_job_template, jobstat_body  # noqa: E402

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
BASE = "http://www.kelvandra.com"
JT = BASE + "/2005/12/ssm/jobTemplate"
SCANNER_STATUS = "urn:kelvandra:names:ssm:1.0:management:scannerStatus"

JOB_TEMPLATE_MARKERS = [
    "</jt:CreatedBy>", "</jt:Repository>", "</jt:FolderName>", "</jt:DocumentName>", "<jt:AuthInfo>",
    "</jt:Method>", "</jt:OperatorName>", "</jt:Password>", "<jt:Resources>", "Acquire/Scanner/",
    "</jt:Resolution>", "</jt:ColorMode>", "</jt:InputMediumSize>", "</jt:HeadPosition>", "</jt:Orientation>",
    "</jt:Brightness>", "</jt:Darkness>", "</jt:Contrast>", "</jt:Sharpness>", "</jt:Saturation>",
    "</jt:Duplex>", "</jt:Magnification>", "</jt:ImageMode>", "</jt:EnableBackgroundElimination>",
    "<jt:DocumentProcess>", "</jt:DocumentProcess>", "</jt:BleedthroughRemoval>",
]

# file -> (operation element, its namespace, markers)
SOAP_TEMPLATES = {
    "getattr.xml": ("GetAttribute", BASE + "/2003/12/ssm/management/statusConfig", []),
    "scannerstatus.xml": ("GetAttribute", BASE + "/2003/12/ssm/management/statusConfig", []),
    "jobstat.xml": ("GetJobList", BASE + "/2003/12/ssm/management/job", ["</job:JobID>"]),
    "canceljob.xml": ("OperateJob", BASE + "/2003/12/ssm/management/job", ["</job:Cancel>"]),
    "xjt.xml": ("ExecuteJobTemplate", BASE + "/2005/12/ssm/management/jobTemplate", ["</jtm:Encoded>"]),
}

DEVICE = {"ColorMode": "color", "Resolution": "600", "Duplex": "true", "SJFIVersion": "3.0.10"}


def read(name):
    with open(os.path.join(TEMPLATES, name), "rb") as f:
        return f.read()


def operation(data):
    root = ET.fromstring(data)
    assert root.tag == "{%s}Envelope" % ENV, root.tag
    bodies = root.findall("{%s}Body" % ENV)
    assert len(bodies) == 1 and len(bodies[0]) == 1
    return bodies[0][0]


class TemplateFilesTest(unittest.TestCase):
    def test_plain_ascii_with_declaration(self):
        for name in list(SOAP_TEMPLATES) + ["jobtemplate.xml"]:
            with self.subTest(name):
                data = read(name)
                data.decode("ascii")
                self.assertTrue(data.startswith(b'<?xml version="1.0" encoding="utf-8"?>\n'))

    def test_soap_envelopes_name_their_operation(self):
        for name, (op, ns, markers) in SOAP_TEMPLATES.items():
            with self.subTest(name):
                data = read(name)
                self.assertEqual(operation(data).tag, "{%s}%s" % (ns, op))
                for marker in markers:
                    self.assertEqual(data.decode().count(marker), 1, marker)

    def test_attribute_requests(self):
        def objects(name):
            el = operation(read(name))
            return [(o.get("name"), [a.get("name") for a in o]) for o in el]

        self.assertEqual(objects("getattr.xml"), [
            ("urn:kelvandra:names:ssm:1.0:management:deviceInfo",
             ["Name", "Vendor", "ServiceIdentifier", "Version", "SJFIVersion"]),
            ("urn:kelvandra:names:ssm:1.0:management:scanCapability",
             ["ColorMode", "Resolution", "Duplex", "FileFormat"]),
        ])
        self.assertEqual(objects("scannerstatus.xml"), [(SCANNER_STATUS, ["DADFOriginalExist"])])

    def test_job_template_markers_once_in_empty_elements(self):
        text = read("jobtemplate.xml").decode()
        ET.fromstring(text)
        for marker in JOB_TEMPLATE_MARKERS:
            with self.subTest(marker):
                self.assertEqual(text.count(marker), 1)
                if marker.startswith("</jt:") and marker != "</jt:DocumentProcess>":
                    # The value goes right in front of the closing tag: the element is empty.
                    self.assertIn(marker.replace("</", "<") + marker, text)
        self.assertGreater(text.index("<jt:DocumentProcess>"), 0)
        resources = text.index("<jt:Resources>")
        self.assertLess(resources, text.index("Acquire/Scanner/"))
        self.assertLess(text.index("Acquire/Scanner/"), text.index("</jt:Resources>"))
        auth = text.index("<jt:AuthInfo>")
        order = [text.index(m) for m in ("</jt:Method>", "</jt:OperatorName>", "</jt:Password>")]
        self.assertTrue(auth < order[0] < order[1] < order[2] < text.index("</jt:AuthInfo>"))


class FilledTemplatesTest(unittest.TestCase):
    def test_filled_job_templates_are_accepted(self):
        cases = [
            ("FTP IPv4", dict(repository="ftp://192.168.0.7:2157", user="TalvoUnit1", password="0000beef")),
            ("FTP IPv6", dict(repository="ftp://[fd00::7]:2157", user="TalvoUnit1", password="0000beef")),
            ("share without account", dict(repository="smb://192.168.0.7/Scans")),
            ("share with account", dict(repository="smb://[fd00::7]/Scans", user="DOM\\bob", password="pw")),
            ("overlapped", dict(repository="smb://pc/Scans", overlapped=True, bleed="true")),
            ("black and white", dict(repository="smb://pc/Scans", resource="BW", color_mode="BlackAndWhite")),
        ]
        for name, kw in cases:
            with self.subTest(name):
                data = fill_job_template(**kw)
                values, errors = check_job_template(data, DEVICE)
                self.assertEqual(errors, [])
                root = ET.fromstring(data)
                self.assertEqual(root.find(".//{%s}Repository" % JT).text, kw["repository"])
                self.assertEqual(root.find(".//{%s}OperatorName" % JT).text, kw.get("user") or None)
                self.assertEqual(values["Overlapped"], kw.get("overlapped", False))
                if kw.get("overlapped"):
                    process = root.find(".//{%s}DocumentProcess" % JT)
                    self.assertEqual([c.tag for c in process], ["{%s}Overlapped" % JT])
                    self.assertEqual(len(process[0]), 8)

    def test_filled_requests_carry_their_value(self):
        job = fill_job_template("smb://pc/Scans")
        cases = [
            (execute_body(job), "Encoded", base64.b64encode(job).decode()),
            (jobstat_body("123"), "JobID", "123"),
            (canceljob_body("123"), "Cancel", "123"),
        ]
        for data, element, value in cases:
            with self.subTest(element):
                found = [e for e in operation(data).iter() if e.tag.endswith("}" + element)]
                self.assertEqual(len(found), 1)
                self.assertEqual(found[0].text, value)


if __name__ == "__main__":
    unittest.main()
