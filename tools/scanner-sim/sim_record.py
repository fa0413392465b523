"""Recording of everything the simulator sees and does, as JSON lines, so that tests can assert
what the data source sent (requests, the decoded job template) and what the scanner did (job
status changes, page deliveries)."""

import json
import threading
import time


class Recorder:
    """Appends one JSON object per line to a file (or keeps nothing when no file is given).
    Every line is flushed at once, so a test can read the file while the simulator runs."""

    def __init__(self, path=None):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, event, **fields):
        entry = {"event": event, "time": round(time.time(), 3)}
        entry.update(fields)
        line = json.dumps(entry, ensure_ascii=True)
        with self._lock:
            if self._file is not None:
                self._file.write(line + "\n")
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file is not None:
                self._file.close()
                self._file = None


def read_records(path):
    """Reads a record file back into a list of dicts (for tests and tools)."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line:
                entries.append(json.loads(line))
    return entries
