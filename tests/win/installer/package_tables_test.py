#!/usr/bin/python3
"""The tables of a Windows Installer package of the product, read with msitools (for the 32-bit
package the only check there is: no 32-bit program runs here). The files and where they go, the
images' architecture and version resources and the File table's versions, the unit copies and when
each is made, the start menu entry, the upgrade and the unit count's checks, the firewall rule's
custom actions and when they run, and the search for the TWAIN source manager with its notice.

usage: package_tables_test.py --package PKG.msi --arch x86|x64 --version X.Y.Z --stage STAGE_DIR
                              --source SOURCE_DIR"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None
PRODUCT_FILES = ["pelvor.ds", "pelvorENU.dll", "pelvorDEU.dll", "pelvorLOC.dll", "TalvoTwainConfig.exe"]
MACHINE = {"x86": 0x14C, "x64": 0x8664}
MAX_UNITS = 98
VFT_APP, VFT_DLL = 1, 2
# The language of each image's version resource.
LANGUAGES = {"pelvor.ds": 1033, "pelvorENU.dll": 1033, "pelvorDEU.dll": 1031, "pelvorLOC.dll": 1033,
             "TalvoTwainConfig.exe": 1033}
# Custom action type bits.
CA_EXE_IN_DIRECTORY, CA_PROPERTY, CA_BASE = 34, 51, 0x3F
CA_IGNORE_EXIT, CA_ROLLBACK, CA_DEFERRED, CA_NO_IMPERSONATE = 0x40, 0x100, 0x400, 0x800


def msi_condition(condition, properties):
    """Evaluates the forms of Windows Installer conditions the package uses (names, NOT, AND, OR,
    parentheses, NAME~="TEXT"); an empty condition is true. Raises on anything else."""
    if not condition.strip():
        return True
    tokens = re.findall(r'\s*(\(|\)|~=|"[^"]*"|[A-Za-z_][A-Za-z0-9_.]*|\S)', condition)
    out, i = [], 0
    while i < len(tokens):
        t = tokens[i]
        if t in ("(", ")"):
            out.append(t)
        elif t in ("NOT", "AND", "OR"):
            out.append(t.lower())
        elif re.fullmatch(r"[A-Za-z_]\w*", t) and i + 2 < len(tokens) and tokens[i + 1] == "~=" \
                and tokens[i + 2].startswith('"'):
            out.append(repr(properties.get(t, "").upper() == tokens[i + 2].strip('"').upper()))
            i += 2
        elif re.fullmatch(r"[A-Za-z_]\w*", t):
            out.append(repr(bool(properties.get(t, ""))))
        else:
            raise AssertionError("condition %r: %r is not understood here" % (condition, t))
        i += 1
    return eval(" ".join(out), {"__builtins__": {}})  # only True/False, not/and/or and parentheses remain


def pe_version_reader():
    sys.path.insert(0, os.path.join(ARGS.source, "installer"))
    import pe_version
    return pe_version


def export_table(package, table):
    """The rows of a table as dicts (an absent table has none)."""
    proc = subprocess.run(["msiinfo", "export", package, table], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if proc.returncode != 0:
        return []
    lines = proc.stdout.split("\r\n") if "\r\n" in proc.stdout else proc.stdout.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def long_name(default_dir):
    """The target name of a Directory or File name column ("short|long", "target:source")."""
    return default_dir.split(":")[0].split("|")[-1]


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise AssertionError("%s is not a PE image" % path)
        self.machine, sections, _, symbols, symbol_count, optional_size = struct.unpack_from("<HHIIIH", self.data,
                                                                                           pe + 4)
        strings = symbols + 18 * symbol_count  # long section names ("/N") are kept there
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.export_rva = struct.unpack_from("<I", self.data, directories)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            name = name.rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and symbols:
                at = strings + int(name[1:])
                name = self.data[at:self.data.index(b"\0", at)].decode("latin-1")
            self.sections.append((name, vaddr, max(vsize, rsize), raw))

    def offset(self, rva):
        for _, vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raw
        raise AssertionError("RVA %#x outside the sections" % rva)

    def exports(self):
        if not self.export_rva:
            return []
        base = self.offset(self.export_rva)
        count, _, names = struct.unpack_from("<III", self.data, base + 24)
        table = self.offset(names)
        out = []
        for i in range(count):
            at = self.offset(struct.unpack_from("<I", self.data, table + 4 * i)[0])
            out.append(self.data[at:self.data.index(b"\0", at)].decode("latin-1"))
        return out


class PackageTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = ARGS.package
        cls.t = {name: export_table(cls.package, name) for name in (
            "Property", "Directory", "Component", "File", "FeatureComponents", "DuplicateFile", "Shortcut", "Icon",
            "RemoveFile", "Registry", "InstallExecuteSequence", "InstallUISequence", "CustomAction",
            "LaunchCondition", "Upgrade", "AppSearch", "Signature", "DrLocator", "Dialog", "Control",
            "ControlEvent")}
        cls.actions = {r["Action"]: r for r in cls.t["CustomAction"]}
        cls.properties = {r["Property"]: r["Value"] for r in cls.t["Property"]}
        cls.components = {r["Component"]: r for r in cls.t["Component"]}
        cls.directories = {r["Directory"]: r for r in cls.t["Directory"]}
        cls.extracted = tempfile.mkdtemp(prefix="talvo-msi-")
        subprocess.run(["msiextract", "-C", cls.extracted, cls.package], check=True, stdout=subprocess.DEVNULL)
        templates = os.path.join(ARGS.source, "resources", "templates")
        cls.templates = sorted(n for n in os.listdir(templates) if n.endswith(".xml"))
        cls.twain = "twain_32" if ARGS.arch == "x86" else "twain_64"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.extracted, ignore_errors=True)

    def path(self, directory):
        """A directory as [StandardFolder]\\name\\name."""
        parts = []
        while directory:
            row = self.directories[directory]
            parent = row["Directory_Parent"]
            if parent in ("", "TARGETDIR") or directory in ("WindowsFolder", "ProgramMenuFolder"):
                return "[%s]" % directory + "".join("\\" + p for p in reversed(parts))
            parts.append(long_name(row["DefaultDir"]))
            directory = parent
        raise AssertionError("no root")

    def sequence(self, table):
        return {r["Action"]: (int(r["Sequence"]), r["Condition"]) for r in self.t[table]}

    def test_product(self):
        p = self.properties
        self.assertEqual(p["ProductName"], "Talvo Document Scan" + (" (32-bit)" if ARGS.arch == "x86" else ""))
        self.assertEqual(p["ProductVersion"], ARGS.version)
        self.assertEqual(p["Manufacturer"], "Talvo Corporation")
        self.assertEqual(p["ALLUSERS"], "1", "a per-machine installation (the Windows folder)")
        self.assertIn(p["ARPPRODUCTICON"], [r["Name"] for r in self.t["Icon"]])
        info = subprocess.run(["msiinfo", "suminfo", self.package], stdout=subprocess.PIPE, text=True,
                              check=True).stdout
        self.assertIn("Template: %s;1033\n" % ("Intel" if ARGS.arch == "x86" else "x64"), info)
        # The version the data source reports in its identity.
        with open(os.path.join(ARGS.source, "source", "core", "product_version.h"), encoding="utf-8") as f:
            text = f.read()
        identity = [re.search(r"kVersion%s\s*=\s*(\d+)" % part, text) for part in ("Major", "Minor", "Build")]
        self.assertTrue(all(identity), "the product's version constants were not found in product_version.h")
        self.assertEqual(p["ProductVersion"], ".".join(m.group(1) for m in identity))

    def test_files_go_into_the_source_manager_folder(self):
        files = {long_name(r["FileName"]): r for r in self.t["File"]}
        self.assertEqual(sorted(files), sorted(PRODUCT_FILES + self.templates))
        for name, row in files.items():
            component = self.components[row["Component_"]]
            self.assertEqual(self.path(component["Directory_"]), "[WindowsFolder]\\%s\\talvo" % self.twain, name)
            self.assertEqual(component["Condition"], "", name)
            with open(os.path.join(self.extracted, self.twain, "talvo", name), "rb") as a, \
                    open(os.path.join(ARGS.stage, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), "%s in the package differs from the build's" % name)
        for name in self.templates:
            with open(os.path.join(ARGS.stage, name), "rb") as a, \
                    open(os.path.join(ARGS.source, "resources", "templates", name), "rb") as b:
                self.assertTrue(a.read() == b.read(), name)
        feature_components = {r["Component_"] for r in self.t["FeatureComponents"]}
        self.assertEqual(set(self.components) - feature_components, set(), "components outside any feature")

    def test_images_are_built_for_the_architecture(self):
        for name in PRODUCT_FILES:
            image = PeImage(os.path.join(self.extracted, self.twain, "talvo", name))
            self.assertEqual(image.machine, MACHINE[ARGS.arch], name)
        source = PeImage(os.path.join(self.extracted, self.twain, "talvo", "pelvor.ds"))
        self.assertIn("DS_Entry", source.exports(), "the entry point the source managers look up")
        self.assertEqual([s[0] for s in source.sections if s[0].startswith(".debug")], [],
                         "debug information is not shipped")
        for row in self.t["Component"]:
            self.assertEqual(bool(int(row["Attributes"]) & 256), ARGS.arch == "x64",
                             "64-bit component flag of %s" % row["Component"])

    def test_unit_copies(self):
        pelvor = [r["File"] for r in self.t["File"] if r["FileName"] == "pelvor.ds"]
        self.assertEqual(len(pelvor), 1)
        copies = {}  # unit -> (name, component condition)
        for row in self.t["DuplicateFile"]:
            self.assertEqual(row["File_"], pelvor[0], row)
            self.assertIn(row["DestFolder"], ("", "INSTALLDIR"), row)
            component = self.components[row["Component_"]]
            self.assertEqual(component["Directory_"], "INSTALLDIR", row)
            m = re.fullmatch(r"pelvor(\d+)\.ds", long_name(row["DestName"]))
            self.assertTrue(m, row)
            self.assertNotIn(int(m.group(1)), copies, "two copies with one name")
            copies[int(m.group(1))] = component["Condition"]
        self.assertEqual(sorted(copies), list(range(2, MAX_UNITS + 1)))

        def made(units):
            out = []
            for unit, condition in sorted(copies.items()):
                # ... and on removal every copy goes, whatever UNITS is then.
                m = re.fullmatch(r'UNITS >= (\d+) OR REMOVE~="ALL"', condition)
                self.assertTrue(m, "condition of unit %d: %r" % (unit, condition))
                if units >= int(m.group(1)):
                    out.append(unit)
            return out

        for units, expected in ((1, []), (3, [2, 3]), (97, list(range(2, 98))), (98, list(range(2, 99)))):
            self.assertEqual(made(units), expected, "UNITS=%d" % units)

        execute = self.sequence("InstallExecuteSequence")
        self.assertLess(execute["InstallFiles"][0], execute["DuplicateFiles"][0])
        self.assertLess(execute["RemoveDuplicateFiles"][0], execute["RemoveFiles"][0])
        # UNITS: given, or the last installation's, or 1; checked before anything is installed, and
        # passed on to the elevated installation.
        for table in ("InstallUISequence", "InstallExecuteSequence"):
            seq = self.sequence(table)
            self.assertLess(seq["AppSearch"][0], seq["UnitsOfLastInstallation"][0], table)
            self.assertLess(seq["UnitsOfLastInstallation"][0], seq["UnitsDefault"][0], table)
            self.assertLess(seq["UnitsDefault"][0], seq["LaunchConditions"][0], table)
            self.assertEqual(seq["UnitsDefault"][1], "NOT UNITS")
            self.assertEqual(seq["UnitsOfLastInstallation"][1], "UNITS_INSTALLED AND (Installed OR NOT UNITS)")
        actions = {r["Action"]: r for r in self.t["CustomAction"]}
        self.assertEqual((actions["UnitsDefault"]["Source"], actions["UnitsDefault"]["Target"]), ("UNITS", "1"))
        self.assertEqual((actions["UnitsOfLastInstallation"]["Source"], actions["UnitsOfLastInstallation"]["Target"]),
                         ("UNITS", "[UNITS_INSTALLED]"))
        self.assertIn("Installed OR (UNITS >= 1 AND UNITS <= %d)" % MAX_UNITS,
                      [r["Condition"] for r in self.t["LaunchCondition"]])
        self.assertIn("UNITS", self.properties["SecureCustomProperties"].split(";"))
        saved = [r for r in self.t["Registry"] if r["Name"] == "Units"]
        self.assertEqual([(r["Root"], r["Value"]) for r in saved], [("2", "[UNITS]")], "kept in HKLM")

    def test_images_carry_the_product_version(self):
        """Every image's version resource, read by the reader that fills the File table and, as a check
        of that reader, by binutils' windres."""
        pe_version = pe_version_reader()
        major, minor, build = (int(n) for n in ARGS.version.split("."))
        windres = "%s-w64-mingw32-windres" % ("i686" if ARGS.arch == "x86" else "x86_64")
        files = {long_name(r["FileName"]): r for r in self.t["File"]}
        for name in PRODUCT_FILES:
            with self.subTest(name=name):
                path = os.path.join(self.extracted, self.twain, "talvo", name)
                info = pe_version.read(path)
                self.assertEqual(info["file"], (major, minor, build, 0))
                self.assertEqual(info["product"], (major, minor, build, 0))
                self.assertEqual(info["type"], VFT_APP if name.endswith(".exe") else VFT_DLL)
                strings = info["strings"]
                self.assertEqual(strings.get("CompanyName"), "Talvo Corporation")
                self.assertEqual(strings.get("ProductName"), "Talvo Document Scan")
                self.assertEqual(strings.get("OriginalFilename"), name)
                self.assertTrue(strings.get("FileDescription"))
                # The text form of the source's identity (the minor number with two digits).
                self.assertEqual(strings.get("FileVersion"), "%d.%02d.%d" % (major, minor, build))
                self.assertEqual(strings.get("ProductVersion"), strings.get("FileVersion"))
                self.assertEqual(info["translation"], (LANGUAGES[name], 1200))
                rc = subprocess.run([windres, "-J", "coff", "-O", "rc", "-i", path], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, errors="replace").stdout
                self.assertRegex(rc, r"\bFILEVERSION %d, %d, %d, 0\b" % (major, minor, build))
                self.assertRegex(rc, r"\bPRODUCTVERSION %d, %d, %d, 0\b" % (major, minor, build))
                # The File table carries the same version and language.
                self.assertEqual(files[name]["Version"], "%d.%d.%d.0" % (major, minor, build))
                self.assertEqual(files[name]["Language"], str(LANGUAGES[name]))
        for name in self.templates:
            self.assertEqual((files[name]["Version"], files[name]["Language"]), ("", ""), name)

    def firewall_rule_name(self):
        return "Talvo Document Scan receiver" + (" (32-bit)" if ARGS.arch == "x86" else "")

    def test_firewall_rule_actions(self):
        system = "System64Folder" if ARGS.arch == "x64" else "SystemFolder"
        netsh = '"[%s]netsh.exe" advfirewall firewall ' % system
        name = 'name="%s"' % self.firewall_rule_name()
        expected = {
            "FirewallRuleAdd": (netsh + "add rule " + name + " dir=in action=allow protocol=TCP "
                                "localport=[FTPPORT],49152-65535 remoteip=[FIREWALL_REMOTE] profile=any", False),
            "FirewallRuleAddRollback": (netsh + "delete rule " + name, True),
            "FirewallRuleDelete": (netsh + "delete rule " + name, False),
        }
        for action, (target, rollback) in expected.items():
            with self.subTest(action=action):
                row = self.actions[action]
                kind = int(row["Type"])
                self.assertEqual(kind & CA_BASE, CA_EXE_IN_DIRECTORY)
                self.assertTrue(kind & CA_DEFERRED, "runs in the installation script")
                self.assertTrue(kind & CA_NO_IMPERSONATE, "runs as the system, which may change the firewall")
                self.assertTrue(kind & CA_IGNORE_EXIT, "another firewall in charge does not stop the installation")
                self.assertEqual(bool(kind & CA_ROLLBACK), rollback)
                self.assertEqual(row["Target"], target)
                self.assertIn(row["Source"], self.directories, "the working folder is a directory of the package")
                self.assertNotIn(action, self.sequence("InstallUISequence"))

        execute = self.sequence("InstallExecuteSequence")
        self.assertLess(execute["InstallInitialize"][0], execute["FirewallRuleDelete"][0])
        self.assertLess(execute["FirewallRuleAddRollback"][0], execute["FirewallRuleAdd"][0],
                        "the rollback is in the script before what it takes back")
        self.assertLess(execute["InstallFiles"][0], execute["FirewallRuleAddRollback"][0])
        self.assertLess(execute["FirewallRuleAdd"][0], execute["InstallFinalize"][0])
        # Which actions run in which installation: (what, properties, actions expected to run).
        rule = ["FirewallRuleAddRollback", "FirewallRuleAdd"]
        cases = [
            ("first installation, also when it replaces an older version", {}, rule),
            ("the same version installed again", {"Installed": "1"}, []),
            ("repair", {"Installed": "1", "REINSTALL": "ALL"}, []),
            ("removal", {"Installed": "1", "REMOVE": "ALL"}, ["FirewallRuleDelete"]),
            ("removal by a newer version", {"Installed": "1", "REMOVE": "All", "UPGRADINGPRODUCTCODE": "{X}"},
             ["FirewallRuleDelete"]),
        ]
        for what, properties, runs in cases:
            ran = [a for a in expected if msi_condition(execute[a][1], properties)]
            self.assertEqual(sorted(ran), sorted(runs), what)

    def test_firewall_rule_settings(self):
        # The port the configuration program starts from, the scanners' subnet; both may be given on the
        # command line, pass to the elevated installation and are kept for the next version.
        with open(os.path.join(ARGS.source, "source", "config", "client_settings.cpp"), encoding="utf-8") as f:
            default_port = re.search(r'ReadProfileNumber\(kSection, "FtpPort", (\d+)\)', f.read()).group(1)
        secure = self.properties["SecureCustomProperties"].split(";")
        saved = {r["Name"]: r for r in self.t["Registry"]}
        for prop, default, value in (("FTPPORT", default_port, "FtpPort"),
                                     ("FIREWALL_REMOTE", "localsubnet", "FirewallRemote")):
            with self.subTest(property=prop):
                self.assertIn(prop, secure)
                self.assertNotIn(prop, self.properties, "a default in the Property table would hide the kept value")
                self.assertEqual((saved[value]["Root"], saved[value]["Value"]), ("2", "[%s]" % prop))
                last = [a for a, r in self.actions.items() if r["Source"] == prop and r["Target"] != default]
                first = [a for a, r in self.actions.items() if r["Source"] == prop and r["Target"] == default]
                self.assertEqual(len(last), 1, self.actions)
                self.assertEqual(len(first), 1, self.actions)
                search = [r for r in self.t["AppSearch"] if "[%s]" % r["Property"] == self.actions[last[0]]["Target"]]
                self.assertEqual(len(search), 1, "the last installation's value comes from the registry")
                for table in ("InstallUISequence", "InstallExecuteSequence"):
                    seq = self.sequence(table)
                    self.assertLess(seq["AppSearch"][0], seq[last[0]][0], table)
                    self.assertLess(seq[last[0]][0], seq[first[0]][0], table)
                    self.assertLess(seq[first[0]][0], seq["LaunchConditions"][0], table)

                    def settles(props):
                        """The property's value after both actions, run in order where their conditions hold."""
                        props = dict(props)
                        for action in (last[0], first[0]):
                            if msi_condition(seq[action][1], props):
                                target = self.actions[action]["Target"]
                                props[prop] = props.get(target.strip("[]"), "") if target.startswith("[") else target
                        return props.get(prop)

                    kept = {search[0]["Property"]: "KEPT"}
                    self.assertEqual(settles({}), default, table)
                    self.assertEqual(settles(kept), "KEPT", table)
                    self.assertEqual(settles(dict(kept, **{prop: "GIVEN"})), "GIVEN", table)
                    self.assertEqual(settles(dict(kept, Installed="1", **{prop: "GIVEN"})), "KEPT", table)
        self.assertIn("Installed OR (FTPPORT >= 1 AND FTPPORT <= 65535)",
                      [r["Condition"] for r in self.t["LaunchCondition"]])

    def test_source_manager_search_and_notice(self):
        if ARGS.arch == "x64":
            searches = {"TWAIN_DSM": ("System64Folder", "TWAINDSM.DLL")}
        else:
            searches = {"TWAIN_DSM": ("SystemFolder", "TWAINDSM.DLL"), "TWAIN_32_DSM": ("WindowsFolder", "TWAIN_32.DLL")}
        signatures = {r["Signature"]: r for r in self.t["Signature"]}
        locators = {r["Signature_"]: r for r in self.t["DrLocator"]}
        found = {}
        for row in self.t["AppSearch"]:
            if row["Property"] in searches:
                signature = row["Signature_"]
                # A file search (a Signature row) in one folder, not below it.
                self.assertEqual(locators[signature]["Parent"], "")
                self.assertEqual(locators[signature]["Depth"], "0")
                found[row["Property"]] = (locators[signature]["Path"].strip("[]"),
                                          long_name(signatures[signature]["FileName"]))
        self.assertEqual(found, searches)

        missing = self.actions["SourceManagerMissing"]
        self.assertEqual((int(missing["Type"]) & CA_BASE, missing["Source"]), (CA_PROPERTY, "TWAIN_DSM_MISSING"))
        for name in {f for _, f in searches.values()}:
            self.assertIn(name, missing["Target"])
        self.assertIn("64-bit" if ARGS.arch == "x64" else "32-bit", missing["Target"])
        path = "C:\\Windows\\X.DLL"
        cases = [({}, True), ({"TWAIN_DSM": path}, False)]
        if ARGS.arch == "x86":
            cases += [({"TWAIN_32_DSM": path}, False), ({"TWAIN_DSM": path, "TWAIN_32_DSM": path}, False)]
        for table in ("InstallUISequence", "InstallExecuteSequence"):
            seq = self.sequence(table)
            self.assertLess(seq["AppSearch"][0], seq["SourceManagerMissing"][0], table)
            for properties, says in cases:
                self.assertEqual(msi_condition(seq["SourceManagerMissing"][1], properties), says, (table, properties))

        # The end of a full interactive installation shows the text, only when it is set.
        ui = self.sequence("InstallUISequence")
        self.assertEqual(ui["ExitDialog"], (-1, "TWAIN_DSM_MISSING"))
        self.assertNotIn("ExitDialog", self.sequence("InstallExecuteSequence"))
        dialog = {r["Dialog"]: r for r in self.t["Dialog"]}["ExitDialog"]
        controls = {r["Control"]: r for r in self.t["Control"] if r["Dialog_"] == "ExitDialog"}
        self.assertTrue(any(c["Type"] == "Text" and "[TWAIN_DSM_MISSING]" in c["Text"] for c in controls.values()),
                        controls)
        button = controls[dialog["Control_Default"]]
        self.assertEqual(button["Type"], "PushButton")
        self.assertEqual(dialog["Control_Cancel"], dialog["Control_Default"])
        self.assertIn((dialog["Control_Default"], "EndDialog", "Return"),
                      [(r["Control_"], r["Event"], r["Argument"]) for r in self.t["ControlEvent"]
                       if r["Dialog_"] == "ExitDialog"])

    def test_start_menu_entry(self):
        self.assertEqual(len(self.t["Shortcut"]), 1)
        shortcut = self.t["Shortcut"][0]
        self.assertEqual(self.path(shortcut["Directory_"]), "[ProgramMenuFolder]\\Talvo Document Scan")
        self.assertEqual(long_name(shortcut["Name"]),
                         "Scanner Configuration" + (" (32-bit)" if ARGS.arch == "x86" else ""))
        m = re.fullmatch(r"\[(\w+)\](.+)", shortcut["Target"])
        self.assertTrue(m, shortcut["Target"])
        self.assertEqual(self.path(m.group(1)), "[WindowsFolder]\\%s\\talvo" % self.twain)
        self.assertEqual(m.group(2), "TalvoTwainConfig.exe")
        self.assertEqual(shortcut["WkDir"], m.group(1))
        self.assertIn(shortcut["Icon_"], [r["Name"] for r in self.t["Icon"]])
        # Its folder goes with it.
        self.assertIn((shortcut["Component_"], shortcut["Directory_"], "2"),
                      [(r["Component_"], r["DirProperty"], r["InstallMode"]) for r in self.t["RemoveFile"]])

    def test_upgrade_replaces_older_versions_first(self):
        code = self.properties["UpgradeCode"]
        rows = [r for r in self.t["Upgrade"] if r["UpgradeCode"] == code]
        older = [r for r in rows if r["VersionMax"] == ARGS.version and not int(r["Attributes"]) & 2]
        newer = [r for r in rows if r["VersionMin"] == ARGS.version and int(r["Attributes"]) & 2]
        self.assertEqual(len(older), 1, rows)
        self.assertFalse(int(older[0]["Attributes"]) & 0x200, "the same version is not replaced")
        self.assertEqual(len(newer), 1, rows)
        self.assertIn("NOT %s" % newer[0]["ActionProperty"], [r["Condition"] for r in self.t["LaunchCondition"]])
        execute = self.sequence("InstallExecuteSequence")
        self.assertLess(execute["InstallValidate"][0], execute["RemoveExistingProducts"][0])
        self.assertLess(execute["RemoveExistingProducts"][0], execute["InstallInitialize"][0])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--package", "--version", "--stage", "--source"):
        parser.add_argument(option, required=True)
    parser.add_argument("--arch", required=True, choices=sorted(MACHINE))
    ARGS, rest = parser.parse_known_args()
    print("package: %s (%d bytes)" % (ARGS.package, os.path.getsize(ARGS.package)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
