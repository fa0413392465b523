#!/usr/bin/python3
"""The 64-bit Windows Installer package under Wine, from a fresh prefix to its removal: a unit
count out of range is refused; a silent installation with three units puts every file where the
source managers look, with the start menu entry and the installed-programs entry; acquire.exe
lists the three sources through the test source manager and takes a page from a scanner
simulator over FTP; the configuration program starts from its start menu entry; a package of a
higher version replaces the installation in place (keeping the unit count) and refuses to be
replaced by the older one; installing the same version again leaves the unit copies as they are;
uninstalling removes every installed file and keeps the user's units. Along the way: the firewall
rule for the receiver is added at the installation (with the port given), deleted and added again
by the upgrade (keeping that port) and deleted at the removal, and the log says when no TWAIN
source manager is installed. Wine's netsh accepts firewall commands and does nothing, so a stand-in
takes its place in the prefix's system folder and records them; the rules are what those commands
leave.

The Wine prefix is made anew, with a home folder of its own (its desktop, where the diagnostic log
goes, belongs to this test alone). The configuration program's dialog needs a display: run under
xvfb-run. The cases build on each other and run in order.

usage: installer_e2e.py --build BUILD_DIR --source SOURCE_DIR --package PKG.msi --stage STAGE_DIR
                        --version X.Y.Z --pages FIXTURES --icon ICO --strip STRIP --netsh NETSH_STANDIN
(STAGE_DIR: the files the package was built from; ICO and STRIP: as for installer/build_msi.py,
which builds the package of the higher version.)"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import unittest

ARGS = None
TALVO_KEY = r"HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan"
SETUP_KEY = r"HKEY_LOCAL_MACHINE\Software\Talvo Corporation\Talvo Document Scan\Setup"
UNINSTALL_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNIT_NAMES = {1: "Installed Scanner", 2: "Second Scanner", 3: "Third Scanner"}
PRODUCT_FILES = ["pelvor.ds", "pelvorENU.dll", "pelvorDEU.dll", "pelvorLOC.dll", "TalvoTwainConfig.exe"]
UNIT_COPIES = ["pelvor2.ds", "pelvor3.ds"]
# msiexec's exit code as a Linux process status (8 bits): ERROR_INSTALL_FAILURE (1603).
INSTALL_FAILURE = 1603 % 256
# The receiver's port given to the first installation (the configuration program's default is 2157).
GIVEN_FTP_PORT = 2121


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Env:
    def __init__(self):
        self.build = os.path.abspath(ARGS.build)
        self.source = os.path.abspath(ARGS.source)
        self.bin = os.path.join(self.build, "bin")
        self.package = os.path.abspath(ARGS.package)
        self.stage = os.path.abspath(ARGS.stage)
        self.work = os.path.join(self.build, "installer-e2e")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        home = os.path.join(self.work, "home")
        os.makedirs(home)
        self.prefix = os.path.join(self.build, "prefix-installer")
        self.twain = "twain_64" if ARGS.arch == "x64" else "twain_32"
        self.folder = os.path.join(self.prefix, "drive_c", "windows", self.twain, "talvo")
        self.winerun = os.path.join(self.source, "tools", "wine", "winerun.sh")
        self.env = dict(os.environ, TALVO_WINEPREFIX=self.prefix, HOME=home, WINEPREFIX=self.prefix)
        self.env.pop("XDG_CONFIG_HOME", None)
        subprocess.run([self.winerun, "--new-prefix"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        self.wineserver = subprocess.Popen(["/usr/lib/wine/wineserver", "-p", "-f"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.sim = None
        try:
            # The prefix's background processes start with the first program; they must not inherit
            # a pipe whose end a later run waits for.
            subprocess.run([self.winerun, "cmd", "/c", "exit", "0"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            self.install_netsh_standin()
            self.start_simulator()
        except Exception:
            self.close()
            raise

    def system_folder(self):
        """The system folder of the package's architecture (a 32-bit package's is SysWOW64)."""
        return os.path.join(self.prefix, "drive_c", "windows", "system32" if ARGS.arch == "x64" else "syswow64")

    def install_netsh_standin(self):
        shutil.copyfile(ARGS.netsh, os.path.join(self.system_folder(), "netsh.exe"))
        self.netsh_record = os.path.join(self.system_folder(), "netsh-calls.txt")
        # Wine runs its own netsh whatever the file holds unless told to load the one there, also in
        # the installer service, which the environment does not reach.
        status, out = self.run("reg", "add", r"HKEY_CURRENT_USER\Software\Wine\DllOverrides", "/v", "netsh.exe",
                               "/d", "native", "/f")
        if status != 0:
            raise RuntimeError("cannot make Wine run the stand-in netsh: " + out)

    def netsh_calls(self):
        """The command lines netsh was started with, in order."""
        try:
            with open(self.netsh_record, encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\r\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def firewall_rules(self):
        """[(rule name, its settings)] that the recorded netsh commands leave (add appends a rule,
        delete removes every rule of the name, as netsh does)."""
        rules = []
        for call in self.netsh_calls():
            m = re.fullmatch(r'advfirewall firewall (add|delete) rule name="([^"]*)"(.*)', call)
            if not m:
                raise AssertionError("netsh was asked something else: %r" % call)
            if m.group(1) == "add":
                rules.append((m.group(2), m.group(3).strip()))
            else:
                rules = [r for r in rules if r[0] != m.group(2)]
        return rules

    def start_simulator(self):
        self.record = os.path.join(self.work, "sim.jsonl")
        self.sim = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(self.source, "tools", "scanner-sim", "scanner_sim.py"),
             "--host", "127.0.0.1", "--port", "0", "--record", self.record, "--pages", ARGS.pages,
             "--sheets", "1", "--ftp-mode", "pasv", "--image-format", "tif"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.sim.stdout.readline().strip()
        if not line.startswith("listening on "):
            raise RuntimeError("the scanner simulator did not start: %r" % line)
        self.sim_port = int(line.rsplit(":", 1)[1])

    def run(self, *args, cwd=None, timeout=180, output=True):
        """Runs a Windows program; returns (exit status, output)."""
        proc = subprocess.run([self.winerun] + list(args), env=self.env,
                              stdout=subprocess.PIPE if output else subprocess.DEVNULL,
                              stderr=subprocess.STDOUT, text=True, errors="replace", cwd=cwd, timeout=timeout)
        return proc.returncode, proc.stdout or ""

    def msiexec(self, *args):
        """msiexec with a verbose log; returns (exit status, log text).

        msiexec writes its log from its first step on. A run that left no log never got as far as
        the package (Wine could not start the program, as happens now and then on a loaded
        machine): it is run once more, and when that leaves no log either, Wine's own output
        stands in for the log."""
        for attempt in (1, 2):
            log = os.path.join(self.work, "msiexec-%d.log" % len(os.listdir(self.work)))
            # Wine's output goes to a file: the installer service that msiexec starts lives on, and
            # would hold a pipe open.
            with open(log + ".out", "w+") as out:
                status = subprocess.run([self.winerun, "msiexec"] + list(args) + ["/l*v", wine_path(log)],
                                        env=self.env, stdout=out, stderr=subprocess.STDOUT, timeout=180).returncode
                out.seek(0)
                output = out.read()
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    return status, f.read()
            except FileNotFoundError:
                sys.stderr.write("msiexec (attempt %d) left no log; status %d, Wine's output:\n%s\n"
                                 % (attempt, status, output[-3000:]))
        return status, "no msiexec log; Wine's output:\n" + output

    def reg_values(self, key):
        """{name: value} of a registry key, or None when it does not exist."""
        status, out = self.run("reg", "query", key)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            parts = re.split(r" {4}", line.strip())
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
            elif len(parts) == 2 and parts[1].startswith("REG_"):
                values[parts[0]] = ""
        return values

    def installed_products(self):
        """The installed-programs entries of the product: [(key, values)]."""
        status, out = self.run("reg", "query", UNINSTALL_KEY)
        found = []
        for line in out.splitlines():
            key = line.strip()
            if key.lower().startswith(UNINSTALL_KEY.lower() + "\\"):
                values = self.reg_values(key) or {}
                if values.get("DisplayName", "").startswith("Talvo Document Scan"):
                    found.append((key, values))
        return found

    def installed_files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def shortcuts(self):
        """Start menu entries of the product (Wine puts a per-machine installation's entries into the
        user's start menu; Windows into the common one)."""
        drive = os.path.join(self.prefix, "drive_c")
        menus = [os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")]
        users = os.path.join(drive, "users")
        for user in os.listdir(users):
            menus.append(os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                      "Programs"))
        found = []
        for menu in menus:
            folder = os.path.join(menu, "Talvo Document Scan")
            if os.path.isdir(folder):
                found += [os.path.join(folder, name) for name in os.listdir(folder)]
        return found

    def windows_path(self, path):
        drive = os.path.join(self.prefix, "drive_c")
        return "C:\\" + os.path.relpath(path, drive).replace("/", "\\")

    def configure_units(self):
        self.ftp_port = free_port()
        lines = ["REGEDIT4", "", "[%s\\Client]" % TALVO_KEY, '"FileTransferMode"=dword:00000001',
                 '"FtpPort"=dword:%08x' % self.ftp_port, ""]
        for unit, name in UNIT_NAMES.items():
            lines += ["[%s\\Unit%d]" % (TALVO_KEY, unit), '"Name"="%s"' % name, '"NetAddr"="127.0.0.1"',
                      '"Port"=dword:%08x' % self.sim_port, ""]
        reg = os.path.join(self.work, "units.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        status, out = self.run("reg", "import", wine_path(reg))
        if status != 0:
            raise RuntimeError("reg import failed: " + out)

    def sim_events(self):
        try:
            with open(self.record, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]  # whole lines only
        except FileNotFoundError:
            return []

    def close(self):
        if self.sim:
            self.sim.terminate()
            try:
                self.sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.sim.kill()
                self.sim.wait()
            self.sim.stdout.close()
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self.wineserver.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.wineserver.kill()


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env()
        with open(os.path.join(ARGS.source, "resources", "lang", "resource_ids.h"), encoding="utf-8") as f:
            cls.units_list_id = int(re.search(r"#define\s+IDC_UNITS_LIST\s+(\d+)", f.read()).group(1))
        templates = os.path.join(ARGS.source, "resources", "templates")
        cls.templates = sorted(n for n in os.listdir(templates) if n.endswith(".xml"))

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def expected_files(self):
        return sorted(PRODUCT_FILES + UNIT_COPIES + self.templates)

    def assertInstalled(self, version):
        env = self.env
        self.assertEqual(env.installed_files(), self.expected_files())
        for name in PRODUCT_FILES + self.templates:
            self.assertTrue(same_bytes(os.path.join(env.folder, name), os.path.join(env.stage, name)), name)
        for name in UNIT_COPIES:
            self.assertTrue(same_bytes(os.path.join(env.folder, name), os.path.join(env.folder, "pelvor.ds")), name)
        products = env.installed_products()
        self.assertEqual(len(products), 1, products)
        values = products[0][1]
        # The two packages may be installed side by side; the 32-bit one says which it is.
        self.assertEqual(values.get("DisplayName"), "Talvo Document Scan" + BITS_SUFFIX)
        self.assertEqual(values.get("DisplayVersion"), version)
        self.assertEqual(values.get("Publisher"), "Talvo Corporation")
        self.assertEqual([os.path.basename(s) for s in env.shortcuts()], ["Scanner Configuration%s.lnk" % BITS_SUFFIX])

    def assertStoppedByLaunchConditions(self, log):
        # (Wine's log leaves out the condition's message.)
        self.assertIn("Action start", log)
        self.assertRegex(log, r"Action ended [\d:]+: LaunchConditions\.")
        self.assertNotIn("InstallValidate", log)

    def test_1_a_unit_count_out_of_range_is_refused(self):
        for units in ("0", "99", "3x"):
            with self.subTest(units=units):
                status, log = self.env.msiexec("/i", wine_path(self.env.package), "/qn", "UNITS=" + units)
                self.assertEqual(status, INSTALL_FAILURE, log[-3000:])
                self.assertStoppedByLaunchConditions(log)
                self.assertEqual(self.env.installed_files(), [])
                self.assertEqual(self.env.installed_products(), [])
        self.assertEqual(self.env.netsh_calls(), [], "no firewall change by a refused installation")

    def rule(self, port):
        return (FIREWALL_RULE, "dir=in action=allow protocol=TCP localport=%d,49152-65535 remoteip=localsubnet "
                               "profile=any" % port)

    def test_2_silent_installation_with_three_units(self):
        # No source manager for the package's applications: for 32-bit ones Wine's own TWAIN_32.DLL
        # in the Windows folder would count, so it is put aside during this installation.
        wine_twain_32 = os.path.join(self.env.prefix, "drive_c", "windows", "twain_32.dll")
        aside = ARGS.arch == "x86" and os.path.exists(wine_twain_32)
        if aside:
            os.rename(wine_twain_32, wine_twain_32 + ".aside")
        try:
            status, log = self.env.msiexec("/i", wine_path(self.env.package), "/qn", "UNITS=3",
                                           "FTPPORT=%d" % GIVEN_FTP_PORT)
        finally:
            if aside:
                os.rename(wine_twain_32 + ".aside", wine_twain_32)
        self.assertEqual(status, 0, log[-3000:])
        self.assertInstalled(ARGS.version)
        self.assertEqual((self.env.reg_values(SETUP_KEY) or {}).get("Units"), "3")
        # The receiver's rule, for the port given on the command line.
        self.assertEqual(self.env.firewall_rules(), [self.rule(GIVEN_FTP_PORT)], self.env.netsh_calls())
        self.assertEqual(len(self.env.netsh_calls()), 1, self.env.netsh_calls())
        # The prefix has no source manager where the package looks: the log says so.
        self.assertRegex(log, r"Property\(S\): TWAIN_DSM_MISSING = No TWAIN source manager \(TWAINDSM\.DLL")
        self.assertIn("64-bit" if ARGS.arch == "x64" else "32-bit", re.search(r"TWAIN_DSM_MISSING = (.*)", log).group(1))

    def test_3_the_installed_sources_list_and_scan(self):
        env = self.env
        env.configure_units()
        status, out = env.run(os.path.join(env.bin, "acquire.exe"), "--list", cwd=env.bin)
        sources = re.findall(r"^source: (.*?) \(", out, re.M)
        ours = [s for s in sources if s in UNIT_NAMES.values()]
        self.assertEqual(sorted(ours), sorted(UNIT_NAMES.values()), out)
        self.assertEqual(status, 0, out)

        pages = os.path.join(env.work, "pages")
        os.makedirs(pages)
        status, out = env.run(os.path.join(env.bin, "acquire.exe"), "--source", UNIT_NAMES[1],
                              "--cap", "ICAP_PIXELTYPE=2", "--xfer", "native", "--out", wine_path(pages),
                              "--timeout", "60", "--show-log", "--answer-boxes", "ok", cwd=env.bin)
        with open(os.path.join(env.work, "acquire.txt"), "w") as f:
            f.write(out)
        self.assertRegex(out, r"(?m)^RESULT status=ok sources=\d+ pages=1$", out)
        delivered = [e for e in env.sim_events() if e["event"] == "page" and e.get("result") == "delivered"]
        self.assertEqual(len(delivered), 1, out)
        with open(os.path.join(ARGS.pages, "pages.json")) as f:
            fixture = {e["file"]: e for e in json.load(f)["files"]}[delivered[0]["fixture"]]
        page = dict(kv.split("=", 1) for kv in re.search(r"(?m)^page: 1 (.*)$", out).group(1).split())
        self.assertEqual((int(page["width"]), int(page["height"])), (fixture["width"], fixture["height"]), out)
        saved = os.path.join(pages, os.path.basename(page["file"].replace("\\", "/")))
        compare = subprocess.run(["compare", "-metric", "AE", saved, os.path.join(ARGS.pages, fixture["file"]),
                                  "null:"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(compare.stderr.strip().split()[0], "0", "differing pixels")
        # The source that ran is the installed one, with its language library beside it.
        self.assertIn("Loaded langDLL: C:\\windows\\%s\\talvo\\pelvorENU.dll\nDS File: pelvor\n" % env.twain,
                      out.replace("\r\n", "\n"))

    def test_4_the_configuration_program_starts_from_the_start_menu(self):
        env = self.env
        shortcuts = env.shortcuts()
        self.assertEqual(len(shortcuts), 1, shortcuts)
        status, out = env.run(os.path.join(env.bin, "start-program.exe"), env.windows_path(shortcuts[0]),
                              "Scanner Configuration", str(self.units_list_id))
        out = out.replace("\r\n", "\n")
        self.assertEqual(status, 0, out)
        installed = "C:\\windows\\%s\\talvo" % env.twain
        self.assertEqual(re.findall(r"(?m)^(target|folder|image): (.*)$", out),
                         [("target", installed + r"\TalvoTwainConfig.exe"), ("folder", installed + "\\"),
                          ("image", installed + r"\TalvoTwainConfig.exe")], out)
        # One line per installed data source, showing the unit configured for it.
        self.assertEqual(re.findall(r"(?m)^line: (.*)$", out),
                         ["\t%s\t127.0.0.1" % name for name in UNIT_NAMES.values()], out)
        self.assertIn("\nexit: 0\n", out, "Cancel ends the program with 0")

    def test_5_a_higher_version_replaces_the_installation(self):
        env = self.env
        major, minor, build = ARGS.version.split(".")
        newer = "%s.%s.%d" % (major, minor, int(build) + 1)
        work = os.path.join(env.work, "newer")
        self.newer_package = os.path.join(work, "TalvoDocumentScan-%s-%s.msi" % (newer, ARGS.arch))
        subprocess.run(["/usr/bin/python3", os.path.join(ARGS.source, "installer", "build_msi.py"), "--arch", ARGS.arch,
                        "--version", newer, "--bin", env.bin, "--icon", ARGS.icon, "--strip", ARGS.strip,
                        "--work", work, "--out", self.newer_package], check=True)
        type(self).newer_package = self.newer_package
        type(self).newer_version = newer
        # No UNITS: the count of the installation it replaces.
        status, log = env.msiexec("/i", wine_path(self.newer_package), "/qn")
        self.assertEqual(status, 0, log[-3000:])
        self.assertInstalled(newer)
        self.assertEqual((env.reg_values(SETUP_KEY) or {}).get("Units"), "3")
        # The older version's removal deleted its rule, the newer one added it again, with the port kept.
        self.assertEqual(env.netsh_calls()[1:], ['advfirewall firewall delete rule name="%s"' % FIREWALL_RULE,
                                                 'advfirewall firewall add rule name="%s" %s' % self.rule(GIVEN_FTP_PORT)])
        self.assertEqual(env.firewall_rules(), [self.rule(GIVEN_FTP_PORT)])
        # The older package does not replace the newer installation.
        status, log = env.msiexec("/i", wine_path(env.package), "/qn")
        self.assertEqual(status, INSTALL_FAILURE)
        self.assertStoppedByLaunchConditions(log)
        self.assertRegex(log, r"Property\(S\): WIX_DOWNGRADE_DETECTED = \{")
        self.assertInstalled(newer)
        self.assertEqual(len(env.netsh_calls()), 3, "no firewall change by the refused older package")

    def test_6_installing_the_same_version_again_keeps_the_unit_count(self):
        env = self.env
        # With a source manager in the system folder now (the test one), nothing is said about it.
        shutil.copyfile(os.path.join(env.bin, "TWAINDSM.DLL"), os.path.join(env.system_folder(), "twaindsm.dll"))
        status, log = env.msiexec("/i", wine_path(self.newer_package), "/qn", "UNITS=2")
        self.assertEqual(status, 0, log[-3000:])
        self.assertInstalled(self.newer_version)
        self.assertEqual((env.reg_values(SETUP_KEY) or {}).get("Units"), "3")
        self.assertNotIn("TWAIN_DSM_MISSING", log)
        self.assertRegex(log, r"(?i)Property\(S\): TWAIN_DSM = C:\\windows\\(system32|syswow64)\\twaindsm\.dll")
        self.assertEqual(len(env.netsh_calls()), 3, "the rule stays as it is")

    def test_7_uninstall_removes_every_file_and_keeps_the_units(self):
        env = self.env
        # Every unit copy goes, also when the recorded count says fewer.
        status, out = env.run("reg", "add", SETUP_KEY, "/v", "Units", "/d", "1", "/f")
        self.assertEqual(status, 0, out)
        status, log = env.msiexec("/x", wine_path(self.newer_package), "/qn")
        self.assertEqual(status, 0, log[-3000:])
        self.assertFalse(os.path.exists(env.folder), env.installed_files())
        self.assertEqual(env.shortcuts(), [])
        self.assertEqual(env.installed_products(), [])
        self.assertIsNone(env.reg_values(SETUP_KEY))
        self.assertEqual(env.netsh_calls()[3:], ['advfirewall firewall delete rule name="%s"' % FIREWALL_RULE])
        self.assertEqual(env.firewall_rules(), [])
        # The user's settings stay.
        for unit, name in UNIT_NAMES.items():
            self.assertEqual((env.reg_values("%s\\Unit%d" % (TALVO_KEY, unit)) or {}).get("Name"), name)
        self.assertEqual((env.reg_values(TALVO_KEY + "\\Client") or {}).get("FtpPort"), "0x%x" % env.ftp_port)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--build", "--source", "--package", "--stage", "--version", "--pages", "--icon", "--strip",
                   "--netsh"):
        parser.add_argument(option, required=True)
    parser.add_argument("--arch", choices=("x64", "x86"), default="x64")
    ARGS, rest = parser.parse_known_args()
    BITS_SUFFIX = " (32-bit)" if ARGS.arch == "x86" else ""
    FIREWALL_RULE = "Talvo Document Scan receiver" + BITS_SUFFIX
    if ARGS.arch == "x86":
        # A 32-bit package writes the machine's keys into the registry's 32-bit view.
        SETUP_KEY, UNINSTALL_KEY = (k.replace("\\Software\\", "\\Software\\Wow6432Node\\", 1)
                                    for k in (SETUP_KEY, UNINSTALL_KEY))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, failfast=True)
