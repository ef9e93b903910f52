"""The call-tracing session: every call succeeds and writes its arguments to standard error, so the
trace shows what reached the library: which accessor, which time-reference name, which value.
Values the C types cannot hold are refused in Python, before any call."""
import ctypes
import datetime
import math

import pytest

import tiktal
from conftest import TRACE, traced_calls


@pytest.fixture
def session():
    with tiktal.Session(TRACE) as s:
        yield s


def calls(capfd):
    return traced_calls(capfd.readouterr().err)


def test_open_reset_close_and_names_that_are_no_text(capfd):
    with tiktal.Session(TRACE, reset=True) as session:
        assert session.self_test() == (0, "Self test passed")
        session.reset()
        assert not session.closed
    assert session.closed
    tiktal.Session(TRACE)  # left open: closed when it is collected
    assert [name for name, _ in calls(capfd)] == ["SessionDebugPrintOnly", "reset", "reset", "~SessionDebugPrintOnly",
                                                  "SessionDebugPrintOnly", "~SessionDebugPrintOnly"]
    for error, name, reset in [(TypeError, TRACE.encode(), False), (ValueError, TRACE + "\0x", False),
                               (TypeError, TRACE, "yes")]:
        with pytest.raises(error):
            tiktal.Session(name, reset=reset)


def test_a_closed_session_raises_on_every_use_and_calls_nothing(capfd):
    session = tiktal.Session(TRACE.lower())
    session.close()
    session.close()
    capfd.readouterr()
    reference = tiktal.TimeReference(session, "PTP1")
    uses = [
        ("tiktal_self_test", lambda: session.self_test()),
        ("tiktal_GetAttributeViString", lambda: reference.ptp_clock_id),
        ("tiktal_SetAttributeViInt32", lambda: setattr(reference, "ptp_priority1", 1)),
        ("tiktal_ConnectTrigTerminals", lambda: session.connect_trigger("PFI0", "PXI_Trig0")),
    ]
    for function, use in uses:
        with pytest.raises(tiktal.Error) as failure:
            use()
        assert (failure.value.code, failure.value.function) == (0xBFFF000E - (1 << 32), function)
        assert str(failure.value) == f"{function}: 0xBFFF000E The given session or object reference is invalid."
    assert calls(capfd) == []
    assert repr(session) == "<tiktal.TracingSession 'synctestinternal___' closed>"


def test_written_values_reach_the_library_as_given(session, capfd):
    reference = tiktal.TimeReference(session, "AS1")
    reference.gptp_priority1 = -2147483648
    reference.gptp_priority2 = 2147483647
    reference.time_reference_enabled = True
    reference.time_reference_enabled = 0
    reference.gptp_interface = 'eth "9", ü'
    reference.ptp_bmca_mode = tiktal.BmcaMode.MASTER_ONLY
    reference.ptp_bmca_mode = 1
    session.terminal_93_value = 4294967.295
    session.terminal_65_value = 3  # an int is a real number too
    session.terminal_58_value = math.nan  # the library's to refuse: the call-tracing session takes anything
    assert [(name, args["terminalName"], args["attribute"], args["value"]) for name, args in calls(capfd)] == [
        ("setAttributeViInt32", "AS1", "1151104", "-2147483648"),
        ("setAttributeViInt32", "AS1", "1151105", "2147483647"),
        ("setAttributeViBoolean", "AS1", "1150812", "1"),
        ("setAttributeViBoolean", "AS1", "1150812", "0"),
        ("setAttributeViString", "AS1", "1151113", 'eth "9", ü'),
        ("setAttributeViInt32", "AS1", "1150742", "2"),
        ("setAttributeViInt32", "AS1", "1150742", "1"),
        ("setAttributeViReal64", "(null)", "1150105", "4.29497e+06"),
        ("setAttributeViReal64", "(null)", "1150101", "3"),
        ("setAttributeViReal64", "(null)", "1150100", "nan"),
    ]


def test_values_the_c_types_cannot_hold_and_read_only_attributes_are_refused_before_any_call(session, capfd):
    reference = tiktal.TimeReference(session, "PTP1")
    refusals = [
        (TypeError, lambda: setattr(reference, "ptp_priority1", 1.5)),
        (TypeError, lambda: setattr(reference, "ptp_priority1", True)),
        (ValueError, lambda: setattr(reference, "ptp_priority1", 2147483648)),
        (ValueError, lambda: setattr(reference, "ptp_priority1", -2147483649)),
        (TypeError, lambda: setattr(reference, "time_reference_enabled", "false")),
        (TypeError, lambda: setattr(reference, "time_reference_enabled", 2)),
        (TypeError, lambda: setattr(reference, "ptp_interface", b"eth0")),
        (ValueError, lambda: setattr(reference, "ptp_interface", "eth\x000")),
        (TypeError, lambda: setattr(session, "terminal_58_value", "2.5")),
        # A member of another enumeration is a mistake, not a number.
        (TypeError, lambda: setattr(reference, "ptp_bmca_mode", tiktal.PtpPortState.MASTER)),
        (ValueError, lambda: setattr(reference, "ptp_bmca_mode", 1 << 40)),
        (TypeError, lambda: session.time_references[1]),
        (ValueError, lambda: session.time_references["PT\0P1"]),
        (TypeError, lambda: session.connect_trigger("PFI0", None)),
        (ValueError, lambda: session.connect_trigger("PFI0", "PXI_Trig0", sync_clock="a\0b")),
        # Properties of a time reference are not the session's, nor are unknown names.
        (AttributeError, lambda: setattr(session, "ptp_priority1", 1)),
        (AttributeError, lambda: setattr(reference, "terminal_58_value", 1.0)),
        (AttributeError, lambda: setattr(reference, "no_such_attribute", 1)),
        (AttributeError, lambda: delattr(reference, "ptp_priority1")),
    ]
    for error, refusal in refusals:
        with pytest.raises(error):
            refusal()
    for obj, name, value in [(session, "serial_number", 5), (session, "selected_time_reference_offset", 0.0),
                             (reference, "ptp_port_state", tiktal.PtpPortState.SLAVE),
                             (reference, "time_reference_type", "IEEE 1588-2008")]:
        with pytest.raises(AttributeError, match=f"^{name} \\(TIKTAL_ATTR_\\w+\\) is read only$"):
            setattr(obj, name, value)
    assert calls(capfd) == []


def test_time_names_persist_and_routes(session, capfd):
    assert session.get_time() == (0, 0, datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc))
    assert session.time_reference_names == [] and "PTP1" not in session.time_references
    session.persist_config()
    session.connect_trigger("PFI0", "PXI_Trig3", invert=True)
    session.connect_trigger("PFI1", "PXI_Trig4", sync_clock="PXI_Clk10")
    session.disconnect_trigger("PFI0", tiktal.ALL_CONNECTED)
    session.connect_clock("ClkIn", "PXI_Clk10")
    session.disconnect_clock(tiktal.ALL_CONNECTED, "PXI_Clk10")
    traced = calls(capfd)
    # The names: the size query and the text, for the names and for in.
    assert [name for name, _ in traced] == ["getTime"] + ["getTimeReferenceNames"] * 4 + [
        "persistConfig", "connectTrigTerminals", "connectTrigTerminals", "disconnectTrigTerminals",
        "connectClkTerminals", "disconnectClkTerminals"]
    assert [args for _, args in traced[6:]] == [
        {"srcTerminal": "PFI0", "destTerminal": "PXI_Trig3", "syncClock": "", "invert": "1", "updateEdge": "0"},
        {"srcTerminal": "PFI1", "destTerminal": "PXI_Trig4", "syncClock": "PXI_Clk10", "invert": "0",
         "updateEdge": "0"},
        {"srcTerminal": "PFI0", "destTerminal": "AllConnected"},
        {"srcTerminal": "ClkIn", "destTerminal": "PXI_Clk10"},
        {"srcTerminal": "AllConnected", "destTerminal": "PXI_Clk10"},
    ]


@pytest.mark.parametrize("answer, result, asked", [
    (6, "abcdef", [0, 6]),  # no NUL of its own in the 6 bytes: it still ends there
    (0, "", [0]),
    (0xBFFA4068 - (1 << 32), tiktal.CommunicationError, [0]),
    # A warning is no size.
    (0x3FFA4064, tiktal.InProgressError, [0]),
    (0x3FFF0085, tiktal.Error, [0]),
    (0x3FFA403C, tiktal.Error, [0]),
    # A size beyond any text of the library fails as the status it is.
    (0x12345678, "Unknown status value 0x12345678", [0]),
])
def test_each_answer_of_a_size_query(session, answer, result, asked):
    """No library gives the hostile answers, so the call here records what it was asked and answers as told."""
    got = []

    def call(size, buffer):
        got.append(size)
        if buffer is None:
            return answer
        ctypes.memmove(buffer, b"abcdef", 6)
        return 0
    if result in ("abcdef", ""):
        assert session._text("tiktal_Text", call) == result
    else:
        with pytest.raises(tiktal.Error) as failure:
            session._text("tiktal_Text", call)
        assert (failure.value.status, failure.value.function) == (answer, "tiktal_Text")
        assert type(failure.value) is result or failure.value.message == result
    assert got == asked
