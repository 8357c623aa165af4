#!/usr/bin/env python3
"""Writes the character tables of shared/DisplayText.cpp from the
Unicode character database (Debian package unicode-data).

Invisible: general categories Cc, Cf, Cs, Co, Cn, Zl, Zp; every
Default_Ignorable_Code_Point; and the assigned symbols and letters that draw
as nothing (KNOWN_EMPTY). Blank: category Zs and KNOWN_BLANK, never invisible.

usage: make-display-tables.py [UCD_DIR] [SOURCE]   (run by hand, commit the result)
"""
import re
import sys

UCD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
SOURCE = sys.argv[2] if len(sys.argv) > 2 else "shared/DisplayText.cpp"
INVISIBLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"}
# So and Lo characters that fonts draw as nothing.
KNOWN_EMPTY = {
    0x115F: "HANGUL CHOSEONG FILLER", 0x1160: "HANGUL JUNGSEONG FILLER", 0x3164: "HANGUL FILLER",
    0xFFA0: "HALFWIDTH HANGUL FILLER", 0x1D159: "MUSICAL SYMBOL NULL NOTEHEAD",
}
# A symbol that draws as an empty space.
KNOWN_BLANK = {0x2800: "BRAILLE PATTERN BLANK"}
MAX_CODE_POINT = 0x10FFFF


def categories():
    """General category of every code point; unlisted ones are Cn."""
    cat = ["Cn"] * (MAX_CODE_POINT + 1)
    first = None
    with open(f"{UCD}/UnicodeData.txt", encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp, name, gc = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            start = first if name.endswith(", Last>") else cp
            first = None
            for c in range(start, cp + 1):
                cat[c] = gc
    return cat


def property_set(file, wanted):
    found = set()
    with open(f"{UCD}/{file}", encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            cps, prop = (part.strip() for part in line.split(";")[:2])
            if prop != wanted:
                continue
            lo, _, hi = cps.partition("..")
            found.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return found


def ranges(points):
    out = []
    for c in sorted(points):
        if out and out[-1][1] == c - 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def table(name, rs):
    lines = [f"constexpr std::array<Range, {len(rs)}> {name} = {{{{"]
    row = []
    for lo, hi in rs:
        row.append(f"{{0x{lo:04X}, 0x{hi:04X}}},")
        if len(row) == 4:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("}};")
    return "\n".join(lines)


def main():
    cat = categories()
    ignorable = property_set("DerivedCoreProperties.txt", "Default_Ignorable_Code_Point")
    blank = {c for c in range(MAX_CODE_POINT + 1) if cat[c] == "Zs"} | set(KNOWN_BLANK)
    invisible = {c for c in range(MAX_CODE_POINT + 1) if cat[c] in INVISIBLE_CATEGORIES}
    invisible |= ignorable | set(KNOWN_EMPTY)
    invisible -= blank
    version = open(f"{UCD}/DerivedCoreProperties.txt", encoding="utf-8").readline().strip("# \n")
    block = "\n".join([
        "// BEGIN TABLES (written by tools/unicode/make-display-tables.py from " + version + ")",
        "// Sorted; what draws nothing, or steers how its neighbours are drawn.",
        table("kInvisible", ranges(invisible)),
        "",
        "// Sorted; what draws as an empty space.",
        table("kBlank", ranges(blank)),
        "// END TABLES",
    ])
    with open(SOURCE, encoding="utf-8") as f:
        text = f.read()
    new, count = re.subn(r"// BEGIN TABLES.*?// END TABLES", lambda _: block, text, flags=re.S)
    if count != 1:
        sys.exit(f"{SOURCE}: no single BEGIN TABLES ... END TABLES block")
    with open(SOURCE, "w", encoding="utf-8") as f:
        f.write(new)
    print(f"{SOURCE}: {len(ranges(invisible))} invisible ranges, {len(ranges(blank))} blank ranges")


if __name__ == "__main__":
    main()
