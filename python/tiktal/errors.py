"""The statuses of libtiktal as Python exceptions and warnings.

Every C function returns a status: 0 is success, a negative status an error, a positive one a
warning. An error is raised as Error, of the class of its family (CommunicationError, ...). A
warning that comes with what the call was made for (a write done, a session opened) is emitted as
Warning through the warnings module and the call returns; a warning instead of a value or a
session (the service accepted a request without answering it) is raised as Error too, as
InProgressError when it says so: the package never makes a value up. The message of a status is
the library's own, from tiktal_error_message; its details, when the library wrote any, come from
its debug channel (tiktal._debug).
"""
from __future__ import annotations

import os
import sys
import warnings
from types import FrameType
from typing import Any, Dict, List, Optional, Tuple, Type

from .status import FAMILIES

# tiktal_error_message writes at most this many bytes, its NUL included.
ERROR_MESSAGE_SIZE = 256


def status_hex(code: int) -> str:
    """A status as the library prints it: 0x and eight upper-case hexadecimal digits."""
    return f"0x{code & 0xFFFFFFFF:08X}"


class _Status:
    """What an error and a warning both carry: the status, the library's text of it, the C
    function that returned it, and the details the library's debug channel gave of it."""

    status: int
    message: str
    function: str
    details: Optional[Dict[str, Any]]

    def __init__(self, status: int, message: str, function: str, details: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(status, message, function)  # type: ignore[call-arg]
        self.status = status
        self.message = message
        self.function = function
        self.details = details

    @property
    def code(self) -> int:
        """The status, by its former name."""
        return self.status

    def __str__(self) -> str:
        return f"{self.function}: {status_hex(self.status)} {self.message}"


class Error(_Status, Exception):
    """A call of libtiktal failed, or gave a warning instead of its value or session.

    status is the status as the C interface returns it (tiktal.status names them; code is the same),
    message the library's text of it, function the C function that returned it, and details a dict
    of what the library's debug channel told of this failure (None when it told nothing). Statuses
    of a family raise the family's subclass.
    """


class InProgressError(Error):
    """The device accepted the request but has not carried it out yet: there is no value. Ask again."""


class CommunicationError(Error):
    """The device or a service it needs could not be reached, did not answer in time, or answered
    with what could not be understood."""


class NotFoundError(Error):
    """The device, time reference or resource named was not found."""


class InvalidParameterError(Error):
    """A value given to the call, the session among them, is not valid for it."""


class NotSupportedError(Error):
    """The session, its device or the time reference does not support what was asked."""


# The class raised for each family of tiktal.status.FAMILIES.
FAMILY_CLASSES: Dict[str, Type[Error]] = {
    "in_progress": InProgressError, "communication": CommunicationError, "not_found": NotFoundError,
    "invalid_parameter": InvalidParameterError, "not_supported": NotSupportedError,
}


def error_class(status: int) -> Type[Error]:
    """The class of Error raised for `status`: that of its family, else Error."""
    return FAMILY_CLASSES.get(FAMILIES.get(status, ""), Error)


class Warning(_Status, UserWarning):  # noqa: A001 - the package's warning class is tiktal.Warning
    """A call of libtiktal did what it was asked but returned a warning (a positive status). It is
    emitted through the warnings module (warnings.simplefilter("error", tiktal.Warning) raises it
    instead). It carries what Error carries.
    """


class LibraryError(OSError):
    """libtiktal could not be loaded. looked lists every place tried, each with why it failed."""

    def __init__(self, message: str, looked: List[str]) -> None:
        super().__init__(message)
        self.looked = list(looked)

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.args[0], self.looked))


_PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__)) + os.sep


def warn(warning: Warning) -> None:
    """Emits `warning` as raised by the caller's line: the first frame outside this package."""
    level = 2  # warnings.warn's stack level of warn's caller
    frame: Optional[FrameType] = sys._getframe(1)
    while frame is not None and os.path.abspath(frame.f_code.co_filename).startswith(_PACKAGE_FOLDER):
        frame = frame.f_back
        level += 1
    warnings.warn(warning, stacklevel=level)
