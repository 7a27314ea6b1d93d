"""Synthesises the game's sound effects and theme tune as 44.1 kHz mono WAVs (stdlib only, fixed seeds).

Usage: sound.py OUT_DIR   -> writes life.wav, jump.wav, coin.wav, magnet.wav, hit.wav, run.wav, theme.wav
"""
import math
import operator
import os
import random
import struct
import sys
import wave

import score

SR = 44100
TARGET_DB = -16.0   # RMS of the loudest 400 ms of every sound
CEILING = 0.89      # -1 dBFS: peaks above a soft knee bend smoothly under this, never clip
TWO_PI = 2 * math.pi


# ---------- building blocks ----------

def silence(seconds):
    return [0.0] * int(round(seconds * SR))


def mix_into(buf, src, at, gain=1.0, wrap=False):
    """Adds src into buf starting at sample `at`; with wrap the tail continues at the start (for loops)."""
    n = len(buf)
    at %= n if wrap else max(n, 1)
    if gain != 1.0:
        src = [s * gain for s in src]
    end = min(n, at + len(src))
    buf[at:end] = map(operator.add, buf[at:end], src[: end - at])
    rest = src[end - at:]
    while wrap and rest:
        m = min(n, len(rest))
        buf[0:m] = map(operator.add, buf[0:m], rest[:m])
        rest = rest[m:]


def wavetable(harmonics, size=2048):
    t = [0.0] * size
    for k, a in harmonics:
        for i in range(size):
            t[i] += a * math.sin(TWO_PI * k * i / size)
    peak = max(abs(v) for v in t) or 1.0
    return [v / peak for v in t]


def osc(table, freq, n, vib_rate=0.0, vib_depth=0.0, vib_delay=0.0, phase=0.0):
    size = len(table)
    out = [0.0] * n
    ph = phase * size
    inc = freq * size / SR
    vd = int(vib_delay * SR)
    for i in range(n):
        if vib_depth and i > vd:
            ph += inc * (1 + vib_depth * math.sin(TWO_PI * vib_rate * (i - vd) / SR))
        else:
            ph += inc
        j = int(ph) % size
        frac = ph - int(ph)
        a = table[j]
        out[i] = a + (table[(j + 1) % size] - a) * frac
    return out


def adsr(n, attack, decay, sustain, release, hold=None):
    """Envelope of n samples; the release starts at `hold` seconds (default: n minus release)."""
    a, d, r = int(attack * SR), int(decay * SR), int(release * SR)
    h = int(hold * SR) if hold is not None else max(0, n - r)
    env = [0.0] * n
    level = 0.0
    for i in range(n):
        if i < a:
            level = i / max(1, a)
        elif i < a + d:
            level = 1 - (1 - sustain) * (i - a) / max(1, d)
        elif i < h:
            level = sustain
        if i >= h:
            k = (i - h) / max(1, r)
            env[i] = level * max(0.0, 1 - k) ** 2
        else:
            env[i] = level
    return env


def exp_env(n, rate, attack=0.002):
    a = max(1, int(attack * SR))
    return [(i / a if i < a else 1.0) * math.exp(-rate * i / SR) for i in range(n)]


def mul(x, y):
    return list(map(operator.mul, x, y))


def noise(n, rng):
    return [rng.uniform(-1, 1) for _ in range(n)]


def lowpass(x, cutoff):
    a = 1 - math.exp(-TWO_PI * cutoff / SR)
    y, out = 0.0, [0.0] * len(x)
    for i, v in enumerate(x):
        y += a * (v - y)
        out[i] = y
    return out


def highpass(x, cutoff):
    lp = lowpass(x, cutoff)
    return list(map(operator.sub, x, lp))


def bandpass(x, f_of_t, q=2.0):
    """Resonant band-pass (state-variable filter) whose centre may move: f_of_t(i) in Hz."""
    low = band = 0.0
    out = [0.0] * len(x)
    damp = 1.0 / q
    for i, v in enumerate(x):
        f = 2 * math.sin(math.pi * min(f_of_t(i), SR / 6) / SR)
        low += f * band
        high = v - low - damp * band
        band += f * high
        out[i] = band
    return out


def bell(freq, seconds, rate=6.0, partials=((1, 1.0), (2.0, 0.35), (3.01, 0.18), (4.2, 0.08))):
    n = int(seconds * SR)
    out = [0.0] * n
    for k, a in partials:
        f = freq * k
        if f > SR / 2.3:
            continue
        r = rate * (1 + (k - 1) * 0.8)
        w = TWO_PI * f / SR
        for i in range(n):
            out[i] += a * math.sin(w * i) * math.exp(-r * i / SR)
    att = int(0.002 * SR)
    for i in range(min(att, n)):
        out[i] *= i / att
    return out


def loudness_db(x):
    # RMS of the loudest 400 ms window (the whole sound when it is shorter)
    win = min(len(x), int(0.4 * SR))
    sq = [v * v for v in x]
    acc = sum(sq[:win])
    best = acc
    step = max(1, win // 8)
    for start in range(step, len(x) - win + 1, step):
        acc = sum(sq[start:start + win])
        best = max(best, acc)
    return 10 * math.log10(best / win + 1e-20)


def _soft_limit(x, gain):
    knee = CEILING * 0.75
    span = CEILING - knee
    out = []
    for v in x:
        v *= gain
        a = abs(v)
        if a > knee:
            a = knee + span * math.tanh((a - knee) / span)
            v = a if v > 0 else -a
        out.append(v)
    return out


def normalise(x):
    # gain to the target loudness; the soft knee takes a little back, so correct the gain a few times
    gain = 10 ** ((TARGET_DB - loudness_db(x)) / 20)
    for _ in range(4):
        y = _soft_limit(x, gain)
        err = TARGET_DB - loudness_db(y)
        if abs(err) < 0.05:
            break
        gain *= 10 ** (err / 20)
    return y


def fade(x, fin=0.002, fout=0.01):
    n = len(x)
    a, b = int(fin * SR), int(fout * SR)
    for i in range(min(a, n)):
        x[i] *= 0.5 - 0.5 * math.cos(math.pi * i / a)
    for i in range(min(b, n)):
        x[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / b)
    return x


def write_wav(path, x):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(round(v * 32767))))) for v in x))


# ---------- sound effects ----------

def sfx_life():
    # bright rising arpeggio of bells: C6 E6 G6 C7, with a sparkle on top
    out = silence(0.95)
    for i, f in enumerate((1046.5, 1318.5, 1568.0, 2093.0)):
        mix_into(out, bell(f, 0.9 - i * 0.07, rate=5 + i), int((0.0 + i * 0.075) * SR), 0.5 + 0.12 * i)
    rng = random.Random(1)
    for i in range(5):
        t = 0.25 + i * 0.07 + rng.uniform(0, 0.02)
        mix_into(out, bell(4186 * (1 + 0.06 * i), 0.25, rate=18, partials=((1, 1.0),)), int(t * SR), 0.12)
    return fade(out)


def sfx_jump():
    # a soft whoosh: noise through a band that sweeps up and back, under a gentle air swell
    rng = random.Random(2)
    n = int(0.38 * SR)
    x = noise(n, rng)
    y = bandpass(x, lambda i: 500 + 1700 * math.sin(math.pi * min(1.0, i / (0.3 * SR))) ** 1.5, q=1.6)
    env = [math.sin(math.pi * min(1.0, i / n)) ** 1.8 * (1 - 0.5 * i / n) for i in range(n)]
    out = mul(y, env)
    flap = mul(osc(wavetable([(1, 1.0)]), 150, int(0.08 * SR)), exp_env(int(0.08 * SR), 40, 0.004))
    mix_into(out, flap, int(0.05 * SR), 0.25)
    return fade(out)


def sfx_coin():
    # metallic clink: two quick strikes, the second a fourth higher
    out = silence(0.45)
    metal = ((1, 1.0), (2.76, 0.45), (5.4, 0.22), (8.9, 0.08))
    mix_into(out, bell(1975.5, 0.3, rate=16, partials=metal), 0, 0.8)
    mix_into(out, bell(2637.0, 0.4, rate=11, partials=metal), int(0.065 * SR), 1.0)
    rng = random.Random(3)
    tick = mul(highpass(noise(int(0.01 * SR), rng), 3000), exp_env(int(0.01 * SR), 400, 0.0005))
    mix_into(out, tick, 0, 0.4)
    mix_into(out, tick, int(0.065 * SR), 0.3)
    return fade(out)


def sfx_magnet():
    # power-up zap: an FM tone sweeping upward with a fast wobble, then a spray of sparkles
    n = int(0.75 * SR)
    out = [0.0] * n
    cph = mph = 0.0
    for i in range(n):
        t = i / SR
        f = 260 * (2 ** (t * 3.2))
        mph += TWO_PI * f * 1.5 / SR
        idx = 3.0 * math.exp(-t * 3)
        cph += TWO_PI * f / SR
        trem = 0.65 + 0.35 * math.sin(TWO_PI * 28 * t)
        env = min(1.0, t / 0.01) * math.exp(-t * 3.4)
        out[i] = math.sin(cph + idx * math.sin(mph)) * trem * env * 0.6
    out = lowpass(out, 5000)
    rng = random.Random(4)
    for i in range(9):
        t = 0.12 + i * 0.055 + rng.uniform(0, 0.02)
        f = rng.uniform(2800, 5200)
        mix_into(out, bell(f, 0.16, rate=25, partials=((1, 1.0), (2.01, 0.2))), int(t * SR), 0.22)
    return fade(out)


def sfx_hit():
    # dull punch: a falling sine thump with a muffled noise smack on top
    n = int(0.45 * SR)
    out = [0.0] * n
    ph = 0.0
    for i in range(n):
        t = i / SR
        f = 45 + 120 * math.exp(-t * 18)
        ph += TWO_PI * f / SR
        out[i] = math.sin(ph) * min(1.0, t / 0.002) * math.exp(-t * 9)
    rng = random.Random(5)
    m = int(0.06 * SR)
    smack = mul(lowpass(noise(m, rng), 900), exp_env(m, 60, 0.001))
    mix_into(out, smack, 0, 1.6)
    body = mul(osc(wavetable([(1, 1.0), (2, 0.3)]), 95, int(0.12 * SR)), exp_env(int(0.12 * SR), 30))
    mix_into(out, body, int(0.005 * SR), 0.35)
    return fade(lowpass(out, 2500))


def _crunch(rng, pitch):
    # a footstep in snow: a burst of tiny ice-grain crackles over a soft low thud
    n = int(0.16 * SR)
    out = [0.0] * n
    for g in range(55):
        t = rng.uniform(0, 0.1) ** 1.3 / (0.1 ** 0.3)
        gl = int(rng.uniform(0.002, 0.006) * SR)
        grain = mul(noise(gl, rng), exp_env(gl, rng.uniform(500, 1200), 0.0003))
        mix_into(out, grain, int(t * SR), rng.uniform(0.2, 1.0) * math.exp(-t * 18))
    out = bandpass(out, lambda i: 2200 * pitch, q=0.9)
    thud = mul(lowpass(noise(int(0.05 * SR), rng), 250), exp_env(int(0.05 * SR), 50, 0.003))
    mix_into(out, thud, 0, 1.2)
    return out


def sfx_run():
    # two footsteps per loop; rendered on a ring so the loop has no seam
    n = int(0.6 * SR)
    out = [0.0] * n
    rng = random.Random(6)
    mix_into(out, _crunch(rng, 1.0), int(0.01 * SR), 1.0, wrap=True)
    mix_into(out, _crunch(rng, 0.85), int(0.31 * SR), 0.9, wrap=True)
    return out


# ---------- theme tune ----------

NOTE_INDEX = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9, "A#": 10, "B": 11}


def freq(name):
    pitch, octave = name[:-1], int(name[-1])
    midi = 12 * (octave + 1) + NOTE_INDEX[pitch]
    return 440.0 * 2 ** ((midi - 69) / 12)


class Synth:
    def __init__(self):
        self.cache = {}
        self.lead_table = wavetable([(k, math.sin(math.pi * k * 0.3) / k) for k in range(1, 12)])
        self.reed_table = wavetable([(1, 1.0), (2, 0.5), (3, 0.33), (4, 0.2), (5, 0.12), (6, 0.08)])
        self.bass_table = wavetable([(1, 1.0), (2, 0.45), (3, 0.18), (4, 0.08)])
        self.rng = random.Random(99)

    def note(self, kind, name, beats, beat_s):
        key = (kind, name, beats)
        if key in self.cache:
            return self.cache[key]
        f = freq(name)
        dur = beats * beat_s
        if kind == "lead":
            n = int((dur + 0.08) * SR)
            x = osc(self.lead_table, f, n, vib_rate=5.5, vib_depth=0.004, vib_delay=0.12)
            x = mul(x, adsr(n, 0.006, 0.08, 0.72, 0.07, hold=dur * 0.92))
        elif kind == "glock":
            x = bell(f, min(1.2, dur + 0.6), rate=4.5, partials=((1, 1.0), (2.76, 0.3), (5.4, 0.12)))
        elif kind == "chord":
            n = int(0.26 * SR)
            x = mul(osc(self.reed_table, f, n), adsr(n, 0.004, 0.05, 0.55, 0.08, hold=0.15))
        elif kind == "bass":
            n = int(min(dur, 0.9) * SR)
            x = mul(osc(self.bass_table, f, n), adsr(n, 0.004, 0.22, 0.45, 0.06))
        self.cache[key] = x
        return x

    def kick(self):
        if "kick" not in self.cache:
            n = int(0.22 * SR)
            ph, x = 0.0, [0.0] * n
            for i in range(n):
                t = i / SR
                ph += TWO_PI * (48 + 90 * math.exp(-t * 35)) / SR
                x[i] = math.sin(ph) * math.exp(-t * 14) * min(1.0, t / 0.001)
            self.cache["kick"] = x
        return self.cache["kick"]

    def snare(self):
        if "snare" not in self.cache:
            rng = random.Random(7)
            n = int(0.16 * SR)
            x = mul(highpass(noise(n, rng), 1200), exp_env(n, 26, 0.001))
            tone = mul(osc(wavetable([(1, 1.0)]), 190, n), exp_env(n, 40))
            mix_into(x, tone, 0, 0.5)
            self.cache["snare"] = x
        return self.cache["snare"]

    def jingle(self, accent):
        key = ("jingle", accent)
        if key not in self.cache:
            rng = random.Random(8 + accent)
            n = int(0.12 * SR)
            x = [0.0] * n
            # a sleigh bell shake: a cluster of tiny metal hits
            for _ in range(9):
                t = rng.uniform(0, 0.03)
                hit = bell(rng.uniform(5200, 7600), 0.05, rate=60, partials=((1, 1.0), (1.41, 0.5)))
                mix_into(x, hit, int(t * SR), rng.uniform(0.3, 1.0))
            x = mul(highpass(x, 3000), exp_env(n, 28, 0.001))
            self.cache[key] = x
        return self.cache[key]


def theme():
    beat_s = 60.0 / score.TEMPO
    beat = int(round(beat_s * SR))
    bars = score.arrangement()
    total = len(bars) * 4 * beat
    mixbus = {k: [0.0] * total for k in ("lead", "glock", "chord", "bass", "drums")}
    syn = Synth()
    for b, bar in enumerate(bars):
        t0 = b * 4 * beat
        # melody
        pos = 0.0
        for name, beats in bar["melody"]:
            if name != "r":
                at = t0 + int(round(pos * beat))
                mix_into(mixbus["lead"], syn.note("lead", name, beats, beat_s), at, 0.6, wrap=True)
                if bar["glock"]:
                    up = name[:-1] + str(int(name[-1]) + 1)
                    mix_into(mixbus["glock"], syn.note("glock", up, beats, beat_s), at, 0.28, wrap=True)
            pos += beats
        # oom-pah: bass on 1 and 3, chord stabs on 2 and 4
        for half, chord in enumerate(bar["chords"]):
            root, fifth, tones = score.CHORDS[chord]
            mix_into(mixbus["bass"], syn.note("bass", root if half == 0 or bar["light"] else fifth, 2, beat_s),
                     t0 + half * 2 * beat, 0.45, wrap=True)
            for tone in tones:
                mix_into(mixbus["chord"], syn.note("chord", tone, 1, beat_s), t0 + (half * 2 + 1) * beat, 0.3,
                         wrap=True)
        # drums: kick on 1 and 3, snare on 2 and 4, sleigh bells on every eighth
        for q in range(4):
            at = t0 + q * beat
            if q in (0, 2):
                mix_into(mixbus["drums"], syn.kick(), at, 0.7, wrap=True)
            elif not bar["light"]:
                mix_into(mixbus["drums"], syn.snare(), at, 0.45, wrap=True)
            for e in range(2):
                mix_into(mixbus["drums"], syn.jingle(e), at + e * beat // 2, 0.35 if e else 0.2, wrap=True)
    mixed = [0.0] * total
    for bus in mixbus.values():
        mix_into(mixed, bus, 0)
    # a little room: a few quiet echoes, wrapped so the loop stays seamless
    wet = [0.0] * total
    for delay, g in ((0.043, 0.22), (0.071, 0.17), (0.113, 0.12), (0.167, 0.08), (0.241, 0.05)):
        mix_into(wet, mixed, int(delay * SR), g, wrap=True)
    mix_into(mixed, lowpass(wet, 3500), 0, 1.0)
    # the loop point: ease out and back in over a few milliseconds so no decoder can click there
    return fade(mixed, 0.004, 0.012)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    sounds = {
        "life.wav": sfx_life(), "jump.wav": sfx_jump(), "coin.wav": sfx_coin(), "magnet.wav": sfx_magnet(),
        "hit.wav": sfx_hit(), "run.wav": sfx_run(), "theme.wav": theme(),
    }
    for name, x in sounds.items():
        y = normalise(x)
        write_wav(os.path.join(out_dir, name), y)
        peak = max(abs(v) for v in y)
        print(f"sound: {name:11s} {len(y) / SR:6.2f} s  loudness {loudness_db(y):6.1f} dBFS  peak "
              f"{20 * math.log10(peak):5.1f} dBFS")


if __name__ == "__main__":
    main()
