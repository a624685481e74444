#!/usr/bin/python3
"""Prints the notes of a MIDI file as mido, an independent MIDI library, reads them: one line per note,
"pitch onset duration velocity", onsets and durations in ticks, sorted by onset then pitch. A note still
sounding when its track ends lasts until that end.

usage: notes_with_mido.py FILE
"""
import sys

import mido


def notes(path):
    found = []
    for track in mido.MidiFile(path).tracks:
        tick = 0
        pending = {}
        for msg in track:
            tick += msg.time
            if msg.type == 'note_on' and msg.velocity > 0:
                pending.setdefault((msg.channel, msg.note), []).append((tick, msg.velocity))
            elif msg.type in ('note_on', 'note_off') and pending.get((msg.channel, msg.note)):
                start, velocity = pending[(msg.channel, msg.note)].pop(0)
                found.append((start, msg.note, tick - start, velocity))
        for (channel, note), opened in pending.items():
            for start, velocity in opened:
                found.append((start, note, tick - start, velocity))
    return sorted(found)


if __name__ == '__main__':
    for start, note, length, velocity in notes(sys.argv[1]):
        print(note, start, length, velocity)
