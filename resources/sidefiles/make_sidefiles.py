#!/usr/bin/env python3
"""Writes the score's factory side files into the data folder: the instrument templates "instemp.dat",
the text-style library "Brevisto.tsl" and the drum styles "Style/*.bvd"."""
import os
import struct
import sys

# name, abbreviation, program, transposition (semitones sounding)
# Recognition gives a grand staff's upper staff template 0 and its lower staff template 1: both are the piano.
# Templates are found by position, so an instrument keeps its place once given.
TEMPLATES = [
    ("Piano", "Pno.", 0, 0),
    ("Piano", "Pno.", 0, 0),
    ("Oboe", "Ob.", 68, 0),
    ("Clarinet in Bb", "Cl.", 71, -2),
    ("Bassoon", "Bsn.", 70, 0),
    ("Horn in F", "Hn.", 60, -7),
    ("Trumpet in Bb", "Tpt.", 56, -2),
    ("Trombone", "Tbn.", 57, 0),
    ("Tuba", "Tba.", 58, 0),
    ("Violin", "Vln.", 40, 0),
    ("Viola", "Vla.", 41, 0),
    ("Cello", "Vc.", 42, 0),
    ("Contrabass", "Cb.", 43, -12),
    ("Guitar", "Gtr.", 24, -12),
    ("Voice", "V.", 52, 0),
    ("Organ", "Org.", 19, 0),
    ("Flute", "Fl.", 73, 0),
]
INSTRUMENT_SCHEME = 0  # General Midi
DRUM_SCHEME = 7        # General Midi Drums


def quoted(text, width):
    text = text[:width]
    return '"' + text + "\\0" + "." * (width - len(text)) + '"'


def instemp():
    lines = ["%d, %d, %d,\n" % (len(TEMPLATES), INSTRUMENT_SCHEME, DRUM_SCHEME)]
    for i, (name, abbr, program, transposition) in enumerate(TEMPLATES):
        lines.append('        %3d, %s, %s, %3d, %3d, 0, %3d, "\\000", "\\000", 0,\n'
                     % (i, quoted(name, 25), quoted(abbr, 11), program, transposition, 0))
    return "".join(lines).encode("cp1252")


def style(name, height, weight, italic, face, colour):
    font = struct.pack("<5i8B", height, 0, 0, 0, weight, italic, 0, 0, 1, 0, 0, 0, 0)
    return (name.encode("cp1252").ljust(64, b"\0") + font + face.encode("cp1252").ljust(32, b"\0")
            + struct.pack("<II", colour, 0))


def library():
    styles = [
        style("Default", -16, 0, 0, "Times New Roman", 0),
        style("Lyric", -13, 0, 0, "Times New Roman", 0x00FF0000),
        style(" Title", -32, 700, 1, "Times New Roman", 0),
        style(" Composer", -18, 700, 1, "Times New Roman", 0),
        style(" Part names", -12, 700, 1, "Times New Roman", 0),
        style("Expression", -14, 0, 1, "Times New Roman", 0),
        style("Rehearsal", -16, 700, 0, "Arial", 0),
    ]
    assert all(len(s) == 132 for s in styles)
    return b"BTSL" + bytes([0, 0, 0, 1]) + b"".join(styles)


def pattern(style_index, beats, length, events):
    out = b"BVDP" + struct.pack("<HBHHI", 1, style_index, beats, length, len(events))
    for measure, beat, position, key, duration, velocity in events:
        out += struct.pack("<HBHBHB", measure, beat, position, key, duration, velocity)
    return out


KICK, SNARE, CLOSED_HAT, PEDAL_HAT = 36, 38, 42, 44


def rock():
    events = []
    for beat in range(4):
        events.append((0, beat, 0, CLOSED_HAT, 400, 80))
        events.append((0, beat, 500, CLOSED_HAT, 400, 60))
        events.append((0, beat, 0, KICK if beat % 2 == 0 else SNARE, 500, 100))
    return pattern(0, 4, 1, events)


def waltz():
    return pattern(23, 3, 1, [(0, 0, 0, KICK, 500, 100), (0, 1, 0, PEDAL_HAT, 400, 70),
                              (0, 2, 0, PEDAL_HAT, 400, 70)])


def main(out):
    os.makedirs(os.path.join(out, "Style"), exist_ok=True)
    files = {"instemp.dat": instemp(), "Brevisto.tsl": library(),
             os.path.join("Style", "Rock.bvd"): rock(), os.path.join("Style", "Waltz.bvd"): waltz()}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
