#!/usr/bin/python3
"""The source's settings block and the triplet trace under Wine, with the fixture-serving data
source and acquire.exe through the test source manager: one process sets capabilities away from
their defaults and saves the block, a new process restores it and reads every capability back;
the diagnostic log of a whole acquisition names every triplet.

usage: custom_data_e2e.py --build BUILD_DIR --pages FIXTURE_DIR"""

import argparse
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfers_e2e import Env, wine_path  # noqa: E402
import win_build  # noqa: E402

ARGS = None
PAGES = ["color-100-p1.tif", "gray-100-p1.jpg"]
# Set away from their defaults in the first process.
CHANGED = ["ICAP_XRESOLUTION=200:fix32", "ICAP_YRESOLUTION=200:fix32", "ICAP_BRIGHTNESS=250:fix32",
           "ICAP_ROTATION=90:fix32", "ICAP_SUPPORTEDSIZES=1", "ICAP_UNITS=1"]


def current_values(text):
    """{name: value text} from acquire's "current:" lines."""
    return {m.group(1): m.group(2) for m in re.finditer(r"^current: 0x[0-9a-f]{4} (\S+?)=(.*)$", text, re.M)}


class CustomData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env(ARGS.build, ARGS.pages, name="custom-data")

    def run_ok(self, *args):
        fields, lines, out, text = self.env.acquire(PAGES, "--xfer", "native", "--no-save", *args)
        self.assertEqual(fields.get("status"), "ok", text)
        return text

    def test_block_saved_in_one_process_restores_every_value_in_another(self):
        block = os.path.join(self.env.scratch, "settings.txt")
        caps = [a for c in CHANGED for a in ("--cap", c)]
        saved_run = self.run_ok(*caps, "--save-custom", wine_path(block), "--print-caps")
        saved = current_values(saved_run)
        defaults = current_values(self.run_ok("--print-caps"))
        self.assertGreater(len(saved), 40, saved_run)
        moved = sorted(name for name in saved if saved[name] != defaults.get(name))
        for name in ("ICAP_XRESOLUTION", "ICAP_BRIGHTNESS", "ICAP_ROTATION", "ICAP_UNITS",
                     "ICAP_SUPPORTEDSIZES", "ICAP_FRAMES"):
            self.assertIn(name, moved, "the first process changed %s" % name)

        with open(block, "rb") as f:
            text = f.read().decode("ascii")
        self.assertTrue(text.startswith("[Settings]\nDataSource=acquire\nVersion=1.3.29\n"), text)

        restored_run = self.run_ok("--load-custom", wine_path(block), "--print-caps")
        self.assertRegex(restored_run, r"custom: loaded \d+ bytes rc=SUCCESS cc=TWCC_SUCCESS")
        restored = current_values(restored_run)
        differing = {name: (saved[name], restored.get(name)) for name in saved if restored.get(name) != saved[name]}
        self.assertEqual(differing, {}, restored_run)

        # The same block saved with CR LF line ends, as a text editor on Windows would.
        crlf = os.path.join(self.env.scratch, "settings-crlf.txt")
        with open(crlf, "wb") as f:
            f.write(text.replace("\n", "\r\n").encode("ascii"))
        self.assertEqual(current_values(self.run_ok("--load-custom", wine_path(crlf), "--print-caps")), saved)

    def test_log_names_every_triplet_of_an_acquisition(self):
        block = os.path.join(self.env.scratch, "for-log.txt")
        text = self.run_ok("--show-log", "--cap", "ICAP_ROTATION=90:fix32", "--save-custom", wine_path(block))
        log = text[text.index("---- source log ----"):]
        # A window handle is logged with every digit of the build's pointers.
        handle = r"0x[0-9a-f]{%d}" % (8 if win_build.is_32bit(self.env.bin) else 16)
        expected = [
            r"     DS\(CONTROL, IDENTITY, OPENDS, \) \.\.\.",
            r"    App IDENTITY\{1,0 \(acquire test tool\) Talvo Corporation/Tools/acquire\}",
            r"     DS\(CONTROL, CAPABILITY, SET, ICAP_ROTATION=fix32 90\) \.\.\.",
            r"       \(CONTROL, CAPABILITY, SET, ICAP_ROTATION\) => \(SUCCESS,SUCCESS\)",
            r"       \(CONTROL, DAT_000c, GET, \) => \(SUCCESS,SUCCESS\)",
            r"     DS\(CONTROL, USERINTERFACE, ENABLEDS, \{ShowUI=0, ModalUI=0, hParent=" + handle + r"\}\) \.\.\.",
            r"       \(IMAGE, IMAGEINFO, GET, \n\{ XResolution=100\.00, YResolution=100\.00\n  ImageWidth=\d+, "
            r"ImageLength=\d+\n  SamplesPerPixel=\d, BitsPerSample=\[[\d ]+\], BitsPerPixel=\d+\n  Planar=FALSE, "
            r"PixelType=TWPT_\w+, Compression=TWCP_NONE\n\} \) => \(SUCCESS,SUCCESS\)",
            r"       \(IMAGE, IMAGENATIVEXFER, GET, \) => \(XFERDONE,SUCCESS\)",
            # The fixture device does not know how many pages follow until the last: -1 in a TW_UINT16.
            r"       \(CONTROL, PENDINGXFERS, ENDXFER, \{Count=65535,EOJ=0\}\) => \(SUCCESS,SUCCESS\)",
            r"       \(CONTROL, PENDINGXFERS, ENDXFER, \{Count=0,EOJ=0\}\) => \(SUCCESS,SUCCESS\)",
            # Disabling ends a session's log block, so this call shows its before line and the
            # close its after line (the trace never opens the log itself).
            r"     DS\(CONTROL, USERINTERFACE, DISABLEDS, \{ShowUI=0, ModalUI=0, hParent=" + handle + r"\}\) \.\.\.",
            r"       \(CONTROL, IDENTITY, CLOSEDS, \) => \(SUCCESS,SUCCESS\)",
        ]
        at = 0
        for pattern in expected:
            m = re.compile(pattern, re.M).search(log, at)
            self.assertIsNotNone(m, "%s\nnot found (in order) in:\n%s" % (pattern, log))
            at = m.end()
        self.assertNotIn("PROCESSEVENT", log)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--pages", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
