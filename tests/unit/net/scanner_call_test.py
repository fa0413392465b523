#!/usr/bin/python3
"""scanner-call against the scanner simulator: each operation, the error path and the
reachability commands.

usage: scanner_call_test.py SCANNER_CALL SOURCE_DIR"""

import os
import subprocess
import sys
import unittest

TOOL = SOURCE = None
USER, PASSWORD = "support", "se:cret"


class ScannerCallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.templates = os.path.join(SOURCE, "resources", "templates")
        cls.sim = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tools", "scanner-sim", "scanner_sim.py"),
                                    "--host", "127.0.0.1", "--port", "0", "--user", USER, "--password", PASSWORD],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = cls.sim.stdout.readline().strip()
        assert line.startswith("listening on "), line
        cls.port = line.rsplit(":", 1)[1]

    @classmethod
    def tearDownClass(cls):
        cls.sim.terminate()
        cls.sim.wait(timeout=10)

    def run_tool(self, *args, password=PASSWORD):
        base = [TOOL, "--host", "127.0.0.1", "--port", self.port, "--user", USER, "--password", password]
        return subprocess.run(base + list(args), capture_output=True, text=True, timeout=60)

    def template(self, name):
        return os.path.join(self.templates, name)

    def test_get_attribute_prints_the_body(self):
        r = self.run_tool("--get-attribute", self.template("getattr.xml"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("<env:Body>\n  <GetAttributeResponse"), r.stdout)
        self.assertIn('<Attribute name="Name">SSM Simulated Scanner</Attribute>', r.stdout)

    def test_job_operations_insert_the_job_id(self):
        r = self.run_tool("--get-job-list", self.template("jobstat.xml"), "--job-id", "77")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("GetJobListResponse", r.stdout)
        # The simulator knows no job 77: cancelling it is refused with a SOAP fault.
        r = self.run_tool("--operate-job", self.template("canceljob.xml"), "--job-id", "77")
        self.assertEqual((r.returncode, r.stderr), (1, "error: 500 Internal Server Error\n"))
        r = self.run_tool("--operate-job", self.template("canceljob.xml"))
        self.assertEqual(r.returncode, 2)

    def test_wrong_password_prints_the_status(self):
        r = self.run_tool("--get-attribute", self.template("getattr.xml"), password="wrong")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", "error: 401 Unauthorized\n"))

    def test_reachability(self):
        r = subprocess.run([TOOL, "--local-address", "127.0.0.1", self.port], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout), (0, "127.0.0.1\n"), r.stderr)
        r = subprocess.run([TOOL, "--ping", "no-such-scanner.invalid"], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout), (1, "no-such-scanner.invalid does not answer\n"))


if __name__ == "__main__":
    TOOL, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
