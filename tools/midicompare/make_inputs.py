#!/usr/bin/python3
"""make_inputs.py OUT-DIR: writes the generated Standard MIDI Files that midicompare.sh converts besides
the fixtures: the benchmark's kind of file (sixteen tracks of eighth notes, a tempo map), one note piled on
another, and seeded random pieces with chords, overlaps, off-grid starts, triplet spacings and changes of
metre and key, so that every step of the conversion has something to do."""
import random
import struct
import sys

DIVISION = 480


def varlen(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(groups))


def track_chunk(events):
    """events: (absolute tick, bytes) in any order; sorted stably by tick."""
    body = bytearray()
    now = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        body += varlen(tick - now) + data
        now = tick
    body += varlen(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def smf(tracks, fmt=1):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), DIVISION) + b"".join(tracks)


def sample(notes_per_track, tracks=16):
    """The benchmark's file: a tempo map, then tracks of eighth notes with a controller now and then."""
    out = [track_chunk([(bar * DIVISION * 4, b"\xff\x51\x03" + (400000 + (bar % 7) * 20000).to_bytes(3, "big"))
                        for bar in range(200)])]
    for t in range(1, tracks):
        ch = (t - 1) % 16
        events = [(0, bytes([0xC0 | ch, t * 3]))]
        for i in range(notes_per_track):
            pitch = 36 + (i * 7 + t) % 48
            start = i * DIVISION // 2
            events.append((start, bytes([0x90 | ch, pitch, 60 + i % 60])))
            events.append((start + DIVISION // 2, bytes([0x80 | ch, pitch, 64])))
            if i % 16 == 0:
                events.append((start + DIVISION // 2, bytes([0xB0 | ch, 7, i % 128])))
        out.append(track_chunk(events))
    return smf(out)


def pile(count):
    events = [(0, bytes([0x90, 36 + i % 48, 80])) for i in range(count)]
    events += [(DIVISION, bytes([0x80, 36 + i % 48, 64])) for i in range(count)]
    return smf([track_chunk(events)], fmt=0)


def random_piece(seed, tracks, measures):
    rng = random.Random(seed)
    meta = []
    tick = 0
    for m in range(measures):
        if m % 8 == 0:
            num, den = rng.choice([(4, 4), (3, 4), (6, 8), (2, 2), (5, 8)])
            meta.append((tick, b"\xff\x58\x04" + bytes([num, {2: 1, 4: 2, 8: 3}[den], 24, 8])))
            meta.append((tick, b"\xff\x59\x02" + bytes([rng.randint(-6, 6) & 0xFF, 0])))
            meta.append((tick, b"\xff\x51\x03" + rng.randint(300000, 900000).to_bytes(3, "big")))
            length = DIVISION * 4 * num // den
        tick += length
    end = tick
    out = [track_chunk(meta)]
    steps = [DIVISION // 4, DIVISION // 3, DIVISION // 2, DIVISION * 2 // 3, DIVISION, DIVISION * 3 // 2,
             DIVISION * 2, DIVISION * 3, DIVISION * 5 // 3]
    for t in range(1, tracks):
        ch = 9 if t == tracks - 1 and tracks > 3 else t - 1
        events = [(0, bytes([0xC0 | ch, rng.randint(0, 127)])), (0, b"\xff\x03" + varlen(5) + b"Voice")]
        now = 0
        low = rng.randint(30, 70)
        while now < end:
            chord = rng.choice([1, 1, 1, 2, 3])
            length = rng.choice(steps)
            for _ in range(chord):
                pitch = low + rng.randint(0, 24)
                jitter = rng.randint(-12, 12) if rng.random() < 0.3 else 0
                start = max(now + jitter, 0)
                own = length if rng.random() < 0.7 else rng.choice(steps)
                events.append((start, bytes([0x90 | ch, pitch, rng.randint(30, 120)])))
                events.append((start + own, bytes([0x80 | ch, pitch, 64])))
            now += length if rng.random() < 0.85 else length + rng.choice(steps)
        out.append(track_chunk(events))
    return smf(out)


def main():
    out = sys.argv[1]
    files = {
        "sample-1mb.mid": sample(7700),
        "sample-small.mid": sample(60),
        "pile.mid": pile(2000),
        "long-note.mid": smf([track_chunk([(0, b"\x90\x3c\x50"), (10000000, b"\x80\x3c\x40")])], fmt=0),
    }
    for seed in range(6):
        files["random-%d.mid" % seed] = random_piece(seed, 2 + seed % 4, 24 + 8 * seed)
    for name, data in files.items():
        with open("%s/%s" % (out, name), "wb") as f:
            f.write(data)


main()
