#!/usr/bin/env python3
"""Write the peer workload: the same 32 voices as a Vellamorn song source and
as a Csound orchestra and score, so that the two programs' costs can be set
side by side (compare.sh does the timing).

Every voice is a band-limited sawtooth into a fourth-order (24 dB per octave)
Butterworth low-pass two octaves above the note, into an exponential
attack-decay-sustain-release envelope. Thirty chords of 32 distinct notes play
one after another, every two seconds: each note is held 1.75 s and released in
0.15 s, so the 32 voices are free again before the next chord and no voice is
ever stolen or dropped. The audio is 60 s at 44100 Hz, stereo.

The "fx" variant adds a stereo feedback delay and a reverberator behind the
voices' sum, once for the whole bus.

Run by hand after changing the workload (python3 bench/peer/make_workload.py);
the files it writes are kept in the repository. --check fails when they differ
from what it would write.
"""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

VOICES = 32
CHORDS = 30
CHORD_SECONDS = 2.0
HOLD_SECONDS = 1.75
SECONDS = 60
RATE = 44100
LOWEST, HIGHEST = 36, 84  # C-2 (65 Hz) up to C-6 (1047 Hz)
CUTOFF_SEMITONES = 24  # four times the note's frequency

ATTACK, DECAY, SUSTAIN_DB, RELEASE = 0.01, 0.3, -12.0, 0.15
VOICE_GAIN_DB = -36.0
# What Csound's voice amplitude must be to come out about as loud as the
# Vellamorn voice: the key-tracked low-pass there plays about 5.5 dB up, and
# the mix goes to 16 bits at 0.707.
CSOUND_AMP = round(10 ** (VOICE_GAIN_DB / 20) * 1.89 * 0.707, 4)

# The bus effects of the fx variant.
DELAY_SECONDS, DELAY_DECAY_DB_PER_S, DELAY_WET_DB = 0.375, -12.0, -9.0
REVERB_WET_DB = -12.0

# Vellamorn's timing: a row is 15 / tempo seconds.
TEMPO = 120  # rows of 0.125 s
ROW_SECONDS = 15.0 / TEMPO
ROWS = 80  # ten seconds a pattern, five chords
POSITIONS = SECONDS * TEMPO // 15 // ROWS
CHORD_ROWS = round(CHORD_SECONDS / ROW_SECONDS)
HOLD_ROWS = round(HOLD_SECONDS / ROW_SECONDS)
assert POSITIONS * ROWS * ROW_SECONDS == SECONDS and ROWS % CHORD_ROWS == 0
assert POSITIONS * ROWS // CHORD_ROWS == CHORDS

# Voice-samples the workload renders: every note from its start to the end
# of its release.
VOICE_SAMPLES = round(VOICES * CHORDS * (HOLD_SECONDS + RELEASE) * RATE)

NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def note_name(n):
    return f"{NOTE_NAMES[n % 12]}{n // 12 - 1}"


def chords():
    """Thirty chords of 32 distinct notes, the same every run."""
    rng = random.Random(32)
    return [sorted(rng.sample(range(LOWEST, HIGHEST + 1), VOICES)) for _ in range(CHORDS)]


def header(comment, fx):
    what = "with a delay and a reverberator on the bus" if fx else "dry"
    return [
        f"{comment} Peer workload, {what}. Written by bench/peer/make_workload.py:",
        f"{comment} edit that script, not this file. {VOICES} voices of band-limited sawtooth ->",
        f"{comment} 24 dB/octave low-pass at 4x the note frequency -> exponential ADSR;",
        f"{comment} {CHORDS} chords of {VOICES} notes, {SECONDS} s at {RATE} Hz stereo.",
        f"{comment} voice-samples: {VOICE_SAMPLES}",
    ]


def song_source(fx):
    lines = header("#", fx)
    lines += [
        f"tempo {TEMPO}",
        f"rows {ROWS}",
        "",
        "instrument 0 voices",
        "  settings voiceMode poly glideTime 0 glideCurve 0 spare 0",
        "  voice 0 osc",
        "    waveform saw",
        "  voice 4 filter",
        "    in 0 <- 0.0",
        f"    mode lowpass  slope 2  cutoff {CUTOFF_SEMITONES}  resonance 0",
        "  voice 8 ampenv",
        "    in 0 <- 4.0",
        f"    customShapes 0  attackTime {ATTACK}  decayTime {DECAY}  sustainGain {SUSTAIN_DB:g}  "
        f"releaseTime {RELEASE}",
        "  voice 32 mixer",
        "    in 0 <- 8.0",
        f"    gain0 {VOICE_GAIN_DB:g}",
        "  channel 0 voicebus",
    ]
    last = 0
    if fx:
        lines += [
            "  channel 1 delay",
            "    in 0 <- 0.0",
            f"    delayTime {DELAY_SECONDS}  decayRate {DELAY_DECAY_DB_PER_S:g}  dryDb 0  wetDb {DELAY_WET_DB:g}"
            "  routing 0",
            "  channel 2 reverb",
            "    in 0 <- 1.0",
            "    room 0  matrix 3  size 20  lowDecay -30  highDecay -60  modRate 0.3  modDepth 0.2  "
            f"inputAngle 10  outputAngle 40  dryLevel 0  wetLevel {REVERB_WET_DB:g}",
        ]
        last = 2
    lines += [
        "  channel 29 gain",
        f"    in 0 <- {last}.0",
        "    gain 0",
        "",
        "track 0",
        "  order " + " ".join(str(p + 1) for p in range(POSITIONS)),
    ]
    all_chords = chords()
    per_pattern = ROWS // CHORD_ROWS
    for p in range(POSITIONS):
        lines.append(f"  pattern {p + 1}")
        for c in range(per_pattern):
            notes = all_chords[p * per_pattern + c]
            row = c * CHORD_ROWS
            lines += [f"  {row:3d} {note_name(n)}" for n in notes]
            lines += [f"  {row + HOLD_ROWS:3d} off {note_name(n)}" for n in notes]
    return "\n".join(lines) + "\n"


def csound_source(fx):
    lines = ["<CsoundSynthesizer>", "<CsOptions>", "-d -m0", "</CsOptions>", "<CsInstruments>"]
    lines += header(";", fx)
    # Vellamorn's ADSR ends its release at silence; mxadsr's exponential
    # segments stop at a floor of 0.001 (-60 dB) instead, near enough.
    lines += [
        f"sr = {RATE}",
        "ksmps = 64",
        "nchnls = 2",
        "0dbfs = 1",
        "",
    ]
    if fx:
        lines += ["gaL init 0", "gaR init 0", ""]
    lines += [
        "instr 1",
        "  ifreq = cpsmidinn(p4)",
        f"  aenv mxadsr {ATTACK}, {DECAY}, {10 ** (SUSTAIN_DB / 20):.6f}, {RELEASE}",
        f"  asaw vco2 {CSOUND_AMP}, ifreq",
        "  ; fourth-order Butterworth low-pass",
        f"  aflt clfilt asaw, ifreq * {2 ** (CUTOFF_SEMITONES / 12):g}, 0, 4",
        "  aout = aflt * aenv",
    ]
    if fx:
        lines += ["  gaL += aout", "  gaR += aout"]
    else:
        lines += ["  outs aout, aout"]
    lines += ["endin", ""]
    if fx:
        feedback = 10 ** (DELAY_DECAY_DB_PER_S * DELAY_SECONDS / 20)
        wet = 10 ** (DELAY_WET_DB / 20)
        lines += [
            "; The bus: a stereo feedback delay, then a reverberator.",
            "instr 99",
            f"  adl delayr {DELAY_SECONDS}",
            f"  delayw gaL + adl * {feedback:.6f}",
            f"  adr delayr {DELAY_SECONDS}",
            f"  delayw gaR + adr * {feedback:.6f}",
            f"  al = gaL + adl * {wet:.6f}",
            f"  ar = gaR + adr * {wet:.6f}",
            "  arl, arr reverbsc al, ar, 0.8, 10000",
            f"  outs al + arl * {10 ** (REVERB_WET_DB / 20):.6f}, ar + arr * {10 ** (REVERB_WET_DB / 20):.6f}",
            "  clear gaL, gaR",
            "endin",
            "",
        ]
    lines += ["</CsInstruments>", "<CsScore>"]
    if fx:
        lines.append(f"i 99 0 {SECONDS}")
    for c, notes in enumerate(chords()):
        start = c * CHORD_SECONDS
        lines += [f"i 1 {start:g} {HOLD_SECONDS} {n}" for n in notes]
    # The score lasts the whole minute, as the renderer's file does.
    lines += [f"f 0 {SECONDS}", "e", "</CsScore>", "</CsoundSynthesizer>"]
    return "\n".join(lines) + "\n"


def outputs():
    return {
        "peer32.song": song_source(False),
        "peer32.csd": csound_source(False),
        "peer32fx.song": song_source(True),
        "peer32fx.csd": csound_source(True),
    }


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, text in outputs().items():
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("out of date (run bench/peer/make_workload.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
