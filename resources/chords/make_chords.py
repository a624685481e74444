#!/usr/bin/env python3
"""Writes the program's guitar-chord library from chord theory: for every root and chord kind, the
voicings a guitar in standard tuning can play within four frets (root in the bass, every needed chord
tone present, at most four fingers or a barre), scored for playability. Outputs the default library file
"chords.dat" (glib version 3) and the built-in packed table notation/GuchBuiltInChords.inc.

Usage: make_chords.py OUT_DAT OUT_INC"""
import itertools
import struct
import sys

TUNING = [4, 9, 2, 7, 11, 4]  # E A D G B E, lowest string first (pitch classes)
FRETS_SHOWN = 4               # grid 0x65: six strings, five fret lines
GRID = 0x65
MAX_BASE = 9

# (root byte, pitch class): letter index into " CDEFGAB", 0x40 sharp, 0x80 flat
ROOTS = [(1, 0), (1 | 0x40, 1), (2 | 0x80, 1), (2, 2), (2 | 0x40, 3), (3 | 0x80, 3), (3, 4), (4, 5),
         (4 | 0x40, 6), (5 | 0x80, 6), (5, 7), (5 | 0x40, 8), (6 | 0x80, 8), (6, 9), (6 | 0x40, 10),
         (7 | 0x80, 10), (7, 11)]

# quality, extension, augmentation, needed intervals, intervals that may be left out, voicings
KINDS = [
    ("", "", "", [0, 4, 7], [], 3),
    ("min", "", "", [0, 3, 7], [], 3),
    ("", "7", "", [0, 4, 10], [7], 2),
    ("maj", "7", "", [0, 4, 11], [7], 2),
    ("min", "7", "", [0, 3, 10], [7], 2),
    ("dim", "", "", [0, 3, 6], [], 1),
    ("dim", "7", "", [0, 3, 6, 9], [], 1),
    ("aug", "", "", [0, 4, 8], [], 1),
    ("", "6", "", [0, 4, 9], [7], 1),
    ("min", "6", "", [0, 3, 9], [7], 1),
    ("", "9", "", [0, 4, 10, 2], [7], 1),
    ("min", "9", "", [0, 3, 10, 2], [7], 1),
    ("maj", "9", "", [0, 4, 11, 2], [7], 1),
    ("", "", "sus", [0, 5, 7], [], 1),
    ("", "", "sus2", [0, 2, 7], [], 1),
    ("", "7", "sus", [0, 5, 10], [7], 1),
    ("", "", "(add9)", [0, 4, 2], [7], 1),
    ("min", "7", "(b5)", [0, 3, 6, 10], [], 1),
    ("", "7", "(b9)", [0, 4, 10, 1], [7], 1),
    ("", "7", "(#5)", [0, 4, 8, 10], [], 1),
    ("", "11", "", [0, 10, 5], [7, 2], 1),
    ("", "13", "", [0, 4, 10, 9], [7, 2], 1),
]


def playable(frets):
    """The barre (fret, first string, last string) or None, and the fingers used; None when unplayable."""
    sounding = [i for i, f in enumerate(frets) if f is not None]
    fretted = [f for f in frets if f]
    if not fretted:
        return (None, 0)
    low, high = min(fretted), max(fretted)
    if high - low > FRETS_SHOWN - 1:
        return None
    if len(fretted) <= 4:
        return (None, len(fretted))
    # Five or six fingered notes need the index finger across the lowest fret.
    first = min(i for i, f in enumerate(frets) if f == low)
    last = max(sounding)
    if any(frets[i] is None or frets[i] < low for i in range(first, last + 1)):
        return None
    fingers = 1 + sum(1 for f in frets if f and f > low)
    if fingers > 4 or frets.count(low) < 2:
        return None
    return ((low, first, last), fingers)


def voicings(root_pc, needed, optional):
    tones = set((root_pc + i) % 12 for i in needed + optional)
    need = set((root_pc + i) % 12 for i in needed)
    opt = set((root_pc + i) % 12 for i in optional)
    found = {}
    for base in range(1, MAX_BASE + 1):
        window = range(base, base + FRETS_SHOWN)
        options = []
        for s in range(6):
            o = [None]
            for f in [0] + list(window):
                if (TUNING[s] + f) % 12 in tones:
                    o.append(f)
            options.append(o)
        for frets in itertools.product(*options):
            sounding = [i for i, f in enumerate(frets) if f is not None]
            if len(sounding) < 4:
                continue
            lo, hi = sounding[0], sounding[-1]
            if hi - lo + 1 != len(sounding):
                continue
            if (TUNING[lo] + frets[lo]) % 12 != root_pc:
                continue
            pcs = set((TUNING[i] + frets[i]) % 12 for i in sounding)
            if not need <= pcs:
                continue
            play = playable(list(frets))
            if play is None:
                continue
            barre, fingers = play
            fretted = [f for f in frets if f]
            low = min(fretted) if fretted else 0
            # Open strings beside a hand high up the neck are awkward to let ring.
            high = max(fretted) if fretted else 0
            awkward = sum(1 for f in frets if f == 0) if high > FRETS_SHOWN else 0
            # Wide stretches are hard; a fuller chord is worth a little more.
            score = (-10 * len(sounding) + 3 * max(low - 1, 0) + 3 * (high - low) + fingers
                     + (2 if barre else 0) + 6 * len(opt - pcs) + 8 * awkward)
            key = tuple(frets)
            if key not in found or found[key][0] > score:
                found[key] = (score, barre, low)
    return sorted(((v[0], k, v[1], v[2]) for k, v in found.items()), key=lambda t: (t[0], [-1 if f is None else f for f in t[1]]))


def pick(candidates, count):
    """The best voicing, then the best ones in clearly higher positions."""
    chosen = []
    for score, frets, barre, low in candidates:
        if all(abs(low - c[3]) >= 3 for c in chosen):
            chosen.append((score, frets, barre, low))
        if len(chosen) == count:
            break
    return chosen


def record(root, quality, extension, augmentation, frets, barre, primary):
    fretted = [f for f in frets if f]
    position = 1 if not fretted or max(fretted) <= FRETS_SHOWN else min(fretted)
    words = []
    for s, f in enumerate(frets):
        if f is None:
            words.append(0x20)
        elif f == 0:
            words.append(0x10)
        else:
            words.append(0x10 | (f - position + 1))
    if barre:
        fret, first, last = barre
        words[first] |= 0x80 | ((fret - position + 1) << 8) | (last << 12)
    return dict(root=root, bass=0, quality=quality, extension=extension, augmentation=augmentation,
                grid=GRID, position=position | (0x80 if primary else 0), words=words)


def build():
    chords = []
    for root, pc in ROOTS:
        for quality, extension, augmentation, needed, optional, count in KINDS:
            for n, (_, frets, barre, _) in enumerate(pick(voicings(pc, needed, optional), count)):
                chords.append(record(root, quality, extension, augmentation, frets, barre, n == 0))
    return chords


def field(text, size):
    data = text.encode("ascii")[:size - 1]
    return data + b"\0" * (size - len(data))


def library_bytes(chords):
    out = b"glib" + struct.pack("<II", 3, len(chords))
    for c in chords:
        words = c["words"] + [0] * (16 - len(c["words"]))
        out += bytes([c["root"], c["bass"]]) + field(c["quality"], 4) + field(c["extension"], 6) \
            + field(c["augmentation"], 10) + bytes([c["grid"], c["position"]]) + struct.pack("<16H", *words)
    return out


def packed_bytes(chords):
    out = struct.pack("<I", len(chords))
    for c in chords:
        out += bytes([c["root"], c["bass"]])
        for text in (c["quality"], c["extension"], c["augmentation"]):
            out += text.encode("ascii") + b"\0"
        out += bytes([c["grid"], c["position"]]) + struct.pack("<%dH" % len(c["words"]), *c["words"])
    return out


def main():
    chords = build()
    with open(sys.argv[1], "wb") as f:
        f.write(library_bytes(chords))
    data = packed_bytes(chords)
    lines = ["// Written by resources/chords/make_chords.py from chord theory; do not edit.",
             "// %d chords." % len(chords),
             "constexpr uint8_t kBuiltInChords[] = {"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")
    print(len(chords), "chords")


if __name__ == "__main__":
    main()
