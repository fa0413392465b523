#!/usr/bin/python3
"""Pages through the whole transfer path under Wine: the fixture-serving data source (the product's
core, settings and image handling, with page files standing in for the scanner) is installed in a
Wine prefix of its own, acquire.exe takes the pages through the test source manager by native,
memory and file transfer, and every saved image is compared pixel by pixel with the fixture it
came from (turned as ICAP_ROTATION asked), decoded by ImageMagick.

usage: transfers_e2e.py --build BUILD_DIR --pages FIXTURE_DIR"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import win_build  # noqa: E402

ARGS = None
UNIT = "Talvo Fixture Pages"


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


class Env:
    """The prefix, the installed source and a scratch folder, made once for all cases."""

    def __init__(self, build, pages, name="transfers"):
        build, pages = os.path.abspath(build), os.path.abspath(pages)
        self.build = build
        self.pages = pages
        self.bin = os.path.join(build, "bin")
        self.prefix = os.path.join(build, "prefix-%s-e2e" % name)
        self.winerun = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "..", "..", "..", "tools", "wine", "winerun.sh"))
        self.env = dict(os.environ, TALVO_WINEPREFIX=self.prefix, TALVO_TEST_UNIT_NAME=UNIT)
        subprocess.run([self.winerun, "cmd", "/c", "exit", "0"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        folder = os.path.join(self.prefix, "drive_c", "windows", win_build.twain_folder(self.bin), "talvo-fixture")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(self.bin, "talvo-fixture.ds"), folder)
        for code in ("ENU", "LOC"):
            shutil.copy(os.path.join(self.bin, "pelvor%s.dll" % code),
                        os.path.join(folder, "talvo-fixture%s.dll" % code))
        self.scratch = tempfile.mkdtemp(prefix="%s-" % name, dir=build)

    def page(self, name):
        return os.path.join(self.pages, name)

    def acquire(self, pages, *args):
        """Runs one acquisition; returns (result fields, page lines, output folder, full output)."""
        out = tempfile.mkdtemp(dir=self.scratch)
        env = dict(self.env, TALVO_FIXTURE_PAGES=";".join(wine_path(self.page(p)) for p in pages))
        cmd = [self.winerun, os.path.join(self.bin, "acquire.exe"), "--source", UNIT,
               "--out", wine_path(out), "--timeout", "60"] + list(args)
        proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=240, cwd=out)
        text = proc.stdout
        result = re.search(r"^RESULT (.*)$", text, re.M)
        fields = dict(kv.split("=", 1) for kv in result.group(1).split()) if result else {}
        lines = [dict(kv.split("=", 1) for kv in m.group(1).split())
                 for m in re.finditer(r"^page: \d+ (.*)$", text, re.M)]
        return fields, lines, out, text


def differing_pixels(a, b, fuzz=None):
    """Pixels that differ between two images after decoding both to 8-bit RGB (ImageMagick)."""
    cmd = ["compare", "-metric", "AE"]
    if fuzz:
        cmd += ["-fuzz", fuzz]
    cmd += [a, b, "null:"]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    value = proc.stderr.strip().split()[0] if proc.stderr.strip() else ""
    try:
        return float(value)
    except ValueError:
        raise AssertionError("compare failed for %s / %s: %s" % (a, b, proc.stderr))


def psnr(a, b):
    proc = subprocess.run(["compare", "-metric", "PSNR", a, b, "null:"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    value = proc.stderr.strip().split()[0]
    return float("inf") if value == "inf" else float(value)


def reference(env, fixture, turn_clockwise=0):
    """The fixture as an uncompressed image, turned clockwise by the given degrees."""
    out = os.path.join(env.scratch, "ref-%s-%d.png" % (os.path.basename(fixture), turn_clockwise))
    if not os.path.exists(out):
        cmd = ["convert", env.page(fixture)]
        if turn_clockwise:
            cmd += ["-rotate", str(turn_clockwise)]
        subprocess.run(cmd + [out], check=True)
    return out


def identify(path):
    return subprocess.run(["identify", "-format", "%w %h", path + "[0]"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.split()


class Transfers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env(ARGS.build, ARGS.pages)

    def check_pages(self, run, fixtures, turn=0, fuzz=None):
        fields, lines, out, text = run
        self.assertEqual(fields.get("status"), "ok", text)
        self.assertEqual(int(fields.get("pages", -1)), len(fixtures), text)
        for line, fixture in zip(lines, fixtures):
            saved = os.path.join(out, os.path.basename(line["file"].replace("\\", "/")))
            ref = reference(self.env, fixture, turn)
            w, h = identify(ref)
            self.assertEqual((line["width"], line["height"]), (w, h), "%s: image information" % fixture)
            self.assertEqual(identify(saved), [w, h], "%s: saved image size" % fixture)
            self.assertEqual(differing_pixels(saved, ref, fuzz), 0, "%s -> %s" % (fixture, saved))
            self.assertAlmostEqual(float(line["xres"]), 100.0, places=1)

    PAGES = ["bw-100-p1.tif", "gray-100-p1.jpg", "color-100-p1.tif", "color-100-p2.jpg", "gray-100-p2.tif"]

    def test_native_transfer_of_every_kind(self):
        self.check_pages(self.env.acquire(self.PAGES, "--xfer", "native"), self.PAGES)

    def test_every_source_manager_of_the_architecture_gets_every_page(self):
        # 64-bit applications have TWAINDSM.DLL only; 32-bit ones load TWAIN_32.DLL or TWAINDSM.DLL,
        # and the source must notify through the one that loaded it.
        managers = ["TWAIN_32.DLL", "TWAINDSM.DLL"] if win_build.is_32bit(self.env.bin) else ["TWAINDSM.DLL"]
        for dsm in managers:
            with self.subTest(dsm=dsm):
                run = self.env.acquire(self.PAGES, "--dsm", dsm, "--xfer", "native", "--show-log")
                self.check_pages(run, self.PAGES)
                self.assertIn("Source manager: %s (already loaded)." % dsm, run[3])

    def test_memory_transfer_with_buffer_sizes(self):
        for buffer in ("preferred", "min", "whole"):
            with self.subTest(buffer=buffer):
                self.check_pages(self.env.acquire(self.PAGES, "--xfer", "memory", "--buffer", buffer), self.PAGES)

    def test_memory_buffer_shorter_than_a_row_is_refused(self):
        fields, lines, out, text = self.env.acquire(["color-100-p1.tif"], "--xfer", "memory", "--buffer", "100")
        self.assertEqual(fields.get("status"), "failed", text)
        self.assertEqual(fields.get("reason"), "transfer", text)
        self.assertIn("cc=TWCC_BADVALUE", text)

    def test_file_transfer_as_bitmap(self):
        self.check_pages(self.env.acquire(self.PAGES, "--xfer", "file", "--format", "bmp"), self.PAGES)

    def test_file_transfer_hands_over_matching_files_and_converts_the_others(self):
        # A received TIFF asked for as TIFF is the very file; a JPEG asked for as TIFF is written
        # losslessly from its decoded bitmap.
        pages = ["color-100-p1.tif", "gray-100-p1.jpg", "bw-100-p1.tif"]
        run = self.env.acquire(pages, "--xfer", "file", "--format", "tiff")
        self.check_pages(run, pages)
        fields, lines, out, text = run
        saved = [os.path.join(out, "page-%04d.tif" % n) for n in (1, 2)]
        with open(saved[0], "rb") as a, open(self.env.page(pages[0]), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the received TIFF is handed over unchanged")
        with open(saved[1], "rb") as f:
            self.assertIn(f.read(4), (b"II*\x00", b"MM\x00*"), "a JPEG page asked for as TIFF is a TIFF")

        pages = ["color-100-p2.jpg", "color-100-p1.tif"]
        fields, lines, out, text = self.env.acquire(pages, "--xfer", "file", "--format", "jfif")
        self.assertEqual(fields.get("status"), "ok", text)
        first, second = (os.path.join(out, "page-%04d.jpg" % n) for n in (1, 2))
        with open(first, "rb") as a, open(self.env.page(pages[0]), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the received JPEG is handed over unchanged")
        with open(second, "rb") as f:
            self.assertEqual(f.read(2), b"\xff\xd8", "a TIFF page asked for as JFIF is a JPEG")
        self.assertGreater(psnr(second, reference(self.env, pages[1])), 30.0)

    def test_rotation(self):
        pages = ["color-100-p1.tif", "bw-100-p1.tif", "gray-100-p1.jpg"]
        for degrees in (90, 180, 270):
            for xfer in ("native", "memory"):
                with self.subTest(degrees=degrees, xfer=xfer):
                    run = self.env.acquire(pages, "--xfer", xfer, "--cap", "ICAP_ROTATION=%d:fix32" % degrees)
                    self.check_pages(run, pages, turn=degrees)

    def test_transfer_count_one_takes_one_of_three_pages(self):
        pages = ["color-100-p1.tif", "gray-100-p1.jpg", "bw-100-p1.tif"]
        fields, lines, out, text = self.env.acquire(pages, "--xfer", "native", "--cap", "CAP_XFERCOUNT=1:int16")
        self.assertEqual(fields.get("status"), "ok", text)
        self.assertEqual(fields.get("pages"), "1", text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--pages", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
