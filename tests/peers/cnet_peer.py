#!/usr/bin/python3
"""An LS Cnet peer on a serial line, written from the public manuals' frame
layouts (the XGT dedicated protocol): a small PLC and a small master.

    cnet_peer.py device PORT STATION   a PLC of station STATION (decimal)
    cnet_peer.py master PORT           a master that sends what it is told

Both take their script line by line on stdin and answer on stdout.

Device: every request on the line is printed as "rx <hex>" and answered as a
PLC answers it, from a memory of 16-bit words per area. A line on stdin
changes the next reply only, and is acknowledged with "ok":
    fault station     the reply names the next station
    fault letter      the reply carries another command letter
    fault type        another command type (SS/SB) or register number
    fault blocks      one block more than asked
    fault length      the first block one byte longer than asked
    fault bcc         a BCC that does not match
    fault nobcc       no BCC, though the request asked for one
    fault yplain      a monitor execute's reply without its block count
    nak CODE          a NAK with the request's type or register number
    nakshort CODE     the short NAK of older devices: letter and code only
    raw HEX           these bytes, as they are

Master: "send TEXT" frames TEXT as ENQ TEXT EOT, with the BCC when the letter
(TEXT[2]) is lower case, and "sendraw HEX" sends bytes as they are; either
prints "reply <frame>" through its ETX with the control bytes named (<ACK>
<NAK> <ETX>), then " bcc=ok" or " bcc=bad" for the two characters after the
ETX of a reply with a lower-case letter, else " bcc=none", and " extra=..."
for anything after that; or "reply none" when nothing came within the wait.
"""
import binascii
import select
import sys
import time

import serial

ENQ, EOT, ACK, NAK, ETX = 0x05, 0x04, 0x06, 0x15, 0x03
NAMES = {ENQ: "<ENQ>", EOT: "<EOT>", ACK: "<ACK>", NAK: "<NAK>", ETX: "<ETX>"}


def bcc(data):
    return b"%02X" % (sum(data) & 0xFF)


def shown(frame):
    return "".join(NAMES.get(b, chr(b) if 0x20 <= b < 0x7F else "<%02X>" % b) for b in frame)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Refused(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


SIZES = {"X": 1, "B": 1, "W": 2, "D": 4, "L": 8}


class Memory:
    """Words per area; byte n is the low (n even) or high (n odd) half of
    word n/2; D and L are 2 and 4 words, the lowest first, each high byte
    first on the wire."""

    def __init__(self):
        self.words = {}

    def word(self, area, i):
        return self.words.get((area, i), 0)

    def set(self, area, i, v):
        self.words[(area, i)] = v & 0xFFFF

    def device(self, name):
        name = name.upper()
        if len(name) < 4 or name[0] != "%" or not "A" <= name[1] <= "Z" or name[2] not in SIZES:
            raise Refused("0007")
        if not name[3:].isdigit():
            raise Refused("7132" if all(c in "0123456789ABCDEF" for c in name[3:]) else "0007")
        a = int(name[3:])
        size = name[2]
        last = {"X": a // 16, "B": a // 2, "W": a, "D": 2 * a + 1, "L": 4 * a + 3}[size]
        if last > 0xFFFF:
            raise Refused("7132")
        return name[1], size, a

    def read(self, area, size, a):
        if size == "X":
            return bytes([(self.word(area, a // 16) >> (a % 16)) & 1])
        if size == "B":
            w = self.word(area, a // 2)
            return bytes([w >> 8 if a % 2 else w & 0xFF])
        n = SIZES[size] // 2
        out = b""
        for i in range(n):
            out += self.word(area, a * n + i).to_bytes(2, "big")
        return out

    def write(self, area, size, a, data):
        if size == "X":
            w = self.word(area, a // 16)
            bit = 1 << (a % 16)
            self.set(area, a // 16, w | bit if data[0] else w & ~bit)
        elif size == "B":
            w = self.word(area, a // 2)
            self.set(area, a // 2, (w & 0x00FF) | (data[0] << 8) if a % 2 else (w & 0xFF00) | data[0])
        else:
            n = SIZES[size] // 2
            for i in range(n):
                self.set(area, a * n + i, int.from_bytes(data[2 * i:2 * i + 2], "big"))


def hex_data(text):
    try:
        return binascii.unhexlify(text)
    except (binascii.Error, ValueError):
        raise Refused("1432")


class Reader:
    def __init__(self, body):
        self.body, self.pos = body, 0

    def take(self, n):
        if self.pos + n > len(self.body):
            raise Refused("0007")
        out = self.body[self.pos:self.pos + n]
        self.pos += n
        return out

    def number(self):
        try:
            return int(self.take(2), 16)
        except ValueError:
            raise Refused("0007")

    def name(self):
        n = self.number()
        if n > 16:
            raise Refused("0004")
        return self.take(n).decode("latin1")

    def end(self):
        if self.pos != len(self.body):
            raise Refused("1234")


class Device:
    def __init__(self, port, station):
        self.line = serial.Serial(port, 9600, timeout=0.02)
        self.station = station
        self.memory = Memory()
        self.monitors = {}
        self.next_fault = None

    def read_request(self):
        """One request: ENQ through EOT, and the BCC when the letter is lower case."""
        buf = b""
        while True:
            self.script()
            chunk = self.line.read(256)
            if not chunk:
                continue
            buf += chunk
            start = buf.find(bytes([ENQ]))
            if start < 0:
                buf = b""
                continue
            end = buf.find(bytes([EOT]), start)
            if end < 0:
                continue
            letter = buf[start + 3:start + 4]
            want = end + 1 + (2 if letter.islower() else 0)
            deadline = time.monotonic() + 0.5
            while len(buf) < want and time.monotonic() < deadline:
                buf += self.line.read(want - len(buf))
            return buf[start:want]

    def script(self):
        while select.select([sys.stdin], [], [], 0)[0]:
            line = sys.stdin.readline()
            if not line:
                sys.exit(0)
            self.next_fault = line.split()
            say("ok")

    def answer(self, frame):
        body = frame[1:frame.index(EOT)]
        station = int(body[0:2], 16)
        letter = chr(body[2])
        upper = letter.upper()
        field = body[3:5].decode("latin1")
        with_bcc = letter.islower()
        fault = self.next_fault or []
        self.next_fault = None
        if fault[:1] == ["fault"]:
            fault = fault[1:]
        if fault and fault[0] == "raw":
            return binascii.unhexlify(fault[1])
        if station != self.station:
            return None
        try:
            text = self.serve(upper, field, Reader(body[5:]))
            head = ACK
        except Refused as r:
            text = field + r.code
            head = NAK
        if fault and fault[0] in ("nak", "nakshort"):
            head = NAK
            text = (field if fault[0] == "nak" else "") + fault[1]
        kind = fault[0] if fault else None
        if kind == "type":
            swapped = {"SS": "SB", "SB": "SS"}
            other = swapped[text[:2]] if text[:2] in swapped else "%02X" % ((int(text[:2], 16) + 1) & 0xFF)
            text = other + text[2:]
        if kind == "blocks":
            text = text[:2] + "%02X" % (int(text[2:4], 16) + 1) + text[4:] + "0100"
        if kind == "length":
            n = int(text[4:6], 16)
            text = text[:4] + "%02X" % (n + 1) + text[6:6 + 2 * n] + "00" + text[6 + 2 * n:]
        if kind == "yplain":
            text = text[:2] + text[4:]
        if kind == "letter":
            letter = {"R": "W", "W": "R", "X": "Y", "Y": "X"}[upper]
            letter = letter.lower() if with_bcc else letter
        station_out = self.station + 1 if kind == "station" else self.station
        reply = bytes([head]) + b"%02X" % station_out + letter.encode() + text.encode("latin1") + bytes([ETX])
        if with_bcc and kind != "nobcc":
            check = bcc(reply)
            if kind == "bcc":
                check = b"%02X" % ((int(check, 16) + 1) & 0xFF)
            reply += check
        return reply

    def serve(self, upper, field, r):
        """The reply's text after the letter, or Refused with the PLC's code."""
        if upper in "RW" and field not in ("SS", "SB"):
            raise Refused("0007")
        m = self.memory
        if upper == "R" and field == "SS":
            count = r.number()
            if count > 16:
                raise Refused("0003")
            names = [r.name() for _ in range(count)]
            r.end()
            devices = [m.device(n) for n in names]
            if len({d[1] for d in devices}) > 1:
                raise Refused("1332")
            out = "SS%02X" % count
            for d in devices:
                data = m.read(*d)
                out += "%02X" % len(data) + data.hex().upper()
            return out
        if upper == "R":
            name = r.name()
            count = r.number()
            r.end()
            return "SB01" + self.block(name, count, None)
        if upper == "W" and field == "SS":
            count = r.number()
            if count > 16:
                raise Refused("0003")
            blocks = []
            for _ in range(count):
                name = r.name()
                area, size, a = m.device(name)
                blocks.append(((area, size, a), r.take(2 * SIZES[size]).decode("latin1")))
            r.end()
            if len({d[1] for d, _ in blocks}) > 1:
                raise Refused("1332")
            decoded = []
            for d, text in blocks:
                data = hex_data(text)
                if d[1] == "X" and data[0] > 1:
                    raise Refused("0011")
                decoded.append((d, data))
            for d, data in decoded:
                m.write(*d, data)
            return "SS"
        if upper == "W":
            name = r.name()
            count = r.number()
            data = r.take(len(r.body) - r.pos).decode("latin1")
            self.block(name, count, data)
            return "SB"
        if upper not in "XY":
            raise Refused("0007")
        try:
            number = int(field, 16)
        except ValueError:
            raise Refused("0090")
        if upper == "X":
            if number > 31:
                raise Refused("0290")
            inner = r.body[r.pos:]
            if inner[:1] != b"R" or inner[1:3] not in (b"SS", b"SB"):
                raise Refused("0007")
            self.monitors[number] = inner
            return field
        if number > 31:
            raise Refused("0190")
        if number not in self.monitors:
            raise Refused("0090")
        inner = self.monitors[number]
        inner_reply = self.serve("R", inner[1:3].decode(), Reader(inner[3:]))
        return field + inner_reply[2:]

    def block(self, name, count, data):
        """A continuous block: count elements of the device's size."""
        m = self.memory
        area, size, a = m.device(name)
        if size == "X":
            raise Refused("1132")
        each = SIZES[size]
        if each * count > 120:
            raise Refused("1232")
        last_byte = (a + count) * each - 1
        if last_byte > 2 * 0xFFFF + 1:
            raise Refused("7132")
        if data is None:
            out = b"".join(m.read(area, size, a + i) for i in range(count))
            return "%02X" % len(out) + out.hex().upper()
        raw = hex_data(data)
        for i in range(min(count, len(raw) // each)):
            m.write(area, size, a + i, raw[i * each:(i + 1) * each])
        return ""

    def run(self):
        while True:
            frame = self.read_request()
            say("rx " + frame.hex().upper())
            reply = self.answer(frame)
            if reply is not None:
                self.line.write(reply)
                self.line.flush()


class Master:
    def __init__(self, port):
        self.line = serial.Serial(port, 9600, timeout=0.02)

    def exchange(self, frame, wait=0.8):
        self.line.reset_input_buffer()
        self.line.write(frame)
        self.line.flush()
        buf = b""
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            buf += self.line.read(256)
            etx = buf.find(bytes([ETX]))
            if etx >= 0 and len(buf) >= 4:
                want = etx + 1 + (2 if buf[3:4].islower() else 0)
                end = time.monotonic() + 0.3
                while len(buf) < want and time.monotonic() < end:
                    buf += self.line.read(want - len(buf))
                time.sleep(0.05)  # anything beyond the frame would show here
                buf += self.line.read(256)
                break
        if not buf:
            return "reply none"
        etx = buf.find(bytes([ETX]))
        if etx < 0:
            return "reply " + shown(buf) + " bcc=none"
        frame, rest = buf[:etx + 1], buf[etx + 1:]
        check = "none"
        if buf[3:4].islower() and len(rest) >= 2:
            check = "ok" if rest[:2] == bcc(frame) else "bad"
            rest = rest[2:]
        out = "reply " + shown(frame) + " bcc=" + check
        return out + (" extra=" + shown(rest) if rest else "")

    def run(self):
        for line in sys.stdin:
            word, _, arg = line.rstrip("\n").partition(" ")
            if word == "send":
                text = arg.encode("latin1")
                frame = bytes([ENQ]) + text + bytes([EOT])
                if text[2:3].islower():
                    frame += bcc(frame)
                say(self.exchange(frame))
            elif word == "sendraw":
                say(self.exchange(binascii.unhexlify(arg)))


def main():
    if sys.argv[1] == "device":
        say("ready")
        Device(sys.argv[2], int(sys.argv[3])).run()
    else:
        master = Master(sys.argv[2])
        say("ready")
        master.run()


if __name__ == "__main__":
    main()
