"""Sessions of libtiktal, a class for each kind, and the time references of a time service as a
read-only mapping by name."""
from __future__ import annotations

import ctypes
import datetime
import threading
from ctypes import byref
from typing import Any, Callable, Dict, ItemsView, Iterator, List, Mapping, NamedTuple, Optional, Tuple, Type, \
    ValuesView

from . import _library
from ._library import Library
from ._attributes import ModuleAttributes, TimeReferenceAttributes, TimeServiceAttributes
from .attributes import from_text, to_boolean, to_text
from .errors import ERROR_MESSAGE_SIZE, Error, Warning, error_class, status_hex, warn
from .status import INVALID_OBJECT

# Give "AllConnected" as either end of a disconnect to remove every route from or to the other end.
ALL_CONNECTED = "AllConnected"

# The library's texts come from answers it bounds at 4 MiB. A size query that answers more than
# this is no size: it fails as the (unknown) status it is, rather than allocating what it asks.
MAX_TEXT_SIZE = 1 << 26

# The epoch of tiktal_GetTime.
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)

# A text output: called with (bufferSize, buffer), returns the status.
TextCall = Callable[[int, Any], int]


class SelfTestResult(NamedTuple):
    """What tiktal_self_test reports: its result code (0 passed) and message."""

    code: int
    message: str


class Time(NamedTuple):
    """The time of a time service: seconds and nanoseconds since 1970-01-01 UTC, and the same as
    an aware datetime in UTC (to the microsecond)."""

    seconds: int
    nanoseconds: int
    utc: datetime.datetime


TRACE_RESOURCE_NAME = "SyncTestInternal___"


def message_of(library: Library, handle: int, status: int) -> str:
    """The library's text of `status`."""
    message = ctypes.create_string_buffer(ERROR_MESSAGE_SIZE + 1)
    result = library.tiktal_error_message(handle, status, message)
    if result < 0:
        return f"(no message: tiktal_error_message returned {status_hex(result)})"
    return message.value.decode("utf-8", "replace")


def failure(library: Library, handle: int, status: int, function: str) -> Error:
    """The Error for `status`, which `function` just returned, with the details of the debug channel."""
    details = library.channel.details(status)  # before any other call of the library moves its mark
    return error_class(status)(status, message_of(library, handle, status), function, details)


class Session:
    """A session of libtiktal on a resource. tiktal.Session(resource_name) opens it and returns an
    instance of the class for the kind of session the name opened:

    - TracingSession for "SyncTestInternal___" (in any case): every call succeeds and is traced;
    - TimeServiceSession for "sync://HOST/DEVICE": a remote time service;
    - TimingModuleSession for any other name the library opens (a device alias or PXI resource name).

    Each class has the attributes and functions of its kind (a time service has no
    terminal_58_value); opening a name through a subclass (tiktal.TimeServiceSession(name)) raises
    TypeError, after closing it, when the name opens another kind.

    Use it as a context manager, or call close(). Calls on one session may come from several
    threads: the library serializes them. A closed session raises Error (status.INVALID_OBJECT)
    on every use but close(), which may be called any number of times.
    """

    __slots__ = ("_library", "_handle", "_resource_name", "_close_lock", "__weakref__")

    _library: Library
    _handle: Optional[int]
    _resource_name: str
    _close_lock: threading.Lock

    def __new__(cls, resource_name: str, reset: bool = False) -> "Session":
        name = to_text(resource_name, "resource_name")
        reset_flag = to_boolean(reset, "reset")
        library = _library.library()
        vi = _library.ViSession(0)
        status = library.tiktal_init(name, 0, 1 if reset_flag else 0, byref(vi))
        if status < 0 or not vi.value:  # no session, whatever the status says
            if vi.value:
                library.tiktal_close(vi.value)
            raise failure(library, 0, status, "tiktal_init")
        kind = session_class(resource_name)
        if not issubclass(kind, cls):
            library.tiktal_close(vi.value)
            raise TypeError(f"{resource_name!r} opens a {kind.__name__}, not a {cls.__name__}")
        session: Session = object.__new__(kind)
        session._library, session._handle, session._resource_name = library, vi.value, resource_name
        session._close_lock = threading.Lock()
        if status > 0:
            warn(Warning(status, session._message(status), "tiktal_init", library.channel.details(status)))
        return session

    def __init__(self, resource_name: str, reset: bool = False) -> None:
        """Opens a session on `resource_name`, resetting the device first when `reset`."""

    # --- life -----------------------------------------------------------------------------

    @property
    def resource_name(self) -> str:
        return self._resource_name

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Closes the session; closing a closed session does nothing. A call another thread is
        making on the session fails or finishes; later calls raise Error."""
        with self._close_lock:
            handle, self._handle = self._handle, None
        if handle is not None:
            self._check("tiktal_close", self._library.tiktal_close(handle))

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            if getattr(self, "_handle", None) is not None:
                self.close()
        except Exception:  # nothing can report a failure of the clean-up of a forgotten session
            pass

    def __repr__(self) -> str:
        return f"<tiktal.{type(self).__name__} {self._resource_name!r} {'closed' if self.closed else 'open'}>"

    # --- functions of every session --------------------------------------------------------

    def self_test(self) -> SelfTestResult:
        """Runs the self test: its result code (0 passed) and message."""
        vi = self._vi("tiktal_self_test")
        result = _library.ViInt16(0)
        message = ctypes.create_string_buffer(ERROR_MESSAGE_SIZE + 1)
        self._check_value("tiktal_self_test", self._library.tiktal_self_test(vi, byref(result), message))
        return SelfTestResult(result.value, from_text(message.value))

    def reset(self) -> None:
        """Resets the device (a timing module); a time service refuses it."""
        self._check("tiktal_reset", self._library.tiktal_reset(self._vi("tiktal_reset")))

    # --- attributes (called by the properties) ----------------------------------------------

    def _attribute_access(self) -> Tuple["Session", Optional[str]]:
        return self, None

    def _get_attribute(self, type_name: str, item: Optional[str], attribute: int) -> Any:
        function = f"tiktal_GetAttributeVi{type_name}"
        vi = self._vi(function)
        name = None if item is None else to_text(item, "time reference name")
        if type_name == "String":
            call = self._library.tiktal_GetAttributeViString
            return self._text(function, lambda size, buffer: int(call(vi, name, attribute, size, buffer)))
        value: Any = {"Int32": _library.ViInt32, "Real64": _library.ViReal64, "Boolean": _library.ViBoolean}[type_name]()
        self._check_value(function, getattr(self._library, function)(vi, name, attribute, byref(value)))
        return value.value != 0 if type_name == "Boolean" else value.value

    def _set_attribute(self, type_name: str, item: Optional[str], attribute: int, value: Any) -> None:
        function = f"tiktal_SetAttributeVi{type_name}"
        vi = self._vi(function)
        name = None if item is None else to_text(item, "time reference name")
        if type_name == "Boolean":
            value = 1 if value else 0
        self._check(function, getattr(self._library, function)(vi, name, attribute, value))

    # --- statuses --------------------------------------------------------------------------

    def _vi(self, function: str) -> int:
        """The session's handle; a closed session fails here, before any call."""
        handle = self._handle
        if handle is None:
            raise error_class(INVALID_OBJECT)(INVALID_OBJECT, self._message(INVALID_OBJECT), function)
        return handle

    def _message(self, status: int) -> str:
        return message_of(self._library, self._handle or 0, status)

    def _is_known_status(self, status: int) -> bool:
        """Whether the library has a message of its own for `status` (an unknown one gets the
        warning tiktalerr_warn_unknownStatus)."""
        message = ctypes.create_string_buffer(ERROR_MESSAGE_SIZE + 1)
        return bool(self._library.tiktal_error_message(self._handle or 0, status, message) == 0)

    def _check(self, function: str, status: int) -> int:
        """For a call that returns nothing: raises Error for a negative status, emits Warning for a
        positive one (the call did what it was asked)."""
        if status < 0:
            raise failure(self._library, self._handle or 0, status, function)
        if status > 0:
            warn(Warning(status, self._message(status), function, self._library.channel.details(status)))
        return status

    def _check_value(self, function: str, status: int) -> None:
        """For a call that returns a value: any status but success raises, a warning too, as the
        library wrote no value."""
        if status != 0:
            raise failure(self._library, self._handle or 0, status, function)

    def _text(self, function: str, call: TextCall) -> str:
        """A text output through the size query: the size first, then the text in a buffer of
        that size. A status answering the size query, a warning too, is no size: it raises."""
        status = call(0, None)
        if status == 0:
            return ""
        if status < 0 or status > MAX_TEXT_SIZE or self._is_known_status(status):
            raise failure(self._library, self._handle or 0, status, function)
        buffer = ctypes.create_string_buffer(status + 1)  # a NUL beyond what the library may write
        self._check_value(function, call(status, buffer))
        return from_text(buffer.value)


class TimeServiceSession(Session, TimeServiceAttributes):
    """A session of a remote time service ("sync://HOST/DEVICE"): its time, its time references by
    name, and the attributes of its selected time reference."""

    __slots__ = ()

    @property
    def time_reference_names(self) -> List[str]:
        """The names of the time service's time references, in the service's order."""
        vi = self._vi("tiktal_GetTimeReferenceNames")
        text = self._text("tiktal_GetTimeReferenceNames",
                          lambda size, buffer: int(self._library.tiktal_GetTimeReferenceNames(vi, size, buffer)))
        return text.split(",") if text else []

    @property
    def time_references(self) -> "TimeReferences":
        """The time references by name, a read-only mapping: session.time_references["PTP1"].ptp_priority1,
        `for name, reference in session.time_references.items()`."""
        return TimeReferences(self)

    def get_time(self) -> Time:
        """The time service's time."""
        vi = self._vi("tiktal_GetTime")
        seconds, nanoseconds, fraction = _library.ViUInt32(0), _library.ViUInt32(0), _library.ViUInt16(0)
        self._check_value("tiktal_GetTime",
                          self._library.tiktal_GetTime(vi, byref(seconds), byref(nanoseconds), byref(fraction)))
        utc = EPOCH + datetime.timedelta(seconds=seconds.value, microseconds=nanoseconds.value // 1000)
        return Time(seconds.value, nanoseconds.value, utc)

    def persist_config(self) -> None:
        """The time service stores its configuration."""
        self._check("tiktal_PersistConfig", self._library.tiktal_PersistConfig(self._vi("tiktal_PersistConfig")))


class TimingModuleSession(Session, ModuleAttributes):
    """A session of a timing module (a device alias or PXI resource name): its terminal values and
    its trigger and clock routes."""

    __slots__ = ()

    def connect_trigger(self, src: str, dest: str, invert: bool = False, sync_clock: Optional[str] = None) -> None:
        """Routes the trigger terminal `src` to `dest` (inverted when `invert`), synchronized to
        `sync_clock` when given. The route lasts until it is disconnected or the session closes."""
        vi = self._vi("tiktal_ConnectTrigTerminals")
        clock = b"" if sync_clock is None else to_text(sync_clock, "sync_clock")
        self._check("tiktal_ConnectTrigTerminals", self._library.tiktal_ConnectTrigTerminals(
            vi, to_text(src, "src"), to_text(dest, "dest"), clock, 1 if to_boolean(invert, "invert") else 0, 0))

    def disconnect_trigger(self, src: str, dest: str) -> None:
        """Removes the trigger route from `src` to `dest`; ALL_CONNECTED at either end stands for
        every terminal routed from or to the other."""
        vi = self._vi("tiktal_DisconnectTrigTerminals")
        self._check("tiktal_DisconnectTrigTerminals", self._library.tiktal_DisconnectTrigTerminals(
            vi, to_text(src, "src"), to_text(dest, "dest")))

    def connect_clock(self, src: str, dest: str) -> None:
        """Routes the clock terminal `src` to `dest`, until it is disconnected or the session closes."""
        vi = self._vi("tiktal_ConnectClkTerminals")
        self._check("tiktal_ConnectClkTerminals", self._library.tiktal_ConnectClkTerminals(
            vi, to_text(src, "src"), to_text(dest, "dest")))

    def disconnect_clock(self, src: str, dest: str) -> None:
        """Removes the clock route from `src` to `dest` (ALL_CONNECTED accepted at either end)."""
        vi = self._vi("tiktal_DisconnectClkTerminals")
        self._check("tiktal_DisconnectClkTerminals", self._library.tiktal_DisconnectClkTerminals(
            vi, to_text(src, "src"), to_text(dest, "dest")))


class TracingSession(TimeServiceSession, TimingModuleSession):
    """The call-tracing session ("SyncTestInternal___"): it takes every call of both kinds,
    succeeds, and writes each call with its arguments to standard error. It has no time
    references: tiktal.TimeReference(session, name) makes one to trace."""

    __slots__ = ()


def session_class(resource_name: str) -> Type[Session]:
    """The kind of session the library opened for `resource_name`, told from the name as the
    library tells it: the call-tracing name in any case, then a time service's
    "sync://HOST/DEVICE" (the scheme in any case, a host without @?#\\ or white space, a device
    name without /), then a timing module."""
    if resource_name.casefold() == TRACE_RESOURCE_NAME.casefold():
        return TracingSession
    scheme, separator, rest = resource_name.partition("://")
    host, slash, device = rest.partition("/")
    plain_host = host and not any(c <= " " or c in "\x7f@?#\\" for c in host)
    if separator and scheme.lower() == "sync" and slash and plain_host and device and "/" not in device:
        return TimeServiceSession
    return TimingModuleSession


class TimeReference(TimeReferenceAttributes):
    """One time reference of a time service, by name; its attributes are its properties."""

    __slots__ = ("_session", "_name")

    def __init__(self, session: Session, name: str) -> None:
        to_text(name, "time reference name")
        self._session = session
        self._name = name

    @property
    def name(self) -> str:
        return self._name

    @property
    def session(self) -> Session:
        return self._session

    def _attribute_access(self) -> Tuple[Session, Optional[str]]:
        return self._session, self._name

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, TimeReference):
            return NotImplemented
        return self._session is other._session and self._name == other._name

    def __hash__(self) -> int:
        return hash((id(self._session), self._name))

    def __repr__(self) -> str:
        return f"<tiktal.TimeReference {self._name!r} of {self._session!r}>"


class TimeReferences(Mapping[str, TimeReference]):
    """The time references of a time service, a read-only mapping from name to TimeReference as
    the service has them now: each use asks the service for the names once (len, in, iteration
    over the names in the service's order, keys, items, values), and indexing with a name the
    service lacks raises KeyError at once."""

    __slots__ = ("_session",)

    def __init__(self, session: TimeServiceSession) -> None:
        self._session = session

    def _all(self) -> Dict[str, TimeReference]:
        return {name: TimeReference(self._session, name) for name in self._session.time_reference_names}

    def __getitem__(self, name: str) -> TimeReference:
        if not isinstance(name, str):
            raise TypeError(f"time references are indexed by name, not {type(name).__name__}")
        to_text(name, "time reference name")
        if name not in self._session.time_reference_names:
            raise KeyError(name)
        return TimeReference(self._session, name)

    def __iter__(self) -> Iterator[str]:
        return iter(self._session.time_reference_names)

    def __len__(self) -> int:
        return len(self._session.time_reference_names)

    def __contains__(self, name: object) -> bool:
        return isinstance(name, str) and name in self._session.time_reference_names

    def items(self) -> ItemsView[str, TimeReference]:
        return self._all().items()

    def values(self) -> ValuesView[TimeReference]:
        return self._all().values()

    def __repr__(self) -> str:
        return f"<tiktal.TimeReferences of {self._session!r}>"
