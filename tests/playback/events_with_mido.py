#!/usr/bin/python3
"""Prints the events of a MIDI file other than notes and the file's own frame (end of track, tempo, time
and key signature) as mido, an independent MIDI library, reads them: one line per event, "tick type
field=value ...", fields by name, sorted by tick and then by the line.

usage: events_with_mido.py FILE
"""
import sys

import mido

SKIPPED = {'note_on', 'note_off', 'end_of_track', 'set_tempo', 'time_signature', 'key_signature'}


def events(path):
    found = []
    for track in mido.MidiFile(path).tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type in SKIPPED:
                continue
            fields = ' '.join('%s=%s' % (k, list(v) if k == 'data' else v)
                              for k, v in sorted(msg.dict().items()) if k not in ('type', 'time'))
            found.append((tick, ('%s %s' % (msg.type, fields)).strip()))
    return sorted(found)


if __name__ == '__main__':
    for tick, line in events(sys.argv[1]):
        print(tick, line)
