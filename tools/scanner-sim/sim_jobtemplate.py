"""Decoding and checking of the job template that ExecuteJobTemplate carries in base64.

The check is what a scanner would refuse: a document that is not well-formed, a missing or
repeated element, a delivery target it cannot use, or a value outside the allowed sets of the
scanner's job-template vocabulary (and of this device's abilities)."""

import base64
import binascii
import re
import xml.etree.ElementTree as ET

JT_NS = "http://www.kelvandra.com/2005/12/ssm/jobTemplate"

REQUIRED = [
    "CreatedBy", "Repository", "FolderName", "DocumentName", "AuthInfo", "Method", "OperatorName",
    "Password", "Resources", "Resolution", "ColorMode", "InputMediumSize", "HeadPosition",
    "Orientation", "Brightness", "Darkness", "Contrast", "Sharpness", "Saturation", "Duplex",
    "Magnification", "ImageMode", "EnableBackgroundElimination",
]
OPTIONAL = ["DocumentProcess", "Overlapped", "BleedthroughRemoval"]

STANDARD_MEDIA = {
    "Auto", "Mixed",
    "ISO-A4SEF", "ISO-A4LEF", "JIS-B5SEF", "JIS-B5LEF", "NA-8.5x11SEF", "NA-8.5x11LEF",
    "NA-8.5x14SEF", "ISO-A5SEF", "ISO-A5LEF", "ISO-B4SEF", "NA-11x17SEF",
    "NA-7.25x10.5SEF", "NA-7.25x10.5LEF", "ISO-A3SEF", "ISO-B5SEF", "ISO-B5LEF", "JIS-B6SEF",
}
COLOR_MODES = {"Auto", "BlackAndWhite", "Grayscale", "FullColor"}
BRIGHTNESS_STEPS = {-100, -60, -30, 0, 30, 60, 100}
QUALITY_STEPS = {-100, -50, 0, 50, 100}
SIDES = {"Simplex", "Duplex", "Tumble"}
IMAGE_MODES = {"Mixed", "Text", "Halftone"}
BOOLS = {"true", "false"}

_FTP_URL = re.compile(r"^ftp://(\[[0-9A-Za-z:.%]+\]|[^/:\[\]@]+):(\d{1,5})/?$")
_SMB_URL = re.compile(r"^smb://(\[[0-9A-Za-z:.%]+\]|[^/:\[\]@]+)/([^/\\]+)/?$")


def _q(name):
    return "{%s}%s" % (JT_NS, name)


def decode_encoded(text):
    """The base64 text of the Encoded element -> bytes; None when it is not strict base64."""
    text = (text or "").strip()
    if not text:
        return None
    try:
        return base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        return None


def safe_name(value):
    """A folder or document name the scanner may use as one path component."""
    return (bool(value) and len(value) <= 128 and value not in (".", "..")
            and not any(c in value for c in "/\\:*?\"<>|") and all(ord(c) >= 32 for c in value))


def sjfi_overlapped(version):
    """Overlapped processing is offered from version 3.0.10 on."""
    m = re.match(r"^(\d+)\.(\d+)\.(\d+)", version or "")
    if not m:
        return False
    return tuple(int(x) for x in m.groups()) >= (3, 0, 10)


def max_resolution(resolution_attr):
    m = re.match(r"^\s*(\d+)", resolution_attr or "")
    return int(m.group(1)) if m else 0


def parse_repository(url):
    """-> dict(scheme, host, port | share) or None."""
    m = _FTP_URL.match(url)
    if m:
        port = int(m.group(2))
        if 1 <= port <= 65535:
            return {"scheme": "ftp", "host": m.group(1).strip("[]"), "port": port}
        return None
    m = _SMB_URL.match(url)
    if m:
        return {"scheme": "smb", "host": m.group(1).strip("[]"), "share": m.group(2)}
    return None


def check_job_template(data, device):
    """Checks a decoded job template against the vocabulary and the device.
    device: dict with the device attributes (ColorMode, Resolution, Duplex, SJFIVersion).
    Returns (values, errors): the values read, and a list of reasons to refuse it (empty = fine)."""
    errors = []
    values = {}
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        return values, ["job template is not well-formed XML: %s" % e]
    if root.tag != _q("JobTemplate"):
        return values, ["job template root is %s, not jt:JobTemplate" % root.tag]

    found = {}
    for el in root.iter():
        if el.tag.startswith("{%s}" % JT_NS):
            found.setdefault(el.tag[len(JT_NS) + 2:], []).append(el)
    for name in REQUIRED:
        n = len(found.get(name, []))
        if n != 1:
            errors.append("element jt:%s occurs %d times, expected once" % (name, n))
    for name in OPTIONAL:
        if len(found.get(name, [])) > 1:
            errors.append("element jt:%s occurs more than once" % name)
    if errors:
        return values, errors

    def text(name):
        return (found[name][0].text or "").strip()

    for name in REQUIRED + OPTIONAL:
        if name in found and len(found[name][0]) == 0:
            values[name] = text(name)
    values["Overlapped"] = "Overlapped" in found

    # Delivery.
    repo = parse_repository(values["Repository"])
    if repo is None:
        errors.append("Repository %r is neither ftp://host:port nor smb://host/share" % values["Repository"])
    values["repository"] = repo
    for name in ("FolderName", "DocumentName"):
        if not safe_name(values[name]):
            errors.append("%s %r is not a usable file name" % (name, values[name]))
    auth = found["AuthInfo"][0]
    for name in ("Method", "OperatorName", "Password"):
        if found[name][0] not in list(auth.iter()):
            errors.append("jt:%s is not inside jt:AuthInfo" % name)
    method = values["Method"]
    if method == "OperatornamePassword":
        if not values["OperatorName"]:
            errors.append("OperatornamePassword without an OperatorName")
    elif method == "Unauthenticated":
        if values["OperatorName"] or values["Password"]:
            errors.append("Unauthenticated with an OperatorName or Password")
    else:
        errors.append("Method %r is not OperatornamePassword or Unauthenticated" % method)
    if repo and repo["scheme"] == "ftp" and method != "OperatornamePassword":
        errors.append("FTP delivery needs OperatornamePassword")

    # Scanner resource and colour.
    resource = None
    for el in found["Resources"][0].iter():
        t = (el.text or "").strip()
        if t.startswith("Acquire/Scanner/"):
            resource = t[len("Acquire/Scanner/"):]
    values["Resource"] = resource
    if resource not in ("Color", "BW"):
        errors.append("scanner resource %r is not Acquire/Scanner/Color or Acquire/Scanner/BW" % resource)
    mode = values["ColorMode"]
    if mode not in COLOR_MODES:
        errors.append("ColorMode %r not allowed" % mode)
    elif mode == "BlackAndWhite" and resource == "Color" or mode in ("Grayscale", "FullColor") and resource == "BW":
        errors.append("ColorMode %s does not fit the resource Acquire/Scanner/%s" % (mode, resource))
    if mode in ("Grayscale", "FullColor") and (device.get("ColorMode") or "").lower() != "color":
        errors.append("ColorMode %s on a device without colour" % mode)

    # Resolution.
    m = re.match(r"^(\d+)x(\d+)/dpi$", values["Resolution"])
    limit = max_resolution(device.get("Resolution"))
    if not m:
        errors.append("Resolution %r is not <x>x<y>/dpi" % values["Resolution"])
    else:
        values["dpi"] = (int(m.group(1)), int(m.group(2)))
        if not all(1 <= v <= limit for v in values["dpi"]):
            errors.append("Resolution %s outside 1..%d dpi" % (values["Resolution"], limit))

    # Medium.
    medium = list(found["InputMediumSize"][0])
    if len(medium) != 1:
        errors.append("InputMediumSize must hold one size element")
    elif medium[0].tag == _q("StandardMediumSize"):
        values["InputMediumSize"] = {"standard": (medium[0].text or "").strip()}
        if values["InputMediumSize"]["standard"] not in STANDARD_MEDIA:
            errors.append("StandardMediumSize %r not allowed" % medium[0].text)
    elif medium[0].tag == _q("NonStandardMediumSize"):
        attrs = {k: medium[0].get(_q(k)) for k in ("w", "h", "x", "y", "unit")}
        values["InputMediumSize"] = attrs
        try:
            w, h, x, y = (int(attrs[k]) for k in ("w", "h", "x", "y"))
            if not (1 <= w <= 2000 and 1 <= h <= 20000 and x >= 0 and y >= 0) or attrs["unit"] != "mm":
                raise ValueError
        except (TypeError, ValueError):
            errors.append("NonStandardMediumSize %r not allowed" % attrs)
    else:
        errors.append("InputMediumSize holds %s" % medium[0].tag)

    for name, allowed in (("HeadPosition", {"Top", "Left"}), ("Orientation", {"Portrait", "Landscape"}),
                          ("Duplex", SIDES), ("ImageMode", IMAGE_MODES),
                          ("EnableBackgroundElimination", BOOLS)):
        if values[name] not in allowed:
            errors.append("%s %r not allowed" % (name, values[name]))
    if values["Duplex"] != "Simplex" and device.get("Duplex") != "true":
        errors.append("Duplex %s on a simplex device" % values["Duplex"])

    # Image quality.
    def level(name, steps):
        v = values[name]
        if v == "Default":
            return v
        try:
            n = int(v)
        except ValueError:
            n = None
        if n not in steps:
            errors.append("%s %r not allowed" % (name, v))
        return n

    b = level("Brightness", BRIGHTNESS_STEPS)
    d = level("Darkness", BRIGHTNESS_STEPS)
    if (b == "Default") != (d == "Default") or (isinstance(b, int) and isinstance(d, int) and d != -b):
        errors.append("Darkness %r does not mirror Brightness %r" % (values["Darkness"], values["Brightness"]))
    for name in ("Contrast", "Sharpness", "Saturation"):
        level(name, QUALITY_STEPS)

    # Magnification.
    mag = list(found["Magnification"][0])
    try:
        if len(mag) != 1:
            raise ValueError
        parts = (mag[0].text or "").split()
        nums = [int(p) for p in parts]
        if mag[0].tag == _q("Isotropic") and len(nums) == 1:
            values["Magnification"] = {"isotropic": nums[0]}
        elif mag[0].tag == _q("Anamorphic") and len(nums) == 2:
            values["Magnification"] = {"anamorphic": nums}
        else:
            raise ValueError
        if not all(1 <= n <= 1000 for n in nums):
            raise ValueError
    except ValueError:
        errors.append("Magnification must hold jt:Isotropic N or jt:Anamorphic X Y (1..1000 %)")

    # Overlapped processing and what only it offers.
    overlapped_ok = sjfi_overlapped(device.get("SJFIVersion"))
    if values["Overlapped"] and not overlapped_ok:
        errors.append("Overlapped processing on a device without it")
    bleed = values.get("BleedthroughRemoval", "")
    if bleed and (bleed not in BOOLS or not overlapped_ok):
        errors.append("BleedthroughRemoval %r not allowed here" % bleed)
    return values, errors
