#!/usr/bin/env python3
"""Compile resources/strings.tsv (id <TAB> text with C escapes) into a sorted C++ table."""
import sys

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "0": "\0"}


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in ESCAPES:
                out.append(ESCAPES[nxt])
                i += 2
                continue
            if nxt == "x" and i + 3 < len(text) + 1:
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            sys.exit(f"{where}: unknown escape \\{nxt}")
        out.append(c)
        i += 1
    return "".join(out)


def cxx_literal(s):
    data = s.encode("utf-8")
    parts = []
    for b in data:
        if b == 0x5C:
            parts.append("\\\\")
        elif b == 0x22:
            parts.append('\\"')
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped to avoid trigraphs
            parts.append(chr(b))
        else:
            parts.append("\\%03o" % b)
    return '"' + "".join(parts) + '"'


def main(src, dst):
    entries = {}
    with open(src, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if "\t" not in line:
                sys.exit(f"{src}:{n}: expected id<TAB>text")
            key, text = line.split("\t", 1)
            ident = int(key, 0)
            if ident in entries:
                sys.exit(f"{src}:{n}: string id {ident} defined twice")
            entries[ident] = unescape(text, f"{src}:{n}")
    with open(dst, "w", encoding="utf-8") as out:
        out.write("// Generated from resources/strings.tsv. Do not edit.\n")
        out.write('#include "platform/StringTable.h"\n\nnamespace platform::detail {\n')
        out.write("const StringEntry kStringTable[] = {\n")
        for ident in sorted(entries):
            out.write(f"    {{{ident}u, {cxx_literal(entries[ident])}, {len(entries[ident].encode('utf-8'))}u}},\n")
        if not entries:
            out.write("    {0u, \"\", 0u},\n")
        out.write("};\n")
        out.write(f"const unsigned kStringTableSize = {len(entries)}u;\n}}\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
