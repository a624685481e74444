#!/usr/bin/python3
"""Reads two MIDI files with mido, an independent MIDI library, and checks that they hold the same notes:
channel, pitch, velocity, and start and length in quarter notes (the files may count ticks differently). A note still
sounding at the end of its track ends there.

usage: same_notes_with_mido.py ORIGINAL WRITTEN
"""
import sys
from fractions import Fraction

import mido


def notes(path):
    mid = mido.MidiFile(path)
    found = []
    for track in mid.tracks:
        tick = 0
        pending = {}
        for msg in track:
            tick += msg.time
            if msg.type == 'note_on' and msg.velocity > 0:
                pending.setdefault((msg.channel, msg.note), []).append((tick, msg.velocity))
            elif msg.type in ('note_on', 'note_off') and pending.get((msg.channel, msg.note)):
                start, velocity = pending[(msg.channel, msg.note)].pop(0)
                found.append((msg.channel, msg.note, velocity, Fraction(start, mid.ticks_per_beat),
                              Fraction(tick - start, mid.ticks_per_beat)))
        # A note still sounding when its track ends lasts until that end.
        for (channel, note), opened in pending.items():
            for start, velocity in opened:
                found.append((channel, note, velocity, Fraction(start, mid.ticks_per_beat),
                              Fraction(tick - start, mid.ticks_per_beat)))
    return sorted(found)


def main(original, written):
    a, b = notes(original), notes(written)
    if not a:
        print('%s holds no notes' % original)
        return 1
    if a != b:
        print('the notes differ:\n%s\n%s' % (a, b))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
