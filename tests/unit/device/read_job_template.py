#!/usr/bin/python3
"""Reads a filled job template with Python's own XML parser, independently of the data source:
prints one line per element of the job-template vocabulary, "Name=<hex of the UTF-8 text>" for a
leaf and "Name=*" for an element with children, one line "Name@attr=<hex>" per attribute, then the
reasons the simulated scanner would refuse the template ("REFUSED <reason>", none when it is fine).
Exit status 1 with "ILL-FORMED <error>" when the file is not well-formed XML (or not UTF-8).

usage: read_job_template.py FILE SOURCE_DIR"""

import os
import sys
import xml.etree.ElementTree as ET

JT = "{http://www.kelvandra.com/2005/12/ssm/jobTemplate}"


def hexed(text):
    return (text or "").encode("utf-8").hex()


def main():
    path, source = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        print("ILL-FORMED %s" % e)
        return 1
    for el in root.iter():
        if not el.tag.startswith(JT):
            continue
        name = el.tag[len(JT):]
        print("%s=%s" % (name, "*" if len(el) else hexed(el.text)))
        for key, value in el.attrib.items():
            print("%s@%s=%s" % (name, key[len(JT):] if key.startswith(JT) else key, hexed(value)))
    sys.path.insert(0, os.path.join(source, "tools", "scanner-sim"))
    from sim_jobtemplate import check_job_template
    device = {"ColorMode": "color", "Resolution": "600", "Duplex": "true", "SJFIVersion": "3.0.10"}
    for reason in check_job_template(data, device)[1]:
        print("REFUSED %s" % reason.replace("\n", " "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
