#!/usr/bin/env python3
"""frames.py DISPLAY WINDOW|root FILE: counts what is drawn into the window (or anywhere on the screen), as
the X server reports it.

Each drawing (the game's frame put on its window, a box's in a window of its own) is one damage report of the
server's DAMAGE extension; the count so far stands in FILE, rewritten at each. A run that wants the picture
to have stayed the same across frames the game drew, not across a pause in which a loaded machine may draw
none, reads it before and after. Ends when the window or the server goes.
"""
import os, socket, struct, sys

display, window, out = sys.argv[1], sys.argv[2], sys.argv[3]
number = display.split(":", 1)[1].split(".", 1)[0]
x = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
x.connect("/tmp/.X11-unix/X" + number)


def receive(n):
    data = b""
    while len(data) < n:
        more = x.recv(n - len(data))
        if not more:
            sys.exit(0)
        data += more
    return data


# The connection's setup, little-endian, no authorisation (the runs' servers listen on their own socket).
x.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
head = receive(8)
if head[0] != 1:
    sys.exit("frames.py: the X server refused the connection")
body = receive(struct.unpack_from("<H", head, 6)[0] * 4)
id_base = struct.unpack_from("<I", body, 4)[0]
# The root window of the first screen: after the vendor string and the pixmap formats.
vendor_length, formats = struct.unpack_from("<H", body, 16)[0], body[21]
window = struct.unpack_from("<I", body, 32 + (vendor_length + 3) // 4 * 4 + 8 * formats)[0] if window == "root" \
    else int(window, 0)

sequence = 0


def request(data):
    global sequence
    x.sendall(data)
    sequence += 1


def reply():
    while True:
        packet = receive(32)
        if packet[0] == 1:
            return packet + receive(struct.unpack_from("<I", packet, 4)[0] * 4)
        if packet[0] == 0:
            sys.exit("frames.py: X error %d" % packet[1])


name = b"DAMAGE"
request(struct.pack("<BxHHxx", 98, 2 + (len(name) + 3) // 4, len(name)) + name + b"\0" * (-len(name) % 4))
answer = reply()
present, opcode, first_event = answer[8], answer[9], answer[10]
if not present:
    sys.exit("frames.py: the X server has no DAMAGE extension")
# The version must be asked before the extension takes other requests.
request(struct.pack("<BBHII", opcode, 0, 3, 1, 1))
reply()
# A damage object on the window that reports every rectangle drawn (level 0, raw rectangles).
request(struct.pack("<BBHIIBxxx", opcode, 1, 4, id_base | 1, window, 0))

count = 0
fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
os.pwrite(fd, b"%12d\n" % count, 0)
while True:
    packet = receive(32)
    kind = packet[0] & 0x7F
    if kind == 0:
        # The window is gone (a bad drawable): nothing more will be drawn into it.
        sys.exit(0)
    if kind == first_event:
        # One drawing reports its rectangles one by one, all but the last marked as having more to come.
        if not packet[1] & 0x80:
            count += 1
            os.pwrite(fd, b"%12d\n" % count, 0)
