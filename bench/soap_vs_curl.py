#!/usr/bin/python3
"""Times one GetJobList exchange with the scanner simulator on loopback, side by side: our SOAP
client (soap_call_bench, one connection per call) and curl posting the same request bytes.
Prints the median of each over the same number of rounds and their ratio.

usage: bench/soap_vs_curl.py BUILD_DIR [--rounds N] [--simulator PATH]
Exit status 1 when ours takes more than 1.5 times curl's median."""

import argparse
import base64
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMESPACE = "http://www.kelvandra.com"
ACTION = NAMESPACE + "/2003/12/ssm/management/job#GetJobList"
USER, PASSWORD = "bench", "bench-pass"


def start_simulator(path, record):
    sim = subprocess.Popen(["/usr/bin/python3", path, "--host", "127.0.0.1", "--port", "0", "--user", USER,
                            "--password", PASSWORD, "--record", record],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline().strip()
    if not line.startswith("listening on "):
        sim.kill()
        sys.exit("simulator did not start: %r" % line)
    return sim, int(line.rsplit(":", 1)[1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build_dir")
    p.add_argument("--rounds", type=int, default=50)
    p.add_argument("--simulator", default=os.path.join(ROOT, "tools", "scanner-sim", "scanner_sim.py"))
    p.add_argument("--template", default=os.path.join(ROOT, "resources", "templates", "jobstat.xml"))
    a = p.parse_args()
    ours_bin = os.path.join(a.build_dir, "bin", "soap_call_bench")

    with tempfile.TemporaryDirectory() as tmp:
        sim, port = start_simulator(a.simulator, os.path.join(tmp, "record.jsonl"))
        try:
            out = subprocess.run([ours_bin, "--host", "127.0.0.1", "--port", str(port), "--user", USER,
                                  "--password", PASSWORD, "--template", a.template, "--job-id", "1",
                                  "--rounds", str(a.rounds)], check=True, capture_output=True, text=True).stdout
            fields = dict(kv.split("=") for kv in out.split())
            ours = float(fields["median_ms"])

            # The same request bytes: body with the job id, the same header lines and values.
            with open(a.template, "rb") as f:
                body = f.read().replace(b"</job:JobID>", b"1</job:JobID>", 1)
            body_file = os.path.join(tmp, "body.xml")
            with open(body_file, "wb") as f:
                f.write(body)
            auth = "Basic " + base64.b64encode(("%s:%s" % (PASSWORD, USER)).encode()).decode()
            url = "http://127.0.0.1:%d/ssm/Management/Job" % port
            curl = ["curl", "-s", "-S", "-o", "/dev/null", "-w", "%{http_code} %{time_total}\\n", "-X", "POST",
                    "--data-binary", "@" + body_file, "-H", "Connection: Keep-Alive", "-A", "pelvor",
                    "-H", "Content-Type: text/xml; charset=utf-8", "-H", 'SOAPAction: "%s"' % ACTION,
                    "-H", "Authorization: " + auth, "-H", "Expect:", url]
            times = []
            for i in range(a.rounds + 3):
                code, seconds = subprocess.run(curl, check=True, capture_output=True, text=True).stdout.split()
                if code != "200":
                    sys.exit("curl got HTTP %s" % code)
                if i >= 3:
                    times.append(float(seconds) * 1000.0)
            theirs = statistics.median(times)
        finally:
            sim.terminate()
            sim.wait()

    ratio = ours / theirs if theirs > 0 else float("inf")
    print("GetJobList exchange on loopback, median of %d rounds:" % a.rounds)
    print("  ours (CSoapLayer::Call)  %8.3f ms" % ours)
    print("  curl                     %8.3f ms" % theirs)
    print("  ratio ours/curl          %8.2f  (limit 1.50)" % ratio)
    return 0 if ratio <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main())
