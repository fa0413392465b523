#!/usr/bin/env python3
"""Writes the seed sessions of fuzz_triplet_storm: whole acquisitions by native, memory and file
transfer, with and without the scan dialog, capability negotiation with honest and lying
containers, resets and disables in the middle of a transfer.

The storm reads its input through libFuzzer's FuzzedDataProvider: numbers from the end of the
input (the first byte read is the last one, most significant first), byte strings from the front.
The encoder below writes each session's choices in the order the storm reads them.

Usage: make_triplet_storm_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys

# Operation numbers and table positions of fuzz/triplet_storm_fuzz.cpp.
OPENDS, CLOSEDS, ENABLE, DISABLE, EVENT, PENDING, MEMXFER, NATIVE, FILEXFER, SETUPFILE = 0, 1, 2, 4, 5, 7, 10, 12, 13, 14
CAPABILITY, SCAN_CLICK, DEVICE = 17, 24, 25
PENDING_ENDXFER, PENDING_RESET, PENDING_GET = 0, 2, 3
SETUPFILE_GET, SETUPFILE_SET = 0, 2
CAP_XFERCOUNT_INDEX, CAP_PIXELTYPE_INDEX = 0, 2       # positions in kCaps
CAPMSG_GET, CAPMSG_SET = 0, 3                         # positions in kCapMessages
TWTY_INT16_INDEX, TWTY_UINT16_INDEX = 1, 4            # positions in kItemTypes
FLAGS_POINTER, FLAGS_HANDLE = 0, 1                    # positions in flagChoices
FILE_STORM_BMP, FILE_MISSING_DIR = 0, 3               # positions in kFileNames


class Session:
    def __init__(self, log=False):
        self.options = 1 if log else 0
        self.tail = []   # bytes in the order they are read from the end
        self.front = b''

    def number(self, value, span):
        """A number read with ConsumeIntegralInRange over a range of `span` (max - min)."""
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        for i in reversed(range(count)):
            self.tail.append((value >> (8 * i)) & 0xff)

    def pick(self, index, size):
        self.number(index, size - 1)

    def flag(self, on):
        self.number(1 if on else 0, 255)

    def origin_app(self):
        self.number(2, 15)

    def keep_data(self, span):
        self.number(1, span)

    def op(self, code):
        self.number(1, 15)   # the image group: DG_IMAGE
        self.number(code, 27)

    def data(self):
        return bytes([self.options]) + self.front + bytes(reversed(self.tail))

    # ------------------------------------------------------------ operations
    def open(self):
        self.op(OPENDS)
        self.number(12, 0xffffffff)
        self.origin_app()
        self.keep_data(15)

    def close(self):
        self.op(CLOSEDS)
        self.origin_app()

    def enable(self, show_ui):
        self.op(ENABLE)
        self.flag(show_ui)
        if not show_ui:
            self.flag(True)      # ShowUI exactly 0
        self.number(0, 0xffff)   # ModalUI
        self.number(0x1234, 0xffff)
        self.number(1, 5)        # MSG_ENABLEDS
        self.origin_app()
        self.keep_data(31)

    def disable(self):
        self.op(DISABLE)
        self.origin_app()
        self.keep_data(1)

    def event(self):
        self.op(EVENT)
        self.number(1, 3)        # DG_CONTROL
        self.number(1, 3)        # DAT_EVENT
        self.flag(True)          # WM_NULL
        self.number(1, 15)       # with a message
        self.number(1, 7)        # no nested call
        self.origin_app()
        self.keep_data(31)

    def pending(self, which):
        self.op(PENDING)
        self.number(0, 0xffff)
        self.number(0, 0xffffffff)
        self.pick(which, 5)
        self.origin_app()
        self.keep_data(31)

    def native(self):
        self.op(NATIVE)
        self.origin_app()
        self.keep_data(31)

    def memory(self, rows, height, as_handle, lie=False, row_bytes=0):
        self.op(MEMXFER)
        self.number(1, 7)
        self.pick(FLAGS_HANDLE if as_handle else FLAGS_POINTER, 5)
        self.number(1, 3)                 # a whole number of rows
        self.number(rows, height + 1)
        self.number(2, 4)                 # no bytes more or less
        self.number(1, 31)                # a buffer
        if as_handle:
            if lie:
                self.number(0, 3)
                self.number(0x100000, 0xffffffff)
            else:
                self.number(1, 3)
        else:
            real = rows * row_bytes
            self.number(real, real)
        self.origin_app()
        self.keep_data(31)

    def file(self):
        self.op(FILEXFER)
        self.origin_app()

    def setup_file(self, which_msg, name):
        self.op(SETUPFILE)
        self.pick(which_msg, 7)
        self.number(1, 7)
        self.pick(name, 7)
        self.number(1, 3)
        self.number(2, 10)       # TWFF_BMP
        self.number(0, 0xffff)   # VRefNum
        self.origin_app()
        self.keep_data(31)

    def set_one_value(self, cap_index, type_index, value, handle_bytes=None):
        self.op(CAPABILITY)
        self.pick(cap_index, 84)
        self.number(1, 9)
        self.pick(CAPMSG_SET, 10)
        self.number(1, 15)       # a container
        self.number(0, 3)        # TW_ONEVALUE
        self.number(2, 7)        # of the kind it says
        self.pick(type_index, 18)
        self.number(0, 6)        # count (unused)
        self.number(1, 5)        # count not lying
        self.front += struct.pack('<I', value)
        if handle_bytes is None:
            self.number(2, 5)    # the handle as large as the container
        else:
            self.number(0, 5)
            self.number(handle_bytes, 6)
        self.origin_app()
        self.keep_data(31)

    def get_capability(self, cap_index):
        self.op(CAPABILITY)
        self.pick(cap_index, 84)
        self.number(1, 9)
        self.pick(CAPMSG_GET, 10)
        self.number(1, 7)        # no container
        self.origin_app()
        self.keep_data(31)

    def scan_click(self):
        self.op(SCAN_CLICK)

    def device(self, width, height, depth_index, pages_left, announce=1):
        self.op(DEVICE)
        self.number(1, 5)
        self.number(width - 1, 299)
        self.number(1, 5)
        self.number(height - 1, 39)
        self.pick(depth_index, 10)
        self.number(pages_left, 4)
        self.number(announce, 2)


def sessions():
    # Native transfers of two pages without UI, then disable and close.
    s = Session()
    s.open(); s.enable(False); s.event(); s.native(); s.pending(PENDING_ENDXFER); s.native()
    s.pending(PENDING_ENDXFER); s.pending(PENDING_GET); s.disable(); s.close()
    yield 'native_two_pages', s

    # Memory transfers: a pointer buffer of two rows at a time, then a handle that lies about its length.
    s = Session(log=True)
    s.device(37, 5, 0, 1)
    s.open(); s.enable(False); s.event()
    for _ in range(3):
        s.memory(2, 5, False, row_bytes=112)
    s.pending(PENDING_ENDXFER); s.memory(2, 5, True, lie=True); s.pending(PENDING_RESET); s.disable()
    yield 'memory_strips_and_reset', s

    # File transfers into the sandbox, and into a folder that does not exist.
    s = Session()
    s.open(); s.setup_file(SETUPFILE_SET, FILE_STORM_BMP); s.enable(False); s.event(); s.file()
    s.pending(PENDING_ENDXFER); s.setup_file(SETUPFILE_GET, FILE_STORM_BMP); s.disable()
    s.setup_file(SETUPFILE_SET, FILE_MISSING_DIR); s.enable(False); s.event(); s.file(); s.close()
    yield 'file_transfers', s

    # With the scan dialog: the user clicks Scan, the next event announces the page.
    s = Session(log=True)
    s.open(); s.enable(True); s.scan_click(); s.event(); s.event(); s.native(); s.pending(PENDING_ENDXFER)
    s.disable(); s.close(); s.open()
    yield 'dialog_scan', s

    # CAP_XFERCOUNT 1: the second page is never offered.
    s = Session()
    s.set_one_value(CAP_XFERCOUNT_INDEX, TWTY_INT16_INDEX, 1); s.open()
    s.set_one_value(CAP_XFERCOUNT_INDEX, TWTY_INT16_INDEX, 1); s.get_capability(CAP_XFERCOUNT_INDEX)
    s.enable(False); s.event(); s.native(); s.pending(PENDING_ENDXFER); s.native(); s.close()
    yield 'xfercount_one', s

    # A container whose handle is smaller than the container it claims to be.
    s = Session(log=True)
    s.open(); s.set_one_value(CAP_PIXELTYPE_INDEX, TWTY_UINT16_INDEX, 0, handle_bytes=3)
    s.set_one_value(CAP_PIXELTYPE_INDEX, TWTY_UINT16_INDEX, 0); s.get_capability(CAP_PIXELTYPE_INDEX)
    s.device(120, 9, 2, 0); s.enable(False); s.event(); s.memory(9, 9, True); s.disable(); s.close()
    yield 'short_container_handle', s

    # Disable in state 7 and close in state 6.
    s = Session()
    s.open(); s.enable(False); s.event(); s.native(); s.disable(); s.enable(False); s.event(); s.close()
    yield 'disable_while_transferring', s


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, session in sessions():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(session.data())


if __name__ == '__main__':
    main()
