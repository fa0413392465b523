#!/usr/bin/python3
"""The source under the checks an application's certification would run, under Wine with the
fixture-serving data source and acquire.exe through the test source manager: every capability's
answers agree with each other (acquire --conformance) in three units, triplets out of sequence
fail with TWCC_SEQERROR in every state from 4 to 7 (acquire --states), open and close five
times in one process and in five processes, and enable, transfer and disable twenty times in one
process.

usage: conformance_e2e.py --build BUILD_DIR --pages FIXTURE_DIR"""

import argparse
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfers_e2e import Env  # noqa: E402

ARGS = None
PAGES = ["color-100-p1.tif", "gray-100-p1.jpg"]


class Conformance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env(ARGS.build, ARGS.pages, name="conformance")

    def run_ok(self, *args, pages=PAGES):
        fields, lines, out, text = self.env.acquire(pages, "--xfer", "native", "--no-save", *args)
        self.assertEqual(fields.get("status"), "ok", text)
        return fields, text

    def test_every_capability_agrees_with_itself(self):
        for units in ("0", "1", "3"):
            with self.subTest(units=units):
                fields, text = self.run_ok("--cap", "ICAP_UNITS=" + units, "--conformance")
                m = re.search(r"^conformance: (\d+) capabilities, (\d+) faults$", text, re.M)
                self.assertIsNotNone(m, text)
                self.assertGreater(int(m.group(1)), 40, text)
                self.assertEqual(m.group(2), "0", text)

    def test_status_codes_in_every_state(self):
        for xfer in ("native", "memory", "file"):
            with self.subTest(xfer=xfer):
                fields, lines, out, text = self.env.acquire(PAGES, "--xfer", xfer, "--no-save", "--states")
                self.assertEqual(fields.get("status"), "ok", text)
                m = re.search(r"^states: (\d+) checks, (\d+) faults$", text, re.M)
                self.assertIsNotNone(m, text)
                self.assertGreaterEqual(int(m.group(1)), 30, text)
                self.assertEqual(m.group(2), "0", text)
                self.assertEqual(fields.get("pages"), str(len(PAGES)), text)

    def test_twenty_sessions_in_one_process(self):
        fields, text = self.run_ok("--cycles", "20")
        cycles = re.findall(r"^cycle: (\d+) pages=(\d+)$", text, re.M)
        self.assertEqual([int(c) for c, _ in cycles], list(range(1, 21)), text)
        self.assertTrue(all(p == str(len(PAGES)) for _, p in cycles), text)
        self.assertEqual(fields.get("pages"), str(20 * len(PAGES)), text)

    def test_open_and_close_in_five_processes_and_five_times_in_one(self):
        for _ in range(5):
            self.run_ok(pages=PAGES[:1])
        fields, text = self.run_ok("--cycles", "5", pages=PAGES[:1])
        self.assertEqual(len(re.findall(r"^opened: ", text, re.M)), 5, text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--pages", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
