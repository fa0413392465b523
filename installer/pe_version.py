#!/usr/bin/python3
"""Reads the version resource (VS_VERSIONINFO) of a PE image: the fixed file and product versions,
the file type and the strings of the first StringFileInfo table, from the .rsrc data directory.

usage: pe_version.py IMAGE...   (prints each image's versions and strings)"""

import struct
import sys

RT_VERSION = 16
VS_FFI_SIGNATURE = 0xFEEF04BD


class NoVersion(Exception):
    pass


def _sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NoVersion("not a PE image")
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 8 * 2)
    table = optional + optional_size
    sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(count)]
    return rsrc_rva, rsrc_size, sections


def _offset(rva, sections):
    for vsize, vaddr, rsize, raw in sections:
        if vaddr <= rva < vaddr + max(vsize, rsize):
            return raw + rva - vaddr
    raise NoVersion("address 0x%x lies in no section" % rva)


def _version_block(data):
    """The bytes of the first RT_VERSION resource."""
    rsrc_rva, rsrc_size, sections = _sections(data)
    if not rsrc_rva or not rsrc_size:
        raise NoVersion("no resource section")
    base = _offset(rsrc_rva, sections)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            yield struct.unpack_from("<II", data, base + directory + 16 + 8 * i)

    def first_leaf(entry):
        while entry & 0x80000000:
            entry = next(entries(entry & 0x7FFFFFFF))[1]
        return entry

    for name, entry in entries(0):
        if name == RT_VERSION and entry & 0x80000000:
            leaf = first_leaf(entry)
            data_rva, size = struct.unpack_from("<II", data, base + leaf)
            start = _offset(data_rva, sections)
            return data[start:start + size]
    raise NoVersion("no version resource")


def _children(block, start, end):
    """(key, value bytes, value length, type, children start, end) of each block in [start, end)."""
    while start + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", block, start)
        if length == 0:
            break
        stop = min(start + length, end)
        key_end = start + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[start + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        yield key, value, value_length, kind, stop
        start = (stop + 3) & ~3


def read(path):
    """{"file": (a, b, c, d), "product": (...), "type": n, "strings": {name: text}} of an image."""
    with open(path, "rb") as f:
        data = f.read()
    block = _version_block(data)
    roots = list(_children(block, 0, len(block)))
    if not roots or roots[0][0] != "VS_VERSION_INFO":
        raise NoVersion("the version resource is not a VS_VERSION_INFO")
    _, value, value_length, _, stop = roots[0]
    fixed = struct.unpack_from("<13I", block, value)
    if value_length < 52 or fixed[0] != VS_FFI_SIGNATURE:
        raise NoVersion("no fixed file information")
    result = {
        "file": (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF),
        "product": (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF),
        "type": fixed[9],
        "strings": {},
        "translation": None,
    }
    for key, child, _, _, child_stop in _children(block, (value + value_length + 3) & ~3, stop):
        if key == "StringFileInfo":
            tables = list(_children(block, child, child_stop))
            if tables:
                _, strings, _, _, table_stop = tables[0]
                for name, text, _, _, _ in _children(block, strings, table_stop):
                    end = text
                    while block[end:end + 2] != b"\0\0" and end < table_stop:
                        end += 2
                    result["strings"][name] = block[text:end].decode("utf-16-le")
        elif key == "VarFileInfo":
            for name, var, var_length, _, _ in _children(block, child, child_stop):
                if name == "Translation" and var_length >= 4:
                    result["translation"] = struct.unpack_from("<HH", block, var)
    return result


def file_version(path):
    """The fixed file version as "a.b.c.d"."""
    return ".".join(str(n) for n in read(path)["file"])


def main():
    status = 0
    for path in sys.argv[1:]:
        try:
            info = read(path)
        except (NoVersion, OSError, struct.error) as e:
            print("%s: %s" % (path, e))
            status = 1
            continue
        print("%s: file %s, product %s, type %d" % (path, ".".join(map(str, info["file"])),
                                                   ".".join(map(str, info["product"])), info["type"]))
        for name, text in info["strings"].items():
            print("    %s = %s" % (name, text))
    return status


if __name__ == "__main__":
    sys.exit(main())
