"""Jobs delivered into the folder that stands for the PC's shared folder."""

import json
import os
import shutil
import tempfile
import unittest

from simtest import Simulator, fill_job_template, pages_dir


def fixture_bytes(name):
    with open(os.path.join(pages_dir(), name), "rb") as f:
        return f.read()


class ShareDeliveryTest(unittest.TestCase):
    def setUp(self):
        self.share = tempfile.mkdtemp(prefix="sim-share-")
        self.folder = os.path.join(self.share, "Talvo-Scans-3")

    def tearDown(self):
        shutil.rmtree(self.share, ignore_errors=True)

    def run_job(self, sim_args, **template):
        template.setdefault("folder", "Talvo-Scans-3")
        with Simulator(*sim_args, share=self.share) as sim:
            job = sim.start_job(fill_job_template("smb://127.0.0.1/Scans", **template))
            seen = sim.poll_until(job, {"completed", "canceled"})
            return sim, job, seen

    def test_job_runs_through_its_status_words_and_delivers_every_page(self):
        sim, job, seen = self.run_job(["--sheets", "3"], resolution=300, color_mode="FullColor")
        self.assertEqual(seen[0], "created")
        self.assertEqual(seen[-1], "completed")
        self.assertTrue(set(seen) <= {"created", "processing", "completed"}, seen)
        self.assertEqual(sorted(os.listdir(self.folder)), ["image-0001.tif", "image-0002.tif", "image-0003.tif"])
        # Variants are taken in turn, so consecutive pages differ.
        for page, variant in ((1, 1), (2, 2), (3, 1)):
            with open(os.path.join(self.folder, "image-%04d.tif" % page), "rb") as f:
                self.assertEqual(f.read(), fixture_bytes("color-300-p%d.tif" % variant))
        # Nothing else was left in the share (the files are renamed into place whole).
        self.assertEqual(os.listdir(self.share), ["Talvo-Scans-3"])
        pages = sim.records("page")
        self.assertEqual([(p["page"], p["result"], p["transport"]) for p in pages],
                         [(1, "delivered", "share"), (2, "delivered", "share"), (3, "delivered", "share")])
        statuses = [r["status"] for r in sim.records("job_status") if r["job_id"] == job]
        self.assertEqual(statuses, ["created", "processing", "completed"])
        template = sim.records("job_template")[-1]
        self.assertEqual(template["values"]["repository"], {"scheme": "smb", "host": "127.0.0.1", "share": "Scans"})

    def test_kind_resolution_and_file_type_follow_the_job(self):
        with open(os.path.join(pages_dir(), "pages.json")) as f:
            dpis = sorted({e["dpi"] for e in json.load(f)["files"]})
        low = dpis[0]
        cases = [
            ("black and white is G4 TIFF", ["--image-format", "jpg"], dict(resource="BW", color_mode="BlackAndWhite",
                                                                          resolution=low), "bw-%d-p1.tif" % low),
            ("grey as JPEG", ["--image-format", "jpg"], dict(color_mode="Grayscale", resolution=low),
             "gray-%d-p1.jpg" % low),
            ("auto scans as the chosen kind", ["--auto-mode", "gray"], dict(color_mode="Auto", resolution=low),
             "gray-%d-p1.tif" % low),
            ("nearest resolution", [], dict(color_mode="FullColor", resolution=low - 20), "color-%d-p1.tif" % low),
        ]
        for name, args, template, fixture in cases:
            with self.subTest(name):
                shutil.rmtree(self.folder, ignore_errors=True)
                self.run_job(args + ["--sheets", "1"], **template)
                ext = fixture.rsplit(".", 1)[1]
                self.assertEqual(os.listdir(self.folder), ["image-0001." + ext])
                with open(os.path.join(self.folder, "image-0001." + ext), "rb") as f:
                    self.assertEqual(f.read(), fixture_bytes(fixture))

    def test_duplex_delivers_two_pages_per_sheet(self):
        self.run_job(["--sheets", "2"], duplex="Duplex", document="scan")
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["scan-0001.tif", "scan-0002.tif", "scan-0003.tif", "scan-0004.tif"])

    def test_without_share_folder_the_job_fails(self):
        with Simulator() as sim:
            job = sim.start_job(fill_job_template("smb://127.0.0.1/Scans"))
            sim.poll_until(job, {"canceled"})
            status = sim.records("job_status")[-1]
        self.assertIn("no share folder", status["fault_reason"])


if __name__ == "__main__":
    unittest.main()
