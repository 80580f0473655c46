#!/usr/bin/env python3
"""Write song/vellamorn.song: Vellamorn's score and its fourteen instruments.

Run by hand (python3 tools/compose/compose.py); the build compiles the file it
writes. The bass (instrument 0 and track 0) is kept verbatim in
bass_instrument.song and bass_track.song next to this script: its order list,
its first and last patterns and its instrument are the song's fixed frame, and
everything else is composed around them here.

The script counts what the tables will hold (patterns, entries, notes,
velocities, parameter events, device records, connections, routes, parameter
values, commands per channel) and prints the counts, so that a change to the
score shows at once what it does to the song's figures. --check makes it fail
when a figure is off.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(ROOT, "song", "vellamorn.song")

POSITIONS = 45
ROWS = 128
Q = 4  # rows per sixteenth note of the groove

# ---------------------------------------------------------------------------
# Devices

PARAMS = {
    "osc": ["waveform", "transpose", "fineTune", "pulseWidth", "noiseType", "noiseColour", "phaseNoise"],
    "filter": ["mode", "slope", "cutoff", "resonance", "resonanceWidth", "bandwidth"],
    "ampenv": ["spare1", "customShapes", "spare3", "spare4", "attackTime", "decayTime", "sustainGain",
               "releaseTime", "spare9", "spare10", "attackShape", "decayShape", "releaseShape"],
    "mixer": ["gain0", "gain1", "gain2", "gain3"],
    "voicebus": [],
    "gain": ["gain"],
    "splitter": [],
    "delay": ["syncIndex", "delayTime", "decayRate", "dryDb", "wetDb", "routing"],
    "chorus": ["tapCount", "baseDelay", "depth", "rate", "spread", "stereoOffset", "drift", "dryLevel",
               "wetLevel"],
    "reverb": ["room", "matrix", "size", "lowDecay", "highDecay", "modRate", "modDepth", "inputAngle",
               "outputAngle", "dryLevel", "wetLevel"],
    "eq": ["lowGain", "highGain"],
    "shaper": ["shape", "driveDb", "outputDb", "amount"],
    "spectral": ["transpose", "fineTune", "unisonMode", "detune1", "detune2", "padMode", "padStereo",
                 "profile", "widthScale", "widthExponent", "detuneScale", "detuneExponent", "seed"]
                + ["stage%d%s" % (k, a) for k in range(5) for a in ("Op", "Arg0", "Arg1", "Arg2")],
    "lfo": ["waveform", "division", "rateHz", "amplitude", "phaseOffset", "fmDepth", "amDepth", "pmDepth"],
    "envmod": ["spare1", "spare2", "spare3", "spare4", "attackTime", "decayTime", "sustainLevel",
               "releaseTime"],
    "samplehold": ["division", "rateHz", "amplitude"],
}
TYPES = {"osc": 0, "filter": 1, "ampenv": 2, "mixer": 3, "voicebus": 4, "gain": 5, "splitter": 7,
         "delay": 10, "chorus": 11, "reverb": 12, "eq": 13, "shaper": 15, "spectral": 16,
         "lfo": 0, "envmod": 1, "samplehold": 2}


def fmt(v):
    if isinstance(v, int):
        return str(v)
    s = ("%.6f" % v).rstrip("0").rstrip(".")
    return s if s not in ("-0", "") else "0"


class Device:
    def __init__(self, level, slot, kind, values, inputs=(), routes=(), note=""):
        assert len(values) <= len(PARAMS[kind]), (kind, len(values))
        self.level, self.slot, self.kind = level, slot, kind
        self.values, self.inputs, self.routes, self.note = list(values), list(inputs), list(routes), note


class Instrument:
    def __init__(self, channel, label, comment, settings=("poly", 0, 0.5, 0)):
        self.channel, self.label, self.comment, self.settings = channel, label, comment, settings
        self.devices = []

    def add(self, level, slot, kind, values, inputs=(), routes=(), note=""):
        self.devices.append(Device(level, slot, kind, values, inputs, routes, note))
        return self

    def text(self):
        out = ["instrument %d %s" % (self.channel, self.label)]
        out += ["  # " + line for line in self.comment.strip().splitlines()]
        mode, glide, curve, spare = self.settings
        out.append("  settings voiceMode %s glideTime %s glideCurve %s spare %s" % (mode, fmt(glide), fmt(curve), fmt(spare)))
        for d in self.devices:
            head = "  %s %d %s" % ({"voice": "voice", "channel": "channel", "mod": "mod"}[d.level], d.slot, d.kind)
            if d.note:
                head += "   # " + d.note
            out.append(head)
            for (i, s, o) in d.inputs:
                out.append("    in %d <- %d.%d" % (i, s, o))
            pairs = ["%s %s" % (n, fmt(v)) for n, v in zip(PARAMS[d.kind], d.values)]
            for k in range(0, len(pairs), 6):
                out.append("    " + "  ".join(pairs[k:k + 6]))
            for (lvl, slot, inp, amt) in d.routes:
                out.append("    route %s %d %s %s" % (lvl, slot, inp, fmt(amt)))
        return "\n".join(out) + "\n"

    def figures(self):
        f = {"voice": 0, "channel": 0, "mod": 0, "conn": 0, "routes": 0, "params": 4, "spectral": 0,
             "delays": 0, "types_voice": set(), "types_channel": set()}
        for d in self.devices:
            f[d.level] += 1
            f["conn"] += len(d.inputs)
            f["routes"] += len(d.routes)
            f["params"] += len(d.values)
            if d.kind == "spectral":
                f["spectral"] += 1
            if d.kind == "delay" and d.level == "channel":
                f["delays"] += 1
            if d.level in ("voice", "channel"):
                f["types_" + d.level].add(TYPES[d.kind])
        f["commands"] = f["voice"] + f["channel"] + f["mod"] + f["conn"] + f["params"] + f["routes"]
        return f


def env(attack, decay, sustain_db, release, attack_shape=0.3):
    """Amplitude envelope values with custom shapes (decay and release curves 0.7)."""
    assert 0 <= attack <= 1 and 0 <= decay <= 1 and 0 <= release <= 1 and -100 <= sustain_db <= -3
    return [0, 1, 0, 0, attack, decay, sustain_db, release, 0, 0, attack_shape, 0.7, 0.7]


def spectral(stages, transpose=0, fine=0, unison=0, d1=0.0, d2=0.0, pad=0, pad_stereo=0, profile=0,
             width=0.0, width_exp=0.0, detune=0.0, detune_exp=0.0, seed=0):
    stages = list(stages) + [(0, 0, 0)] * (5 - len(stages))
    values = [transpose, fine, unison, d1, d2, pad, pad_stereo, profile, width, width_exp, detune, detune_exp, seed]
    for (op, a0, a1) in stages:
        values += [op, a0, a1, 0]
    return values


def reverb(size, low, high, wet, dry=0, matrix=12, room=0, angle_in=30, angle_out=45):
    return [room, matrix, size, low, high, 0.5, 0.002, angle_in, angle_out, dry, wet]


# Waveforms of the oscillator, modes of the filter.
SAW, PULSE, NOISE, SINE = 0, 1, 2, 3
LP, HP, BP = 0, 1, 2


MIX_TRIM_DB = -1.7
# The lead's channel clip: the drive the song starts from (it adds 2 in the
# climax, 3 in the final push) and the level after it.
LEAD_DRIVE = 27
LEAD_OUT = -14.5


def instruments():
    ins = []

    pad = Instrument(1, "pad", """
A slow pad: a spectral oscillator in pad mode (every harmonic spread into a
band of detuned partials, the right channel half a table away), a gentle
low-pass per voice and a long envelope; the channel filter breathes once per
pattern and the song opens it over the intro; chorus and a large room.""")
    pad.add("voice", 0, "spectral", spectral([(1, 0, 0), (9, 0, -3.5), (6, 5, 7)], pad=1, pad_stereo=1,
                                             profile=0, width=0.018, width_exp=1.1, detune=0.0015,
                                             detune_exp=0.6, seed=11))
    pad.add("voice", 4, "filter", [LP, 1, 40, 0, 0.5, 1], [(0, 0, 0)])
    pad.add("voice", 8, "ampenv", env(0.9, 1.0, -3, 1.0, 0.5), [(0, 4, 0)])
    pad.add("voice", 32, "mixer", [-6, 0, 0, 0], [(0, 8, 0)])
    pad.add("channel", 0, "voicebus", [])
    pad.add("channel", 6, "filter", [LP, 1, 96, 2, 0.5, 1], [(0, 0, 0)], note="the intro opens it")
    pad.add("channel", 12, "chorus", [3, 0.012, 0.004, 0.31, 1, 0.5, 0.3, 0, -5], [(0, 6, 0)])
    pad.add("channel", 17, "reverb", reverb(34, -20, -34, -8), [(0, 12, 0)])
    pad.add("channel", 29, "gain", [0], [(0, 17, 0)])
    pad.add("mod", 4, "lfo", [0, 15, 0, 1, 0, 0, 0, 0], routes=[("channel", 6, "cutoff", 10)],
            note="one slow breath per pattern")
    ins.append(pad)

    lead = Instrument(2, "lead", """
The theme's voice: one gliding voice of sawtooth, pulse and a sub sine an
octave down, a resonant low-pass and a soft saturator; a vibrato LFO locked to
the sixteenth note; at channel level a drive the song turns up for the climax, a
ping-pong echo a dotted eighth long and a room.""", ("mono", 0.035, 0.75, 0))
    lead.add("voice", 0, "osc", [SAW, 0, -0.09, 0, 0, 0, 0], note="the vibrato bends it 0.09 either way")
    lead.add("voice", 1, "osc", [PULSE, 0, 0, 0.32, 0, 0, 0])
    lead.add("voice", 2, "osc", [SINE, -12, 0, 0, 0, 0, 0])
    lead.add("voice", 3, "mixer", [0, -5, -6, 0], [(0, 0, 0), (1, 1, 0), (2, 2, 0)])
    lead.add("voice", 4, "filter", [LP, 2, 38, 5, 0.5, 1], [(0, 3, 0)])
    lead.add("voice", 8, "ampenv", env(0.006, 0.3, -3, 0.16, 0.3), [(0, 4, 0)])
    lead.add("voice", 12, "shaper", [1, 2, -2, 0.25], [(0, 8, 0)])
    lead.add("voice", 32, "mixer", [-21.5, 0, 0, 0], [(0, 12, 0)])
    lead.add("channel", 0, "voicebus", [])
    lead.add("channel", 10, "shaper", [2, LEAD_DRIVE, LEAD_OUT, 0], [(0, 0, 0)],
             note="a hard clip that keeps the lead's peaks; the song sets the drive")
    lead.add("channel", 13, "delay", [12, 0, -9, 0, -11, 2], [(0, 10, 0)])
    lead.add("channel", 17, "reverb", reverb(22, -14, -30, -15), [(0, 13, 0)])
    lead.add("channel", 29, "gain", [0], [(0, 17, 0)])
    lead.add("mod", 16, "lfo", [0, 5, 0, 1, 0, 0, 0, 0], routes=[("voice", 0, "pitch", 0.18)],
             note="vibrato at 7.1 Hz, once per sixteenth")
    ins.append(lead)

    arp = Instrument(3, "arp", """
Sixteenth-note arpeggios: a hollow (odd-harmonic) spectral tone, detuned
left against right, plucked by a short envelope. The channel filter sweeps
once per bar (an LFO whose depth the song sets), then a stereo splitter sends
only the right side through a dotted-eighth echo, so the echoes answer from
the right.""")
    arp.add("voice", 0, "spectral", spectral([(1, 0, 0), (6, 1, 2), (9, 0, -1.5)], unison=3, d1=0.003))
    arp.add("voice", 4, "filter", [LP, 1, 30, 5, 0.5, 1], [(0, 0, 0)])
    arp.add("voice", 8, "ampenv", env(0.002, 0.17, -30, 0.09, 0.2), [(0, 4, 0)])
    arp.add("voice", 12, "shaper", [1, 3, -3, 0.3], [(0, 8, 0)])
    arp.add("voice", 32, "mixer", [-3, 0, 0, 0], [(0, 12, 0)])
    arp.add("channel", 0, "voicebus", [])
    arp.add("channel", 6, "filter", [LP, 1, 94, 6, 0.5, 1], [(0, 0, 0)])
    arp.add("channel", 7, "splitter", [], [(0, 6, 0)])
    arp.add("channel", 12, "delay", [12, 0, -7, 0, -4, 0], [(0, 7, 1)], note="the right side only")
    arp.add("channel", 15, "mixer", [0, 0, 0, 0], [(0, 7, 0), (1, 12, 0)])
    arp.add("channel", 29, "gain", [0], [(0, 15, 0)])
    arp.add("mod", 4, "lfo", [0, 9, 0, 0.5, 0, 0, 0, 0], routes=[("channel", 6, "cutoff", 36)],
            note="a sweep per bar; the song sets its depth")
    ins.append(arp)

    strings = Instrument(4, "strings", """
Sustained chords: two detuned copies of a soft sawtooth spectrum, both in
both sides (so the low end folds to mono; the chorus and the hall give the
width), with a quiet sawtooth an octave up for shimmer; slow attack; chorus,
a hall, and a low shelf the song pulls down while the bass is busy.""")
    strings.add("voice", 0, "spectral", spectral([(1, 0, 0), (9, 0, -4.5)], unison=1, d1=0.004, d2=0.0016))
    strings.add("voice", 1, "osc", [SAW, 12, -0.05, 0, 0, 0, 0])
    strings.add("voice", 2, "mixer", [0, -16, 0, 0], [(0, 0, 0), (1, 1, 0)])
    strings.add("voice", 4, "filter", [LP, 1, 36, 2, 0.5, 1], [(0, 2, 0)])
    strings.add("voice", 8, "ampenv", env(0.35, 0.8, -3, 0.7, 0.5), [(0, 4, 0)])
    strings.add("voice", 32, "mixer", [-11.5, 0, 0, 0], [(0, 8, 0)])
    strings.add("channel", 0, "voicebus", [])
    strings.add("channel", 11, "chorus", [2, 0.015, 0.003, 0.23, 1, 0.25, 0.2, 0, -4], [(0, 0, 0)])
    strings.add("channel", 17, "reverb", reverb(30, -20, -34, -10, angle_in=20, angle_out=60), [(0, 11, 0)])
    strings.add("channel", 22, "eq", [-3, 3], [(0, 17, 0)], note="low shelf the song moves")
    strings.add("channel", 29, "gain", [0], [(0, 22, 0)])
    strings.add("mod", 4, "lfo", [0, 7, 0, 1, 160, 0, 0, 0], routes=[("voice", 32, "gain0", -5)],
                note="ducks 5 dB just after every beat, under the kick")
    ins.append(strings)

    bells = Instrument(5, "bells", """
Bells: a sparse spectrum (fundamental, octave, double octave, a flat
seventh and a tenth harmonic) detuned left against right, a sine two octaves
up for the strike, a long ringing envelope; an eighth-note ping-pong echo and
a big room.""")
    bells.add("voice", 0, "spectral", spectral([(4, 0, 0), (4, 1, -11), (4, 3, -5), (4, 6, -11), (4, 9, -17)],
                                               unison=3, d1=0.0015))
    bells.add("voice", 1, "osc", [SINE, 24, 0, 0, 0, 0, 0])
    bells.add("voice", 2, "mixer", [0, -13, 0, 0], [(0, 0, 0), (1, 1, 0)])
    bells.add("voice", 4, "filter", [HP, 0, 0, 0, 0.5, 1], [(0, 2, 0)])
    bells.add("voice", 8, "ampenv", env(0.001, 1.0, -40, 1.0, 0.1), [(0, 4, 0)])
    bells.add("voice", 32, "mixer", [-1, 0, 0, 0], [(0, 8, 0)])
    bells.add("channel", 0, "voicebus", [])
    bells.add("channel", 12, "delay", [6, 0, -12, 0, -9, 2], [(0, 0, 0)])
    bells.add("channel", 18, "reverb", reverb(40, -16, -28, -7, matrix=5), [(0, 12, 0)])
    bells.add("channel", 29, "gain", [0], [(0, 18, 0)])
    ins.append(bells)

    kick = Instrument(6, "kick", """
Kick: a sine whose pitch an envelope drops three octaves in 45 ms, with a
short band-passed noise click, saturated per voice; at channel level a
low-pass the song closes for filtered build-ups, a drive and a low shelf.""")
    kick.add("voice", 0, "osc", [SINE, 0, 0, 0, 0, 0, 0])
    kick.add("voice", 1, "osc", [NOISE, 0, 0, 0, 0, 0, 0])
    kick.add("voice", 3, "filter", [BP, 1, 64, 0, 0.5, 1.5], [(0, 1, 0)])
    kick.add("voice", 5, "ampenv", env(0.0005, 0.008, -100, 0.006, 0.05), [(0, 3, 0)], note="the click")
    kick.add("voice", 8, "ampenv", env(0.001, 0.15, -100, 0.05, 0.05), [(0, 0, 0)], note="the body")
    kick.add("voice", 12, "shaper", [1, 4, -2, 0.45], [(0, 8, 0)])
    kick.add("voice", 32, "mixer", [-2, -12, 0, 0], [(0, 12, 0), (1, 5, 0)])
    kick.add("mod", 16, "envmod", [0, 0, 0, 0, 0, 0.04, 0, 0.03], routes=[("voice", 0, "pitch", 36)],
             note="the pitch drop")
    kick.add("channel", 0, "voicebus", [])
    kick.add("channel", 6, "filter", [LP, 1, 96, 0, 0.5, 1], [(0, 0, 0)])
    kick.add("channel", 10, "shaper", [2, 22, -14, 0], [(0, 6, 0)])
    kick.add("channel", 22, "eq", [1.5, 0], [(0, 10, 0)])
    kick.add("channel", 29, "gain", [0], [(0, 22, 0)])
    ins.append(kick)

    snare = Instrument(7, "snare", """
Snare: high-passed white noise with its own envelope over a sine body whose
pitch drops an octave; both summed and saturated; a bright shelf and a short
room.""")
    snare.add("voice", 0, "osc", [NOISE, 0, 0, 0, 0, 0, 0])
    snare.add("voice", 1, "osc", [SINE, 0, 0, 0, 0, 0, 0])
    snare.add("voice", 3, "filter", [BP, 2, 55, 3, 0.5, 2], [(0, 0, 0)], note="about 1.7 to 7 kHz")
    snare.add("voice", 5, "ampenv", env(0.001, 0.17, -100, 0.1, 0.05), [(0, 3, 0)], note="the rattle")
    snare.add("voice", 6, "ampenv", env(0.001, 0.08, -100, 0.05, 0.05), [(0, 1, 0)], note="the body")
    snare.add("voice", 10, "mixer", [0, -5, 0, 0], [(0, 5, 0), (1, 6, 0)])
    snare.add("voice", 12, "shaper", [1, 6, -8, 0.6], [(0, 10, 0)])
    snare.add("voice", 32, "mixer", [-10, 0, 0, 0], [(0, 12, 0)])
    snare.add("mod", 16, "envmod", [0, 0, 0, 0, 0, 0.03, 0, 0.02], routes=[("voice", 1, "pitch", 12)])
    snare.add("channel", 0, "voicebus", [])
    snare.add("channel", 13, "eq", [-2, 0], [(0, 0, 0)])
    snare.add("channel", 17, "reverb", reverb(16, -20, -40, -13, matrix=3), [(0, 13, 0)])
    snare.add("channel", 29, "gain", [0], [(0, 17, 0)])
    ins.append(snare)

    hats = Instrument(8, "hats", """
Hi-hats: white noise and a high pulse for a metallic edge, high-passed per
voice, short envelope (a held note rings as an open hat); the channel
low-pass jumps to a new random brightness every eighth note (a
sample-and-hold), around a cutoff the song sets per section.""")
    hats.add("voice", 0, "osc", [NOISE, 0, 0, 0, 0, 0, 0])
    hats.add("voice", 1, "osc", [PULSE, 7, 0.31, 0.5, 0, 0, 0])
    hats.add("voice", 2, "mixer", [0, -14, 0, 0], [(0, 0, 0), (1, 1, 0)])
    hats.add("voice", 4, "filter", [HP, 2, 14, 4, 0.5, 1], [(0, 2, 0)])
    hats.add("voice", 8, "ampenv", env(0.001, 0.055, -22, 0.05, 0.05), [(0, 4, 0)])
    hats.add("voice", 32, "mixer", [-2, 0, 0, 0], [(0, 8, 0)])
    hats.add("channel", 0, "voicebus", [])
    hats.add("channel", 6, "filter", [BP, 1, 84, 0, 0.5, 6], [(0, 0, 0)])
    hats.add("channel", 13, "chorus", [2, 0.01, 0.003, 0.8, 1, 0.5, 0.2, 0, -4], [(0, 6, 0)], note="spreads the hats")
    hats.add("channel", 29, "gain", [0], [(0, 13, 0)])
    hats.add("mod", 2, "samplehold", [6, 0, 1], routes=[("channel", 6, "cutoff", 8)],
             note="a new brightness every eighth")
    ins.append(hats)

    chords = Instrument(9, "chords", """
Off-beat chord stabs: a supersaw made of four detuned copies of a full
sawtooth spectrum, two per side, through a resonant low-pass that an
envelope snaps open; an LFO locked to the sixteenth note pulses the level (the song sets the
depth of that gate); channel low-pass for sweeps, chorus and a room.""")
    chords.add("voice", 0, "spectral", spectral([(1, 0, 0), (9, 0, -1)], fine=0.04, unison=4, d1=0.006, d2=0.002))
    chords.add("voice", 4, "filter", [LP, 1, 16, 4, 0.5, 1], [(0, 0, 0)])
    chords.add("voice", 8, "ampenv", env(0.002, 0.26, -16, 0.12, 0.2), [(0, 4, 0)])
    chords.add("voice", 12, "shaper", [1, 3, -5, 0.6], [(0, 8, 0)])
    chords.add("voice", 32, "mixer", [-9, 0, 0, 0], [(0, 12, 0)])
    chords.add("mod", 16, "envmod", [0, 0, 0, 0, 0.001, 0.18, 0.12, 0.1], routes=[("voice", 4, "cutoff", 24)])
    chords.add("mod", 4, "lfo", [0, 5, 0, 0, 0, 0, 0, 0], routes=[("voice", 32, "gain0", -14)],
               note="the gate; the song sets its depth")
    chords.add("channel", 0, "voicebus", [])
    chords.add("channel", 6, "filter", [LP, 1, 96, 3, 0.5, 1], [(0, 0, 0)])
    chords.add("channel", 11, "chorus", [2, 0.01, 0.003, 0.4, 1, 0.5, 0.2, 0, -6], [(0, 6, 0)])
    chords.add("channel", 17, "reverb", reverb(24, -12, -26, -12), [(0, 11, 0)])
    chords.add("channel", 29, "gain", [0], [(0, 17, 0)])
    ins.append(chords)

    counter = Instrument(10, "counter", """
Counter-melody: one gliding voice of a square-like spectrum (odd harmonics
with a touch of the octave), low-pass, warm saturation; chorus and a room.""",
                         ("mono", 0.03, 0.5, 0))
    counter.add("voice", 0, "spectral", spectral([(2, 0, 0), (4, 1, -14), (9, 0, -3)], unison=1, d1=0.002))
    counter.add("voice", 4, "filter", [LP, 1, 26, 3, 0.5, 1], [(0, 0, 0)])
    counter.add("voice", 8, "ampenv", env(0.015, 0.5, -3, 0.25, 0.4), [(0, 4, 0)])
    counter.add("voice", 12, "shaper", [0, 22, 0, 0], [(0, 8, 0)])
    counter.add("voice", 32, "mixer", [-28, 0, 0, 0], [(0, 12, 0)])
    counter.add("channel", 0, "voicebus", [])
    counter.add("channel", 13, "chorus", [2, 0.01, 0.002, 0.5, 1, 0.5, 0.1, 0, -5], [(0, 0, 0)])
    counter.add("channel", 17, "reverb", reverb(26, -11, -26, -11), [(0, 13, 0)])
    counter.add("channel", 29, "gain", [0], [(0, 17, 0)])
    ins.append(counter)

    pluck = Instrument(11, "pluck", """
Syncopated plucks: a pulse-like spectrum (every third harmonic dropped),
detuned left against right, through a resonant low-pass that an envelope
flicks open; a low cut, chorus and a room.""")
    pluck.add("voice", 0, "spectral", spectral([(1, 0, 0), (6, 2, 3), (9, 0, -2)], unison=3, d1=0.002))
    pluck.add("voice", 4, "filter", [LP, 1, 14, 5, 0.5, 1], [(0, 0, 0)])
    pluck.add("voice", 8, "ampenv", env(0.001, 0.22, -40, 0.12, 0.1), [(0, 4, 0)])
    pluck.add("voice", 12, "shaper", [1, 6, -8, 0.7], [(0, 8, 0)])
    pluck.add("voice", 32, "mixer", [-3.5, 0, 0, 0], [(0, 12, 0)])
    pluck.add("mod", 16, "envmod", [0, 0, 0, 0, 0, 0.09, 0, 0.05], routes=[("voice", 4, "cutoff", 22)])
    pluck.add("channel", 0, "voicebus", [])
    pluck.add("channel", 6, "filter", [HP, 1, 45, 0, 0.5, 1], [(0, 0, 0)])
    pluck.add("channel", 11, "chorus", [2, 0.01, 0.002, 0.6, 1, 0.5, 0.1, 0, -6], [(0, 6, 0)])
    pluck.add("channel", 17, "reverb", reverb(20, -13, -28, -13), [(0, 11, 0)])
    pluck.add("channel", 29, "gain", [0], [(0, 17, 0)])
    ins.append(pluck)

    choir = Instrument(12, "choir", """
Choir: a second pad-mode spectral oscillator with wider bands, shaped by
two band-pass "formants" that follow the note, plus a little of the dry
tone; very slow envelope; its level swells once per bar; chorus and a long
hall.""")
    choir.add("voice", 0, "spectral", spectral([(1, 0, 0), (9, 0, -2)], fine=0.04, pad=1, pad_stereo=1, profile=0,
                                               width=0.03, width_exp=1.2, detune=0.002, detune_exp=1.0, seed=3))
    choir.add("voice", 4, "filter", [BP, 1, 19, 3, 0.5, 1.5], [(0, 0, 0)])
    choir.add("voice", 5, "filter", [BP, 1, 31, 3, 0.5, 1], [(0, 0, 0)])
    choir.add("voice", 6, "mixer", [0, -5, -12, 0], [(0, 4, 0), (1, 5, 0), (2, 0, 0)])
    choir.add("voice", 8, "ampenv", env(1.0, 1.0, -3, 1.0, 0.6), [(0, 6, 0)])
    choir.add("voice", 32, "mixer", [1, 0, 0, 0], [(0, 8, 0)])
    choir.add("channel", 0, "voicebus", [])
    choir.add("channel", 13, "filter", [HP, 1, 48, 0, 0.5, 1], [(0, 0, 0)], note="keeps the choir out of the bass")
    choir.add("channel", 15, "chorus", [3, 0.014, 0.004, 0.27, 1, 0.5, 0.3, 0, -6], [(0, 13, 0)])
    choir.add("channel", 17, "reverb", reverb(45, -18, -30, -6, matrix=7), [(0, 15, 0)])
    choir.add("channel", 29, "gain", [0], [(0, 17, 0)])
    ins.append(choir)

    fx = Instrument(13, "fx", """
Noise effects: white noise through a band-pass that follows the note,
a slow envelope and a saturator (with the clean signal alongside); the
channel low-pass is what the song sweeps for risers, a drive, a large room;
an LFO once per pattern moves the low-pass and the level.""")
    fx.add("voice", 0, "osc", [NOISE, 0, 0, 0, 0, 0, 0])
    fx.add("voice", 4, "filter", [BP, 1, 0, 6, 0.5, 1.5], [(0, 0, 0)])
    fx.add("voice", 8, "ampenv", env(1.0, 1.0, -3, 1.0, 0.7), [(0, 4, 0)])
    fx.add("voice", 12, "shaper", [1, 3, -3, 0.3], [(0, 8, 0)])
    fx.add("voice", 32, "mixer", [14, 16, 0, 0], [(0, 12, 0), (1, 8, 0)])
    fx.add("channel", 0, "voicebus", [])
    fx.add("channel", 6, "filter", [LP, 2, 60, 8, 0.5, 1], [(0, 0, 0)], note="the riser sweep")
    fx.add("channel", 10, "shaper", [1, 0, 0, 0.3], [(0, 6, 0)])
    fx.add("channel", 17, "reverb", reverb(38, -12, -24, -6), [(0, 10, 0)])
    fx.add("channel", 29, "gain", [0], [(0, 17, 0)])
    fx.add("mod", 4, "lfo", [0, 15, 0, 1, 0, 0, 0, 0],
           routes=[("channel", 6, "cutoff", 8), ("voice", 32, "gain0", -5)])
    ins.append(fx)
    # The mix's headroom: every level above is set against the others, and
    # this trim on each voice output keeps the loudest true peak of the song
    # (in the climax, where bass, kick, lead, arpeggio and snare meet on a
    # beat) at about -1.2 dBTP. The bass keeps its own level. The lead's and
    # the kick's hard clips hold their own peaks, so changing their drive
    # moves their loudness, not the song's peak: both run hard (near square
    # waves) and the lead's clip sits high, since the lead carries most of the
    # loudness; the parts that add to the peaks more than to the loudness
    # (arpeggio, hats, stabs, plucks, snare) sit lower.
    for i in ins:
        for d in i.devices:
            if d.level == "voice" and d.slot == 32:
                d.values[0] = round(d.values[0] + MIX_TRIM_DB, 2)
    return ins


# ---------------------------------------------------------------------------
# Harmony: four half-bar chords per position (a pattern is two bars).

CHORDS = {  # pitch classes, root first
    "Cm": [0, 3, 7], "Ab": [8, 0, 3], "Bb": [10, 2, 5], "Fm": [5, 8, 0], "G": [7, 11, 2],
    "Eb": [3, 7, 10], "Cm9": [0, 3, 7, 10, 2],
}
PAD = {"Cm": [55, 60, 63, 67], "Ab": [56, 60, 63, 68], "Bb": [53, 58, 62, 65], "Fm": [53, 56, 60, 65],
       "G": [55, 59, 62, 67], "Eb": [55, 58, 63, 67], "Cm9": [48, 55, 58, 63, 67, 74]}
STAB = {"Cm": [60, 63, 67], "Ab": [60, 63, 68], "Bb": [62, 65, 70], "Fm": [60, 65, 68], "G": [59, 62, 67],
        "Eb": [58, 63, 67], "Cm9": [60, 62, 67]}

CM4 = ["Cm"] * 4
ABBB = ["Ab", "Ab", "Bb", "Bb"]
FMEBG = ["Fm", "Fm", "Eb", "G"]
HARMONY = {0: CM4, 1: ABBB, 2: CM4, 3: ["Fm", "Fm", "G", "G"], 4: ABBB}
for p in range(5, 11):
    HARMONY[p] = CM4
HARMONY[11] = ABBB
for p in (12, 13, 16, 17, 35, 36):
    HARMONY[p] = CM4
for p in (14, 15, 18, 37, 38):
    HARMONY[p] = FMEBG
HARMONY[19] = CM4
for p in (20, 21, 29, 30, 33):
    HARMONY[p] = ["Ab", "Bb", "Cm", "G"]
for p in (22, 23):
    HARMONY[p] = ["Cm", "Eb", "Fm", "G"]
HARMONY.update({24: CM4, 25: CM4, 26: ABBB})
for p in (27, 28, 31, 32):
    HARMONY[p] = ["Cm", "Cm", "Cm", "Ab"]
for p in (34, 39, 40):
    HARMONY[p] = CM4
HARMONY[41] = ["Cm", "Ab", "Fm", "G"]
HARMONY[42] = ["Cm", "Cm", "Cm", "Cm9"]
HARMONY[43] = ["Cm9"] * 4
HARMONY[44] = ["Cm9"] * 4

# ---------------------------------------------------------------------------
# Events

NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def nn(n):
    return NAMES[n % 12] + str(n // 12 - 1)


def parse_note(s):
    base = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}[s[0].upper()]
    rest = s[1:]
    if rest.startswith("#"):
        base += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        base -= 1
        rest = rest[1:]
    return base + 12 * (int(rest) + 1)


class Pat:
    """One pattern's events: (row, seq, kind, a, b)."""

    def __init__(self):
        self.ev = []

    def on(self, row, note, vel=127):
        assert 0 <= row < ROWS and 0 <= note < 128
        self.ev.append((row, 1, "on", note, vel))

    def off(self, row, note):
        assert 0 <= row < ROWS
        self.ev.append((row, 0, "off", note, 0))

    def note(self, row, length, note, vel=127):
        self.on(row, note, vel)
        end = min(row + length, ROWS - 1)
        self.off(end, note)

    def set(self, row, addr, value):
        self.ev.append((row, -1, "set", addr, round(value, 4)))

    def key(self):
        return tuple(sorted(self.ev, key=lambda e: (e[0], e[1])))


def phrase(pat, text, transpose=0, vel=127, gate=1.0, start=0, accent=None):
    """Notes written as name:sixteenths, 'r' a rest, '|' a bar line (ignored)."""
    t = start
    for tok in text.split():
        if tok == "|":
            continue
        name, dur = tok.split(":")
        dur = int(dur)
        if name != "r":
            length = max(2, int(dur * Q * gate))
            v = vel if accent is None else accent(t)
            pat.note(t * Q, length, parse_note(name) + transpose, v)
        t += dur
    return t


SCALE = [0, 2, 3, 5, 7, 8, 10]  # C natural minor


# Intervals below the theme the counter-melody takes, best first: a third,
# then a sixth, then a fourth; the note is always a tone of the half bar's chord.
COUNTER_INTERVALS = [3, 4, 8, 9, 5, 7, 6]


def thirds_below_text(text, chords):
    """The counter-line under a theme phrase: for each note the chord tone a
    third below it (a sixth or a fourth where the chord has no third there)."""
    out, t = [], 0
    for tok in text.split():
        if tok == "|":
            out.append(tok)
            continue
        name, dur = tok.split(":")
        if name != "r":
            n = parse_note(name)
            pcs = CHORDS[chords[min(3, t // 8)]][:3]
            m = next(n - i for i in COUNTER_INTERVALS if (n - i) % 12 in pcs)
            tok = "%s%d:%s" % (NAMES[m % 12].replace("-", ""), m // 12 - 1, dur)
        out.append(tok)
        t += int(dur)
    return " ".join(out)


ADDR_CUTOFF = 1006030   # channel filter in slot 6: cutoff
ADDR_DRIVE = 1010020    # channel slot 10, parameter 2: shaper drive
ADDR_SHELF = 1022010    # channel slot 22, parameter 1: low shelf
ADDR_GAIN = 1029010     # the channel's output gain
ADDR_LFO = 2004040      # channel modulator 4: LFO depth


def held_chords(pat, chords, voicing, vel=127, shift=0, hold_end=False, top=None):
    """Sustained chords, one per half bar, tied while the chord stays."""
    prev, sounding = None, []
    for s, c in enumerate(chords):
        if c == prev:
            continue
        row = s * 32
        for n in sounding:
            pat.off(row, n)
        sounding = [n + shift for n in voicing[c]]
        if top is not None:
            sounding = sounding[-top:]
        for n in sounding:
            pat.on(row, n, vel)
        prev = c
    if not hold_end:
        for n in sounding:
            pat.off(ROWS - 1, n)
    return sounding


def release_pattern(notes):
    pat = Pat()
    for n in notes:
        pat.off(0, n)
    return pat


def sweep(pat, addr, start, end, first_row, last_row, steps):
    for k in range(steps):
        row = first_row + (last_row - first_row) * k // max(1, steps - 1)
        pat.set(row, addr, start + (end - start) * k / max(1, steps - 1))


# ---------------------------------------------------------------------------
# The tracks: position -> pattern (None = silent)

FINAL = PAD["Cm9"]


def track_pad():
    t = {}
    # The pad rests in the outro (41), where strings and choir follow the
    # falling bass, and comes back for the cadence.
    for p in (0, 1, 2, 3, 4, 19, 20, 21, 22, 23):
        pat = Pat()
        chords = HARMONY[p]
        held_chords(pat, chords, PAD)
        if chords == CM4:
            sweep(pat, ADDR_CUTOFF, 64, 96, 0, 120, 12)  # the pad opens
        t[p] = pat
    pat = Pat()
    held_chords(pat, HARMONY[42], PAD, hold_end=True)
    t[42] = pat
    t[44] = release_pattern(FINAL)
    return t


LEAD = {
    "A": "G4:3 C5:3 D5:2 D#5:4 D5:2 C5:2 | D5:3 A#4:3 G4:2 r:8",
    "B": "G4:3 C5:3 D5:2 D#5:4 F5:2 G5:2 | F5:3 D#5:3 D5:2 A#4:4 C5:4",
    "C": "G#5:3 G5:3 F5:2 C5:4 F5:2 D#5:2 | D#5:3 D5:3 D#5:2 D5:4 B4:4",
    "D": "G#5:3 G5:3 F5:2 G#5:4 G5:2 F5:2 | G5:6 F5:2 D5:3 D#5:3 D5:2",
    "C2": "G#5:3 G5:3 F5:2 C5:4 F5:2 D#5:2 | D5:8 B4:4 G4:4",
    "E": "C5:3 D#5:3 G#5:2 G5:4 F5:4 | G5:3 D#5:3 C5:2 D5:4 B4:4",
    "F": "C5:3 D#5:3 G#5:2 A#5:4 G#5:2 G5:2 | G5:3 D#5:3 G5:2 F5:4 D5:4",
    "E2": "C5:3 D#5:3 G#5:2 G5:4 F5:4 | G5:8 B5:4 D6:4",
    "T1": "G4:8 C5:8 | D5:8 D#5:8",
    "T2": "D#5:8 G5:8 | A#5:16",
    "X0": "G4:4 C5:4 D5:4 D#5:4 | F5:4 G5:4 A#5:4 B5:4",
    "X1": "D#5:2 G5:2 C6:4 A#5:2 G5:2 D#5:4 | F5:2 G5:2 A#5:4 G5:2 F5:2 D#5:2 D5:2",
    "X2": "C5:2 D#5:2 G5:4 F5:2 D#5:2 D5:4 | D#5:4 D5:4 C5:8",
    "O": "G5:4 D#5:4 C5:4 D#5:4 | C5:4 G#4:4 B4:4 D5:4",
    "Z": "C5:16 | r:16",
    "D2": "G#5:3 G5:3 F5:2 G#5:4 G5:2 F5:2 | G5:8 B4:4 D5:4",
}
LEAD_FORM = {12: "A", 13: "B", 14: "C", 15: "D", 16: "A", 17: "B", 18: "C2", 24: "T1", 25: "T1", 26: "T2",
             27: "A", 28: "B", 29: "E", 30: "F", 31: "A", 32: "B", 33: "E2", 34: "X0",
             35: "A", 36: "B", 37: "C", 38: "D2", 39: "X1", 40: "X2", 41: "O", 42: "Z"}


# The lead's clip drive through the build, (row, dB) per pattern: it climbs
# every bar, so the tease that 24 and 25 both play is two patterns; the
# climax sets its own at 27.
BUILD_LEAD_DRIVE = {24: [(0, 12), (64, 20.5), (80, 21.5), (96, 22), (112, 22.5)],
                    25: [(0, 22.5), (64, 24.5)], 26: [(0, 27), (64, 28)]}


def lead_accent(t):
    return 127 if t % 4 == 0 or t % 16 in (3, 6) else 112


def track_lead():
    t = {}
    for p, name in LEAD_FORM.items():
        pat = Pat()
        climax = 27 <= p <= 33
        if p in (12, 27, 35):
            pat.set(0, ADDR_DRIVE, LEAD_DRIVE + (2 if climax else 0))  # more drive in the climax
        phrase(pat, LEAD[name], transpose=12 if climax else 0, gate=0.9, accent=lead_accent)
        if p == 34:
            sweep(pat, ADDR_DRIVE, LEAD_DRIVE, LEAD_DRIVE + 4, 0, 112, 6)  # the lift leans into the reprise
        if p in BUILD_LEAD_DRIVE:
            # The build: the tease comes in almost clean (its first bar under
            # the groove), and the clip's drive climbs bar by bar into the
            # climax, which sets its own.
            for row, drive in BUILD_LEAD_DRIVE[p]:
                pat.set(row, ADDR_DRIVE, drive)
        if p == 39:
            pat.set(0, ADDR_DRIVE, LEAD_DRIVE + 3)  # the final push: the lead driven again
        if p == 41:
            pat.set(0, ADDR_DRIVE, LEAD_DRIVE - 3)  # and eased off for the outro
        if p == 42:
            sweep(pat, ADDR_GAIN, 0, -12, 32, 120, 8)  # the last note fades
        t[p] = pat
    return t


def arp_notes(chord, span=2):
    pcs = CHORDS[chord][:3]
    notes = sorted(n for n in range(55, 55 + 12 * span + 1) if n % 12 in pcs)
    return notes


ARP_SHAPES = {
    "up": lambda ns, i: ns[i % len(ns)],
    "updown": lambda ns, i: ns[(i % (2 * len(ns) - 2)) if (i % (2 * len(ns) - 2)) < len(ns) else 2 * len(ns) - 2 - (i % (2 * len(ns) - 2))],
    "pedal": lambda ns, i: ns[0] if i % 2 == 0 else ns[1 + (i // 2) % (len(ns) - 1)],
}


def arp_pattern(chords, shape, step=1, vel_hi=127, vel_lo=96, gate=2):
    pat = Pat()
    for s in range(0, 32, step):
        if step == 1 and s % 4 == 3:
            continue  # a breath before each beat
        c = chords[s // 8]
        ns = arp_notes(c)
        n = ARP_SHAPES[shape](ns, s // step)
        v = vel_hi if s % 4 == 0 else vel_lo
        pat.note(s * Q, gate * Q // 2 if step == 1 else Q * step // 2 + 2, n, v)
    return pat


def track_arp():
    t = {}
    depth = {6: 0.1, 7: 0.25, 8: 0.4, 9: 0.55, 10: 0.7, 11: 0.85}
    for p in range(6, 12):
        pat = arp_pattern(HARMONY[p], "up", step=2)
        pat.set(0, ADDR_LFO, depth[p])
        t[p] = pat
    for p in range(12, 19):
        pat = arp_pattern(HARMONY[p], "updown", step=2, vel_lo=88)
        if p == 12:
            pat.set(0, ADDR_LFO, 0.5)
        t[p] = pat
    for p in (24, 25, 26):
        pat = arp_pattern(HARMONY[p], "pedal", step=2)
        sweep(pat, ADDR_LFO, {24: 0.1, 25: 0.4, 26: 0.7}[p], {24: 0.4, 25: 0.7, 26: 1.0}[p], 0, 96, 4)
        t[p] = pat
    for p in range(27, 35):
        pat = arp_pattern(HARMONY[p], "updown" if p < 34 else "up", step=1)
        if p in (27, 34):
            pat.set(0, ADDR_LFO, 1.0 if p == 27 else 0.8)
        t[p] = pat
    for p in (39, 40):
        t[p] = arp_pattern(HARMONY[p], "pedal", step=2, vel_lo=100)
    return t


def track_strings():
    t = {}
    # Besides the theme, the climax and the reprise, the strings fill the second
    # bar of the build (25), the lift (34) and the final push (39, 40).
    for p in list(range(12, 19)) + [25] + list(range(27, 35)) + list(range(35, 41)) + [41]:
        pat = Pat()
        held_chords(pat, HARMONY[p], PAD, vel=110 if p < 27 else 127)
        if p in (12, 16, 27, 31, 35, 41):
            pat.set(0, ADDR_SHELF, {12: -9, 16: -8, 27: -12, 31: -11, 35: -9, 41: -10}[p])
        t[p] = pat
    pat = Pat()
    held_chords(pat, HARMONY[42], PAD, hold_end=True, vel=100)
    sweep(pat, ADDR_SHELF, 0, -4, 32, 120, 4)
    t[42] = pat
    t[44] = release_pattern(FINAL)
    return t


BELL_INTRO = {
    0: "r:8 G5:3 C6:3 D6:2 | D#6:8 r:8",
    1: "r:8 C6:3 D#6:3 G6:2 | F6:8 r:8",
    2: "r:8 G5:3 C6:3 D6:2 | D#6:4 D6:2 C6:2 D6:8",
    3: "r:8 G#5:3 C6:3 F6:2 | D6:8 B5:8",
    4: "r:8 C6:3 D#6:3 G#6:2 | F6:4 D6:4 A#5:8",
}


def track_bells():
    t = {}
    for p, text in BELL_INTRO.items():
        pat = Pat()
        phrase(pat, text, vel=118 if p in (1, 3) else 127, gate=1.0)
        t[p] = pat
    for p, text in {12: "C6:16 | r:16", 16: "D#6:16 | r:16", 35: "C6:16 | r:16", 14: "C6:16 | A#5:8 B5:8",
                    37: "C6:16 | A#5:8 B5:8", 18: "C6:16 | D6:8 B5:8"}.items():
        pat = Pat()
        phrase(pat, text, vel=100)
        t[p] = pat
    for p in (20, 21, 22, 23):
        pat = Pat()
        phrase(pat, {20: "r:8 D6:4 F6:4 | r:8 G5:4 B5:4", 21: "r:8 D6:4 F6:4 | r:8 D6:8",
                     22: "r:8 G5:4 A#5:4 | r:8 C6:4 D6:4", 23: "r:8 D#6:4 D6:4 | r:8 B5:8"}[p],
               vel=127 if p == 20 else 110)
        t[p] = pat
    for p in (41, 42):
        pat = Pat()
        phrase(pat, {41: "G6:4 D#6:4 C6:8 | r:16", 42: "r:16 | G5:4 C6:4 D6:4 D#6:4"}[p], vel=127 if p == 41 else 100)
        if p == 42:
            sweep(pat, ADDR_GAIN, 0, -6, 64, 124, 4)
        t[p] = pat
    return t


KICK = 31  # G1, 49 Hz: the fifth of the key, under the bass


def kick_pattern(extra=(), drop_last=False, vel=127):
    pat = Pat()
    rows = [0, 16, 32, 48, 64, 80, 96, 112] + list(extra)
    if drop_last:
        rows = [r for r in rows if r < 96]
    for r in sorted(rows):
        pat.note(r, 8, KICK, vel if r % 16 == 0 else 96)
    return pat


def track_kick():
    t = {}
    pat = kick_pattern()
    sweep(pat, ADDR_CUTOFF, 70, 96, 0, 120, 9)  # the first groove opens from a muffled kick
    t[5] = pat
    for p in range(6, 19):
        t[p] = kick_pattern(extra={11: (108,), 18: (108,), 14: (60,)}.get(p, ()), drop_last=(p == 18))
    pat = kick_pattern()
    pat.set(0, ADDR_SHELF, 4.5)  # more weight in the groove and the theme, where the mix has headroom
    pat.set(0, ADDR_CUTOFF, 96)
    pat.set(0, ADDR_DRIVE, 23)
    t[6] = pat
    pat = Pat()
    pat.note(0, 8, KICK)
    t[19] = pat
    for p in (24, 25, 26):
        pat = kick_pattern(extra=(116, 120, 124) if p == 26 else ())  # 26 rolls into the climax
        sweep(pat, ADDR_CUTOFF, {24: 30, 25: 50, 26: 74}[p], {24: 50, 25: 74, 26: 96}[p], 0, 120, 8)
        t[p] = pat
    for p in range(27, 35):
        pat = kick_pattern(extra={30: (108,), 33: (108,), 31: (44,)}.get(p, ()))
        if p == 27:
            pat.set(0, ADDR_DRIVE, 20.5)
            pat.set(0, ADDR_SHELF, 0.5)  # the climax's peaks are the kick's, the bass's and the lead's
        t[p] = pat
    for p in range(35, 41):
        pat = kick_pattern(extra={40: (120,), 37: (60, 124), 39: (76,)}.get(p, ()))
        if p == 35:
            pat.set(0, ADDR_DRIVE, 21)
        t[p] = pat
    pat = kick_pattern(drop_last=True)
    pat.set(0, ADDR_SHELF, 0)
    t[41] = pat
    return t


SNARE_GHOSTS = [
    [],
    [(28, 70), (92, 70)],
    [(28, 70), (60, 66), (92, 70)],
    [(44, 68), (108, 72), (120, 60)],
    [(12, 64), (28, 70), (76, 64), (92, 70)],
    [(28, 72), (92, 72), (124, 66)],
]


def snare_pattern(ghosts=0, fill=None, vel=127):
    pat = Pat()
    hits = [(16, vel), (48, vel), (80, vel), (112, vel)] + SNARE_GHOSTS[ghosts]
    if fill == "roll":
        hits = [h for h in hits if h[0] < 96] + [(96 + 4 * k, 60 + 4 * k) for k in range(8)]
    elif fill == "flam":
        hits += [(104, 90), (108, 100), (120, 110)]
    elif fill == "drag":
        hits += [(116, 90), (118, 100), (120, 110), (124, 120)]
    elif fill == "enter":
        # the build's first bar leaves the snare out; it comes back on the
        # second bar's backbeat (softer on beat two) with a drag into the next pattern
        hits = [(80, vel - 11), (112, vel), (116, 90), (118, 100), (120, 110), (124, 120)]
    elif fill == "build":
        # eighths, then sixteenths over the last beat, louder as they go
        hits = [(r, 106 + r // 8) for r in list(range(0, 112, 8)) + list(range(112, 128, 4))]
    elif fill == "build2":
        hits = [(r, 108 + r // 8) for r in range(0, 64, 8)] + [(r, 108 + r // 8) for r in range(64, 128, 4)]
    rows = {}
    for r, v in hits:
        rows[r] = max(rows.get(r, 0), v)
    for r in sorted(rows):
        pat.note(r, 6, 50, min(127, rows[r]))
    return pat


SNARE_FORM = {6: (0, None), 7: (0, None), 8: (1, None), 9: (1, None), 10: (2, None), 11: (0, "roll"),
              12: (3, None), 13: (1, None), 14: (4, None), 15: (1, "flam"), 16: (3, "flam"), 17: (1, None),
              18: (4, "flam"), 19: (0, "flam"), 24: (0, "enter"), 25: (0, "build"), 26: (0, "build2"),
              27: (5, None), 28: (2, None), 29: (4, None), 30: (5, None), 31: (3, None), 32: (2, None),
              33: (5, "roll"), 34: (0, "build2"), 35: (1, None), 36: (2, "drag"), 37: (3, None),
              38: (2, "flam"), 39: (5, None), 40: (1, "roll")}


def track_snare():
    return {p: snare_pattern(g, f) for p, (g, f) in SNARE_FORM.items()}


# The hats' brightness per section is written as it was for a low-pass; the
# channel band-pass sits this far lower (its top edge is three octaves above it).
HATS_SHIFT = 38


def hats_pattern(kind, cut=None, opens=(), sweep_to=None):
    pat = Pat()
    if cut is not None:
        if sweep_to is None:
            pat.set(0, ADDR_CUTOFF, cut - HATS_SHIFT)
        else:
            sweep(pat, ADDR_CUTOFF, cut - HATS_SHIFT, sweep_to - HATS_SHIFT, 0, 120, 8)
    for s in range(32):
        r = s * Q
        if s in opens:
            pat.note(r, 10, 90, 127)
        elif kind == "off8":
            if s % 4 == 2:
                pat.note(r, 6, 90, 127)
        elif kind == "16":
            if s % 4 == 2:
                pat.note(r, 7, 90, 127)
            elif s % 4 == 1:
                pat.note(r, 2, 90, 84)
        elif kind == "16b":
            if s % 4 == 2:
                pat.note(r, 7, 90, 127)
            elif s % 4 == 3:
                pat.note(r, 2, 90, 80)
        elif kind in ("16c", "16c2"):
            # accents every third sixteenth: three against the four of the beat
            if s % 3 == 0:
                pat.note(r, 3, 90, 127)
            elif s % 4 == 2:
                pat.note(r, 2, 90, 92 if kind == "16c" else 76)
    return pat


OPEN, OPEN2 = (26,), (10, 26)
HATS_FORM = {7: ("off8", 122, ()), 8: ("off8", 124, ()), 9: ("off8", 126, ()), 10: ("off8", 128, ()),
             11: ("off8", 130, OPEN), 12: ("16b", 130, ()), 13: ("16b", None, ()), 14: ("16c", None, ()),
             15: ("16b", None, OPEN), 16: ("16b", None, ()), 17: ("16c", None, OPEN), 18: ("16b", None, OPEN),
             24: ("off8", 122, ()), 25: ("off8", 126, ()), 26: ("16b", 128, ()), 27: ("16", 132, ()),
             28: ("16", None, ()), 29: ("16c2", None, ()), 30: ("16", None, OPEN), 31: ("16", None, ()),
             32: ("16c2", None, OPEN), 33: ("16", None, OPEN2), 34: ("16", 118, ()), 35: ("16b", 130, ()),
             36: ("16b", None, OPEN2), 37: ("16c", None, ()), 38: ("16b", None, OPEN), 39: ("16", 132, ()),
             40: ("16", 126, OPEN)}


def track_hats():
    return {p: hats_pattern(k, c, o, sweep_to=134 if p == 34 else None) for p, (k, c, o) in HATS_FORM.items()}


def stab_pattern(chords, rows=(8, 24, 44), vel=127, full=False, full_from=128):
    """Off-beat stabs: the chord's top two notes, all three in the climax
    (and from row full_from on)."""
    pat = Pat()
    for bar in range(2):
        for r in rows:
            row = bar * 64 + r
            c = chords[row // 32]
            for n in (STAB[c] if full or row >= full_from else STAB[c][1:]):
                pat.note(row, 5, n, vel)
    return pat


def track_chords():
    t = {}
    for p in range(8, 12):
        pat = stab_pattern(HARMONY[p])
        if p == 8:
            pat.set(0, ADDR_LFO, 0)
        t[p] = pat
    for p in range(12, 19):
        pat = stab_pattern(HARMONY[p], rows=(8, 24, 40, 56))
        if p == 12:
            pat.set(0, ADDR_LFO, 0.5)
        t[p] = pat
    for p in (24, 25, 26):
        pat = stab_pattern(HARMONY[p], full_from=64 if p == 26 else 128)  # the build's last bar: all three notes
        # five steps: one before every stab or two
        sweep(pat, ADDR_CUTOFF, {24: 72, 25: 80, 26: 88}[p], {24: 80, 25: 88, 26: 96}[p], 0, 120, 5)
        t[p] = pat
    for p in range(27, 34):
        pat = stab_pattern(HARMONY[p], rows=(8, 24, 40, 56), full=True)
        if p == 27:
            pat.set(0, ADDR_LFO, 1)
        t[p] = pat
    for p in range(35, 41):
        pat = stab_pattern(HARMONY[p], rows={36: (8, 24, 40, 56, 60), 39: (8, 20, 24, 40, 56)}.get(p, (8, 24, 44)))
        if p == 35:
            pat.set(0, ADDR_LFO, 0.3)
        t[p] = pat
    return t


COUNTER = {
    19: "G4:8 D#4:4 F4:4 | G4:8 F4:2 G4:2 A#4:4",
    20: "C5:6 D#5:2 D5:6 F5:2 | D#5:8 D5:8",
    21: "C5:4 D#5:4 F5:6 D5:2 | G5:8 F5:4 D5:4",
    22: "G4:8 A#4:4 C5:4 | C5:8 B4:4 D5:4",
    23: "D#5:8 D5:4 C5:4 | C5:8 D5:4 B4:4",
}


def track_counter():
    t = {}
    for p, text in COUNTER.items():
        pat = Pat()
        phrase(pat, text, gate=0.95)
        t[p] = pat
    for p in list(range(27, 34)) + [37, 38, 39, 40, 41]:
        pat = Pat()
        phrase(pat, thirds_below_text(LEAD[LEAD_FORM[p]], HARMONY[p]), gate=0.9)
        t[p] = pat
    return t


PLUCK_RHYTHMS = [[0, 3, 6, 10, 14], [0, 3, 6, 8, 11]]  # sixteenths of each bar: pushes of 3-3-4-4-2, 3-3-2-3-5


def pluck_pattern(chords, rot=0, rhythm=0):
    pat = Pat()
    for bar in range(2):
        for k, s in enumerate(PLUCK_RHYTHMS[rhythm]):
            row = bar * 64 + s * Q
            c = chords[row // 32]
            ns = arp_notes(c, 2)
            n = ns[(k * 2 + rot) % len(ns)] + 12
            pat.note(row, 6, n, 127 if k % 3 == 0 else 100)
    return pat


# The plucks rest in the build's last pattern (26), which leaves the middle to
# the riser, the choir and the snare.
PLUCK_FORM = {5: (0, 0), 6: (1, 0), 7: (0, 1), 8: (2, 0), 9: (1, 1), 10: (3, 0), 11: (0, 0), 19: (2, 0),
              20: (0, 0), 21: (1, 0), 24: (0, 0), 25: (1, 0), 35: (2, 0), 36: (3, 0), 37: (0, 0),
              38: (1, 0), 39: (2, 1), 40: (3, 1)}


def track_pluck():
    return {p: pluck_pattern(HARMONY[p], r, y) for p, (r, y) in PLUCK_FORM.items()}


CHOIR_GAIN = {2: -3, 3: 0, 4: 0, 20: -3, 26: 0, 27: 2, 29: 0, 41: -7}  # fades of the choir's level


def track_choir():
    t = {}
    for p in (2, 3, 4, 20, 21, 22, 23, 26, 27, 28, 29, 30, 31, 32, 33, 41):
        pat = Pat()
        held_chords(pat, HARMONY[p], PAD, shift=12, top=2)
        if p in CHOIR_GAIN:
            pat.set(0, ADDR_GAIN, CHOIR_GAIN[p])
        t[p] = pat
    pat = Pat()
    held_chords(pat, HARMONY[42], PAD, hold_end=True, shift=12, top=2)
    sweep(pat, ADDR_GAIN, -2, -5, 32, 120, 5)
    t[42] = pat
    t[44] = release_pattern([n + 12 for n in FINAL[-2:]])
    return t


RISER_STEPS = 16


def track_fx():
    t = {}
    riser = Pat()
    riser.note(0, 127, 72, 127)
    riser.set(0, ADDR_GAIN, -8)
    sweep(riser, ADDR_CUTOFF, 50, 96, 0, 120, RISER_STEPS)
    sweep(riser, ADDR_GAIN, -8, 4, 8, 120, 8)
    for p in (4, 11, 26, 34):
        t[p] = riser
    wind = Pat()
    wind.note(0, 127, 60, 110)
    wind.set(0, ADDR_GAIN, 3)
    sweep(wind, ADDR_CUTOFF, 66, 84, 0, 120, 6)
    for p in (0, 1, 2):
        t[p] = wind
    impact = Pat()
    impact.note(0, 20, 48, 127)
    impact.set(0, ADDR_CUTOFF, 90)
    impact.set(0, ADDR_GAIN, 1)
    for p in (12, 27, 35):
        t[p] = impact
    down = Pat()
    down.note(0, 64, 84, 120)
    down.set(0, ADDR_GAIN, -4)
    sweep(down, ADDR_CUTOFF, 96, 60, 0, 96, 8)
    for p in (19, 41):
        t[p] = down
    return t


TRACKS = [None, track_pad, track_lead, track_arp, track_strings, track_bells, track_kick, track_snare,
          track_hats, track_chords, track_counter, track_pluck, track_choir, track_fx]


# ---------------------------------------------------------------------------
# Writing and counting


def bass_counts(text):
    counts = {"patterns": 0, "on": 0, "off": 0, "set": 0, "v127": 0, "max_entries": 0}
    entries = 0
    for line in text.splitlines():
        w = line.split()
        for k, word in enumerate(w):  # a '#' that begins a word starts a comment; D#2 is a note
            if word.startswith("#"):
                w = w[:k]
                break
        if not w:
            continue
        if w[0] == "pattern":
            counts["patterns"] += 1
            entries = 0
        elif w[0].isdigit():
            if w[1] == "off":
                counts["off"] += 1
                entries += 1
            elif w[1] == "set":
                counts["set"] += 1
                entries += 2
            else:
                counts["on"] += 1
                entries += 1
                if len(w) < 3 or int(w[2]) == 127:
                    counts["v127"] += 1
            counts["max_entries"] = max(counts["max_entries"], entries)
    return counts


def fold(order):
    out, k = [], 0
    while k < len(order):
        j = k
        while j < len(order) and order[j] == order[k]:
            j += 1
        out.append(str(order[k]) + ("*%d" % (j - k) if j - k > 1 else ""))
        k = j
    return " ".join(out)


def event_line(e):
    row, _, kind, a, b = e
    if kind == "on":
        return "%4d %s" % (row, nn(a)) + ("" if b == 127 else " %d" % b)
    if kind == "off":
        return "%4d off %s" % (row, nn(a))
    return "%4d set %d %s" % (row, a, fmt(float(b)))


def main():
    check = "--check" in sys.argv
    with open(os.path.join(HERE, "bass_instrument.song")) as f:
        bass_instrument = f.read()
    with open(os.path.join(HERE, "bass_track.song")) as f:
        bass_track = f.read()
    bass = bass_counts(bass_track)

    out = ["""# Vellamorn: the song and its fourteen instruments.
#
# Written by tools/compose/compose.py (run it by hand after changing the score
# there; docs/song.md describes the form, the harmony and the instruments).
# The build compiles this file into the player's tables (vellamorn-songc);
# docs/song-format.md describes the format. Instrument n sounds on channel n
# and plays track n.

title "Vellamorn"
author "Tobrisk/Quennel"
credits "At Harrowfest 2010"
credits ""
credits ""
credits "Synth: Mardoc/Quennel"

tempo 427   # beats per minute, four rows to the beat: a row is a 64th note of the 106.75 BPM groove
rows 128    # rows per pattern: two 4/4 bars

# ---------------------------------------------------------------------------
# Instruments
""", bass_instrument.rstrip() + "\n"]
    ins = instruments()
    for i in ins:
        out.append(i.text())

    out.append("# ---------------------------------------------------------------------------\n# Tracks\n")
    out.append(bass_track.rstrip() + "\n")

    fig = {"patterns": bass["patterns"], "on": bass["on"], "off": bass["off"], "set": bass["set"],
           "v127": bass["v127"]}
    per_track = [bass["patterns"]]
    next_number = bass["patterns"] + 1
    max_entries = bass["max_entries"]
    addresses = set()
    for t in range(1, 14):
        content = TRACKS[t]()
        numbers, order, blocks = {}, [], []
        for p in range(POSITIONS):
            pat = content.get(p)
            if pat is None or not pat.ev:
                order.append(0)
                continue
            k = pat.key()
            if k not in numbers:
                numbers[k] = next_number
                next_number += 1
                blocks.append((numbers[k], k))
            order.append(numbers[k])
        per_track.append(len(blocks))
        ons = sum(1 for _, ev in blocks for e in ev if e[2] == "on")
        v127 = sum(1 for _, ev in blocks for e in ev if e[2] == "on" and e[4] == 127)
        sets = sum(1 for _, ev in blocks for e in ev if e[2] == "set")
        print("track %2d %-8s patterns %2d note-ons %4d at 127 %4d parameter events %3d"
              % (t, ins[t - 1].label, len(blocks), ons, v127, sets))
        out.append("track %d   # %s" % (t, ins[t - 1].label))
        out.append("  order " + fold(order))
        for number, events in blocks:
            out.append("")
            out.append("  pattern %d" % number)
            entries = 0
            for e in events:
                out.append("  " + event_line(e))
                entries += 2 if e[2] == "set" else 1
                if e[2] == "on":
                    fig["on"] += 1
                    fig["v127"] += e[4] == 127
                elif e[2] == "off":
                    fig["off"] += 1
                else:
                    fig["set"] += 1
                    addresses.add(e[3])
            max_entries = max(max_entries, entries)
        out.append("")
        fig["patterns"] += len(blocks)

    text = "\n".join(out)
    with open(OUT, "w") as f:
        f.write(text)

    # The instruments' figures: the bass's are its worked example.
    pf = {"voice": 5, "channel": 6, "mod": 2, "conn": 9, "routes": 3, "params": 108, "spectral": 1, "delays": 1}
    max_commands = 133
    tv, tc = {0, 1, 2, 3, 15, 16}, {1, 4, 5, 10, 12, 15}
    for i in ins:
        f = i.figures()
        for k in pf:
            pf[k] += f[k]
        tv |= f["types_voice"]
        tc |= f["types_channel"]
        max_commands = max(max_commands, f["commands"])
        print("channel %2d %-8s commands %3d params %3d" % (i.channel, i.label, f["commands"], f["params"]))
    entries = fig["on"] + fig["off"] + 2 * fig["set"]
    got = {"patterns": fig["patterns"], "entries": entries, "note-ons": fig["on"], "note-offs": fig["off"],
           "parameter events": fig["set"], "velocity 127": fig["v127"],
           "voice records": pf["voice"], "channel records": pf["channel"], "modulators": pf["mod"],
           "connections": pf["conn"], "routes": pf["routes"], "parameter values": pf["params"],
           "spectral oscillators": pf["spectral"], "channel delays": pf["delays"]}
    want = {"patterns": 203, "entries": 4512, "note-ons": 2050, "note-offs": 2050, "parameter events": 206,
            "velocity 127": 1437, "voice records": 81, "channel records": 68, "modulators": 13,
            "connections": 125, "routes": 15, "parameter values": 1252, "spectral oscillators": 9,
            "channel delays": 4}
    bad = 0
    for k in want:
        mark = "" if got[k] == want[k] else "   <-- want %d (%+d)" % (want[k], got[k] - want[k])
        bad += bool(mark)
        print("%-22s %5d%s" % (k, got[k], mark))
    tracks_ok = per_track[0] == 14 and per_track[1] == 7 and per_track[13] == 4
    print("patterns per track", per_track, "(2-12 sum %d, want 178)" % sum(per_track[2:13]),
          "" if tracks_ok else "<-- tracks 0, 1, 13 want 14, 7, 4")
    print("largest pattern %d entries, most commands on one channel %d" % (max_entries, max_commands))
    print("voice types", sorted(tv), "channel types", sorted(tc), "addresses", sorted(addresses))
    bad += not tracks_ok or max_entries > 114 or max_commands > 156
    if check and bad:
        sys.exit(1)


if __name__ == "__main__":
    main()
