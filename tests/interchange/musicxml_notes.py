#!/usr/bin/python3
"""Reads a partwise MusicXML file with the standard library's parser alone and prints one line per
sounding note: MIDI key, onset and duration, both in quarter notes as exact fractions. Grace notes and
rests are left out; lines are sorted. The tests compare this with what the score itself says."""
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def text(element, name, default=None):
    child = element.find(name)
    return child.text if child is not None and child.text is not None else default


def notes_of(path):
    root = ET.parse(path).getroot()
    out = []
    for part in root.findall("part"):
        divisions = 1
        start = Fraction(0)
        for measure in part.findall("measure"):
            pos = Fraction(0)
            end = Fraction(0)
            last_onset = Fraction(0)
            for item in measure:
                if item.tag == "attributes" and item.find("divisions") is not None:
                    divisions = int(text(item, "divisions"))
                elif item.tag in ("backup", "forward"):
                    amount = Fraction(int(text(item, "duration")), divisions)
                    pos += amount if item.tag == "forward" else -amount
                elif item.tag == "note":
                    if item.find("grace") is not None:
                        continue
                    duration = Fraction(int(text(item, "duration")), divisions)
                    onset = last_onset if item.find("chord") is not None else pos
                    pitch = item.find("pitch")
                    if pitch is not None:
                        key = (int(text(pitch, "octave")) + 1) * 12 + STEPS[text(pitch, "step")]
                        key += int(text(pitch, "alter", "0"))
                        out.append((key, start + onset, duration))
                    if item.find("chord") is None:
                        last_onset = pos
                        pos += duration
                end = max(end, pos)
            start += end
    return sorted(out)


def main():
    for key, onset, duration in notes_of(sys.argv[1]):
        print(f"{key} {onset.numerator}/{onset.denominator} {duration.numerator}/{duration.denominator}")


if __name__ == "__main__":
    main()
