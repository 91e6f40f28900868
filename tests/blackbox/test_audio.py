"""Sounds and songs, heard: ORVEN's real output captured by SDL's disk audio
driver and measured window by window.

ORVEN is driven through a named pipe (piped.py), so the mixer goes on playing
between the lines the test sends.
"""

import os
import time
import unittest

import harness
import measure
import piped
import test_media

SONG = 440     # Hz
SONG2 = 660
SOUND = 1000
SOUND2 = 1500


class AudioRun(piped.PipedOrven):
    """A piped run whose mixed output goes to a file."""

    def __init__(self, test, env=None):
        self.capture = os.path.join(test.dir, "output.raw")
        environment = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.capture}
        environment.update(env or {})
        super().__init__(test, env=environment)
        self.sent = []  # (lines, frames in the capture when they were sent)

    def send(self, *lines):
        """Writes the lines at once; returns the capture's length just before."""
        frames = measure.frames_written(self.capture)
        super().send(*lines)
        self.sent.append((lines, frames))
        return frames

    def windows(self, frequencies, start=0):
        return measure.Windows(measure.read_left(self.capture, start), frequencies)

    def wait_heard(self, frequency, start=0, alone=(), what=None, threshold=0.05):
        """Waits until `frequency` sounds in a window at or after frame `start`
        (and, when given, the frequencies of `alone` do not); returns the frame
        where that window begins."""
        def heard():
            w = self.windows([frequency] + list(alone), start)
            i = w.first(lambda i: w.present(i, frequency, threshold)
                        and not any(w.present(i, f) for f in alone))
            return None if i is None else start + i * w.window + 1
        return self.until(heard, what or "%d Hz in the output" % frequency) - 1

    def wait_silent(self, start):
        """Waits for a silent window at or after frame `start`; returns where it
        begins."""
        def silent():
            w = self.windows([], start)
            i = w.first(w.silent)
            return None if i is None else start + i * w.window + 1
        return self.until(silent, "silence in the output") - 1

    def wait_frames(self, frames):
        self.until(lambda: measure.frames_written(self.capture) >= frames,
                           "%d frames of output" % frames)


class AudioTest(piped.PipedTest):
    session_class = AudioRun

    def test_sounds_mix_over_the_song_and_stopsong_leaves_silence(self):
        self.tone("song.wav", SONG, 1.0)
        self.tone("sound.wav", SOUND, 0.3)
        self.tone("sound2.wav", SOUND2, 0.3)
        s = self.start()
        s.send("playsong song.wav")
        song_at = s.wait_heard(SONG)
        # Two sounds in the same line batch: both at once, over the song.
        sent = s.send("playsound sound.wav", "playsound sound2.wav")
        both_at = s.wait_heard(SOUND, sent)
        s.wait_frames(both_at + int(0.6 * measure.RATE))
        w = s.windows([SONG, SOUND, SOUND2], both_at)
        mixed = [i for i in range(len(w)) if w.present(i, SOUND) and w.present(i, SOUND2)]
        self.assertGreaterEqual(w.seconds(len(mixed)), 0.25, "both sounds together")
        self.assertTrue(all(w.present(i, SONG) for i in mixed), "the song goes on under the sounds")
        # A sound plays once: about its length, then gone.
        self.assertLess(w.seconds(sum(w.present(i, SOUND) for i in range(len(w)))), 0.36)

        sent = s.send("stopsong")
        stop = s.wait_silent(sent)
        s.wait_frames(stop + measure.RATE)
        w = s.windows([SONG], stop)
        self.assertTrue(all(w.silent(i) for i in range(len(w))), "silence after stopsong")
        self.assertLess((stop - sent) / measure.RATE, 0.5)
        self.assertGreater(song_at, 0)
        s.finish()

    def test_a_song_repeats_without_a_gap_and_a_new_song_replaces_it(self):
        self.tone("song.wav", SONG, 0.25)
        self.tone("other.ogg.wav", SONG2, 0.25)
        measure.convert(os.path.join(self.dir, "other.ogg.wav"), os.path.join(self.dir, "other.ogg"))
        s = self.start()
        s.send("playsong song.wav")
        start = s.wait_heard(SONG)
        s.wait_frames(start + 5 * measure.RATE // 4)  # five lengths
        w = s.windows([SONG], start)
        # Every window of five repeats sounds: no gap at the loop points.
        levels = [w.rows[i][0] for i in range(len(w))]
        self.assertGreater(min(levels), 0.5 * max(levels), "a gap in the repeating song")
        self.assertTrue(all(w.present(i, SONG) for i in range(len(w))))

        sent = s.send("playsong other.ogg")
        other_at = s.wait_heard(SONG2, sent)
        s.wait_frames(other_at + measure.RATE)
        w = s.windows([SONG, SONG2], other_at + measure.WINDOW)
        self.assertFalse(any(w.present(i, SONG) for i in range(len(w))), "the old song goes on")
        self.assertTrue(all(w.present(i, SONG2) for i in range(len(w))), "the new song repeats")
        s.finish()

    def test_a_file_that_cannot_be_loaded_logs_one_line_and_the_song_goes_on(self):
        self.tone("song.wav", SONG, 0.5)
        self.write("noise.wav", "RIFF but not really audio")
        s = self.start()
        s.send("playsong song.wav")
        start = s.wait_heard(SONG)
        sent = s.send("playsound missing.wav", "playsound noise.wav")
        s.run.wait_log("loadAudio(): noise.wav: Unsuccessful")
        s.wait_frames(sent + measure.RATE)
        w = s.windows([SONG], start)
        self.assertTrue(all(w.present(i, SONG) for i in range(len(w))), "the song was interrupted")
        run = s.finish()
        failures = [l for l in run.log_lines() if l.startswith("loadAudio(): ")]
        self.assertEqual(failures, ["loadAudio(): missing.wav: Bad path", "loadAudio(): noise.wav: Unsuccessful"])

    def test_resdirectory_moves_where_the_next_sound_is_found(self):
        os.mkdir(os.path.join(self.dir, "a"))
        os.mkdir(os.path.join(self.dir, "b"))
        self.tone("song.wav", SONG, 0.5)
        self.tone("a/sound.wav", SOUND, 0.2)
        self.tone("b/sound.wav", SOUND2, 0.2)
        s = self.start()
        s.send("playsong song.wav")
        start = s.wait_heard(SONG)
        s.send("set resdirectory " + self.dir_real + "/a/")
        first = s.wait_heard(SOUND, s.send("playsound sound.wav"), alone=[SOUND2])
        s.wait_frames(first + measure.RATE // 2)
        s.send("set resdirectory " + self.dir_real + "/b/")
        sent = s.send("playsound sound.wav")
        s.wait_heard(SOUND2, sent, alone=[SOUND])
        s.wait_frames(sent + measure.RATE // 2)
        w = s.windows([SONG, SOUND], sent)
        self.assertFalse(any(w.present(i, SOUND) for i in range(len(w))))
        w = s.windows([SONG], start)
        self.assertTrue(all(w.present(i, SONG) for i in range(len(w))), "the song was affected")
        run = s.finish()
        self.assertFalse([l for l in run.log_lines() if l.startswith("loadAudio")])

    def test_a_module_loads_clears_the_cache_plays_and_stops(self):
        self.tone("sound.wav", SOUND, 0.2)
        self.tone("song.wav", SONG, 0.3)
        self.tone("clip.wav", SONG2, 0.3)
        media = os.path.join(self.dir, "media.raw")
        s = self.start(env={"ORVEN_MEDIA_AUDIO_SINK": test_media.sink_description(media)})
        s.send("load " + os.path.join(harness.MODULE_DIR, "audio_caller.so"))
        s.send("ac_load sound.wav", "ac_load missing.wav")
        s.wait_heard(SOUND, s.send("ac_sound sound.wav"))
        # The file changes on disk; the loader serves the first from its cache
        # until the cache is cleared.
        self.tone("sound.wav", SOUND2, 0.2)
        sent = s.send("ac_sound sound.wav")
        s.wait_heard(SOUND, sent, alone=[SOUND2])
        s.wait_frames(sent + measure.RATE // 2)
        self.assertFalse(any((lambda w: [w.present(i, SOUND2) for i in range(len(w))])(s.windows([SOUND2], sent))))
        s.send("ac_clear")
        s.wait_heard(SOUND2, s.send("ac_sound sound.wav"), alone=[SOUND])

        s.wait_heard(SONG, s.send("ac_song song.wav"))
        s.wait_silent(s.send("ac_stop"))
        s.send("ac_stop")
        s.send("ac_media clip.wav")
        harness.wait_until(lambda: os.path.exists(media) and os.path.getsize(media) > 0, "the media file heard")
        s.send("set resdirectory " + self.dir_real + "/nowhere/", "ac_load sound.wav",
               "set resdirectory " + self.dir_real + "/", "dumpconsole console.txt")
        run = s.finish()
        console = self.dump(run, "console.txt")
        printed = [l for l in console if l.startswith("ac_")]
        self.assertEqual(printed, ["ac_load sound.wav: true", "ac_load missing.wav: false", "ac_clear: 0x0",
                                   "ac_stop: 0x0", "ac_stop: 0x80004003", "ac_load sound.wav: false"])
        self.assertEqual([l for l in run.log_lines() if l.startswith("loadAudio")],
                         ["loadAudio(): missing.wav: Bad path"])

    def test_every_format_plays(self):
        base = self.tone("tone.wav", SOUND, 0.3)
        names = ["tone.wav"]
        for extension in ("ogg", "flac", "mp3"):
            names.append(os.path.basename(measure.convert(base, base[:-3] + extension)))
        measure.write_midi(os.path.join(self.dir, "tune.mid"), note=69)
        s = self.start()
        for name in names + ["tune.mid"]:
            sent = s.send("playsound " + name)
            if name.endswith(".mid"):
                # The synthesiser's piano is quieter than the test tones.
                s.wait_heard(SONG, sent, what="tune.mid in the output", threshold=0.005)
            else:
                s.wait_heard(SOUND, sent, what="%s in the output" % name)
            # Let it end before the next.
            s.wait_frames(sent + measure.RATE)
        run = s.finish()
        self.assertFalse([l for l in run.log_lines() if l.startswith("loadAudio")])

    def test_delay_from_playsound_to_the_output(self):
        self.tone("sound.wav", SOUND, 0.1)
        s = self.start()
        in_stream = []
        in_time = []
        for _ in range(5):
            began = time.monotonic()
            sent = s.send("playsound sound.wav")
            heard = s.wait_heard(SOUND, sent)
            in_time.append(time.monotonic() - began)
            in_stream.append((heard - sent) / measure.RATE)
            s.wait_frames(heard + measure.RATE // 5)
        s.finish()
        print("playsound to output: %.3f s at most in the stream, %.3f s at most until written"
              % (max(in_stream), max(in_time)))
        # The sound starts within the next buffers mixed: one tick (33 ms) and one
        # device buffer (23 ms), with room for a busy machine.
        self.assertLess(min(in_stream), 0.2)


class NoAudioDeviceTest(harness.ScratchTest):

    def test_start_up_logs_the_failure_and_orven_runs_on_silent(self):
        measure.write_wav(os.path.join(self.dir, "song.wav"), SONG, 0.2)
        self.write("autoexec.orven", "playsong song.wav\nplaysound song.wav\nstopsong\n"
                                     "dumpconsole console.txt\nexit\n")
        run = self.run_orven(env={"SDL_AUDIODRIVER": "no-such-driver"})
        self.assertEqual(run.returncode, 0)
        lines = run.log_lines()
        self.assertIn("createDirectMusic: InitAudio() Unsuccessful", lines)
        self.assertNotIn("createDirectMusic: CreateStandardAudioPath()", lines)
        self.assertEqual(lines[-1], "closing orven.log")
        self.assertIn("destroyDirectMusic: loader->Release()", lines)
        self.assertEqual(self.dump(run, "console.txt")[-1], "Executing autoexec.orven")
        self.assertFalse([l for l in lines if l.startswith("loadAudio")])


if __name__ == "__main__":
    unittest.main()
