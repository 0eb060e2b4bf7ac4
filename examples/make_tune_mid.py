#!/usr/bin/env python3
"""Writes tune.mid: a short tune as a format-1 Standard MIDI File, with a
tempo track (a tempo change half-way), a flute melody on channel 1 and a
bass line on channel 2; the melody track starts with the General MIDI
"system on" message and uses running status.

Usage: make_tune_mid.py [OUTPUT]   (default: tune.mid beside this script)
"""

import os
import struct
import sys

PPQ = 480


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (absolute tick, bytes) in tick order; an end of track is added."""
    body, last = bytearray(), 0
    for tick, data in events + [(events[-1][0], b"\xff\x2f\x00")]:
        body += vlq(tick - last) + data
        last = tick
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def name(text):
    return b"\xff\x03" + vlq(len(text)) + text.encode()


def tempo(bpm):
    return b"\xff\x51\x03" + struct.pack(">I", 60000000 // bpm)[1:]


def tune():
    q = PPQ
    conductor = [(0, name("Tune")), (0, b"\xff\x58\x04\x04\x02\x18\x08"), (0, tempo(100)), (4 * q, tempo(120))]
    melody = [(0, name("Flute")), (0, b"\xf0\x05\x7e\x7f\x09\x01\xf7"), (0, b"\xc0\x49"), (0, b"\xb0\x07\x64")]
    pitches = [60, 62, 64, 65, 67, 65, 64, 72]
    for i, pitch in enumerate(pitches):
        on, off = i * q, i * q + q - q // 8
        # The first note-on carries the status; the rest run on it.
        melody.append((on, (b"\x90" if i == 0 else b"") + bytes([pitch, 100 - 2 * i])))
        melody.append((off, bytes([pitch, 0])))
    melody.append((8 * q, b"\xff\x01\x04" + b"Fine"))
    bass = [(0, name("Bass")), (0, b"\xc1\x21")]
    for i, pitch in enumerate([36, 43, 41, 36]):
        bass.append((2 * i * q, bytes([0x91, pitch, 90])))
        bass.append((2 * i * q + 2 * q - q // 4, bytes([0x81, pitch, 64])))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, PPQ)
    return header + track(conductor) + track(melody) + track(bass)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "tune.mid")
    with open(output, "wb") as f:
        f.write(tune())


if __name__ == "__main__":
    main()
