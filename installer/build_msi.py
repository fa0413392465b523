#!/usr/bin/python3
"""Builds the Windows Installer package of one architecture with wixl (msitools).

The files to install are staged from the build's bin folder (the data source and the
configuration program without their debug information), installer/talvo.wxs describes the
product, and a generated fragment holds one component per unit copy (pelvor2.ds ... pelvor98.ds).
wixl knows neither component conditions nor copies of an installed file, so msibuild adds them
afterwards: each unit copy component is installed when UNITS reaches its number (and removed with
the product whatever UNITS is then) and makes its copy of pelvor.ds through a DuplicateFile row,
so that the package carries the data source once. msibuild also writes what wixl leaves out: the
File table's version and language of every image with a version resource (installer/pe_version.py
reads them from the staged files), the searches for the TWAIN source manager and the dialog that
ends a full interactive installation when there is none.

usage: build_msi.py --arch x64|x86 --version MAJOR.MINOR.BUILD --bin BIN_DIR --icon ICO
                    --work WORK_DIR --out PACKAGE.msi [--strip STRIP]"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import uuid

import pe_version

HERE = os.path.dirname(os.path.abspath(__file__))

# Never change these: Windows Installer recognises an older installation of the same
# architecture by them (the 32-bit and the 64-bit source may be installed side by side).
UPGRADE_CODES = {"x64": "37421964-A043-4B25-A75B-A0FC4512466D", "x86": "D40BB1BC-8B87-45D1-BE07-881D4FC15758"}
BITS = {"x64": 64, "x86": 32}

MAX_UNITS = 98
# Properties given on the command line that the elevated installation must see.
SECURE = ("UNITS", "FTPPORT", "FIREWALL_REMOTE")
# Where the applications of each architecture find their source manager: (property, folder, file).
SOURCE_MANAGERS = {"x64": [("TWAIN_DSM", "System64Folder", "TWAINDSM.DLL")],
                   "x86": [("TWAIN_DSM", "SystemFolder", "TWAINDSM.DLL"),
                           ("TWAIN_32_DSM", "WindowsFolder", "TWAIN_32.DLL")]}
STRIPPED = ("pelvor.ds", "TalvoTwainConfig.exe")
COPIED = ("pelvorENU.dll", "pelvorDEU.dll", "pelvorLOC.dll", "getattr.xml", "scannerstatus.xml",
          "jobtemplate.xml", "xjt.xml", "jobstat.xml", "canceljob.xml")


def guid(arch, name):
    """A fixed GUID per architecture and name (stable across versions, as component codes must be)."""
    return str(uuid.uuid5(uuid.UUID(UPGRADE_CODES[arch]), name)).upper()


def product_code(arch, version):
    # One product code per version: installing the same version again is a repair, not a second copy.
    return guid(arch, "product " + version)


def unit_fragment(arch):
    win64 = "yes" if arch == "x64" else "no"
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', "  <Fragment>",
             '    <ComponentGroup Id="UnitCopies" Directory="INSTALLDIR">']
    for unit in range(2, MAX_UNITS + 1):
        lines.append('      <Component Id="UnitCopy%d" Guid="%s" Win64="%s"/>' % (unit, guid(arch, "unit copy %d" % unit),
                                                                             win64))
    lines += ["    </ComponentGroup>", "  </Fragment>", "</Wix>", ""]
    return "\n".join(lines)


def table_rows(package, table):
    """The rows of a table as lists of columns."""
    proc = subprocess.run(["msiinfo", "export", package, table], stdout=subprocess.PIPE, text=True, check=True)
    return [line.rstrip("\r").split("\t") for line in proc.stdout.splitlines()[3:] if line.strip()]


def secure_properties(package):
    """The SecureCustomProperties row wixl wrote, or None."""
    for row in table_rows(package, "Property"):
        if row[0] == "SecureCustomProperties":
            return row[1]
    return None


def sql(text):
    return text.replace("'", "''")


def file_version_queries(package, stage):
    """Version and language of every file with a version resource: Windows Installer's file
    versioning rules and the tools that read the File table rely on them."""
    out = []
    for row in table_rows(package, "File"):
        key, name = row[0], row[2].split("|")[-1]
        try:
            info = pe_version.read(os.path.join(stage, name))
        except (pe_version.NoVersion, OSError, struct.error):
            continue
        language = str(info["translation"][0]) if info["translation"] else "0"
        out.append("UPDATE `File` SET `Version` = '%s', `Language` = '%s' WHERE `File` = '%s'"
                   % (".".join(str(n) for n in info["file"]), language, key))
    return out


def source_manager_queries(arch):
    """AppSearch rows that set each property of SOURCE_MANAGERS to the file's path when it exists."""
    out = ["CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` CHAR(255), "
           "`Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)"]
    for prop, folder, name in SOURCE_MANAGERS[arch]:
        signature = prop + "_FILE"
        out.append("INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('%s', '%s')" % (signature, name))
        out.append("INSERT INTO `DrLocator` (`Signature_`, `Path`, `Depth`) VALUES ('%s', '[%s]', 0)"
                   % (signature, folder))
        out.append("INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('%s', '%s')" % (prop, signature))
    return out


def firewall_rule_name(arch):
    # Both packages may be installed side by side: each removes its own rule only.
    return "Talvo Document Scan receiver" + ("" if arch == "x64" else " (32-bit)")


def firewall_queries(arch):
    """The inbound rule of the receiver (see talvo.wxs): netsh from the system folder of the package's
    architecture, in the elevated script (deferred, not impersonated), its exit code ignored."""
    netsh = '"[%s]netsh.exe" advfirewall firewall ' % ("System64Folder" if arch == "x64" else "SystemFolder")
    name = 'name="%s"' % firewall_rule_name(arch)
    add = (netsh + "add rule " + name + " dir=in action=allow protocol=TCP localport=[FTPPORT],49152-65535 "
           "remoteip=[FIREWALL_REMOTE] profile=any")
    delete = netsh + "delete rule " + name
    # 34: a program in a folder (Source: the working folder), 64: exit code ignored, 0x400: deferred,
    # 0x100 with it: rollback, 0x800: run as the system, not as the user.
    deferred, rollback = 34 + 64 + 0x400 + 0x800, 34 + 64 + 0x400 + 0x100 + 0x800
    rows = [("FirewallRuleAdd", deferred, add), ("FirewallRuleAddRollback", rollback, delete),
            ("FirewallRuleDelete", deferred, delete)]
    return ["INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('%s', %d, 'WindowsFolder', '%s')"
            % (action, kind, sql(target)) for action, kind, target in rows]


def exit_dialog_queries():
    """The last dialog of a full interactive installation, shown only when no source manager was found
    (TWAIN_DSM_MISSING holds the text); silent and basic installations show no dialog."""
    return [
        "CREATE TABLE `Dialog` (`Dialog` CHAR(72) NOT NULL, `HCentering` SHORT NOT NULL, `VCentering` SHORT NOT NULL, "
        "`Width` SHORT NOT NULL, `Height` SHORT NOT NULL, `Attributes` LONG, `Title` CHAR(128) LOCALIZABLE, "
        "`Control_First` CHAR(50) NOT NULL, `Control_Default` CHAR(50), `Control_Cancel` CHAR(50) PRIMARY KEY `Dialog`)",
        "CREATE TABLE `Control` (`Dialog_` CHAR(72) NOT NULL, `Control` CHAR(50) NOT NULL, `Type` CHAR(20) NOT NULL, "
        "`X` SHORT NOT NULL, `Y` SHORT NOT NULL, `Width` SHORT NOT NULL, `Height` SHORT NOT NULL, `Attributes` LONG, "
        "`Property` CHAR(72), `Text` LONGCHAR LOCALIZABLE, `Control_Next` CHAR(50), `Help` CHAR(255) LOCALIZABLE "
        "PRIMARY KEY `Dialog_`, `Control`)",
        "CREATE TABLE `ControlEvent` (`Dialog_` CHAR(72) NOT NULL, `Control_` CHAR(50) NOT NULL, "
        "`Event` CHAR(50) NOT NULL, `Argument` CHAR(255) NOT NULL, `Condition` CHAR(255), `Ordering` SHORT "
        "PRIMARY KEY `Dialog_`, `Control_`, `Event`, `Argument`, `Condition`)",
        # Visible and modal, centred.
        "INSERT INTO `Dialog` (`Dialog`, `HCentering`, `VCentering`, `Width`, `Height`, `Attributes`, `Title`, "
        "`Control_First`, `Control_Default`, `Control_Cancel`) VALUES ('ExitDialog', 50, 50, 300, 110, 3, "
        "'[ProductName]', 'Finish', 'Finish', 'Finish')",
        # Visible, enabled; the text wraps.
        "INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, `Text`, "
        "`Control_Next`) VALUES ('ExitDialog', 'Notice', 'Text', 12, 12, 276, 60, 3, '%s', 'Finish')"
        % sql("[ProductName] is installed. [TWAIN_DSM_MISSING]"),
        "INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, `Attributes`, `Text`, "
        "`Control_Next`) VALUES ('ExitDialog', 'Finish', 'PushButton', 228, 84, 60, 17, 3, '&Finish', 'Notice')",
        "INSERT INTO `ControlEvent` (`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, `Ordering`) "
        "VALUES ('ExitDialog', 'Finish', 'EndDialog', 'Return', '1', 1)",
        "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('ExitDialog', "
        "'TWAIN_DSM_MISSING', -1)",
    ]


def queries(package, arch, stage):
    """msibuild queries: the command line's properties pass from the user interface to the elevated
    installation, every unit copy component gets its condition and its DuplicateFile row, the files
    their versions, the firewall rule its custom actions, and the source manager its search and its
    notice."""
    secure = secure_properties(package)
    if secure is None:
        out = ["INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', '%s')"
               % ";".join(SECURE)]
    else:
        out = ["UPDATE `Property` SET `Value` = '%s;%s' WHERE `Property` = 'SecureCustomProperties'"
               % (secure, ";".join(SECURE))]
    out.append("CREATE TABLE `DuplicateFile` (`FileKey` CHAR(72) NOT NULL, `Component_` CHAR(72) NOT NULL, "
               "`File_` CHAR(72) NOT NULL, `DestName` CHAR(255) LOCALIZABLE, `DestFolder` CHAR(72) "
               "PRIMARY KEY `FileKey`)")
    for unit in range(2, MAX_UNITS + 1):
        # Conditions are evaluated on removal too: there every copy goes, whatever UNITS says.
        out.append("UPDATE `Component` SET `Condition` = 'UNITS >= %d OR REMOVE~=\"ALL\"' "
                   "WHERE `Component` = 'UnitCopy%d'" % (unit, unit))
        out.append("INSERT INTO `DuplicateFile` (`FileKey`, `Component_`, `File_`, `DestName`) "
                   "VALUES ('UnitDs%d', 'UnitCopy%d', 'PelvorDs', 'pelvor%d.ds')" % (unit, unit, unit))
    out += file_version_queries(package, stage)
    out += firewall_queries(arch)
    out += source_manager_queries(arch)
    out += exit_dialog_queries()
    return out


def pe_timestamp(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    offset = struct.unpack_from("<I", head, 0x3C)[0]
    if head[offset:offset + 4] != b"PE\0\0":
        sys.exit("build_msi: %s is not a PE image" % path)
    return struct.unpack_from("<I", head, offset + 8)[0]


def run(cmd, cwd=None, env=None):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=cwd, env=env)
    # wixl reports some errors on its output and still exits with 0; msibuild likewise.
    if proc.returncode != 0 or "error" in proc.stdout.lower():
        sys.exit("build_msi: %s failed (exit %d):\n%s" % (cmd[0], proc.returncode, proc.stdout))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", required=True, choices=sorted(UPGRADE_CODES))
    parser.add_argument("--version", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--strip")
    args = parser.parse_args()
    parts = args.version.split(".")
    if len(parts) != 3 or not all(p.isdigit() for p in parts) or int(parts[0]) > 255 or int(parts[1]) > 255 \
            or int(parts[2]) > 65535:
        sys.exit("build_msi: version %r is not MAJOR.MINOR.BUILD (255.255.65535 at most)" % args.version)

    args.work = os.path.abspath(args.work)
    stage = os.path.join(args.work, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    for name in STRIPPED + COPIED:
        source = os.path.join(args.bin, name)
        if not os.path.isfile(source):
            sys.exit("build_msi: %s is missing" % source)
        target = os.path.join(stage, name)
        if name in STRIPPED and args.strip:
            # strip stamps the image with the current time unless told otherwise; keep the link
            # time, so that the same build gives the same files.
            run([args.strip, "--strip-all", "-o", target, source],
                env=dict(os.environ, SOURCE_DATE_EPOCH=str(pe_timestamp(source))))
        else:
            shutil.copyfile(source, target)

    shutil.copyfile(args.icon, os.path.join(stage, "configuration.ico"))

    fragment = os.path.join(args.work, "units.wxs")
    with open(fragment, "w", encoding="utf-8") as f:
        f.write(unit_fragment(args.arch))

    # wixl finds the files of the package relative to its working folder only.
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    partial = os.path.abspath(args.out) + ".part"
    if os.path.exists(partial):
        os.remove(partial)
    run(["wixl", "-a", args.arch, "-o", partial,
         "-D", "Bits=%d" % BITS[args.arch], "-D", "Version=" + args.version,
         "-D", "ProductCode=" + product_code(args.arch, args.version),
         "-D", "UpgradeCode=" + UPGRADE_CODES[args.arch],
         "-D", "GuidUnitCount=" + guid(args.arch, "unit count"),
         "-D", "GuidStartMenu=" + guid(args.arch, "start menu"),
         os.path.join(HERE, "talvo.wxs"), fragment], cwd=args.work)
    command = ["msibuild", partial]
    for query in queries(partial, args.arch, stage):
        command += ["-q", query]
    run(command)
    os.replace(partial, os.path.abspath(args.out))


if __name__ == "__main__":
    main()
