"""The library's debug channel, read for the details of a failure (tiktal.Error.details).

The C interface tells a failure by its status alone. The library also writes each failure to its
debug channel when the environment variable TIKTAL_DEBUG asks for it: set to an absolute path, it
appends one JSON line per failure to that file,

    {"tiktal_failure": {"status": S, "thread": T, "details": {...}}}

where T is the calling thread's OS id (threading.get_native_id()). Before the library is loaded,
the package points TIKTAL_DEBUG at a private temporary file when it is unset or empty (removed when
the interpreter exits); a path the user set is read as it is; any other value (the library then
writes to standard error) is left alone, and failures have no details.

In the private file each thread reads from where its last read ended (from where the file ended at
its first call of the library): every failure a call returns is read at once, as its exception or
warning is made, so what lies beyond is the current call's. A file the user named is marked
before every call instead. After a failure the package reads what was appended
since, at most READ_LIMIT bytes, and takes the last line of its own thread with the status it got;
lines that are not such JSON are passed over.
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
# The private file is emptied when a read finds it larger (the details of another thread's failure
# being written across that moment are lost, nothing else).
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
        """Before a call of the library, remembers where the file ends: for the private file at the
        thread's first call only (a stat per call would cost as much as a call), for a file that
        other processes may write to at every call."""
        if not self.private or getattr(self._marks, "offset", None) is None:
            self._marks.offset = self._size()

    def details(self, status: int) -> Optional[Dict[str, Any]]:
        """The details of the calling thread's failure with `status`, written since its last read."""
        offset = getattr(self._marks, "offset", None)
        if not self.path or offset is None:
            return None
        size = self._size()
        if offset > size:  # the private file was emptied since
            offset = 0
        try:
            with open(self.path, "rb") as file:
                file.seek(offset)
                text = file.read(READ_LIMIT)
        except OSError:
            return None
        whole = text[:text.rfind(b"\n") + 1]  # a line cut short by the limit is read next time
        self._marks.offset = offset + len(whole)
        if self.private and size > PRIVATE_LIMIT:
            try:
                os.truncate(self.path, 0)
            except OSError:
                pass
        thread = threading.get_native_id()
        for line in reversed(whole.split(b"\n")):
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
