#!/usr/bin/env python3
"""A ptp4l (`fake_ptp4l.py -f CONFIG`) that answers each management request with hostile datagrams: a
well-formed answer from another socket, then empty, cut short, overrunning, of another request or
oversized ones, last an error status whose text is not UTF-8. With `userDescription slave` it
answers well, as a port in the SLAVE state 1.5 us from its master (a real one must steer a clock)."""
import os
import socket
import struct
import sys


def setting(config, key):
    with open(config) as f:
        return next((words[1] for words in map(str.split, f) if len(words) == 2 and words[0] == key), None)


def slave_answer(request):
    """The data set asked for: zeros, but for the port state SLAVE and the offset from the master."""
    answer = bytearray(request)
    answer[46] = 2  # RESPONSE
    management_id = struct.unpack(">H", request[52:54])[0]
    if management_id == 0x2004:
        answer[54 + 10] = 9  # portState SLAVE
    elif management_id == 0x2001:
        answer[54:56] = struct.pack(">H", 1)  # stepsRemoved
        answer[56:64] = struct.pack(">q", 1500 * 65536)  # offsetFromMaster
    return [bytes(answer)]


def answers(request):
    header = bytearray(request[:48])
    header[46] = 2  # RESPONSE
    management_id = request[52:54]
    sequence = struct.unpack(">H", request[30:32])[0]

    def message(body, length=None, seq=sequence):
        m = bytearray(header) + body
        m[30:32] = struct.pack(">H", seq & 0xFFFF)
        m[2:4] = struct.pack(">H", len(m) if length is None else length)
        return bytes(m)

    tlv = lambda t, data: struct.pack(">HH", t, len(data)) + data
    good = tlv(1, management_id + bytes(32))
    display = bytes([200]) + b"\xff\xfe" * 100  # length byte beyond the data, not UTF-8
    return [
        b"",
        bytes(request),                                   # the request itself, action GET
        message(good)[:20],                               # cut inside the header
        message(good, length=1000),                       # message length beyond the datagram
        message(struct.pack(">HH", 1, 0xFFFF) + management_id),  # TLV length beyond the datagram
        message(good, seq=sequence + 1),                  # another request's answer
        message(tlv(1, management_id + b"\x01")),         # data set cut short
        message(tlv(1, b"\x20\x99" + bytes(32))),          # another management id
        b"\xff" * 60000,                                  # oversized
        message(tlv(2, b"\x00\x01" + management_id + bytes(4) + display)),
    ]


def main():
    path = setting(sys.argv[2], "uds_address")
    respond = slave_answer if setting(sys.argv[2], "userDescription") == "slave" else answers
    server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    if os.path.exists(path):
        os.unlink(path)
    server.bind(path)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    stranger = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)  # a well-formed answer from it is no answer
    stranger.bind("\0" + path)  # an abstract address, named after the instance's socket
    while True:
        request, client = server.recvfrom(4096)
        sends = [(server, datagram) for datagram in respond(request)] if len(request) >= 54 else [(server, b"")]
        if respond is answers and len(request) >= 54:
            sends.insert(0, (stranger, slave_answer(request)[0]))
        for sender, datagram in sends:
            try:
                sender.sendto(datagram, client)
            except OSError:
                pass


if __name__ == "__main__":
    main()
