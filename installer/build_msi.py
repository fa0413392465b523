#!/usr/bin/python3
"""Builds the Windows Installer package of one architecture with wixl (msitools).

The files to install are staged from the build's bin folder (the data source and the
configuration program without their debug information), installer/talvo.wxs describes the
product, and a generated fragment holds one component per unit copy (pelvor2.ds ... pelvor98.ds).
wixl knows neither component conditions nor copies of an installed file, so msibuild adds them
afterwards: each unit copy component is installed when UNITS reaches its number (and removed with
the product whatever UNITS is then) and makes its copy of pelvor.ds through a DuplicateFile row,
so that the package carries the data source once.

usage: build_msi.py --arch x64|x86 --version MAJOR.MINOR.BUILD --bin BIN_DIR --icon ICO
                    --work WORK_DIR --out PACKAGE.msi [--strip STRIP]"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))

# Never change these: Windows Installer recognises an older installation of the same
# architecture by them (the 32-bit and the 64-bit source may be installed side by side).
UPGRADE_CODES = {"x64": "37421964-A043-4B25-A75B-A0FC4512466D", "x86": "D40BB1BC-8B87-45D1-BE07-881D4FC15758"}
BITS = {"x64": 64, "x86": 32}

MAX_UNITS = 98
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


def secure_properties(package):
    """The SecureCustomProperties row wixl wrote, or None."""
    proc = subprocess.run(["msiinfo", "export", package, "Property"], stdout=subprocess.PIPE, text=True, check=True)
    for line in proc.stdout.splitlines():
        name, _, value = line.partition("\t")
        if name == "SecureCustomProperties":
            return value
    return None


def queries(package):
    """msibuild queries: UNITS passes from the user interface to the elevated installation, and every
    unit copy component gets its condition and its DuplicateFile row."""
    secure = secure_properties(package)
    if secure is None:
        out = ["INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', 'UNITS')"]
    else:
        out = ["UPDATE `Property` SET `Value` = '%s;UNITS' WHERE `Property` = 'SecureCustomProperties'" % secure]
    out.append("CREATE TABLE `DuplicateFile` (`FileKey` CHAR(72) NOT NULL, `Component_` CHAR(72) NOT NULL, "
               "`File_` CHAR(72) NOT NULL, `DestName` CHAR(255) LOCALIZABLE, `DestFolder` CHAR(72) "
               "PRIMARY KEY `FileKey`)")
    for unit in range(2, MAX_UNITS + 1):
        # Conditions are evaluated on removal too: there every copy goes, whatever UNITS says.
        out.append("UPDATE `Component` SET `Condition` = 'UNITS >= %d OR REMOVE~=\"ALL\"' "
                   "WHERE `Component` = 'UnitCopy%d'" % (unit, unit))
        out.append("INSERT INTO `DuplicateFile` (`FileKey`, `Component_`, `File_`, `DestName`) "
                   "VALUES ('UnitDs%d', 'UnitCopy%d', 'PelvorDs', 'pelvor%d.ds')" % (unit, unit, unit))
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
    for query in queries(partial):
        command += ["-q", query]
    run(command)
    os.replace(partial, os.path.abspath(args.out))


if __name__ == "__main__":
    main()
