"""Finding and loading libtiktal.so, and the C signatures of the functions the package calls.

The library is looked for, first match wins:

1. the file that the environment variable TIKTAL_LIBRARY names (when it is set, nowhere else, so
   that a wrong path is reported rather than passed over);
2. the library bundled with the package, _lib/libtiktal.so.0 in its folder, which a wheel built
   with TIKTAL_BUILD_DIR carries (it finds its run-time libraries in _lib/tiktal itself);
3. the library installed beside this package: when the package lies in
   PREFIX/lib/pythonX.Y/site-packages (or dist-packages), PREFIX/lib, PREFIX/lib64 and
   PREFIX/lib/MULTIARCH, as `cmake --install` lays a prefix out;
4. the system's loader (LD_LIBRARY_PATH, its cache, the system folders).

When none loads, LibraryError names every place looked at and why it failed there.

Before it is loaded, the library's debug channel is set up (tiktal._debug): every function but
tiktal_error_message marks the channel before it calls the library, so that the details of its
failure can be told from those of earlier ones (tiktal._debug says how cheaply).
"""
from __future__ import annotations

import ctypes
import os
import sysconfig
import threading
from ctypes import POINTER, c_char, c_char_p, c_double, c_int16, c_int32, c_uint16, c_uint32
from pathlib import Path
from typing import Any, Callable, List, Optional, Tuple

from ._debug import Channel, open_channel
from .errors import LibraryError

ENVIRONMENT_VARIABLE = "TIKTAL_LIBRARY"
# The library's file names: its SONAME first, then the development link.
FILE_NAMES = ("libtiktal.so.0", "libtiktal.so")
# The library a wheel carries, and its run-time libraries in tiktal/ beside it.
BUNDLED = Path(__file__).resolve().parent / "_lib" / FILE_NAMES[0]

# The IVI scalar types of tiktal.h.
ViStatus = c_int32
ViSession = c_uint32
ViBoolean = c_uint16
ViInt16 = c_int16
ViInt32 = c_int32
ViUInt16 = c_uint16
ViUInt32 = c_uint32
ViReal64 = c_double
ViAttr = c_uint32
ViConstString = c_char_p
ViBuffer = POINTER(c_char)  # a text output: the caller's buffer, or None for the size query

# name: parameter types after none (every function returns ViStatus)
SIGNATURES = {
    "tiktal_init": (ViConstString, ViBoolean, ViBoolean, POINTER(ViSession)),
    "tiktal_close": (ViSession,),
    "tiktal_error_message": (ViSession, ViStatus, ViBuffer),
    "tiktal_reset": (ViSession,),
    "tiktal_self_test": (ViSession, POINTER(ViInt16), ViBuffer),
    "tiktal_PersistConfig": (ViSession,),
    "tiktal_GetTime": (ViSession, POINTER(ViUInt32), POINTER(ViUInt32), POINTER(ViUInt16)),
    "tiktal_GetTimeReferenceNames": (ViSession, ViInt32, ViBuffer),
    "tiktal_GetAttributeViInt32": (ViSession, ViConstString, ViAttr, POINTER(ViInt32)),
    "tiktal_GetAttributeViReal64": (ViSession, ViConstString, ViAttr, POINTER(ViReal64)),
    "tiktal_GetAttributeViBoolean": (ViSession, ViConstString, ViAttr, POINTER(ViBoolean)),
    "tiktal_GetAttributeViString": (ViSession, ViConstString, ViAttr, ViInt32, ViBuffer),
    "tiktal_SetAttributeViInt32": (ViSession, ViConstString, ViAttr, ViInt32),
    "tiktal_SetAttributeViReal64": (ViSession, ViConstString, ViAttr, ViReal64),
    "tiktal_SetAttributeViBoolean": (ViSession, ViConstString, ViAttr, ViBoolean),
    "tiktal_SetAttributeViString": (ViSession, ViConstString, ViAttr, ViConstString),
    "tiktal_ConnectTrigTerminals": (ViSession, ViConstString, ViConstString, ViConstString, ViInt32, ViInt32),
    "tiktal_DisconnectTrigTerminals": (ViSession, ViConstString, ViConstString),
    "tiktal_ConnectClkTerminals": (ViSession, ViConstString, ViConstString),
    "tiktal_DisconnectClkTerminals": (ViSession, ViConstString, ViConstString),
}


# The function that reports no failure of its own: it needs no mark.
UNMARKED = "tiktal_error_message"


def marked(function: Callable[..., int], channel: Channel) -> Callable[..., int]:
    def call(*arguments: Any) -> int:
        channel.mark()
        return function(*arguments)
    return call


class Library:
    """libtiktal loaded, with each function of SIGNATURES as an attribute of the same name, and the
    debug channel it reports failures on."""

    def __init__(self, handle: ctypes.CDLL, path: str, channel: Channel) -> None:
        self.path = path
        self.channel = channel
        self._handle = handle  # keeps the library loaded
        for name, parameters in SIGNATURES.items():
            try:
                function = getattr(handle, name)
            except AttributeError:
                raise LibraryError(f"{path} lacks {name}: it is no libtiktal this package can use", [path]) from None
            function.restype = ViStatus
            function.argtypes = parameters
            setattr(self, name, function if name == UNMARKED else marked(function, channel))

    def __getattr__(self, name: str) -> Any:  # for type checkers: the functions are set in __init__
        raise AttributeError(name)


_lock = threading.Lock()
_library: Optional[Library] = None
_channel: Optional[Channel] = None  # set up once, even when loading the library failed


def installed_prefix(package: Optional[Path] = None) -> Optional[Path]:
    """PREFIX when the package lies in PREFIX/lib*/python*/site-packages (or dist-packages)."""
    package = package or Path(__file__).resolve().parent
    packages = package.parent
    python = packages.parent
    lib = python.parent
    if packages.name in ("site-packages", "dist-packages") and python.name.startswith("python") and \
            lib.name in ("lib", "lib64"):
        return lib.parent
    return None


def candidates_beside(prefix: Path) -> List[Path]:
    """The files the library may have in the library folders of `prefix`."""
    folders = [prefix / "lib", prefix / "lib64"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        folders.append(prefix / "lib" / multiarch)
    return [folder / name for folder in folders for name in FILE_NAMES]


def _open(name: str, channel: Channel) -> Tuple[Optional[Library], str]:
    """The library loaded from `name` (a path, or a bare name for the loader), or why it failed."""
    try:
        return Library(ctypes.CDLL(name), name, channel), ""
    except OSError as error:
        return None, str(error)


def _find(channel: Channel) -> Library:
    looked: List[str] = []
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        library, why = _open(explicit, channel)
        if library:
            return library
        raise LibraryError(f"libtiktal could not be loaded from {ENVIRONMENT_VARIABLE}={explicit}: {why}",
                           [f"{explicit} ({why})"])
    looked.append(f"{ENVIRONMENT_VARIABLE} (not set)")
    prefix = installed_prefix()
    candidates = [BUNDLED] + (candidates_beside(prefix) if prefix else [])
    if prefix is None:
        looked.append(f"beside the package ({Path(__file__).resolve().parent} is in no installed prefix)")
    for path in candidates:
        if not path.is_file():
            looked.append(f"{path} (no such file)")
            continue
        library, why = _open(str(path), channel)
        if library:
            return library
        looked.append(f"{path} ({why})")
    for name in FILE_NAMES:
        library, why = _open(name, channel)
        if library:
            return library
        looked.append(f"the system loader for {name} ({why})")
    raise LibraryError("libtiktal was not found; looked at:\n  " + "\n  ".join(looked), looked)


def library() -> Library:
    """The loaded library, loading it on first use. A failed attempt is not remembered, so a later
    call after the environment changed looks again."""
    global _library, _channel
    with _lock:
        if _library is None:
            _channel = _channel or open_channel()
            _library = _find(_channel)
        return _library
