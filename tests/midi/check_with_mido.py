#!/usr/bin/python3
"""Reads the files our MIDI writer makes with mido, an independent MIDI library: every fixture goes
through midiroundtrip (read into the model, written back) and must come out holding the same notes,
tempos, controllers and meta events, with every track chunk ending in FF 2F 00.

usage: check_with_mido.py MIDIROUNDTRIP FIXTURE_FOLDER
"""
import os
import subprocess
import sys
import tempfile

import mido


def round_trip_view(lines):
    # A file's note-off carries the note-on velocity; a format-1 file holds its tempos in the first track.
    view = []
    for line in lines:
        parts = line.split(' ')
        if parts[0] == 'note':
            parts = parts[:-1]
        if parts[0] == 'tempo':
            parts = [parts[0]] + parts[2:]
        view.append(' '.join(parts))
    return sorted(view)


def track_chunks(path):
    data = open(path, 'rb').read()
    at = 14
    while at + 8 <= len(data):
        length = int.from_bytes(data[at + 4:at + 8], 'big')
        yield data[at:at + 4], data[at + 8:at + 8 + length]
        at += 8 + length


def main(tool, folder):
    sys.path.insert(0, folder)
    from make_fixtures import summarize

    failures = 0
    # mido cannot hold system-exclusive packets split over F7 continuations.
    names = sorted(n for n in os.listdir(folder) if n.endswith('.expect') and not n.startswith('sysex_packets'))
    with tempfile.TemporaryDirectory() as out:
        for expect_name in names:
            name = expect_name[:-len('.expect')]
            expected = [line for line in open(os.path.join(folder, expect_name)).read().split('\n') if line]
            # Merged into one track, the overlapping notes of one channel and pitch in format2.mid's three
            # sequences could pair up otherwise: that file is checked as format 1 only.
            for fmt in (None,) if name == 'format2.mid' else (None, '0'):
                target = os.path.join(out, name + '.mid')
                command = [tool, os.path.join(folder, name), target] + (['--format', fmt] if fmt else [])
                subprocess.run(command, check=True)
                written = mido.MidiFile(target)
                chunks = list(track_chunks(target))
                for kind, body in chunks:
                    if kind != b'MTrk' or not body.endswith(b'\xff\x2f\x00'):
                        print('%s: a track chunk does not end with FF 2F 00' % name)
                        failures += 1
                if fmt == '0':
                    # One merged track: compare what it holds without the track labels.
                    def unlabelled(lines):
                        return sorted(' '.join([l.split(' ')[0]] + l.split(' ')[2:]) for l in round_trip_view(lines)
                                      if not l.startswith('eot') and not l.startswith('tempo'))
                    got = unlabelled(summarize(written))
                    want = unlabelled(expected)
                    if written.type != 0 or len(chunks) != 1 or got != want:
                        print('%s as format 0: mido reads\n  %s\nexpected\n  %s' % (name, got, want))
                        failures += 1
                    continue
                if name == 'format2.mid' and len(written.tracks) != 3:
                    print('format2.mid: %d tracks written' % len(written.tracks))
                    failures += 1
                got = round_trip_view(summarize(written))
                want = round_trip_view(expected)
                if got != want:
                    print('%s: mido reads\n  %s\nexpected\n  %s' % (name, got, want))
                    failures += 1
    print('%d files checked, %d failures' % (len(names), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
