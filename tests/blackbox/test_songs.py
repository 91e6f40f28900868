"""Songs, heard at the loop point, and frames while a song is first played.

A song repeats at the end of its music: for a sampled file that is the end of
its audio, trailing silence included (a rest at the end of a bar is part of
the rhythm); for a MIDI file it is the end of its tracks, not the end of the
longer audio the synthesiser renders, whose tail is silence. The captured
output (SDL's disk audio driver) is cut into 10 ms windows, and the notes of
each pass are found by their pitch.
"""

import os
import struct
import subprocess
import unittest

import harness
import measure
import piped
import test_audio

ORGAN = 16  # a sustained tone that ends with its note
LOUD, QUIET = 0.01, 0.004  # RMS of a window in which a note sounds, and of a rest
# SDL_mixer synthesises MIDI with FluidSynth when a soundfont is installed, with
# its built-in Timidity and freepats otherwise; this hint takes the second.
BUILT_IN_SYNTHESISER = {"SDL_MIXER_DISABLE_FLUIDSYNTH": "1"}


def write_midi(path, tracks, division=480):
    """A format 1 MIDI file; each track is a list of (delta ticks, event bytes)."""
    chunks = b""
    for events in tracks:
        body = b"".join(measure.vlq(delta) + bytes(event) for delta, event in events)
        chunks += b"MTrk" + struct.pack(">I", len(body)) + body
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division) + chunks)
    return path


def tempo(microseconds_per_beat):
    return [0xFF, 0x51, 3] + list(microseconds_per_beat.to_bytes(3, "big"))


END_OF_TRACK = [0xFF, 0x2F, 0]


def write_rhythm_midi(path):
    """A quarter-beat rest, then four short notes a beat apart: two beats of
    0.5 s, then, at a faster tempo, two of 0.375 s. The music lasts 2.0 s; the
    synthesiser renders from the first note on, and its voices ring on after
    the last."""
    conductor = [(0, tempo(500000)), (1200, tempo(375000)), (960, END_OF_TRACK)]
    notes = [(0, [0xC0, ORGAN])]
    for i, note in enumerate((69, 76, 84, 76)):
        notes += [(240 if i == 0 else 288, [0x90, note, 120]), (192, [0x80, note, 0])]
    notes += [(288, END_OF_TRACK)]
    return write_midi(path, [conductor, notes])


def write_long_midi(path, seconds, programs=tuple(range(0, 120, 8))):
    """Many instruments and many notes: slow for the synthesiser to read and
    render."""
    tracks = []
    for channel, program in enumerate(programs):
        events = [(0, [0xC0 | channel, program])]
        for i in range(seconds * 4):
            note = 48 + channel * 3 + i % 5
            events += [(0, [0x90 | channel, note, 90]), (240, [0x80 | channel, note, 0])]
        tracks.append(events + [(0, END_OF_TRACK)])
    return write_midi(path, tracks)


def note_onsets(w):
    """The windows where a note begins: loud after a rest."""
    found, resting = [], True
    for i in range(len(w)):
        level = w.rows[i][0]
        if resting and level > LOUD:
            found.append(i)
            resting = False
        elif level < QUIET:
            resting = True
    return found


def wait_sound(s):
    """Waits for the first loud window; returns the frame where it begins."""
    def heard():
        w = s.windows([])
        i = w.first(lambda i: w.rows[i][0] > LOUD)
        return None if i is None else i * w.window + 1
    return s.until(heard, "the song in the output") - 1


class SongLoopTest(piped.PipedTest):
    session_class = test_audio.AudioRun

    def assert_loops_in_rhythm(self, name, rhythm, env=None):
        """Plays the song for five passes. The time from each note's onset to
        the next is the music's rhythm, across the loop point too, where the
        last note of a pass is followed by the first of the next after the
        music's own rest and no more; and from the second pass on, the output
        repeats sample for sample every music's length."""
        tolerance = 0.03
        period = sum(rhythm)
        s = self.start(env=env)
        s.send("playsong " + name)
        start = max(0, wait_sound(s) - measure.WINDOW)
        s.wait_frames(start + int((5 * period + 0.3) * measure.RATE))
        samples = measure.read_left(s.capture, start)
        s.finish()

        w = measure.Windows(samples, [])
        times = [w.seconds(i) for i in note_onsets(w)]
        intervals = [b - a for a, b in zip(times, times[1:])]
        expected = (rhythm * 5)[:len(intervals)]
        print("%s: notes every %s s" % (name, " ".join("%.3f" % i for i in intervals)))
        self.assertGreaterEqual(len(intervals), 4 * len(rhythm), "the notes of five passes")
        for got, wanted in zip(intervals, expected):
            self.assertAlmostEqual(got, wanted, delta=tolerance,
                                   msg="from note to note: %s, the music's rhythm %s" % (intervals, rhythm))

        length = round(period * measure.RATE)
        begin = int(times[0] * measure.RATE) + length
        self.assertEqual(samples[begin:begin + length], samples[begin + length:begin + 2 * length],
                         "the second and third passes differ")

    def midi_song_repeats_at_the_end_of_its_music(self, env):
        write_rhythm_midi(os.path.join(self.dir, "rhythm.mid"))
        # The last note's beat and the rest before the first note make the
        # last interval.
        self.assert_loops_in_rhythm("rhythm.mid", [0.5, 0.5, 0.375, 0.375 + 0.25], env)

    def test_a_midi_song_repeats_at_the_end_of_its_music(self):
        self.midi_song_repeats_at_the_end_of_its_music(None)

    def test_a_midi_song_repeats_at_the_end_of_its_music_with_the_built_in_synthesiser(self):
        self.midi_song_repeats_at_the_end_of_its_music(BUILT_IN_SYNTHESISER)

    def sampled_song_keeps_its_trailing_silence(self, extension):
        # A bar that ends on a rest of digital silence: the rest is kept.
        bar = [(500, 0.1), (0, 0.1), (800, 0.1), (0, 0.2)]
        wav = measure.write_wav(os.path.join(self.dir, "bar.wav"), bar, None)
        name = "bar." + extension
        if extension != "wav":
            measure.convert(wav, os.path.join(self.dir, name))
        self.assert_loops_in_rhythm(name, [0.2, 0.3])

    def test_a_wav_song_repeats_at_the_end_of_its_audio_trailing_silence_and_all(self):
        self.sampled_song_keeps_its_trailing_silence("wav")

    def test_an_ogg_song_repeats_at_the_end_of_its_audio_trailing_silence_and_all(self):
        self.sampled_song_keeps_its_trailing_silence("ogg")

    def test_an_mp3_song_repeats_at_the_end_of_its_music_by_its_gapless_header(self):
        # The encoder's delay and padding are not music, and a file at another
        # rate than the output's may decode short of its music: the LAME
        # header's frame count, delay and padding give the music's length,
        # and the bar loops at its end to the sample.
        bar = [(500, 0.1), (0, 0.1), (800, 0.1), (0, 0.2)]
        for rate, channels, options in ((24000, 1, ["-b", "64"]), (44100, 2, [])):
            with self.subTest(rate=rate):
                wav = measure.write_wav(os.path.join(self.dir, "bar%d.wav" % rate), bar, None, rate=rate,
                                        channels=channels)
                name = "bar%d.mp3" % rate
                subprocess.run(["lame", "--quiet"] + options + [wav, os.path.join(self.dir, name)], check=True)
                for left in ("control", "output.raw"):  # by the run before
                    if os.path.exists(os.path.join(self.dir, left)):
                        os.unlink(os.path.join(self.dir, left))
                self.assert_loops_in_rhythm(name, [0.2, 0.3])


class LongMidiTest(piped.PipedTest):
    session_class = test_audio.AudioRun

    def test_a_midi_file_of_more_than_half_an_hour_of_music_is_not_played(self):
        # One note held for 31 minutes, in a file of some forty bytes: the
        # synthesiser would render it all (over 300 MB) before a note is heard,
        # and a quit would wait for that. Refused, as a file that cannot be
        # played is, while the song goes on.
        beats = 31 * 60 * 2
        write_midi(os.path.join(self.dir, "long.mid"),
                   [[(0, [0xC0, ORGAN]), (0, [0x90, 69, 100]), (480 * beats, [0x80, 69, 0]), (0, END_OF_TRACK)]])
        self.tone("song.wav", test_audio.SONG, 0.5)
        s = self.start()
        s.send("playsong song.wav")
        start = s.wait_heard(test_audio.SONG)
        s.send("playsong long.mid", "playsound long.mid")
        s.until(lambda: s.run.log_lines().count("loadAudio(): long.mid: Unsuccessful") == 2,
                "both plays of long.mid to be refused")
        s.wait_frames(start + measure.RATE)
        w = s.windows([test_audio.SONG], start)
        self.assertTrue(all(w.present(i, test_audio.SONG) for i in range(len(w))), "the song was interrupted")
        s.finish()


class FirstPlayFrameTest(harness.ScratchTest):
    """The frame_gaps module takes the longest time between two frames over a
    stretch of frames: one stretch with no audio, one in which a MIDI song is
    first played from the module's frame entry, one in which a MIDI sound is."""

    def test_the_first_play_of_a_midi_song_or_sound_does_not_stall_frames(self):
        write_long_midi(os.path.join(self.dir, "song.mid"), 120)
        write_long_midi(os.path.join(self.dir, "sound.mid"), 90, programs=(19, 24, 56, 73, 0, 40, 80, 88))
        capture = os.path.join(self.dir, "output.raw")
        report = os.path.join(self.dir, "frame_gaps.txt")
        self.write("autoexec.orven", "\n".join([
            "load " + os.path.join(harness.MODULE_DIR, "frame_gaps.so"),
            "fg_plan 60 warm-up", "fg_plan 120 quiet", "fg_plan 120 song playsong song.mid", "fg_plan 120 sound playsound sound.mid",
            "fg_exit_on heard"]) + "\n")
        env = dict(BUILT_IN_SYNTHESISER, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=capture)
        run = harness.Orven(self.dir, env=env).start()

        def gaps():
            lines = harness.read_lines(report) if os.path.exists(report) else []
            found = dict((line.split()[0], float(line.split()[1]) / 1000) for line in lines)
            return found if len(found) == 4 else None
        gap = harness.wait_until(gaps, "the frame gaps")
        # The song was really played: it is heard.
        harness.wait_until(lambda: note_onsets(measure.Windows(measure.read_left(capture), [])),
                           "the song in the output")
        self.write("heard", "")
        self.assertEqual(run.wait(), 0)
        self.assertFalse([l for l in run.log_lines() if l.startswith("loadAudio")])
        print("longest frame gap: %.0f ms with no audio, %.0f ms with the first playsong, "
              "%.0f ms with the first playsound" % (gap["quiet"] * 1000, gap["song"] * 1000, gap["sound"] * 1000))
        # Done where frames wait, synthesising these files would show here many
        # times over. The bound leaves room for a loaded machine, whose frames
        # are slow already.
        bound = max(0.25, 3 * gap["quiet"])
        self.assertLess(gap["song"], bound)
        self.assertLess(gap["sound"], bound)


if __name__ == "__main__":
    unittest.main()
