"""Streaming media with the real GStreamer player.

The player's sound goes to a sink the test chooses (ORVEN_MEDIA_AUDIO_SINK):
decoded to 8000 Hz mono, paced by the clock and appended to a file, so the file
grows in real time with every play, restarts included. ORVEN itself prints and
logs nothing for media.
"""

import os
import subprocess
import time
import unittest

import harness
import measure
import piped

RATE = 8000
A = 440   # Hz
B = 660
LENGTH = 0.5  # seconds of the looping file


def sink_description(path):
    return ("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%d,channels=1 ! "
            "identity sync=true ! filesink async=false buffer-mode=unbuffered append=true location=%s"
            % (RATE, path))


class MediaRun(piped.PipedOrven):

    def __init__(self, test, display=None, env=None, answer=None):
        self.capture = os.path.join(test.dir, "media.raw")
        environment = {"ORVEN_MEDIA_AUDIO_SINK": sink_description(self.capture)}
        environment.update(env or {})
        super().__init__(test, env=environment, display=display, answer=answer)

    def samples(self):
        return len(measure.read_mono(self.capture))

    def windows(self, frequencies, start=0):
        return measure.Windows(measure.read_mono(self.capture)[start:], frequencies, window=80, rate=RATE)

    def wait_samples(self, count):
        self.until(lambda: self.samples() >= count, "%d samples of media sound" % count)

    def wait_heard(self, frequency, start=0):
        def heard():
            w = self.windows([frequency], start)
            i = w.first(lambda i: w.present(i, frequency))
            return None if i is None else start + i * w.window + 1
        return self.until(heard, "%d Hz from the player" % frequency) - 1

    def heard(self, frequency, start=0, end=None):
        """Seconds of `frequency` in the capture between two sample positions."""
        w = measure.Windows(measure.read_mono(self.capture)[start:end], [frequency], window=80, rate=RATE)
        return w.seconds(sum(w.present(i, frequency) for i in range(len(w))))

    def still_for(self, seconds):
        """Watches the capture for `seconds`: true when it did not grow. (What
        is watched for is nothing happening, so this one wait is a fixed time.)"""
        before = self.samples()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.samples() != before:
                return False
            time.sleep(0.02)
        return True


class MediaTest(piped.PipedTest):
    session_class = MediaRun

    def video(self, name, seconds=1.0):
        """An Ogg file with a Theora picture and a Vorbis sound at A."""
        frames = int(seconds * 15)
        buffers = int(seconds * 44100 / 1024)
        subprocess.run(
            ["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=%d" % frames, "!",
             "video/x-raw,width=160,height=120,framerate=15/1", "!", "theoraenc", "!", "oggmux", "name=mux",
             "!", "filesink", "location=" + os.path.join(self.dir, name),
             "audiotestsrc", "num-buffers=%d" % buffers, "samplesperbuffer=1024", "freq=%d" % A, "!",
             "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!", "vorbisenc", "!", "mux."],
            check=True, capture_output=True)

    def assert_quiet(self, run):
        """Nothing printed to the console after the commands, nothing logged by
        them, nothing on the process's output from the player."""
        console = self.dump(run, "console.txt")
        after = console[console.index("Executing control") + 1:]
        self.assertEqual([l for l in after if not l.startswith("Dumped console to: ")], [],
                         "printed to the console")
        lines = run.log_lines()
        between = lines[lines.index("Command line parameters: ") + 1:lines.index("Cleanup()")]
        self.assertEqual([l for l in between if l not in ("Mainloop()", "Creating Tics counter")], [])
        for line in run.stderr.splitlines():
            self.assertNotRegex(line.lower(), "gst|media|playbin|\\.wav|\\.ogg", "printed: " + line)

    def test_a_second_playfile_stops_the_first_at_once(self):
        self.tone("first.wav", A, 5.0)
        self.tone("second.wav", B, 5.0)
        s = self.start()
        s.send("playfile first.wav")
        first_at = s.wait_heard(A)
        began = time.monotonic()
        s.wait_samples(first_at + RATE // 2)
        s.send("playfile second.wav")
        switched = time.monotonic() - began
        second_at = s.wait_heard(B, first_at)
        s.wait_samples(second_at + RATE // 2)
        # The first file's sound ends where the second begins, about when the
        # command came.
        played_first = s.heard(A, first_at)
        self.assertLess(played_first, switched + 1.0)
        self.assertEqual(s.heard(A, second_at + 80), 0.0)
        s.send("dumpconsole console.txt")
        self.assert_quiet(s.finish())

    def test_a_missing_file_prints_nothing_and_the_file_before_has_stopped(self):
        self.tone("first.wav", A, 5.0)
        s = self.start()
        s.send("playfile first.wav")
        s.wait_samples(s.wait_heard(A) + RATE // 4)
        s.send("playfile missing.wav", "playfile missing.wav", "dumpconsole done.txt")
        s.run.wait_file("done.txt")
        self.assertTrue(s.still_for(1.0), "the file before goes on")
        self.assertLess(s.samples() / RATE, 2.0)
        s.send("dumpconsole console.txt")
        self.assert_quiet(s.finish())

    def test_stopfile_with_nothing_playing_is_harmless_and_stopfile_stops(self):
        self.tone("first.wav", A, 5.0)
        s = self.start()
        s.send("stopfile", "stopfile")
        s.send("playfile first.wav")
        s.wait_samples(s.wait_heard(A) + RATE // 4)
        s.send("stopfile", "dumpconsole done.txt")
        s.run.wait_file("done.txt")
        self.assertTrue(s.still_for(1.0), "playback goes on after stopfile")
        s.send("stopfile", "dumpconsole console.txt")
        self.assert_quiet(s.finish())

    def test_a_file_loops_and_restarts_from_the_current_resource_directory(self):
        os.mkdir(os.path.join(self.dir, "b"))
        self.tone("loop.wav", A, LENGTH)
        self.tone("b/loop.wav", B, LENGTH)
        s = self.start()
        s.send("playfile loop.wav", "set resdirectory " + self.dir_real + "/b/")
        s.wait_samples(1)
        began = time.monotonic()
        # The main loop takes the completion once the script has ended.
        s.close()
        s.wait_samples(int(2.2 * LENGTH * RATE))
        two_restarts = time.monotonic() - began
        self.assertGreater(two_restarts, 1.8 * LENGTH, "not played in real time")
        self.assertLess(two_restarts, 2 * LENGTH + 3.0, "restarts are slow")
        length = int(LENGTH * RATE)
        self.assertGreater(s.heard(A, 0, length), 0.9 * LENGTH)
        self.assertEqual(s.heard(A, length + 80), 0.0, "restarted from the old directory")
        self.assertGreater(s.heard(B, length), 0.9 * LENGTH)
        s.run.process.terminate()
        self.assertEqual(s.run.wait(), 0)
        self.assertIn("Cleanup()", s.run.log_lines())

    def test_without_a_display_a_video_is_heard(self):
        self.video("clip.ogv", 1.0)
        s = self.start()
        s.send("playfile clip.ogv")
        s.wait_samples(s.wait_heard(A) + RATE // 2)
        s.send("dumpconsole console.txt")
        self.assert_quiet(s.finish())


class VideoWindowTest(harness.ScratchTest):

    @classmethod
    def setUpClass(cls):
        cls.x = harness.Xvfb().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.x.__exit__(None, None, None)

    def test_the_picture_has_a_window_that_never_takes_the_focus(self):
        MediaTest.video(self, "clip.ogv", 3.0)
        s = MediaRun(self, display=self.x.display,
                     answer=lambda: self.x.answer_box("ORVEN Disclaimer", "Return"))
        try:
            orven = self.x.wait_window("ORVEN v0.0028")
            focus = lambda: self.x.run("xdotool", "getwindowfocus", check=False).stdout.strip()
            harness.wait_until(lambda: int(focus() or "0") == int(orven, 16), "ORVEN's window to have the focus")
            s.send("playfile clip.ogv")
            picture = self.x.wait_window("ORVEN media")
            s.wait_samples(s.wait_heard(A) + RATE // 2)
            self.assertNotEqual(picture, orven)
            self.assertEqual(int(focus()), int(orven, 16), "the picture took the focus")
            s.send("stopfile")
            harness.wait_until(lambda: self.x.find_window("ORVEN media") is None, "the picture window to go")
            run = s.finish()
        finally:
            s.kill()
        self.assertNotIn("Killing ORVEN - deactivation of ORVEN window not yet supported", run.log_lines())


if __name__ == "__main__":
    unittest.main()
