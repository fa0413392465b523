#!/usr/bin/python3
"""Starts scanner simulators on loopback, one per fault configuration, runs a test program with
their ports in the environment (TALVO_SIM_<NAME>=port), stops them and returns the program's
exit status. The request templates' folder goes in TALVO_TEMPLATE_DIR (as a Wine path when the
program is run under Wine).

usage: with_simulators.py --source SOURCE_DIR [--wine] -- COMMAND..."""

import argparse
import os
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
    "HTTP10": ["--http10"],
    "FORCE_401": ["--force-401"],
    "FAULT_500": ["--fault-500"],
    "NEVER_END": ["--never-end"],
    "SLOW": ["--answer-delay", "0.3"],
}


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
