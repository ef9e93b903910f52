"""tiktal: Python binding of libtiktal, the driver library for timing and synchronization hardware.

    import tiktal

    with tiktal.Session("sync://192.0.2.7/system") as session:   # a tiktal.TimeServiceSession
        print(session.get_time().utc)
        for name, reference in session.time_references.items():
            print(name, reference.time_reference_type, reference.time_reference_enabled)
        session.time_references["PTP1"].ptp_priority1 = 100

tiktal.Session(name) returns a TimeServiceSession, a TimingModuleSession or a TracingSession, as
the name opens. Attributes are typed properties: of the session when they name no time reference,
of session.time_references[name] when they do. Port states, clock accuracies and BMCA modes read
as members of IntEnum classes, printed by name. A failing call raises tiktal.Error (of its family's
class: InProgressError, CommunicationError, NotFoundError, InvalidParameterError,
NotSupportedError), with the status (tiktal.status names them) and the details the library's
debug channel gave; so does a warning that came instead of a value. A warning that came with
what the call did is emitted as tiktal.Warning through the warnings module. The package calls
libtiktal.so through ctypes; where it looks for the library is told in tiktal._library
(TIKTAL_LIBRARY names it); the debug channel is told in tiktal._debug.
"""
from . import status
from ._attributes import BmcaMode, GptpClockAccuracy, GptpPortState, PtpClockAccuracy, PtpPortState
from ._library import library as _load_library
from ._version import __version__
from .attributes import Enumeration
from .errors import (CommunicationError, Error, InProgressError, InvalidParameterError, LibraryError, NotFoundError,
                     NotSupportedError, Warning)
from .session import (ALL_CONNECTED, SelfTestResult, Session, Time, TimeReference, TimeReferences, TimeServiceSession,
                      TimingModuleSession, TracingSession)

# Warning is left out: `from tiktal import *` would hide the built-in Warning. Use tiktal.Warning.
__all__ = [
    "ALL_CONNECTED", "BmcaMode", "CommunicationError", "Enumeration", "Error", "GptpClockAccuracy", "GptpPortState",
    "InProgressError", "InvalidParameterError", "LibraryError", "NotFoundError", "NotSupportedError",
    "PtpClockAccuracy", "PtpPortState", "SelfTestResult", "Session", "Time", "TimeReference", "TimeReferences",
    "TimeServiceSession", "TimingModuleSession", "TracingSession", "__version__", "library_path", "status",
]


def library_path() -> str:
    """Where libtiktal was loaded from (a path, or the bare name the system's loader found),
    loading it if no session has yet."""
    return _load_library().path
