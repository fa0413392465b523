"""What the Wine end-to-end suites need to know of the Windows build they test: its architecture,
the folder under C:\\Windows where the TWAIN source managers of that architecture look for data
sources, and the source manager library a TWAIN 2 application of that architecture loads."""

import os
import struct


def pe_machine(path):
    """The machine field of a PE image: 0x14c (i386), 0x8664 (x86-64)."""
    with open(path, "rb") as f:
        head = f.read(4096)
    (offset,) = struct.unpack_from("<I", head, 0x3C)
    if head[offset:offset + 4] != b"PE\0\0":
        raise ValueError("%s is not a PE image" % path)
    (machine,) = struct.unpack_from("<H", head, offset + 4)
    return machine


def is_32bit(bin_dir):
    return pe_machine(os.path.join(bin_dir, "pelvor.ds")) == 0x14C


def twain_folder(bin_dir):
    """twain_32 for a 32-bit build, twain_64 for a 64-bit one."""
    return "twain_32" if is_32bit(bin_dir) else "twain_64"
