"""Test audio: making tones and reading what ORVEN played.

The output is captured with SDL's disk audio driver, which writes the mixed
stream in real time as ORVEN opens it: 44100 Hz, signed 16-bit little-endian,
stereo. Analysis works on the left channel in short windows: RMS level and the
level of chosen frequencies (Goertzel filter), so a test can tell which tones
sound in each window.
"""

import array
import math
import os
import struct
import wave

import harness

RATE = 44100
CHANNELS = 2
WINDOW = 441  # 10 ms


def tone_samples(frequency, seconds, amplitude=0.3, rate=RATE):
    n = int(seconds * rate)
    return [int(amplitude * 32767 * math.sin(2 * math.pi * frequency * i / rate)) for i in range(n)]


def write_wav(path, frequency, seconds, amplitude=0.3, rate=RATE, channels=2):
    """A sine tone as a 16-bit WAV file; `frequency` may be a list of
    (frequency, seconds) pieces played one after the other."""
    pieces = frequency if isinstance(frequency, list) else [(frequency, seconds)]
    samples = []
    for f, s in pieces:
        samples += tone_samples(f, s, amplitude, rate)
    frames = array.array("h")
    for v in samples:
        frames.extend([v] * channels)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())
    return path


def convert(source, target):
    """Re-encodes a WAV file by the target's extension: sox for OGG and FLAC,
    GStreamer's encoder for MP3."""
    if target.endswith(".mp3"):
        harness.command(["gst-launch-1.0", "-q", "filesrc", "location=" + source, "!", "wavparse", "!",
                         "audioconvert", "!", "lamemp3enc", "!", "filesink", "location=" + target], check=True)
    else:
        harness.command(["sox", source, target], check=True)
    return target


def vlq(n):
    """A MIDI variable-length quantity: seven bits a byte, the first bytes' top
    bit set."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def write_midi(path, note=69, beats=2):
    """A one-note MIDI file (note 69 is A4, 440 Hz), 120 beats a minute."""
    events = vlq(0) + bytes([0xC0, 0]) + vlq(0) + bytes([0x90, note, 110])
    events += vlq(480 * beats) + bytes([0x80, note, 0]) + vlq(0) + bytes([0xFF, 0x2F, 0])
    track = b"MTrk" + struct.pack(">I", len(events)) + events
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + track)
    return path


def read_left(path, start_frame=0):
    """The left channel of a raw capture from `start_frame` on."""
    try:
        with open(path, "rb") as f:
            f.seek(start_frame * CHANNELS * 2)
            data = f.read()
    except FileNotFoundError:
        return []
    data = data[:len(data) - len(data) % (CHANNELS * 2)]
    frames = array.array("h")
    frames.frombytes(data)
    return frames[0::CHANNELS]


def read_mono(path):
    """A raw capture of one 16-bit little-endian channel."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return array.array("h")
    samples = array.array("h")
    samples.frombytes(data[:len(data) - len(data) % 2])
    return samples


def frames_written(path):
    try:
        return os.path.getsize(path) // (CHANNELS * 2)
    except FileNotFoundError:
        return 0


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(v * v for v in samples) / len(samples)) / 32768.0


def level(samples, frequency, rate=RATE):
    """Amplitude (0..1) of one frequency in the samples (Goertzel)."""
    n = len(samples)
    if n == 0:
        return 0.0
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / n / 32768.0


class Windows:
    """The capture cut into windows; each has its RMS and the levels of the
    frequencies asked for."""

    def __init__(self, samples, frequencies, window=WINDOW, rate=RATE):
        self.window = window
        self.rate = rate
        self.rows = []
        for start in range(0, len(samples) - window + 1, window):
            piece = samples[start:start + window]
            self.rows.append((rms(piece), {f: level(piece, f, rate) for f in frequencies}))

    def __len__(self):
        return len(self.rows)

    def present(self, i, frequency, threshold=0.05):
        return self.rows[i][1][frequency] > threshold

    def silent(self, i, threshold=0.002):
        return self.rows[i][0] < threshold

    def seconds(self, windows):
        return windows * self.window / self.rate

    def first(self, predicate, start=0):
        for i in range(start, len(self.rows)):
            if predicate(i):
                return i
        return None
