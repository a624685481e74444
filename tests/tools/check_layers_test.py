#!/usr/bin/env python3
"""The layer checker passes on a clean fake tree and names file and line of each kind of breach."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-layers")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)


def run(root):
    proc = subprocess.run([sys.executable, CHECKER, "--root", root, "--no-readme"],
                          capture_output=True, text=True)
    return proc.returncode, proc.stdout


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        write(self.root, "platform/Base.h", "#pragma once\n")
        write(self.root, "score/Score.h", '#include "platform/Base.h"\n#include "notation/Chunk.h"\n')
        write(self.root, "notation/Chunk.h", '#include "score/Score.h"\n')
        write(self.root, "midi/Midi.h", '#include "score/Score.h"\n')
        write(self.root, "app/App.cpp", '#include "score/Score.h"\n#include <QObject>\n')
        write(self.root, "dialogs/ui/Dlg.cpp", '#include "score/Score.h"\n#include <QDialog>\n')

    def tearDown(self):
        self.tmp.cleanup()

    def test_clean_tree_passes(self):
        code, out = run(self.root)
        self.assertEqual(code, 0, out)

    def test_breaches_name_file_and_line(self):
        cases = [
            ("score/Part.cpp", '#include "platform/Base.h"\n#include "app/App.h"\n', "score/Part.cpp:2:"),
            ("render/Draw.cpp", '// a\n#include <QWidget>\n', "render/Draw.cpp:2:"),
            ("images/Img.cpp", '#include "midi/Midi.h"\n', None),
            ("midiviews/ui/View.cpp", '#include "app/App.h"\n', "midiviews/ui/View.cpp:1:"),
            ("services/Svc.cpp", '#include "tests/support/TestEnv.h"\n', "services/Svc.cpp:1:"),
        ]
        for rel, text, expected in cases:
            with self.subTest(rel=rel):
                write(self.root, rel, text)
                code, out = run(self.root)
                os.remove(os.path.join(self.root, rel))
                if expected is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(expected, out)

    def test_cycle_outside_the_listed_pair_fails(self):
        write(self.root, "score/Back.cpp", '#include "midi/Midi.h"\n')
        code, out = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("cycle between folders midi, notation+score", out)
        self.assertIn("score/Back.cpp:1", out)

    def test_readme_table_must_match(self):
        write(self.root, "README.md", "| 4 | `score/` | x |\n| 9 | `midi/` | y |\n")
        proc = subprocess.run([sys.executable, CHECKER, "--root", self.root], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("`midi/` is in layer 9", proc.stdout)
        self.assertIn("does not list `platform/`", proc.stdout)


if __name__ == "__main__":
    unittest.main()
