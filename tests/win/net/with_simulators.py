#!/usr/bin/python3
"""Starts scanner simulators on loopback, one per fault configuration, runs a test program with
their ports in the environment (TALVO_SIM_<NAME>=port), stops them and returns the program's
exit status. PLAIN_LOW is a plain simulator on a port below 10000 (a unit's web-service port
must be one). The request templates' folder goes in TALVO_TEMPLATE_DIR (as a Wine path when the
program is run under Wine).

usage: with_simulators.py --source SOURCE_DIR [--wine] -- COMMAND..."""

import argparse
import os
import random
import socket
import subprocess
import sys

USER, PASSWORD = "tester", "pa:ss%word"

# name -> extra simulator options
CONFIGS = {
    "PLAIN": [],
    "SPLIT": ["--split-writes", "5", "--split-pause", "0.05"],
    "CONTINUE_SEPARATE": ["--continue-100", "separate", "--split-pause", "0.05"],
    "CONTINUE_JOINED": ["--continue-100", "joined"],
    "CONTINUE_SPLIT": ["--continue-100", "joined", "--split-writes", "3", "--split-pause", "0.05"],
    "CHUNKED": ["--chunked", "700", "--split-pause", "0.02"],
    "CHUNKED_EXTRAS": ["--chunked", "97", "--chunk-extras"],
    "BARE_ENVELOPE": ["--bare-envelope"],
    "BARE_CHUNKED": ["--bare-envelope", "--chunked", "300", "--continue-100", "joined"],
    "HTTP10": ["--http10"],
    "FORCE_401": ["--force-401"],
    "FAULT_500": ["--fault-500"],
    "NEVER_END": ["--never-end"],
    "SLOW": ["--answer-delay", "0.3"],
    "ONE_OBJECT": ["--answer-objects", "1"],
}


def free_low_port():
    """A port from 2000 to 9999 that is free on loopback at this moment."""
    for _ in range(200):
        port = random.randint(2000, 9999)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port below 10000")


def start_low(sim_path):
    """The plain simulator on a low port; another port is tried when one was taken meanwhile."""
    for _ in range(5):
        port = free_low_port()
        sim = subprocess.Popen(["/usr/bin/python3", sim_path, "--host", "127.0.0.1", "--port", str(port),
                                "--user", USER, "--password", PASSWORD],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if sim.stdout.readline().startswith("listening on "):
            return sim, port
        sim.wait()
    return None, 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--wine", action="store_true")
    p.add_argument("command", nargs="+")
    a = p.parse_args()
    sim_path = os.path.join(a.source, "tools", "scanner-sim", "scanner_sim.py")
    env = dict(os.environ)
    templates = os.path.join(a.source, "resources", "templates")
    env["TALVO_TEMPLATE_DIR"] = ("Z:" + templates) if a.wine else templates
    env["TALVO_SIM_USER"], env["TALVO_SIM_PASSWORD"] = USER, PASSWORD

    sims = []
    try:
        for options in CONFIGS.values():  # all start at once; then each reports its port
            sims.append(subprocess.Popen(["/usr/bin/python3", sim_path, "--host", "127.0.0.1", "--port", "0",
                                          "--user", USER, "--password", PASSWORD] + options,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
        for name, sim in zip(CONFIGS, sims):
            line = sim.stdout.readline().strip()
            if not line.startswith("listening on "):
                print("with_simulators: %s did not start: %r" % (name, line), file=sys.stderr)
                return 1
            env["TALVO_SIM_" + name] = line.rsplit(":", 1)[1]
        low, port = start_low(sim_path)
        if not low:
            print("with_simulators: PLAIN_LOW did not start", file=sys.stderr)
            return 1
        sims.append(low)
        env["TALVO_SIM_PLAIN_LOW"] = str(port)
        return subprocess.call(a.command, env=env)
    finally:
        for sim in sims:
            sim.terminate()
        for sim in sims:
            try:
                sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                sim.kill()


if __name__ == "__main__":
    sys.exit(main())
