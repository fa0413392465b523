"""The folder of page fixtures and the choice of the file that stands for a scanned page."""

import os
import re

_NAME = re.compile(r"^(bw|gray|color)-(\d+)-p(\d+)\.(tif|jpg)$")

# ColorMode of the job template -> fixture kind ("Auto" is decided by the simulator's option).
KIND_OF_MODE = {"BlackAndWhite": "bw", "Grayscale": "gray", "FullColor": "color"}


class PageFixtures:
    """Index of <kind>-<dpi>-p<variant>.<tif|jpg> files in a folder."""

    def __init__(self, folder):
        self.folder = folder
        self.files = {}  # (kind, ext) -> {dpi: {variant: path}}
        if folder:
            for name in sorted(os.listdir(folder)):
                m = _NAME.match(name)
                if m:
                    kind, dpi, variant, ext = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
                    self.files.setdefault((kind, ext), {}).setdefault(dpi, {})[variant] = os.path.join(folder, name)

    def choose(self, kind, dpi, ext, page):
        """The fixture for page number `page` (1-based): the exact resolution when present, else
        the nearest one (the higher on a tie); variants are taken in turn. None when the folder
        has no file of that kind and type."""
        by_dpi = self.files.get((kind, ext))
        if not by_dpi:
            return None
        best = min(by_dpi, key=lambda d: (abs(d - dpi), -d))
        variants = by_dpi[best]
        keys = sorted(variants)
        return variants[keys[(page - 1) % len(keys)]]
