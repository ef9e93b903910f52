"""The tiktal command as a user runs it: the built program as a subprocess, against the call-tracing
session, the time-service simulator and a simulated machine, each a separate process (the programs
are named by the environment that CMakeLists.txt sets). Arguments select test classes, as for unittest.
The README's transcript, run as written by tests/docs, checks the tables and texts it shows."""
import datetime
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_ins import Machine, Simulator  # noqa: E402

COMMAND = os.environ["TIKTAL_COMMAND"]
TRACE = "SyncTestInternal___"
TRACE_LINE = re.compile(r"^\[iktal_impl\|", re.M)


def tiktal(*args, **run):
    """Runs the command; the time-out only bounds a hung program."""
    run.setdefault("text", True)
    return subprocess.run([COMMAND, *map(str, args)], capture_output=True, timeout=120, **run)


def read_until(fd, end):
    """What the program writes on `fd` up to and with `end` (bytes), or to its end; bounded by a time-out."""
    text = b""
    while end not in text:
        ready, _, _ = select.select([fd], [], [], 60)
        try:
            chunk = os.read(fd, 4096) if ready else b""
        except OSError:  # the other side of the terminal is closed
            chunk = b""
        if not chunk:
            break
        text += chunk
    return text


FEATURE_MESSAGE = "This operation requires a feature that is not supported."


class CommandTest(unittest.TestCase):
    def succeed(self, *args):
        """Runs the command, expects success; its standard output."""
        done = tiktal(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def succeed_json(self, *args):
        return json.loads(self.succeed(*args, "--json"))

    def fail_call(self, status, *args):
        """Runs the command, expects a failing call with `status`; the function it names."""
        done = tiktal(*args)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        match = re.fullmatch(r"tiktal: (tiktal_\w+): (0x[0-9A-F]{8}) (.*)\n", done.stderr)
        self.assertIsNotNone(match, done.stderr)
        self.assertEqual(match.group(2), f"0x{status:08X}")
        done = tiktal(*args, "--json")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(json.loads(done.stderr), {
            "function": match.group(1), "status": status - (1 << 32 if status >= 1 << 31 else 0),
            "statusHex": f"0x{status:08X}", "message": match.group(3), "usage": False})
        return match.group(1)

    def fail_usage(self, *args):
        """Runs the command, expects a usage error, in text and as JSON; its message."""
        done = tiktal(*args)
        self.assertEqual(done.returncode, 2, f"{args}: {done.stdout}")
        self.assertEqual(done.stdout, "")
        self.assertRegex(done.stderr, r"^tiktal: ")
        self.assertIsNone(TRACE_LINE.search(done.stderr), "a session was opened")
        done = tiktal("--json", *args)
        self.assertEqual((done.returncode, done.stdout), (2, ""), args)
        error = json.loads(done.stderr)
        self.assertEqual({**error, "message": None}, {
            "function": None, "status": None, "statusHex": None, "message": None, "usage": True})
        return error["message"]


class TraceSessionTest(CommandTest):
    """The call-tracing session: calls succeed, and its trace on stderr shows what reached the library."""

    def test_each_type_goes_through_its_own_accessor(self):
        cases = [  # arguments, accessor of the trace, value printed, value the trace shows
            (["set", "1588_PRIORITY1", "-7", "--item", "PTP1"], "setAttributeViInt32", "-7", "-7"),
            (["set", "0x118FE9", "2.5", "--type", "real64"], "setAttributeViReal64", "2.5", "2.5"),  # not in the table
            (["set", "TIME_REFERENCE_ENABLED", "on", "--item", "AS1"], "setAttributeViBoolean", "true", "1"),
            (["set", "1588_INTERFACE", "eth 9, spare", "--item", "PTP1"], "setAttributeViString", "eth 9, spare",
             "eth 9, spare"),
            (["get", "1588_PRIORITY1", "--item", "PTP1", "--type", "string"], "getAttributeViString", "", None),
        ]
        for args, accessor, printed, traced in cases:
            with self.subTest(args=args):
                done = tiktal(args[0], TRACE, *args[1:])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.split(" = ", 1)[1], printed + "\n")
                self.assertRegex(done.stderr, r"SessionDebugPrintOnly::" + accessor + "\n")
                if "--item" in args:
                    self.assertIn("terminalName: " + args[args.index("--item") + 1] + "\n", done.stderr)
                else:
                    self.assertIn("terminalName: (null)\n", done.stderr)
                if traced is not None:
                    self.assertIn(f"value: {traced}\n", done.stderr)
        self.assertEqual(self.succeed_json("get", TRACE, "1588_PRIORITY1", "--item", "PTP1"), {
            "attribute": "TIKTAL_ATTR_1588_PRIORITY1", "id": 1150732, "item": "PTP1", "type": "int32", "value": 0})

    def test_open_time_persist_and_refs(self):
        for reset in ([], ["--reset"]):
            done = tiktal("open", TRACE, *reset)
            self.assertRegex(done.stdout, r"self test\s+0 Self test passed\n")
            self.assertEqual(done.stderr.count("{ tiktal::SessionDebugPrintOnly::reset\n"), len(reset), done.stderr)
            self.assertEqual({**self.succeed_json("open", TRACE, *reset), "handle": None}, {
                "resource": TRACE, "reset": bool(reset), "selfTestResult": 0, "selfTestMessage": "Self test passed",
                "handle": None})
        self.assertEqual(self.succeed_json("time", TRACE),
                         {"seconds": 0, "nanoseconds": 0, "utc": "1970-01-01T00:00:00.000000000Z"})
        self.assertEqual(self.succeed_json("persist", TRACE), {"resource": TRACE, "persisted": True})
        self.assertIn("SessionDebugPrintOnly::persistConfig", tiktal("persist", TRACE).stderr)
        self.assertEqual(self.succeed_json("refs", TRACE), [])


class SimulatorTest(CommandTest):
    """A time-service session on the simulator: values come from, and go to, the simulator's state."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.resource = cls.sim.resource

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def state(self):
        return self.sim.control("state")

    def get(self, *args):
        return self.succeed_json("get", self.resource, *args)["value"]

    def test_get_each_type_in_every_form(self):
        ptp1 = self.state()["timeReferences"]["PTP1"]
        for form in ["TIKTAL_ATTR_1588_PRIORITY1", "tiktal_attr_1588_priority1", "1588_PRIORITY1", "1588_priority1",
                     "ATTR_1588_PRIORITY1", "1150732", "0x118F0C", "0X118f0c"]:
            with self.subTest(form=form):
                self.assertEqual(self.succeed_json("get", self.resource, form, "--item", "PTP1"), {
                    "attribute": "TIKTAL_ATTR_1588_PRIORITY1", "id": 1150732, "item": "PTP1", "type": "int32",
                    "value": ptp1["priority1"]})
        for args, printed in [(["GM_IP_ADDRESS", "--item", "PTP1"], "[PTP1] = 192.0.2.10"),
                              (["AS_CAPABLE", "--item", "AS1"], "[AS1] = true"),
                              (["8021AS_PORT_STATE", "--item", "AS1"], "[AS1] = 6 (MASTER)"),
                              (["SELECTED_TIME_REFERENCE_OFFSET"], " = 1.5")]:
            self.assertTrue(self.succeed("get", self.resource, *args).endswith(printed + "\n"), args)

    def test_set_then_get(self):
        cases = [  # attribute, reference, value given, value read back, member of the state, stored value
            ("1588_PRIORITY1", "PTP1", "255", 255, "priority1", 255),
            ("8021AS_LOG_SYNC_INTERVAL", "AS1", "-4", -4, "logSyncInterval", -4),
            ("TIME_REFERENCE_ENABLED", "TAB1", "YES", True, "isEnabled", True),
            ("TIME_REFERENCE_ENABLED", "TAB1", "off", False, "isEnabled", False),
            ("1588_INTERFACE", "PTP1", 'eth "9"/b', 'eth "9"/b', "interface", 'eth "9"/b'),
            ("1588_BMCA_MODE", "PTP1", "master_Only", 2, "bmcaMode", "masteronly"),
            ("1588_BMCA_MODE", "PTP1", "1", 1, "bmcaMode", "masterslave"),
            ("1588_CLOCK_ID", "PTP1", "0080a2fffe000001", "00:80:A2:FF:FE:00:00:01", "localClockId",
             "00:80:A2:FF:FE:00:00:01"),
        ]
        for attribute, reference, given, read, member, stored in cases:
            with self.subTest(attribute=attribute, value=given):
                written = self.succeed_json("set", self.resource, attribute, given, "--item", reference)
                self.assertEqual((written["item"], written["value"]), (reference, read))
                self.assertEqual(self.state()["timeReferences"][reference][member], stored)
                self.assertEqual(self.get(attribute, "--item", reference), read)
        self.assertEqual(self.succeed("set", self.resource, "1588_PRIORITY2", "+99", "--item", "PTP1"),
                         "TIKTAL_ATTR_1588_PRIORITY2[PTP1] = 99\n")

    def test_time_from_the_epoch_offset(self):
        for seconds, nanoseconds in [(0, 0), (951782400, 1), (4294967295, 999999999)]:
            with self.subTest(seconds=seconds):
                self.sim.control("state", {"epochOffsetInNsec": str(seconds * 10**9 + nanoseconds)})
                utc = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
                expected = utc.strftime("%Y-%m-%dT%H:%M:%S") + f".{nanoseconds:09d}Z"
                self.assertEqual(self.succeed_json("time", self.resource),
                                 {"seconds": seconds, "nanoseconds": nanoseconds, "utc": expected})
                self.assertEqual(self.succeed("time", self.resource).split(),
                                 ["seconds", str(seconds), "nanoseconds", str(nanoseconds), "utc", expected])
        self.assertEqual(expected, "2106-02-07T06:28:15.999999999Z")
        self.sim.control("state", {"epochOffsetInNsec": str(2**32 * 10**9)})
        self.assertEqual(self.fail_call(0xBFFA4019, "time", self.resource), "tiktal_GetTime")

    def test_usage_errors_send_nothing(self):
        served = self.sim.served()
        r = self.resource
        self.assertIn('unknown attribute "NO_SUCH_THING"', self.fail_usage("get", r, "NO_SUCH_THING", "--item", "PTP1"))
        self.fail_usage("get", r, "", "--item", "PTP1")
        self.fail_usage("get", r, "_PRIORITY1", "--item", "PTP1")  # not at a "_" boundary of one name
        ambiguous = self.fail_usage("get", r, "priority1", "--item", "PTP1")
        for name in ["1588_PRIORITY1", "1588_GM_PRIORITY1", "8021AS_PRIORITY1", "8021AS_GM_PRIORITY1"]:
            self.assertIn("TIKTAL_ATTR_" + name, ambiguous)
        self.assertIn("--type", self.fail_usage("get", r, "1150999"))
        self.fail_usage("get", r, "0x100000000", "--type", "int32")
        self.fail_usage("get", r, "1588_PRIORITY1", "--item", "PTP1", "--type", "int64")
        self.assertIn("--item", self.fail_usage("get", r, "1588_PRIORITY1"))
        self.assertIn("read-only", self.fail_usage("set", r, "1588_PORT_STATE", "3", "--item", "PTP1"))
        for attribute, value in [("1588_PRIORITY1", "12x"), ("1588_PRIORITY1", "2147483648"),
                                 ("1588_PRIORITY1", "-2147483649"), ("1588_PRIORITY1", ""), ("1588_PRIORITY1", " 1"),
                                 ("1588_PRIORITY1", "0x10"), ("1588_PRIORITY1", "1.0"), ("TERMINAL_58_VALUE", "abc"),
                                 ("TERMINAL_58_VALUE", "nan"), ("TERMINAL_58_VALUE", "1e999"),
                                 ("TIME_REFERENCE_ENABLED", "maybe"), ("TIME_REFERENCE_ENABLED", "2"),
                                 ("1588_BMCA_MODE", "MASTER"), ("1588_CLOCK_ID", "00:80:A2:FF:FE:00:00"),
                                 ("1588_CLOCK_ID", "00:80:A2:FF:FE:00:00:0g"), ("1588_CLOCK_ID", "00:80-A2:FF:FE:00:00:01")]:
            with self.subTest(attribute=attribute, value=value):
                self.assertIn("bad value", self.fail_usage("set", r, attribute, value, "--item", "PTP1"))
        self.assertEqual(self.sim.served(), served)

    def test_failing_calls(self):
        self.assertEqual(self.fail_call(0xBFFA4008, "get", self.resource, "1588_PRIORITY1", "--item", "PTP1",
                                        "--type", "real64"), "tiktal_GetAttributeViReal64")
        self.fail_call(0xBFFA4007, "open", self.resource, "--reset")  # a time service cannot be reset
        # A warning from a size query is a warning, not the size of a buffer to allocate: the service
        # answers the value request (after the device list and the type) with 202, in both runs.
        for run in range(2):
            self.sim.control("next", {"count": 2})
            self.sim.control("next", {"status": 202})
        self.assertEqual(self.fail_call(0x3FFA4064, "get", self.resource, "1588_CLOCK_ID", "--item", "PTP1"),
                         "tiktal_GetAttributeViString")

    def test_verbose_gives_the_details_of_a_failure(self):
        # That each cause of one status has details of its own is the C interface's test; here how they are shown.
        with socket.socket() as closed, tempfile.TemporaryDirectory() as folder:  # bound, never listening: refused
            closed.bind(("127.0.0.1", 0))
            refused = f"sync://127.0.0.1:{closed.getsockname()[1]}/x"
            done = tiktal("get", refused, "1588_PRIORITY1", "--item", "PTP1", "--verbose", "--json",
                          env=dict(os.environ, TMPDIR=folder))
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("Couldn't connect", json.dumps(json.loads(done.stderr)["details"]))
            self.assertEqual(os.listdir(folder), [])  # the command's file is removed
            done = tiktal("time", refused, "--verbose")
        self.assertRegex(done.stderr, r"\ntiktal: details: \{.+\}\n")


class LocalDevicesTest(CommandTest):
    """Timing modules and a simulated device of a machine laid out by the machine command, with a
    driver stand-in on each module's interface path. The routing stand-in's log (a file each process
    appends to) shows what the command's process did."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.saved = os.environ.get("TIKTAL_SYSROOT")
        os.environ["TIKTAL_SYSROOT"] = self.root
        self.machine = Machine(self.root)
        self.log = os.path.join(self.root, "routing.log")
        self.env = dict(os.environ, ZRROCOAPI_SIM_LOG=self.log)

    def tearDown(self):
        self.machine.stop()
        os.environ["TIKTAL_SYSROOT"] = self.saved
        self.folder.cleanup()

    def routing_calls(self):
        with open(self.log, encoding="utf-8") as lines:
            return [(call["call"], call["code"]) for call in map(json.loads, lines)
                    if call["call"] in ("calculateRoute", "destroySession")]

    def test_devices_routes_terminal_values_and_reset(self):
        devices = self.succeed_json("devices")
        module = devices[1]
        self.assertEqual((devices[0]["token"], module["alias"], module["isPresent"], module["pxiChassisNumber"],
                          module["pciBus"], module["interfacePath"], module["serialNumber"]),
                         ("FAKE:TIKTAL:board1", "PXI1Slot2", True, 1, 2, self.root + "/dev/tiktal0", 0xC0FFEE))
        self.assertFalse([key for device in devices for key in device if not re.fullmatch("[a-z][A-Za-z0-9]*", key)])

        self.assertEqual(self.succeed("route", "pxi1slot2", "PFI0", "PXI_Trig3", "--invert"),
                         "routed PFI0 -> PXI_Trig3 on pxi1slot2 (removed as this command ends: route --hold keeps it)\n")
        self.assertEqual(self.succeed("unroute", "PXI1Slot2", "PFI0", "AllConnected"),
                         "unrouted PFI0 -> AllConnected on PXI1Slot2\n")
        self.assertEqual(self.succeed_json("route", "PXI0::2-4.0::INSTR", "ClkIn", "PXI_Clk10", "--clock"),
                         {"resource": "PXI0::2-4.0::INSTR", "routed": "ClkIn -> PXI_Clk10", "clock": True,
                          "lasts": "command"})
        # A source the module refuses for a trigger route, and a device that is not there.
        self.assertEqual(self.fail_call(0xBFFA4003, "route", "PXI1Slot2", "ClkIn", "PXI_Trig0"),
                         "tiktal_ConnectTrigTerminals")
        self.assertEqual(self.fail_call(0xBFFA4016, "reset", "PXI9Slot9"), "tiktal_init")

        self.succeed("set", "PXI1Slot2", "TERMINAL_58_VALUE", "2.5")
        self.assertEqual(self.succeed("get", "PXI2::2::INSTR", "TERMINAL_58_VALUE"), "TIKTAL_ATTR_TERMINAL_58_VALUE = 2.5\n")
        self.assertEqual(self.succeed("get", "PXI1Slot2", "SERIAL_NUMBER"), "TIKTAL_ATTR_SERIAL_NUMBER = 0x00C0FFEE\n")
        self.assertEqual(self.succeed("reset", "PXI1Slot2"), "reset: PXI1Slot2\n")
        self.assertEqual(self.succeed("get", "PXI1Slot2", "TERMINAL_58_VALUE"), "TIKTAL_ATTR_TERMINAL_58_VALUE = 0\n")
        self.assertIn("Self test passed", self.succeed("open", "Sync1"))

    def test_hold_keeps_the_route_until_interrupted(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop), subprocess.Popen([COMMAND, "route", "PXI1Slot2", "PFI0", "PXI_Trig3", "--hold"],
                                                             env=self.env, stdout=subprocess.PIPE) as held:
                self.assertEqual(read_until(held.stdout.fileno(), b"\n"),
                                 b"routed PFI0 -> PXI_Trig3 on PXI1Slot2 (held until interrupted)\n")
                self.assertEqual(self.routing_calls()[-1], ("calculateRoute", 0))
                held.send_signal(stop)
                self.assertEqual(held.wait(timeout=60), 0)
                self.assertEqual(self.routing_calls()[-2:], [("calculateRoute", 0), ("destroySession", 0)])

    def test_session_lines_share_one_session_and_a_failing_line_ends_it(self):
        lines = ["route PFI0 PXI_Trig3 --invert", "set TERMINAL_58_VALUE 2.5", "get TERMINAL_58_VALUE --json",
                 "unroute PFI0 PXI_Trig3  # the route of the first line: nothing to remove in another session",
                 "route ClkIn PXI_Trig0", "reset"]
        done = tiktal("session", "PXI1Slot2", input="\n".join(lines) + "\n", env=self.env)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout.split("{")[0], "routed PFI0 -> PXI_Trig3 on PXI1Slot2 (until the session ends)\n"
                                                    "TIKTAL_ATTR_TERMINAL_58_VALUE = 2.5\n")
        self.assertEqual(json.loads(done.stdout[done.stdout.index("{"):done.stdout.rindex("}") + 1])["value"], 2.5)
        self.assertTrue(done.stdout.endswith("unrouted PFI0 -> PXI_Trig3 on PXI1Slot2\n"))
        self.assertRegex(done.stderr, r"^tiktal: tiktal_ConnectTrigTerminals: 0xBFFA4003 ")
        self.assertEqual(self.routing_calls()[-1], ("destroySession", 0))  # closed after the failing line
        self.assertEqual(self.succeed("get", "PXI1Slot2", "TERMINAL_58_VALUE"), "TIKTAL_ATTR_TERMINAL_58_VALUE = 2.5\n")


class UsageTest(CommandTest):
    """What needs no session: status codes, help, and the command line itself."""

    def test_status_in_every_notation(self):
        for code in ["0xBFFA4003", "0xbffa4003", "-1074118653", "3220848643"]:
            with self.subTest(code=code):
                self.assertEqual(self.succeed("status", code), f"0xBFFA4003 {FEATURE_MESSAGE}\n")
                self.assertEqual(self.succeed_json("status", code), {
                    "status": -1074118653, "statusHex": "0xBFFA4003", "message": FEATURE_MESSAGE, "known": True})
        self.assertEqual(self.succeed("status", "0x12345678"), "0x12345678 Unknown status value 0x12345678\n")
        self.assertTrue(self.succeed_json("status", "0")["known"])
        self.assertEqual(self.succeed_json("status", "-1")["message"], "Unknown status value 0xFFFFFFFF")
        self.assertFalse(self.succeed_json("status", "4294967295")["known"])
        for code in ["zz", "0x", "0x1FFFFFFFF", "4294967296", "-2147483649", "12 ", "-", "0xBFFA4003x"]:
            with self.subTest(code=code):
                self.assertIn("bad status code", self.fail_usage("status", code))

    def test_help_of_the_command_and_of_a_subcommand(self):
        self.assertIn("Usage: tiktal [OPTIONS] [SUBCOMMAND]", self.succeed("--help"))
        text = self.succeed("get", "--help")  # tests/docs/check_man.sh reads every subcommand's help
        self.assertIn("Usage: tiktal get ", text)
        self.assertEqual(self.succeed("help", "get"), text)

    def test_bad_command_lines(self):
        self.assertIn('unknown subcommand "frobnicate"', self.fail_usage("frobnicate", TRACE))
        self.fail_usage()
        self.fail_usage("get", TRACE)
        self.fail_usage("set", TRACE, "1588_PRIORITY1", "--item", "PTP1")
        self.fail_usage("open", TRACE, "--bogus")
        self.fail_usage("status")
        self.fail_usage("--version", "status", "0")
        self.fail_usage("help", "frobnicate")
        self.fail_usage("attributes", "--session-kind", "pxi")
        self.assertIn("bad listening address", self.fail_usage("panel", TRACE, "--listen", "localhost:80"))
        # Global options before the subcommand.
        self.assertEqual(self.succeed("--json", "status", "0"), self.succeed("status", "0", "--json"))
        self.assertEqual(json.loads(tiktal("--json", "--verbose", "refs", TRACE).stdout), [])

    def test_attributes_list_the_tables(self):
        row = next(row for row in self.succeed_json("attributes") if row["attribute"] == "TIKTAL_ATTR_1588_BMCA_MODE")
        self.assertEqual((row["id"], row["access"], row["sessionKinds"]), (1150742, "read-write", ["sync", "trace"]))
        self.assertEqual([(row["attribute"], row["access"]) for row in self.succeed_json("attributes", "--session-kind",
                                                                                        "module")][:2],
                         [("TIKTAL_ATTR_SERIAL_NUMBER", "read"), ("TIKTAL_ATTR_DEVICE_ID", "read")])
        text = self.succeed("attributes", "--session-kind", "sync")
        self.assertIn("\nBmcaMode: SLAVE_ONLY=0 MASTER_SLAVE=1 MASTER_ONLY=2\n", text)
        self.assertNotIn("SERIAL_NUMBER", text)

    def test_version_names_the_library_loaded(self):
        version = os.environ["TIKTAL_PROJECT_VERSION"]
        library = os.path.realpath(os.environ["TIKTAL_LIBRARY"])
        self.assertEqual(self.succeed("--version"), f"tiktal {version}\nlibtiktal {version} ({library})\n")
        self.assertEqual(self.succeed_json("--version"), {"version": version, "library": {"version": version, "file": library}})
        self.assertTrue(library.endswith("/libtiktal.so." + version))
        with tempfile.TemporaryDirectory() as folder:  # a file named by its soname only
            shutil.copy(library, os.path.join(folder, "libtiktal.so.0"))
            env = dict(os.environ, LD_LIBRARY_PATH=folder + ":" + os.environ.get("LD_LIBRARY_PATH", ""))
            done = tiktal("--version", "--json", env=env)
        self.assertEqual(json.loads(done.stdout)["library"], {"version": None, "file": folder + "/libtiktal.so.0"})


class SessionTest(CommandTest):
    """tiktal session on the call-tracing session: lines from a pipe, and from a terminal."""

    def test_lines_from_a_pipe(self):
        done = tiktal("session", TRACE, input="# set up\n\nset 1588_INTERFACE 'a \"b\"'\\ c --item PTP1\n"
                      "set 1588_INTERFACE \"\" --item PTP1\nquit\ntime\n")
        self.assertEqual((done.returncode, done.stdout), (0, 'TIKTAL_ATTR_1588_INTERFACE[PTP1] = a "b" c\n'
                                                             "TIKTAL_ATTR_1588_INTERFACE[PTP1] = \n"), done.stderr)
        self.assertEqual(done.stderr.count("{ tiktal::SessionDebugPrintOnly::SessionDebugPrintOnly\n"), 1)
        self.assertIn("{ tiktal::SessionDebugPrintOnly::~SessionDebugPrintOnly\n", done.stderr)  # closed
        self.assertEqual(tiktal("session", TRACE, input="time").returncode, 0)  # the end of the input
        bad_lines = [(b"get \xff --item PTP1", "not valid UTF-8"), (b"get 'PRIORITY1", "not closed"),
                     (b"get \x00", "NUL"), (b"x" * 65537, "longer than 65536"), (b"frobnicate", "unknown subcommand"),
                     (b"open", "unknown subcommand"), (b"get NO_SUCH_THING", "unknown attribute")]
        for line, message in bad_lines:
            with self.subTest(line=line[:20]):
                done = tiktal("session", TRACE, input=b"status 0xBFFA4003\n" + line + b"\nstatus 0\n", text=False)
                self.assertEqual((done.returncode, done.stdout.decode()), (2, f"0xBFFA4003 {FEATURE_MESSAGE}\n"))
                self.assertIn(message, done.stderr.decode())

    def test_a_terminal_gets_a_prompt_and_keeps_going(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(COMMAND, [COMMAND, "session", TRACE])
        try:
            self.assertTrue(read_until(fd, b"tiktal> ").endswith(b"tiktal> "))
            for line, answer in [(b"get NO_SUCH_THING", b'unknown attribute "NO_SUCH_THING"'),
                                 (b"persist", b"configuration stored: " + TRACE.encode())]:
                os.write(fd, line + b"\n")
                self.assertIn(answer, read_until(fd, b"tiktal> "))
            os.write(fd, b"quit\n")
            self.assertNotIn(b"tiktal> ", read_until(fd, b"\0"))
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)


class PanelTest(CommandTest):
    """tiktal panel, and the read-only panel of tiktal-timed, asked over plain HTTP as the page asks: what
    the page itself cannot show (tests/panel drives the page, its token and the writes it makes)."""

    def start(self, args, lines):
        """Starts a program that prints `lines` lines, the last "panel at URL"; the base URL and token."""
        process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.kill)
        self.process = process
        for _ in range(lines):
            line = process.stdout.readline() if select.select([process.stdout], [], [], 60)[0] else ""
        match = re.fullmatch(r"panel at (http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]{32})\n", line)
        self.assertIsNotNone(match, line)
        return match.groups()

    def ask(self, base, method, path, token, body=None):
        """The HTTP status and the JSON answer."""
        request = urllib.request.Request(base + path, method=method, data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json", "X-Tiktal-Token": token})
        try:
            with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=60) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def stopped(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=60)

    def test_panel_of_the_simulator(self):
        sim = Simulator()
        self.addCleanup(sim.stop)
        base, token = self.start([COMMAND, "panel", sim.resource], 1)
        priority = {"attribute": "1588_PRIORITY1", "item": "PTP1", "value": "100"}
        cases = [  # method, path, token, body, HTTP status, members of the answer, reaches the simulator
            ("GET", "/api/set", token, None, 405, {"ok": False}, False),
            ("POST", "/api/set", token, {**priority, "attribute": "1588_PORT_STATE"}, 400, {"ok": False, "usage": True}, False),
            ("POST", "/api/set", token, {**priority, "value": 100}, 400, {"ok": False, "usage": True}, False),
            ("POST", "/api/set", token, {**priority, "item": "NOPE"}, 200, {"ok": False, "statusHex": "0xBFFA406C"}, True),
        ]
        for method, path, given, body, status, members, reaches in cases:
            with self.subTest(method=method, path=path, body=body):
                before = sim.served()
                code, answer = self.ask(base, method, path, given, body)
                self.assertEqual((code, {key: answer.get(key) for key in members}), (status, members))
                self.assertEqual(sim.served() > before, reaches)
        in_use = tiktal("panel", sim.resource, "--listen", base[len("http://"):])
        self.assertEqual((in_use.returncode, in_use.stderr),
                         (1, f"tiktal: cannot listen on {base[len('http://'):]}: Address already in use\n"))
        self.assertEqual(self.stopped(), 0)

    def test_the_panel_of_the_daemon_is_read_only(self):
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "timed.json")
            with open(config, "w", encoding="utf-8") as file:
                json.dump({"listen": "127.0.0.2:0", "timeReferences": [
                    {"name": "PTP1", "type": "IEEE 1588-2008", "interface": "lo"}]}, file)
            base, token = self.start([os.environ["TIKTAL_TIMED"], "--config", config, "--run-dir", folder + "/run",
                                      "--ptp4l", os.environ["FAKE_PTP4L"], "--panel", "127.0.0.1:0"], 2)
            code, session = self.ask(base, "GET", "/api/session", token)
            self.assertEqual((code, session["readOnly"], any(a["writable"] for a in session["attributes"])), (200, True, False))
            self.assertEqual(self.ask(base, "POST", "/api/persist", token, {}), (403, {"ok": False, "message": "read-only panel"}))
            self.assertEqual(self.stopped(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
