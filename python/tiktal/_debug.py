"""The library's debug channel, read for the details of a failure (tiktal.Error.details).

The C interface tells a failure by its status alone. The library also writes each failure to its
debug channel when the environment variable TIKTAL_DEBUG asks for it: set to an absolute path, it
appends one JSON line per failure to that file,

    {"tiktal_failure": {"status": S, "thread": T, "details": {...}}}

where T is the calling thread's OS id (threading.get_native_id()). Before the library is loaded,
the package points TIKTAL_DEBUG at a private temporary file when it is unset or empty (removed when
the interpreter exits); a path the user set is read as it is; any other value (the library then
writes to standard error) is left alone, and failures have no details.

Every call of the library marks, for its thread, where the file ends. After a failure the package
reads what was appended since, at most READ_LIMIT bytes, and takes the first line of its own thread
with the status it got; lines that are not such JSON are passed over.
"""
from __future__ import annotations

import atexit
import json
import os
import tempfile
import threading
from typing import Any, Callable, Dict, Optional

VARIABLE = "TIKTAL_DEBUG"
# The most read after one failure: lines of other threads beyond it leave the failure without details.
READ_LIMIT = 64 * 1024
# The private file is emptied when a call finds it larger (the details of a failure being read
# across that moment are lost, nothing else).
PRIVATE_LIMIT = 1 << 20


class Channel:
    """The file the library writes its failures to (None: no file to read)."""

    def __init__(self, path: Optional[str], private: bool) -> None:
        self.path = path
        self.private = private
        self._marks = threading.local()

    def _size(self) -> int:
        try:
            return os.stat(self.path).st_size if self.path else 0
        except OSError:
            return 0

    def mark(self) -> None:
        """Remembers, for the calling thread, where the file ends before a call of the library."""
        size = self._size()
        if self.private and size > PRIVATE_LIMIT and self.path:
            try:
                os.truncate(self.path, 0)
                size = 0
            except OSError:
                pass
        self._marks.offset = size

    def details(self, status: int) -> Optional[Dict[str, Any]]:
        """The details of the calling thread's failure with `status` written since its last mark."""
        offset = getattr(self._marks, "offset", None)
        if not self.path or offset is None:
            return None
        try:
            with open(self.path, "rb") as file:
                file.seek(offset)
                text = file.read(READ_LIMIT)
        except OSError:
            return None
        thread = threading.get_native_id()
        for line in text.split(b"\n"):
            details = failure_details(line, status, thread)
            if details is not None:
                return details
        return None


def failure_details(line: bytes, status: int, thread: int) -> Optional[Dict[str, Any]]:
    """The details of `line` when it tells the failure `status` of `thread`, else None."""
    try:
        record = json.loads(line.decode("utf-8"))
    except ValueError:  # a line cut short, not JSON, or not UTF-8
        return None
    failure = record.get("tiktal_failure") if isinstance(record, dict) else None
    if not isinstance(failure, dict) or failure.get("status") != status or failure.get("thread") != thread:
        return None
    details = failure.get("details")
    return details if isinstance(details, dict) else None


def _remover(path: str) -> Callable[[], None]:
    def remove() -> None:
        try:
            os.unlink(path)
        except OSError:
            pass
    return remove


def open_channel() -> Channel:
    """The channel as the environment sets it, pointing TIKTAL_DEBUG at a private file when unset."""
    value = os.environ.get(VARIABLE, "")
    if value.startswith("/"):
        return Channel(value, private=False)
    if value:
        return Channel(None, private=False)
    descriptor, path = tempfile.mkstemp(prefix="tiktal-debug-", suffix=".jsonl")  # 0600
    os.close(descriptor)
    atexit.register(_remover(path))
    os.environ[VARIABLE] = path
    return Channel(path, private=True)
