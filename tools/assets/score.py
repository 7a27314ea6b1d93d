"""The theme tune, written out bar by bar. Edit a note here and run generate.sh to hear it.

Each bar: melody as NOTE/BEATS (r = rest, 4 beats a bar) | two chords, one per half bar.
"""
TEMPO = 144  # beats per minute; 40 bars of 4/4 at this tempo loop every 66.7 s

# chord: bass root, bass fifth, stab voicing
CHORDS = {
    "G": ("G2", "D2", ("G4", "B4", "D4")),
    "C": ("C3", "G2", ("G4", "C4", "E4")),
    "D": ("D3", "A2", ("A4", "D4", "F#4")),
    "D7": ("D3", "A2", ("A4", "C4", "F#4")),
    "Em": ("E2", "B2", ("G4", "B4", "E4")),
    "Am": ("A2", "E2", ("A4", "C4", "E4")),
    "A7": ("A2", "E2", ("A4", "C#4", "G4")),
}

A = """
D5/.5 B4/.5 G4/1 B4/.5 D5/.5 G5/1          | G G
E5/.5 G5/.5 E5/.5 C5/.5 E5/1 D5/1          | C C
A4/.5 D5/.5 F#5/.5 A5/.5 G5/.5 F#5/.5 E5/1 | D D
D5/1.5 B4/.5 G4/2                          | G G
B4/.5 E5/.5 G5/.5 E5/.5 B5/1 A5/.5 G5/.5   | Em Em
E5/1 C5/.5 E5/.5 G5/1 E5/1                 | C C
F#5/.5 G5/.5 A5/.5 F#5/.5 D5/1 E5/.5 F#5/.5 | D D
G5/2 D5/1 r/1                              | G G
"""

A2 = A.rsplit("F#5/.5 G5/.5 A5/.5", 1)[0] + """A5/.5 G5/.5 F#5/.5 E5/.5 D5/.5 E5/.5 F#5/.5 A5/.5 | D7 D7
G5/3 r/1                                   | G G
"""

B = """
G5/1 E5/.5 G5/.5 C6/1 B5/.5 A5/.5          | C C
B5/1 G5/.5 B5/.5 D6/1.5 r/.5               | G G
A5/.5 B5/.5 A5/.5 F#5/.5 D5/1 F#5/1        | D D
G5/.5 F#5/.5 E5/.5 F#5/.5 G5/1 B4/1        | Em Em
C5/.5 E5/.5 G5/.5 E5/.5 C6/1 G5/1          | C C
B5/.5 A5/.5 G5/.5 B5/.5 D6/2               | G G
C6/.5 B5/.5 A5/1 F#5/.5 G5/.5 A5/1         | Am D
G5/2 r/2                                   | G G
"""

C = """
E5/1 G5/1 B5/1 G5/1                        | Em Em
C6/1.5 B5/.5 A5/1 G5/1                     | C C
D5/.5 G5/.5 B5/.5 D6/.5 B5/1 G5/1          | G G
A5/2 F#5/1 D5/1                            | D D
E5/.5 F#5/.5 G5/.5 A5/.5 B5/1 E6/1         | Em Em
C6/.5 B5/.5 A5/.5 G5/.5 E5/2               | C C
E5/.5 G5/.5 A5/.5 C#6/.5 E6/1 C#6/1        | A7 A7
D6/1 A5/.5 F#5/.5 D5/.5 E5/.5 F#5/.5 A5/.5 | D D
"""

# section, bells doubling the tune, light bars (no snare, plain bass)
FORM = [(A, False, False), (A2, False, False), (B, True, False), (C, True, True), (A2, False, False)]


def parse(section, glock, light):
    bars = []
    for line in section.strip().splitlines():
        mel, chords = line.split("|")
        notes = []
        for tok in mel.split():
            name, beats = tok.split("/")
            notes.append((name, float(beats)))
        total = sum(b for _, b in notes)
        if abs(total - 4) > 1e-9:
            raise ValueError(f"bar does not fill 4 beats ({total}): {line.strip()}")
        bars.append({"melody": notes, "chords": chords.split(), "glock": glock, "light": light})
    return bars


def arrangement():
    bars = []
    for section, glock, light in FORM:
        bars.extend(parse(section, glock, light))
    return bars
