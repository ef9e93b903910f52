"""Time-service sessions on the simulator: the values of its default state read through every kind of
property and the time, writes that change its state, the time references as a mapping, errors and
warnings."""
import datetime
import warnings

import pytest

import tiktal
from conftest import REFERENCE_NAMES

TYPE_MISMATCH = 0xBFFA4065 - (1 << 32)
NOT_FOUND_ON_DEVICE = 0xBFFA406C - (1 << 32)
IN_PROGRESS = 0x3FFA4064
IN_PROGRESS_MESSAGE = ("The request has been accepted by the remote device but processing has not been completed. "
                       "Wait and attempt to query the property again.")


@pytest.fixture
def session(sim):
    with tiktal.Session(sim.resource) as s:
        yield s


def test_every_kind_of_property_and_the_time_read_the_state_and_writes_reach_it(sim, session):
    assert (session.selected_time_reference, session.selected_time_reference_type) == ("PTP1", "IEEE 1588-2008")
    assert (session.selected_time_reference_offset, session.selected_time_reference_offset_ns) == (1.5, 1.5e9)
    cases = [  # reference, property, value (the state's text or number in the comment)
        ("TAB1", "time_reference_enabled", False),
        ("PTP1", "ptp_mean_path_delay", 1234.5),
        ("PTP1", "ptp_clock_id", "00:80:2F:FF:FE:12:34:56"),
        ("PTP1", "ptp_port_state", tiktal.PtpPortState.SLAVE),  # PTP_SLAVE
        ("AS1", "gptp_port_state", tiktal.GptpPortState.MASTER),  # PTP_MASTER
        ("PTP1", "ptp_bmca_mode", tiktal.BmcaMode.MASTER_SLAVE),  # masterslave
        ("AS1", "gptp_gm_clock_accuracy", tiktal.GptpClockAccuracy.WITHIN_100NS),  # 33
        ("TAB1", "gptp_clock_accuracy", tiktal.GptpClockAccuracy.UNKNOWN),  # 254
    ]
    for name, prop, expected in cases:
        value = getattr(session.time_references[name], prop)
        assert value == expected and type(value) is type(expected), (name, prop, value)
    sim.control("state", {"timeReferences": {"AS1": {"portState": "PTP_LISTENING", "gmClockAccuracy": 77},
                                             "PTP1": {"portState": "PTP_PRE_MASTER", "localAccuracy": "WITHIN_3S"}}})
    as1, ptp1 = session.time_references["AS1"], session.time_references["PTP1"]
    assert as1.gptp_port_state is tiktal.GptpPortState.OTHER
    assert ptp1.ptp_port_state is tiktal.PtpPortState.PRE_MASTER
    assert ptp1.ptp_clock_accuracy is tiktal.PtpClockAccuracy.UNKNOWN
    accuracy = as1.gptp_gm_clock_accuracy  # a number no member has
    assert accuracy == 77 and type(accuracy) is int
    ptp1.ptp_interface = 'eth "9"/b, ü'
    ptp1.ptp_bmca_mode = tiktal.BmcaMode.MASTER_ONLY
    assert (sim.reference("PTP1")["interface"], sim.reference("PTP1")["bmcaMode"]) == ('eth "9"/b, ü', "masteronly")
    assert (ptp1.ptp_interface, ptp1.ptp_bmca_mode) == ('eth "9"/b, ü', tiktal.BmcaMode.MASTER_ONLY)
    sim.control("state", {"epochOffsetInNsec": "4294967295999999999"})  # the last second, in microseconds for utc
    assert session.get_time() == tiktal.Time(4294967295, 999999999, datetime.datetime(
        2106, 2, 7, 6, 28, 15, 999999, datetime.timezone.utc))


def test_the_time_references_a_read_only_mapping_in_the_service_s_order(sim, session):
    references = session.time_references
    assert (list(references), list(references.keys()), len(references)) == (REFERENCE_NAMES, REFERENCE_NAMES, 4)
    assert [(name, r.name, r.session) for name, r in references.items()] == [
        (name, name, session) for name in REFERENCE_NAMES]
    assert [r.time_reference_type for r in references.values()] == [
        "IEEE 1588-2008", "IEEE 1588-2008 BC", "IEEE 802.1AS-2011", "IEEE 802.1AS-2011 TAB"]
    assert "AS1" in references and "AS2" not in references and 1 not in references
    assert references["BC1"] == tiktal.TimeReference(session, "BC1") and references.get("NOPE") is None
    with pytest.raises(KeyError, match="'NOPE'"):
        references["NOPE"]
    with pytest.raises(TypeError):
        references["PTP1"] = references["PTP1"]
    # A name the service lacks fails at once; one made by hand reaches the service.
    with pytest.raises(tiktal.NotFoundError) as failure:
        tiktal.TimeReference(session, "NOPE").ptp_priority1
    assert (failure.value.status, failure.value.function) == (NOT_FOUND_ON_DEVICE, "tiktal_GetAttributeViInt32")


def test_each_family_of_statuses_raises_its_class(sim, session):
    closed = tiktal.Session(sim.resource)
    closed.close()

    def bmca_mode(value):
        session.time_references["PTP1"].ptp_bmca_mode = value
    cases = [  # the call, the class, the status, the function
        (lambda: tiktal.Session("sync://localhost/system"), tiktal.NotFoundError, tiktal.status.DEVICE_NOT_FOUND,
         "tiktal_init"),
        (lambda: session.time_references["PTP1"].gptp_priority1, tiktal.NotSupportedError, TYPE_MISMATCH,
         "tiktal_GetAttributeViInt32"),
        (lambda: tiktal.Session("sync://127.0.0.2:1/system"), tiktal.CommunicationError,
         tiktal.status.REMOTE_DEVICE_COMMUNICATION_FAILURE, "tiktal_init"),
        (lambda: session.reset(), tiktal.NotSupportedError, tiktal.status.FEATURE_NOT_SUPPORTED, "tiktal_reset"),
        (lambda: bmca_mode(3), tiktal.InvalidParameterError, tiktal.status.INV_PARAMETER,
         "tiktal_SetAttributeViInt32"),
        (lambda: closed.get_time(), tiktal.InvalidParameterError, tiktal.status.INVALID_OBJECT, "tiktal_GetTime"),
    ]
    for call, cls, status, function in cases:
        with pytest.raises(tiktal.Error) as failure:
            call()
        assert (type(failure.value), failure.value.status, failure.value.function) == (cls, status, function)
    assert str(failure.value) == "tiktal_GetTime: 0xBFFF000E The given session or object reference is invalid."
    assert sim.reference("PTP1")["bmcaMode"] == "masterslave"


def test_a_request_accepted_but_not_answered_raises_where_a_value_was_due_and_warns_after_a_write(sim, session):
    ptp1 = session.time_references["PTP1"]
    cases = [  # the call, the requests that pass first, the function
        (lambda: tiktal.Session(sim.resource), 0, "tiktal_init"),
        (lambda: ptp1.ptp_clock_id, 1, "tiktal_GetAttributeViString"),  # the type request passes, to the size query
        (lambda: session.get_time(), 0, "tiktal_GetTime"),
    ]
    for call, passing, function in cases:
        if passing:
            sim.control("next", {"count": passing})
        sim.control("next", {"status": 202})
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(tiktal.InProgressError) as failure:
                call()
        error = failure.value
        assert (error.status, error.message, error.function) == (IN_PROGRESS, IN_PROGRESS_MESSAGE, function)
        assert str(error) == f"{function}: 0x3FFA4064 {IN_PROGRESS_MESSAGE}"
    sim.control("next", {"count": 1})
    sim.control("next", {"status": 202})
    with pytest.warns(tiktal.Warning) as caught:
        ptp1.ptp_priority2 = 7
    [warning] = caught
    assert (warning.message.status, warning.message.function) == (IN_PROGRESS, "tiktal_SetAttributeViInt32")
    assert warning.filename == __file__  # reported at the caller's line
    assert (sim.reference("PTP1")["priority2"], ptp1.ptp_priority1) == (7, 128)

