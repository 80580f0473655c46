#!/usr/bin/python3
"""Measure a rendered song: loudness per order position and over the whole song.

    /usr/bin/python3 tools/compose/analyse.py out.wav [--solo DIR]

Needs numpy. Loudness is an estimate of integrated loudness (LUFS): the
signal is K-weighted in the frequency domain per 400 ms block (75 % overlap),
blocks below -70 LUFS and those 10 LU below the ungated mean are left out.
Per position it prints the K-weighted level, the peak and the clipped samples
(full-scale 16-bit values), and the side/mid ratio that says how wide the
image is. With --solo DIR it also reads DIR/<n>.wav (the song rendered with
only channel n playing, see solo.sh) and prints each channel's level per
position.
"""
import os
import sys
import wave

import numpy as np

RATE = 44100
ROW = 44100 / (427 * 4 / 60)
POSITION = 128 * ROW


def read(path):
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getnchannels() == 2 and w.getsampwidth() == 2
        raw = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
    return raw


def k_weight(freqs):
    """Magnitude squared of the K-weighting pre-filter and RLB high-pass at these frequencies."""
    z = np.exp(-2j * np.pi * freqs / 48000.0)
    b1 = [1.53512485958697, -2.69169618940638, 1.19839281085285]
    a1 = [1.0, -1.69065929318241, 0.73248077421585]
    b2 = [1.0, -2.0, 1.0]
    a2 = [1.0, -1.99004745483398, 0.99007225036621]

    def h(b, a):
        return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)

    return np.abs(h(b1, a1) * h(b2, a2)) ** 2


def block_loudness(x):
    """Mean-square K-weighted power of each 400 ms block (hop 100 ms), summed over channels."""
    n = int(0.4 * RATE)
    hop = int(0.1 * RATE)
    weights = k_weight(np.fft.rfftfreq(n, 1.0 / RATE))
    powers = []
    for start in range(0, len(x) - n + 1, hop):
        p = 0.0
        for c in range(2):
            bins = np.fft.rfft(x[start:start + n, c])
            e = np.abs(bins) ** 2 * weights
            # Parseval for a real signal: count the inner bins twice.
            p += (e[0] + 2 * e[1:-1].sum() + e[-1]) / (n * n)
        powers.append(p)
    return np.array(powers)


def integrated(powers):
    lufs = -0.691 + 10 * np.log10(np.maximum(powers, 1e-20))
    gated = powers[lufs > -70]
    if len(gated) == 0:
        return -99.0
    rel = -0.691 + 10 * np.log10(gated.mean()) - 10
    gated = gated[-0.691 + 10 * np.log10(gated) > rel]
    return -0.691 + 10 * np.log10(gated.mean())


def main():
    path = sys.argv[1]
    raw = read(path)
    x = raw.astype(np.float64) / 32768.0
    clipped = int(np.sum(np.abs(raw.astype(np.int32)) >= 32767))
    powers = block_loudness(x)
    print("%s: %.1f s, integrated loudness %.1f LUFS (estimate), peak %.2f dBFS, clipped %d of %d samples (%.4f %%)"
          % (path, len(x) / RATE, integrated(powers), 20 * np.log10(np.abs(x).max() + 1e-12), clipped, x.size,
             100.0 * clipped / x.size))
    solo = {}
    if "--solo" in sys.argv:
        d = sys.argv[sys.argv.index("--solo") + 1]
        for c in range(14):
            p = os.path.join(d, "%d.wav" % c)
            if os.path.exists(p):
                solo[c] = read(p).astype(np.float64) / 32768.0
    head = "pos   LUFS   peak  clip  width"
    if solo:
        head += "  " + " ".join("%5s" % ("ch%d" % c) for c in sorted(solo))
    print(head)
    for pos in range(46):
        a, b = int(pos * POSITION), int(min(len(x), (pos + 1) * POSITION))
        if a >= len(x):
            break
        seg = x[a:b]
        pw = powers[int(a / (0.1 * RATE)):max(int(a / (0.1 * RATE)) + 1, int(b / (0.1 * RATE)) - 3)]
        lufs = -0.691 + 10 * np.log10(max(pw.mean(), 1e-20)) if len(pw) else -99
        mid = (seg[:, 0] + seg[:, 1]) / 2
        side = (seg[:, 0] - seg[:, 1]) / 2
        width = 10 * np.log10((side ** 2).mean() / max((mid ** 2).mean(), 1e-20) + 1e-20)
        line = "%3d %6.1f %6.1f %5d %6.1f" % (pos, lufs, 20 * np.log10(np.abs(seg).max() + 1e-12),
                                             int(np.sum(np.abs(raw[a:b].astype(np.int32)) >= 32767)), width)
        for c in sorted(solo):
            s = solo[c][a:b]
            rms = np.sqrt((s ** 2).mean()) if len(s) else 0
            line += " %5.0f" % (20 * np.log10(rms + 1e-9)) if rms > 1e-5 else "     ."
        print(line)


if __name__ == "__main__":
    main()
