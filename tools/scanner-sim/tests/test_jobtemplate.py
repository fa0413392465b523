"""The job template check: what the simulated scanner accepts and what it refuses."""

import unittest

from simtest import fill_job_template
from sim_jobtemplate import check_job_template, parse_repository

DEVICE = {"ColorMode": "color", "Resolution": "600", "Duplex": "true", "SJFIVersion": "3.0.10"}


def filled(**kw):
    kw.setdefault("repository", "ftp://192.168.1.20:2157")
    kw.setdefault("user", "TalvoUnit1")
    kw.setdefault("password", "0001a2b3")
    return fill_job_template(**kw)


class JobTemplateCheckTest(unittest.TestCase):
    def test_accepted_templates_and_values_read(self):
        cases = [
            ("ftp IPv4", dict(), {"scheme": "ftp", "host": "192.168.1.20", "port": 2157}),
            ("ftp IPv6", dict(repository="ftp://[fe80::1%25]:21"), {"scheme": "ftp", "host": "fe80::1%25", "port": 21}),
            ("share", dict(repository="smb://10.0.0.5/Scans", user=""),
             {"scheme": "smb", "host": "10.0.0.5", "share": "Scans"}),
            ("share IPv6 with account", dict(repository="smb://[::1]/Scans", user="bob", password="pw"),
             {"scheme": "smb", "host": "::1", "share": "Scans"}),
            ("overlapped with bleed-through", dict(overlapped=True, bleed="true"), None),
            ("black and white", dict(resource="BW", color_mode="BlackAndWhite"), None),
            ("auto colour, BW resource", dict(resource="BW", color_mode="Auto"), None),
            ("non-standard size", dict(medium='<jt:NonStandardMediumSize jt:w="210" jt:h="297" jt:x="0" '
                                              'jt:y="0" jt:unit="mm"/>'), None),
            ("default brightness", dict(brightness="Default", darkness="Default"), None),
            ("tumble", dict(duplex="Tumble"), None),
        ]
        for name, kw, repo in cases:
            with self.subTest(name):
                values, errors = check_job_template(filled(**kw), DEVICE)
                self.assertEqual(errors, [])
                if repo:
                    self.assertEqual(values["repository"], repo)
        values, _ = check_job_template(filled(overlapped=True), DEVICE)
        self.assertEqual((values["FolderName"], values["DocumentName"], values["OperatorName"], values["dpi"],
                          values["Overlapped"], values["CreatedBy"]),
                         ("Talvo-Scans-1", "image", "TalvoUnit1", (300, 300), True, "Talvo Document Scan"))

    def test_refused_templates(self):
        base = filled().decode()
        cases = [
            ("not XML", base[:-20], dict(), "not well-formed"),
            ("element missing", base.replace("<jt:Sharpness>0</jt:Sharpness>", ""), dict(),
             "jt:Sharpness occurs 0 times"),
            ("element twice", base.replace("<jt:Duplex>", "<jt:Duplex>Simplex</jt:Duplex><jt:Duplex>"), dict(),
             "jt:Duplex occurs 2 times"),
            ("repository", None, dict(repository="http://x/"), "Repository"),
            ("repository port", None, dict(repository="ftp://h:70000"), "Repository"),
            ("folder with a path", None, dict(folder="../etc"), "FolderName"),
            ("document with a separator", None, dict(document="a\\b"), "DocumentName"),
            ("empty document", None, dict(document=""), "DocumentName"),
            ("ftp unauthenticated", None, dict(user=""), "FTP delivery needs OperatornamePassword"),
            ("resource", None, dict(resource="Grey"), "scanner resource"),
            ("colour mode", None, dict(color_mode="Sepia"), "ColorMode 'Sepia'"),
            ("mode and resource disagree", None, dict(resource="BW", color_mode="FullColor"), "does not fit"),
            ("resolution form", base.replace("300x300/dpi", "300dpi"), dict(), "Resolution"),
            ("resolution above the device", None, dict(resolution=1200), "outside 1..600"),
            ("medium", None, dict(medium="<jt:StandardMediumSize>ISO-A9</jt:StandardMediumSize>"),
             "StandardMediumSize"),
            ("medium unit", None, dict(medium='<jt:NonStandardMediumSize jt:w="1" jt:h="1" jt:x="0" jt:y="0" '
                                              'jt:unit="in"/>'), "NonStandardMediumSize"),
            ("brightness step", None, dict(brightness="20", darkness="-20"), "Brightness"),
            ("darkness not mirrored", None, dict(brightness="30", darkness="30"), "does not mirror"),
            ("sides", base.replace("Simplex", "Both"), dict(), "Duplex 'Both'"),
            ("magnification", base.replace("<jt:Isotropic>100</jt:Isotropic>", "100"), dict(), "Magnification"),
            ("bleed-through value", None, dict(bleed="maybe"), "BleedthroughRemoval"),
        ]
        for name, text, kw, expected in cases:
            with self.subTest(name):
                data = text.encode() if text is not None else filled(**kw)
                _, errors = check_job_template(data, DEVICE)
                self.assertTrue(any(expected in e for e in errors), errors)

    def test_device_abilities_limit_the_template(self):
        cases = [
            ({"ColorMode": "monochrome"}, dict(), "without colour"),
            ({"Duplex": "false"}, dict(duplex="Duplex"), "simplex device"),
            ({"SJFIVersion": "3.0.9"}, dict(overlapped=True), "Overlapped processing on a device without it"),
            ({"SJFIVersion": "2.9.99"}, dict(bleed="false"), "BleedthroughRemoval"),
        ]
        for device_change, kw, expected in cases:
            with self.subTest(expected):
                device = dict(DEVICE, **device_change)
                _, errors = check_job_template(filled(**kw), device)
                self.assertTrue(any(expected in e for e in errors), errors)
                _, errors = check_job_template(filled(**kw), DEVICE)
                self.assertEqual(errors, [])

    def test_repository_forms(self):
        self.assertEqual(parse_repository("ftp://[::1]:2157"), {"scheme": "ftp", "host": "::1", "port": 2157})
        self.assertEqual(parse_repository("smb://pc/Share"), {"scheme": "smb", "host": "pc", "share": "Share"})
        for bad in ("ftp://::1:2157", "ftp://host", "smb://host/a/b", "ftp://user@host:21", "ftp://h:0"):
            self.assertIsNone(parse_repository(bad), bad)


if __name__ == "__main__":
    unittest.main()
