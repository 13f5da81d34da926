#!/usr/bin/env python3
"""Independent reference of the recognizer's front end, written from the front end's rules in plain Python
integers. It regenerates recognizer/tests/data/front_end_golden.txt, which the C++ tests compare with:

    D=../shared/data/fsdd; python3 recognizer/tests/front_end_reference.py $D/0_george_0.wav $D/7_lucas_33.wav \
        $D/9_jackson_12.wav $(ls $D/?_jackson_4.wav $D/?_lucas_4.wav | tr '\n' '+' | sed 's/+$//') \
        > recognizer/tests/data/front_end_golden.txt

Each argument gives a line "# NAME" and then one line per feature vector: the energy and the 24 values, the
file fed as training feeds one utterance (fresh extractor, 160-sample blocks behind 80 kept zeros, two frames
per block, the first with the reset flag)."""
import math
import struct
import sys
import wave

N, S, K, M = 160, 80, 12, 1


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


WINDOW = [min(255, math.floor(256 * (0.54 - 0.46 * math.cos(2 * math.pi * i / (N - 1))))) for i in range(N)]
COS = [math.trunc(256 * math.cos(2 * math.pi * t / 256)) for t in range(129)]
SIN = [math.trunc(-256 * math.sin(2 * math.pi * t / 256)) for t in range(129)]
LOGT = [math.floor(512 * math.log2(1 + j / 1024)) for j in range(1024)]
DCT = [[math.trunc(1024 * math.cos(math.pi * i * (j + 0.5) / 23)) for j in range(23)] for i in range(K + 1)]
for i in range(2, K + 1, 2):
    DCT[i][11] = 1023 if DCT[i][11] > 0 else -1023
EDGES = [1, 3, 5, 7, 9, 11, 14, 16, 19, 22, 26, 29, 33, 37, 42, 47, 53, 59, 66, 74, 83, 93, 103, 115, 129]
DIVISORS = [6, 6, 6, 6, 9, 9, 9, 12, 16, 16, 16, 20, 25, 30, 36, 42, 49, 64, 81, 100, 110, 132, 182]
INITIAL_MEAN = [-26, -26, 0, 4, 1, -2, 2, 5, 4, 2, 1, 2]


def band_weights(b):
    lo, hi = EDGES[b], EDGES[b + 2]
    h = (hi - lo) >> 1
    w = list(range(1, h + 1))
    start = h if (hi - lo) % 2 == 0 else h + 1
    w += [start - i for i in range(hi - lo - h)]
    return w


def log_q9(v):
    if v <= 0:
        return -32
    e = v.bit_length() - 1
    m = v << (10 - e) if e <= 10 else v >> (e - 10)
    return 512 * e + LOGT[m - 1024]


def bitrev(i):
    return int(format(i, '08b')[::-1], 2)


class Extractor:
    def __init__(self):
        self.dc_sum = 0
        self.dc_count = 0
        self.prev = 0
        self.counter = 0
        self.hist = []
        self.n = -1
        self.f = 0
        self.sums = [0] * K
        self.utt = [0] * K
        self.lt = [0] * K

    def cepstrum(self, samples, first):
        x = [s >> 4 for s in samples] + [0] * (256 - N)
        m = trunc_div(sum(x[N - S:N]), S)
        self.dc_sum += m
        dc = trunc_div(self.dc_sum, self.dc_count + 1)
        for i in range(N):
            x[i] -= dc
        if self.dc_count < 127:
            self.dc_count += 1
        else:
            self.dc_sum = (self.dc_sum * 127 + 64) >> 7
        if first:
            self.prev = 0
        v = x[S - 1]
        for i in range(N):
            y = x[i] - ((self.prev * 243) >> 8)
            self.prev = x[i]
            x[i] = y
        self.prev = v
        for i in range(N):
            x[i] = (x[i] * WINDOW[i] + 128) >> 8
        re = [x[bitrev(i)] for i in range(256)]
        im = [0] * 256
        a = 1
        while a < 256:
            wc, ws = 256, 0
            for g in range(a):
                for e in range(g, 256, 2 * a):
                    f, q = re[e + a], im[e + a]
                    h = wrap32(wc * f - ws * q) >> 8
                    k = wrap32(ws * f + wc * q) >> 8
                    re[e + a] = re[e] - h
                    im[e + a] = im[e] - k
                    re[e] += h
                    im[e] += k
                t = (g + 1) * (128 // a)
                wc, ws = COS[t], SIN[t]
            a *= 2
        mag = [abs(re[0])] + [abs(re[k]) + abs(im[k]) for k in range(1, 129)]
        logs = []
        for b in range(23):
            w = band_weights(b)
            total = sum(w[i] * mag[EDGES[b] + i] for i in range(len(w)))
            logs.append(log_q9(trunc_div(total, DIVISORS[b])))
        return [(sum(DCT[i][j] * logs[j] for j in range(23)) + 512) >> 10 for i in range(K + 1)]

    def frame(self, samples, reset):
        if reset:
            self.counter = 0
        if all(s == 0 for s in samples[:S]):
            return None
        first = self.counter == 0
        cep = self.cepstrum(samples, first)
        cur = [max(-32768, min(32767, c)) for c in cep[1:K + 1]]
        if first:
            self.hist = [cur] * 7
        else:
            self.hist = [cur] + self.hist[:6]
        v = self.hist
        centre = v[3]
        delta = [max(-32768, min(32767, trunc_div(3 * (v[0][i] - v[6][i]) + 2 * (v[1][i] - v[5][i]) +
                                                   (v[2][i] - v[4][i]), 28))) for i in range(K)]
        self.counter += 1
        energy = cep[0]
        if self.counter <= 3:
            return None
        y = centre
        if self.n == -1:
            self.lt = INITIAL_MEAN[:]
            self.utt = y[:]
            self.sums = y[:]
            self.f = 1
            self.n = 0
            norm = [0] * K
        else:
            if self.counter == 4:
                self.lt = [trunc_div(self.utt[i] + self.n * self.lt[i], self.n + 1) for i in range(K)]
                if self.n < M:
                    self.n += 1
                self.sums = [0] * K
                self.utt = [0] * K
                self.f = 0
            for i in range(K):
                self.sums[i] += y[i]
                self.utt[i] = trunc_div(self.sums[i], self.f + 1)
            if self.f < 255:
                self.f += 1
            else:
                self.sums = [(s * 255 + 128) >> 8 for s in self.sums]
            B = 30 * (self.n + 1)
            F = min(self.f, 30)
            norm = [y[i] - trunc_div((B - F) * self.lt[i] + F * self.utt[i], B) for i in range(K)]
        feat = [max(-128, min(127, c >> 7)) for c in norm] + [max(-128, min(127, d >> 5)) for d in delta]
        return energy, feat


def read(path):
    with wave.open(path, 'rb') as w:
        assert w.getframerate() == 8000 and w.getsampwidth() == 2 and w.getnchannels() == 1
        raw = w.readframes(w.getnframes())
    return list(struct.unpack('<%dh' % (len(raw) // 2), raw))


def features(pcm):
    ex = Extractor()
    kept = [0] * 80
    reset = True
    out = []
    for pos in range(0, len(pcm) - 159, 160):
        buf = kept + pcm[pos:pos + 160]
        for start in (0, 80):
            r = ex.frame(buf[start:start + 160], reset)
            reset = False
            if r:
                out.append(r)
        kept = buf[160:]
    return out


if __name__ == '__main__':
    # An argument "A.wav+B.wav+..." stands for the recordings joined into one.
    for arg in sys.argv[1:]:
        pcm = []
        for path in arg.split('+'):
            pcm += read(path)
        print('# ' + '+'.join(p.rsplit('/', 1)[-1] for p in arg.split('+')))
        for energy, feat in features(pcm):
            print(energy, ' '.join(map(str, feat)))
