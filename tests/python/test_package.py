"""The installed package: what it holds, its properties and enumerations by name, the class each
resource name opens (a timing module of the simulated machine among them), and where it finds
libtiktal.so (each search in a fresh interpreter, as a process loads the library once)."""
import enum
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile

import pytest

import tiktal


def attributes_of(cls):
    return {name for name in dir(cls) if isinstance(getattr(cls, name), tiktal.attributes.Attribute)}


def test_the_installed_copy_its_version_and_where_each_attribute_belongs():
    folder = os.path.dirname(tiktal.__file__)
    assert folder == os.path.join(sysconfig.get_paths()["purelib"], "tiktal")
    for name in ("_attributes.py", "status.py", "_version.py", "py.typed"):
        assert os.path.isfile(os.path.join(folder, name)), name
    # The name of the library's file, as `tiktal --version` reads it: libtiktal.so.MAJOR.MINOR.PATCH.
    assert os.path.realpath(os.environ["TIKTAL_LIBRARY"]).endswith(f"/libtiktal.so.{tiktal.__version__}")
    service, module = attributes_of(tiktal.TimeServiceSession), attributes_of(tiktal.TimingModuleSession)
    assert (len(service), len(module), len(attributes_of(tiktal.TimeReference))) == (4, 8, 36)
    assert attributes_of(tiktal.Session) == set() and attributes_of(tiktal.TracingSession) == service | module
    assert {"selected_time_reference_offset", "terminal_58_value"} <= service | module


def test_properties_know_their_constant_type_access_and_unit_and_enumerations_print_as_names():
    prop = tiktal.TimeReference.ptp_mean_path_delay
    assert (prop.constant, prop.id, prop.type_name, prop.writable) == ("TIKTAL_ATTR_1588_MEAN_PATH_DELAY", 1150740,
                                                                        "Real64", False)
    assert prop.constant in prop.__doc__ and "Unit: nanoseconds. Values: " in prop.__doc__, prop.__doc__
    # Enumerations hold the numbers of the C interface and print as names.
    assert {m.name: m.value for m in tiktal.GptpPortState} == {"OTHER": 3, "MASTER": 6, "SLAVE": 9}
    assert (tiktal.PtpClockAccuracy.GREATER_THAN_10S, tiktal.GptpClockAccuracy.GREATER_THAN_10S) == (18, 0x31)
    member = tiktal.GptpClockAccuracy.WITHIN_2_5US
    assert issubclass(type(member), enum.IntEnum) and member == 0x24
    assert (str(member), f"{member}", f"{member:>14}", f"{member:d}") == ("WITHIN_2_5US", "WITHIN_2_5US",
                                                                           "  WITHIN_2_5US", "36")


def test_each_name_opens_the_class_of_its_kind_with_only_its_own_attributes(machine, simulator):
    kinds = [  # resource name, class, a member it has, one it lacks
        ("pxi1slot2", tiktal.TimingModuleSession, "terminal_58_value", "selected_time_reference_offset"),
        ("PXI0::2-4.0::INSTR", tiktal.TimingModuleSession, "connect_trigger", "time_references"),
        (simulator.resource, tiktal.TimeServiceSession, "time_references", "terminal_58_value"),
        ("SYNC" + simulator.resource[4:], tiktal.TimeServiceSession, "get_time", "connect_clock"),
        ("synctestINTERNAL___", tiktal.TracingSession, "terminal_58_value", "no_such_attribute"),
    ]
    for name, cls, has, lacks in kinds:
        with tiktal.Session(name) as session:
            assert type(session) is cls and hasattr(session, has) and not hasattr(session, lacks), name
            with pytest.raises(AttributeError):
                setattr(session, lacks, 1.0)
    assert isinstance(tiktal.TimeServiceSession("SyncTestInternal___"), tiktal.TracingSession)
    with pytest.raises(TypeError, match="opens a TimingModuleSession, not a TimeServiceSession"):
        tiktal.TimeServiceSession("PXI1Slot2")


def run_python(code, env_changes):
    """Runs `code` in a fresh interpreter of this environment; (exit status, stdout, stderr)."""
    env = {**os.environ, **{name: value for name, value in env_changes.items() if value is not None}}
    for name in [name for name, value in env_changes.items() if value is None]:
        env.pop(name, None)
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def test_the_details_come_from_where_tiktal_debug_says(tmp_path):
    chosen = str(tmp_path / "failures")
    code = "import os, tiktal\ntry:\n    tiktal.Session('NoSuchDevice')\nexcept tiktal.Error as e:\n" \
           "    print(e.details is not None, os.environ['TIKTAL_DEBUG'])"
    for value, details, file in [(None, True, ""), ("", True, ""), (chosen, True, chosen), ("1", False, "1")]:
        status, out, err = run_python(code, {"TIKTAL_DEBUG": value})
        assert status == 0, err
        got, used = out.split()
        assert got == str(details), (value, out, err)
        if file:
            assert used == file
        else:  # a private file, removed at the end
            assert used.startswith(tempfile.gettempdir()) and not os.path.exists(used)
    assert ('"tiktal_failure"' in err) and open(chosen).read().count("\n") == 1


OPEN_TRACE = """import tiktal
try:
    with tiktal.Session('SyncTestInternal___') as s: print(s.self_test().message)
    print(tiktal.library_path())
except tiktal.LibraryError as e:
    print(e)
    print(len(e.looked))"""


def test_where_the_library_is_looked_for(tmp_path):
    library = os.environ["TIKTAL_LIBRARY"]
    other = os.path.join(os.environ["LD_LIBRARY_PATH"].split(":")[0], "libzrrocoapi.so")  # no libtiktal
    missing = str(tmp_path / "libtiktal.so")
    loader = os.environ["TIKTAL_BUILD_LIBRARY_DIR"] + ":" + os.environ["LD_LIBRARY_PATH"]
    # A prefix as cmake --install lays it out: the package in lib/pythonX.Y/site-packages, the library in lib.
    packages = tmp_path / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"
    shutil.copytree(os.path.dirname(tiktal.__file__), packages / "tiktal")
    beside = tmp_path / "lib" / "libtiktal.so.0"
    shutil.copy(os.path.realpath(library), beside)
    cases = [  # the variables changed, what the program prints
        ({}, f"Self test passed\n{library}\n"),
        ({"TIKTAL_LIBRARY": missing}, f"libtiktal could not be loaded from TIKTAL_LIBRARY={missing}: "),
        ({"TIKTAL_LIBRARY": other}, f"libtiktal could not be loaded from TIKTAL_LIBRARY={other}: {other} lacks "
                                    "tiktal_init: it is no libtiktal this package can use\n1\n"),
        ({"TIKTAL_LIBRARY": None, "LD_LIBRARY_PATH": loader}, "Self test passed\nlibtiktal.so.0\n"),
        ({"TIKTAL_LIBRARY": None, "LD_LIBRARY_PATH": loader, "PYTHONPATH": str(packages)},
         f"Self test passed\n{beside}\n"),
    ]
    for changes, printed in cases:
        status, out, err = run_python(OPEN_TRACE, changes)
        assert status == 0, err
        assert out.startswith(printed) and out.endswith("\n" if printed.endswith("\n") else "\n1\n"), (changes, out)
    # Nowhere to be found: every place looked at, with why it failed there.
    status, out, err = run_python(OPEN_TRACE, {"TIKTAL_LIBRARY": None})
    lines = out.splitlines()
    assert lines[:2] == ["libtiktal was not found; looked at:", "  TIKTAL_LIBRARY (not set)"], err
    package = os.path.dirname(tiktal.__file__)
    prefix = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(package))))  # no library there
    assert {f"  {os.path.realpath(package)}/_lib/libtiktal.so.0 (no such file)",  # no wheel's own
            f"  {prefix}/lib64/libtiktal.so (no such file)"} <= set(lines)
    assert lines[-2].startswith("  the system loader for libtiktal.so (")
    assert lines[-1] == str(len(lines) - 2)
    # The enumerations need no library.
    assert run_python("import tiktal; print(int(tiktal.BmcaMode.MASTER_ONLY))",
                      {"TIKTAL_LIBRARY": "/nonexistent/libtiktal.so"})[:2] == (0, "2\n")
