#!/usr/bin/python3
# Builds the music font "Tavrin11" from the Emmentaler glyphs (and the letters of Liberation Sans Bold for
# the rehearsal-mark boxes). Each glyph goes to the one-byte code that the drawing code writes for its role,
# mapped at U+F000 + code, with its origin moved so that the drawers' fixed offsets land it on the staff.
#
# Units: the em is 1000 and a staff space is 250 (four spaces to the em, as in the source font). The cell
# (ascent + descent) is 1600, so a font asked for with the cell height 6.4 staff spaces gets this em.
#
# usage: build_tavrin11.py EMMENTALER.otf LIBERATION-SANS-BOLD.ttf OUT.ttf
import os
import sys

import fontforge
import psMat

S = 250  # one staff space in font units
ASCENT = 1200
DESCENT = 400
PUA = 0xF000

# Glyph number -> character code, in glyph-number order.
CODES = [
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x45, 0x44, 0x4F, 0x4D, 0x46, 0x47,
    0x48, 0x49, 0x4A, 0x54, 0x55, 0x56, 0x57, 0x58, 0x6F, 0x70, 0x71, 0x6C, 0x6D, 0x6E, 0x43, 0x72,
    0xA0, 0x73, 0xA1, 0x74, 0xA2, 0x75, 0xA3, 0x76, 0xA4, 0x6A, 0x6B, 0x62, 0x61, 0x63, 0x64, 0x65,
    0x66, 0x67, 0x68, 0x69, 0x42, 0x50, 0x51, 0x52, 0x53, 0x77, 0x78, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x7E, 0x7C, 0x7A, 0x9B, 0x9C, 0x9D, 0x9E, 0x8F, 0x90, 0x91, 0x92, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x5B, 0x3A, 0x3B, 0x7B, 0x24, 0x25, 0x5E, 0xA5,
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x4B, 0x59, 0x7D, 0x8B, 0xB3, 0x79, 0xB1, 0xB2, 0x21, 0xB4, 0xB5, 0xB6, 0xB7,
    0x60, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8,
]
assert len(CODES) == 144 and len(set(CODES)) == 144

# Codes the metronome mark writes that the glyph table does not name.
METRONOME_QUARTER = 0x3E
METRONOME_HALF = 0x40
SPACE = 0x20

# How far each glyph sits above its drawer's baseline. The drawers write noteheads half a space below the
# note, flags three spaces below the stem end, rests per kind, dots a third of a space below, and so on.
NOTEHEAD_RISE = S // 2
FLAG_UP_RISE = 3 * S
FLAG_DOWN_RISE = 3 * S - DESCENT  # written bottom-aligned: the cell bottom is three spaces below the tip
DOT_RISE = S // 3
SMALL = 0.7  # grace notes, small flags and small accidentals
SMALL_CLEF = 0.75


def main():
    src_path, letters_path, out_path = sys.argv[1:4]
    font = fontforge.open(src_path)
    letters = fontforge.open(letters_path)
    font.encoding = "UnicodeFull"
    made = {}

    def new_glyph(code, name):
        g = font.createChar(PUA + code, "tv%02X_%s" % (code, name))
        g.clear()
        made[code] = g
        return g

    def copy(code, src, dx=0, dy=0, scale=1.0, normalize=True, width=None, glyph=None, from_font=None):
        """Copies a source glyph (scaled about its origin), moving its left edge to 0 when normalize."""
        source = (from_font or font)[src]
        layer = source.foreground.dup()
        if from_font is not None:
            layer.is_quadratic = False
        layer.transform(psMat.scale(scale))
        xmin, _, xmax, _ = layer.boundingBox()
        if normalize:
            dx -= xmin
        layer.transform(psMat.translate(dx, dy))
        g = glyph if glyph is not None else new_glyph(code, src.replace(".", "_"))
        g.foreground += layer
        if glyph is None:
            g.width = int(round(width if width is not None else
                                (xmax - xmin if normalize else source.width * scale)))
        return g

    def box(g, x0, y0, x1, y1):
        pen = g.glyphPen(replace=False)
        pen.moveTo((x0, y0))
        pen.lineTo((x0, y1))
        pen.lineTo((x1, y1))
        pen.lineTo((x1, y0))
        pen.closePath()
        pen = None

    def quad(g, pts):
        pen = g.glyphPen(replace=False)
        pen.moveTo(pts[0])
        for p in reversed(pts[1:]):
            pen.lineTo(p)
        pen.closePath()
        pen = None

    def frame(g, x0, y0, x1, y1, t):
        box(g, x0, y0, x1, y0 + t)
        box(g, x0, y1 - t, x1, y1)
        box(g, x0, y0, x0 + t, y1)
        box(g, x1 - t, y0, x1, y1)

    def finish(g):
        g.removeOverlap()
        g.correctDirection()

    code = dict(enumerate(CODES))

    # Digits of time signatures: two spaces tall, standing on the baseline.
    digit_names = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
    for d, name in enumerate(digit_names):
        copy(code[d], name, normalize=False)
        # Small digits (clef octave marks and the like), one space tall.
        copy(code[78 + d], name, scale=0.5)

    # Noteheads: centred half a space above the baseline; the breve is written a quarter space lower.
    copy(code[10], "noteheads.sM1", dy=NOTEHEAD_RISE + S // 4)
    copy(code[11], "noteheads.s0", dy=NOTEHEAD_RISE)
    copy(code[12], "noteheads.s1", dy=NOTEHEAD_RISE)
    copy(code[13], "noteheads.s2", dy=NOTEHEAD_RISE)
    for i, name in enumerate(["s2diamond", "s2triangle", "s2slash", "s2cross", "s2xcircle"]):
        copy(code[139 + i], "noteheads." + name, dy=NOTEHEAD_RISE)
    copy(code[88], "noteheads.s2", dy=S // 4, scale=SMALL)

    # Flags: the source origin is the stem end with the stem's centre at x = 0; ours is the stem's left edge.
    for i in range(5):
        copy(code[14 + i], "flags.u%d" % (3 + i), dy=FLAG_UP_RISE, normalize=False, dx=16)
        copy(code[19 + i], "flags.d%d" % (3 + i), dy=FLAG_DOWN_RISE, normalize=False, dx=16)
    for n, (up, down) in enumerate([(89, 90), (124, 125), (126, 127)]):
        copy(code[up], "flags.u%d" % (3 + n), scale=SMALL, normalize=False, dx=11)
        copy(code[down], "flags.d%d" % (3 + n), scale=SMALL, normalize=False, dx=11)

    # Clefs: the origin stays on the clef's line.
    for i, name in enumerate(["clefs.G", "clefs.F", "clefs.C"]):
        copy(code[24 + i], name)
        copy(code[27 + i], name, scale=SMALL_CLEF)
    copy(code[30], "clefs.tab")
    copy(code[119], "clefs.percussion")

    # Accidentals, plain and in parentheses, normal and small.
    acc = ["sharp", "doublesharp", "flat", "flatflat", "natural"]

    def parenthesised(c, name, scale):
        g = new_glyph(c, "paren_" + name)
        gap = int(20 * scale)
        lp = font["accidentals.leftparen"]
        x = copy(None, "accidentals.leftparen", scale=scale, glyph=g)
        lw = (lp.boundingBox()[2] - lp.boundingBox()[0]) * scale
        a = font["accidentals." + name]
        aw = (a.boundingBox()[2] - a.boundingBox()[0]) * scale
        copy(None, "accidentals." + name, scale=scale, dx=lw + gap, glyph=g)
        copy(None, "accidentals.rightparen", scale=scale, dx=lw + aw + 2 * gap, glyph=g)
        rp = font["accidentals.rightparen"]
        g.width = int(round(lw + aw + 2 * gap + (rp.boundingBox()[2] - rp.boundingBox()[0]) * scale))
        return x

    for i, name in enumerate(acc):
        copy(code[31 + 2 * i], "accidentals." + name)
        parenthesised(code[32 + 2 * i], name, 1.0)
        copy(code[95 + i], "accidentals." + name, scale=SMALL)
        parenthesised(code[100 + i], name, SMALL)

    # Common time and alla breve: centred on the middle line, written a space below it.
    copy(code[41], "timesig.C44", dy=S)
    copy(code[42], "timesig.C22", dy=S)

    # Rests of kinds 1 to 9; the drawer lowers the baseline per kind, so each is raised by the same amount.
    rests = [("rests.M1", 0), ("rests.0", 0), ("rests.1", 0), ("rests.2", 3 * S // 2), ("rests.3", S),
             ("rests.4", 3 * S // 2), ("rests.5", 3 * S // 2), ("rests.6", 3 * S // 2), ("rests.7", 2 * S)]
    for kind, (name, rise) in enumerate(rests, start=1):
        copy(code[42 + kind], name, dy=rise)

    copy(code[52], "dots.dot", dy=DOT_RISE)

    # Articulations and ornaments, centred on their point.
    simple = {53: "scripts.tenuto", 54: "scripts.umarcato", 55: "scripts.dmarcato", 56: "scripts.sforzato",
              57: "scripts.mordent", 58: "scripts.prall", 59: "scripts.prallprall", 60: "scripts.prallmordent",
              61: "scripts.upprall", 62: "scripts.upmordent", 63: "scripts.pralldown", 64: "scripts.downprall",
              65: "scripts.downmordent", 66: "scripts.reverseturn",
              68: "scripts.ufermata", 69: "scripts.dfermata", 92: "brackettips.up", 93: "brackettips.down",
              115: "pedal.*", 116: "pedal.Ped", 120: "scripts.turn",
              121: "scripts.downbow", 122: "scripts.upbow", 123: "scripts.rcomma"}
    for n, name in simple.items():
        copy(code[n], name)

    # Segno and coda stand like capitals beside text: centred a space above the baseline.
    copy(code[67], "scripts.segno", dy=S)
    copy(code[117], "scripts.coda", dy=S)

    # Trill signs, standing on the baseline, with a small accidental above for 71 to 73.
    trill = font["scripts.trill"]
    tx0, ty0, tx1, ty1 = trill.boundingBox()
    copy(code[70], "scripts.trill", dy=-ty0)
    for n, name in [(71, "sharp"), (72, "flat"), (73, "natural")]:
        g = copy(code[n], "scripts.trill", dy=-ty0)
        a = font["accidentals." + name]
        ax0, ay0, ax1, ay1 = a.boundingBox()
        scale = 0.6
        dx = (tx1 - tx0) / 2 - (ax1 - ax0) * scale / 2
        copy(None, "accidentals." + name, scale=scale, dx=dx, dy=(ty1 - ty0) + 60 - ay0 * scale, glyph=g)

    # The wave of a trill line repeats by its advance; the arpeggio wave repeats by its black-box height,
    # so it is cut to exactly one period.
    copy(code[94], "scripts.trill_element", normalize=False, width=S)
    g = copy(code[128], "scripts.arpeggio", dy=0)
    box(g, -50, 0, 300, S)
    g.intersect()
    g.width = int(round(g.boundingBox()[2]))

    # Tremolo strokes: slanted bars centred on the stem, half a space apart, the lowest 1.1 spaces up.
    stroke_w, stroke_t, stroke_rise, pitch, first = 300, 55, 90, S // 2, 275
    for strokes in range(1, 5):
        g = new_glyph(code[73 + strokes], "tremolo%d" % strokes)
        for i in range(strokes):
            y = first + i * pitch
            quad(g, [(0, y), (stroke_w, y + stroke_rise), (stroke_w, y + stroke_rise + stroke_t),
                     (0, y + stroke_t)])
        finish(g)
        g.width = stroke_w

    # Multi-measure rest: a thick bar on the middle line with end strokes, centred 3/4 space up.
    g = new_glyph(code[91], "multirest")
    mid = 3 * S // 4
    box(g, 0, mid - S // 4, 3 * S, mid + S // 4)
    box(g, 0, mid - S, 30, mid + S)
    box(g, 3 * S - 30, mid - S, 3 * S, mid + S)
    finish(g)
    g.width = 3 * S

    # Measure-repeat sign: a slash between two dots, centred on the baseline.
    g = new_glyph(code[118], "measurerepeat")
    quad(g, [(0, -S), (110, -S), (500, S), (390, S)])
    copy(None, "dots.dot", dx=45, dy=S // 2 + 20, glyph=g)
    copy(None, "dots.dot", dx=340, dy=-S // 2 - 20, glyph=g)
    finish(g)
    g.width = 500

    # Rehearsal marks: a framed 1 to 10 or A to J standing on the baseline.
    cap = letters["A"].boundingBox()[3]
    lscale = 1.4 * S / cap
    for series, labels in [(105, ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"]),
                           (129, list("ABCDEFGHIJ"))]:
        for n, label in enumerate(labels):
            g = new_glyph(code[series + n], "rehearsal" + label)
            x = 120
            for ch in label:
                name = letters[ord(ch)].glyphname
                copy(None, name, scale=lscale, dx=x, dy=int(0.4 * S), glyph=g, from_font=letters,
                     normalize=True)
                x += letters[ord(ch)].width * lscale
            width = int(x + 120)
            frame(g, 0, 0, width, int(2.2 * S), 30)
            finish(g)
            g.width = width

    # Metronome notes: a notehead with a stem at its right edge, 3.5 spaces tall. The advance ends at the
    # stem's middle, where the flag of the metronome mark joins it.
    stem = 30
    for c, head in [(METRONOME_QUARTER, "noteheads.s2"), (METRONOME_HALF, "noteheads.s1")]:
        g = copy(c, head, dy=0)
        w = font[head].boundingBox()[2]
        box(g, w - stem, 0, w, int(3.5 * S))
        finish(g)
        g.width = int(w - stem)

    g = new_glyph(SPACE, "space")
    g.width = 192

    # No ligatures or kerning: the drawers place every character themselves.
    for lookup in font.gsub_lookups + font.gpos_lookups:
        font.removeLookup(lookup)

    # Keep .notdef and our glyphs only.
    keep = {g.glyphname for g in made.values()} | {".notdef"}
    for g in list(font.glyphs()):
        if g.glyphname not in keep:
            font.removeGlyph(g)

    font.fontname = "Tavrin11"
    font.familyname = "Tavrin11"
    font.fullname = "Tavrin11"
    font.version = "11.0"
    font.copyright = ("Copyright (c) 1996-2017 The LilyPond authors (music glyphs). "
                      "Copyright (c) 2012 Red Hat, Inc.; digitized data copyright (c) 2010 Google "
                      "Corporation (letters). Licensed under the SIL Open Font License 1.1.")
    font.sfnt_names = ()
    for key, value in [("Copyright", font.copyright), ("Family", "Tavrin11"), ("SubFamily", "Regular"),
                       ("Fullname", "Tavrin11"), ("PostScriptName", "Tavrin11"), ("Version", "Version 11.0"),
                       ("License", "This Font Software is licensed under the SIL Open Font License, "
                                   "Version 1.1."),
                       ("License URL", "https://openfontlicense.org")]:
        font.appendSFNTName("English (US)", key, value)
    for attr, value in [("os2_winascent", ASCENT), ("os2_windescent", DESCENT),
                        ("os2_typoascent", ASCENT), ("os2_typodescent", -DESCENT), ("os2_typolinegap", 0),
                        ("hhea_ascent", ASCENT), ("hhea_descent", -DESCENT), ("hhea_linegap", 0)]:
        setattr(font, attr, value)
    for attr in ["os2_winascent_add", "os2_windescent_add", "os2_typoascent_add", "os2_typodescent_add",
                 "hhea_ascent_add", "hhea_descent_add"]:
        setattr(font, attr, False)
    font.os2_use_typo_metrics = True

    missing = [c for c in CODES + [METRONOME_QUARTER, METRONOME_HALF, SPACE] if c not in made]
    if missing:
        raise SystemExit("missing codes: %s" % missing)
    tmp = out_path + ".tmp.ttf"
    font.generate(tmp, flags=("no-FFTM-table", "omit-instructions"))
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
