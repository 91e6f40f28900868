"""Streaming media with the real GStreamer player.

The player's sound goes to a sink the test chooses (ORVEN_MEDIA_AUDIO_SINK):
decoded to 8000 Hz mono, paced by the clock and appended to a file, so the file
grows in real time with every play, restarts included. The picture may go to
one as well (ORVEN_MEDIA_VIDEO_SINK): every frame scaled to 4 by 4 grey pixels
and appended. ORVEN itself prints nothing for media, and logs only an element
the player lacks.

The media files are made by the tests with GStreamer's encoders: a white
picture and a 440 Hz tone. A player without some of its plugins is a run with a
plugin directory and registry of its own, the hidden plugins left out.
"""

import glob
import os
import time
import unittest

import harness
import measure
import piped

RATE = 8000
A = 440   # Hz
B = 660
LENGTH = 0.5  # seconds of the looping file
FRAME = 16  # bytes of a captured frame, 4 by 4 grey
PLUGINS = harness.command(["pkg-config", "--variable=pluginsdir", "gstreamer-1.0"], check=True).stdout.strip()


def sink_description(path):
    return ("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%d,channels=1 ! "
            "identity sync=true ! filesink async=false buffer-mode=unbuffered append=true location=%s"
            % (RATE, path))


def picture_sink_description(path):
    # Paced by the sink itself: a second identity at the clock would hold the
    # pipeline in its preroll.
    return ("videoconvert ! videoscale ! video/x-raw,format=GRAY8,width=4,height=4 ! "
            "filesink sync=true async=false buffer-mode=unbuffered append=true location=%s" % path)


def make_clip(path, mux, audio, video=None, seconds=1.0, rate=44100, fps=15):
    """A media file of `seconds`: A through the `audio` encoder and, given a
    `video` encoder, a white picture of 160 by 120 at `fps`, muxed by `mux`
    (each a gst-launch description)."""
    command = ["gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=%d" % int(seconds * rate / 1024),
               "samplesperbuffer=1024", "freq=%d" % A, "!", "audio/x-raw,rate=%d,channels=2" % rate, "!",
               "audioconvert", "!"] + audio.split() + ["!", "mux."]
    if video:
        command += ["videotestsrc", "num-buffers=%d" % int(seconds * fps), "pattern=white", "!",
                    "video/x-raw,format=I420,width=160,height=120,framerate=%d/1" % fps, "!"] + \
            video.split() + ["!", "mux."]
    command += mux.split() + ["name=mux", "!", "filesink", "location=" + path]
    harness.command(command, check=True)
    return path


def hide_plugins(directory, hidden):
    """A plugin directory holding every installed GStreamer plugin but the
    `hidden` files, and the environment that makes the player use it alone,
    with a registry of its own."""
    os.mkdir(directory)
    for name in os.listdir(PLUGINS):
        if name.endswith(".so") and name not in hidden:
            os.symlink(os.path.join(PLUGINS, name), os.path.join(directory, name))
    return {"GST_PLUGIN_SYSTEM_PATH_1_0": directory, "GST_REGISTRY_1_0": directory + ".registry"}


def wait_focus(x, window):
    """Waits for `window` to have the keyboard focus; returns how to ask for
    the focused window."""
    focus = lambda: int(x.run("xdotool", "getwindowfocus", check=False).stdout.strip() or "0")
    harness.wait_until(lambda: focus() == int(window, 16), "ORVEN's window to have the focus")
    return focus


class MediaRun(piped.PipedOrven):

    def __init__(self, test, display=None, env=None, answer=None, picture=False):
        """With `picture`, the picture is captured too."""
        self.capture = os.path.join(test.dir, "media.raw")
        self.picture = os.path.join(test.dir, "picture.raw")
        environment = {"ORVEN_MEDIA_AUDIO_SINK": sink_description(self.capture)}
        if picture:
            environment["ORVEN_MEDIA_VIDEO_SINK"] = picture_sink_description(self.picture)
        environment.update(env or {})
        super().__init__(test, env=environment, display=display, answer=answer)

    def samples(self):
        return len(measure.read_mono(self.capture))

    def frames(self):
        """The captured frames, each a bytes object of its grey levels."""
        try:
            with open(self.picture, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        return [data[i:i + FRAME] for i in range(0, len(data) - FRAME + 1, FRAME)]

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

    def heard(self, frequency, start=0, end=None, threshold=0.05):
        """Seconds of `frequency` in the capture between two sample positions."""
        w = measure.Windows(measure.read_mono(self.capture)[start:end], [frequency], window=80, rate=RATE)
        return w.seconds(sum(w.present(i, frequency, threshold) for i in range(len(w))))

    def wait_looped(self, seconds):
        """Waits for the sound of a file of `seconds` (a little more for an
        encoder's padding) to have played once and begun again; returns how
        long A sounded in the first play and in the start of the next. Quiet
        sounds count: the synthesiser plays MIDI softly."""
        once = int(1.1 * seconds * RATE)
        self.wait_samples(int(1.5 * seconds * RATE))
        return (self.heard(A, 0, int(seconds * RATE), threshold=0.005),
                self.heard(A, once, int(1.5 * seconds * RATE), threshold=0.005))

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
        return make_clip(os.path.join(self.dir, name), **dict(FORMATS["ogg_theora"], seconds=seconds))

    def assert_quiet(self, run, logged=()):
        """Nothing printed to the console after the commands, nothing logged by
        them but the lines `logged`, nothing on the process's output from the
        player."""
        console = self.dump(run, "console.txt")
        after = console[console.index("Executing control") + 1:]
        self.assertEqual([l for l in after if not l.startswith("Dumped console to: ")], [],
                         "printed to the console")
        lines = run.log_lines()
        between = lines[lines.index("Command line parameters: ") + 1:lines.index("Cleanup()")]
        self.assertEqual([l for l in between if l not in ("Mainloop()", "Creating Tics counter")], list(logged))
        for line in run.stderr.splitlines():
            if line.startswith("orven: log in "):
                continue  # where the log is, said by every run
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

    def test_a_file_played_while_the_player_comes_up_is_heard(self):
        # A registry of its own, built afresh when the player comes up: that
        # takes long, and the graph made at start-up and the first playfile
        # come while it does.
        self.tone("first.wav", A, 5.0)
        s = self.start(env={"GST_REGISTRY_1_0": os.path.join(self.dir, "fresh.registry")})
        s.send("playfile first.wav")
        s.wait_heard(A)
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


# The formats people have, as gst-launch makes them; "midi" is a MIDI file.
FORMATS = {
    "mpeg1_program_stream": dict(mux="avmux_mpeg", audio="avenc_mp2", video="mpeg2enc format=0 ! mpegvideoparse",
                                 fps=25),
    "mp4_h264_aac": dict(mux="mp4mux", audio="avenc_aac", video="x264enc ! h264parse"),
    "webm_vp8_vorbis": dict(mux="webmmux", audio="vorbisenc", video="vp8enc"),
    "webm_vp9_opus": dict(mux="webmmux", audio="opusenc", video="vp9enc", rate=48000),
    "ogg_theora": dict(mux="oggmux", audio="vorbisenc", video="theoraenc"),
    "midi": None,
}
EXTENSIONS = {"mpeg1_program_stream": "mpg", "mp4_h264_aac": "mp4", "webm_vp8_vorbis": "webm",
              "webm_vp9_opus": "webm", "ogg_theora": "ogv", "midi": "mid"}


class FormatTest(harness.XvfbTest, piped.PipedTest):
    """Each format plays its sound and its picture and starts again at its end,
    with nothing printed or logged; a file whose demuxer or decoder is not
    installed gives one log line naming it.

    A completion is taken, and a missing element logged, by the main loop, which
    runs once the control script has ended: so ORVEN runs in a window, and the
    console is dumped by typing at it."""
    session_class = MediaRun
    assert_quiet = MediaTest.assert_quiet

    def clip(self, format, seconds=1.0):
        path = os.path.join(self.dir, "clip." + EXTENSIONS[format])
        if FORMATS[format] is None:
            return measure.write_midi(path, note=69, beats=int(seconds * 2))
        return make_clip(path, **dict(FORMATS[format], seconds=seconds))

    def play(self, name, env=None):
        """ORVEN with the keyboard in its window, playing `name`, its control
        script ended."""
        s = self.start(picture=True, env=env, display=self.x.display,
                       answer=lambda: self.x.answer_box("ORVEN Disclaimer", "Return"))
        wait_focus(self.x, self.x.wait_window("ORVEN v0.0028"))
        s.send("playfile " + name)
        s.close()
        return s

    def finish(self, s, logged=()):
        self.x.run("xdotool", "type", "--delay", "20", "dumpconsole console.txt")
        self.x.run("xdotool", "key", "Return")
        s.run.wait_file("console.txt")
        self.assertEqual(s.run.stop(), 0, "orven's errors:\n" + s.run.stderr[-3000:])
        self.assert_quiet(s.run, logged)

    def check_plays(self, format):
        s = self.play(os.path.basename(self.clip(format)))
        first, second = s.wait_looped(1.0)
        self.assertGreater(first, 0.3, "the sound of the first play")
        self.assertGreater(second, 0.1, "the sound once the file has started again")
        if FORMATS[format] is not None:
            fps = FORMATS[format].get("fps", 15)
            s.until(lambda: len(s.frames()) > 1.2 * fps, "the picture to start again")
            grey = [level for frame in s.frames() for level in frame]
            self.assertGreater(sum(grey) / len(grey), 200, "the picture is not the white one")
        self.finish(s)

    def check_missing(self, format, hidden, element, rest_plays):
        name = os.path.basename(self.clip(format))
        s = self.play(name, env=hide_plugins(os.path.join(self.dir, "plugins"), hidden))
        line = "playFile(): %s: missing %s" % (name, element)
        if rest_plays:
            # Every restart finds the decoder missing again.
            first, second = s.wait_looped(1.0)
            self.assertGreater(second, 0.1, "the sound goes on looping")
        else:
            s.until(lambda: line in s.run.log_lines(), "log line " + repr(line))
        self.finish(s, [line])
        self.assertEqual(s.frames(), [])
        if not rest_plays:
            self.assertEqual(s.samples(), 0)


# Plugins hidden from the player: what the player names as missing, and whether
# the rest of the file still plays.
MISSING = {
    "theora_decoder": ("ogg_theora", {"libgsttheora.so"}, "Theora decoder", True),
    "midi_decoder": ("midi", {"libgstmidi.so", "libgstfluidsynthmidi.so", "libgstwildmidi.so"},
                     "audio/midi decoder", False),
    "mpeg_program_stream_demuxer": ("mpeg1_program_stream", {"libgstmpegpsdemux.so"},
                                    "MPEG-1 System Stream demuxer", False),
}

for _format in FORMATS:
    setattr(FormatTest, "test_%s_plays_and_loops" % _format,
            lambda self, format=_format: self.check_plays(format))
for _name, _case in MISSING.items():
    setattr(FormatTest, "test_without_the_%s_one_line_names_it" % _name,
            lambda self, case=_case: self.check_missing(*case))


# Media files that once hung or crashed the player or the program, replayed by
# every run.
DAMAGED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "damaged_media")
# The MIDI file whose track claims 4 GiB less one byte: GStreamer's MIDI parser
# reads round it for ever (or past it), and stopping its graph waits for that.
DAMAGED_MIDI = os.path.join(DAMAGED, "track_length_wraps.mid")


def abandoned_line(name):
    return "releaseMediaGraph(): %s: the media player did not stop within 3 s; its graph is abandoned" % name


def blocked_writing(run):
    """Whether a thread of the running orven waits to write to a full pipe."""
    for wchan in glob.glob("/proc/%d/task/*/wchan" % run.process.pid):
        try:
            with open(wchan) as f:
                if "pipe_write" in f.read():
                    return True
        except OSError:
            pass
    return False


class StuckPlayerTest(piped.PipedTest):
    """No media file holds up `stopfile`, `quit` or a quit signal. A graph that
    does not stop is abandoned with a log line; one is made here with an audio
    sink that writes into a pipe nobody reads, so that stopping waits for ever
    on a write."""
    session_class = MediaRun

    def assertShutdownTrace(self, run, logged=()):
        self.assertEqual(run.returncode, 0, "orven's errors:\n" + run.stderr[-3000:])
        lines = run.log_lines()
        self.assertIn("Cleanup()", lines)
        self.assertEqual(lines[lines.index("Cleanup()"):], harness.SHUTDOWN_TRACE[:1] + list(logged) + harness.SHUTDOWN_TRACE[1:])

    def stuck(self):
        """ORVEN playing a long tone into a full pipe, its graph's streaming
        thread blocked in a write; the pipe's reading end stays open (closed
        by the test's cleanup) so that the write never fails."""
        self.tone("long.wav", A, 30.0)
        fifo = os.path.join(self.dir, "full")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        s = self.start(env={"ORVEN_MEDIA_AUDIO_SINK": "filesink location=" + fifo})
        s.send("playfile long.wav")
        s.until(lambda: blocked_writing(s.run), "the player to block on its full pipe")
        return s

    def start_afresh(self):
        """A new run in the test's directory, without what the last one left."""
        for name in ("control", "orven.log", "media.raw", "played.txt", "stopped.txt"):
            if os.path.lexists(os.path.join(self.dir, name)):
                os.unlink(os.path.join(self.dir, name))
        return self.start()

    def terminate(self, s):
        """SIGTERM once the script has ended and the main loop runs (a script
        reading its pipe waits for the next line)."""
        s.close()
        s.until(lambda: "Mainloop()" in s.run.log_lines(), "the main loop")
        s.run.returncode = s.run.stop()
        return s.run

    def quit(self, s):
        s.send("quit")
        s.close()
        s.run.returncode = s.run.wait()
        return s.run

    def test_stopfile_abandons_a_graph_that_does_not_stop_and_quit_ends(self):
        s = self.stuck()
        s.send("stopfile")
        s.until(lambda: abandoned_line("long.wav") in s.run.log_lines(), "the abandoned graph's log line")
        self.assertShutdownTrace(self.quit(s))

    def test_sigterm_with_a_graph_that_does_not_stop_ends_with_the_whole_shutdown(self):
        self.assertShutdownTrace(self.terminate(self.stuck()), [abandoned_line("long.wav")])

    def test_a_damaged_midi_file_is_never_given_to_the_player(self):
        # Every step waits for the one before to have run: the player has had
        # the file as long as it can before it is stopped.
        with open(DAMAGED_MIDI, "rb") as f:
            self.write("damaged.mid", f.read(), "wb")
        for ending in ("quit", "sigterm"):
            with self.subTest(ending):
                s = self.start_afresh()
                s.send("playfile damaged.mid", "dumpconsole played.txt")
                s.run.wait_file("played.txt")
                if ending == "quit":
                    s.send("stopfile", "dumpconsole stopped.txt")
                    s.run.wait_file("stopped.txt")
                    run = self.quit(s)
                else:
                    run = self.terminate(s)
                self.assertShutdownTrace(run)
                self.assertEqual(s.samples(), 0)

    def test_every_file_that_once_hung_or_crashed_orven_plays_stops_and_quits(self):
        for name in sorted(os.listdir(DAMAGED)):
            with open(os.path.join(DAMAGED, name), "rb") as f:
                self.write(name, f.read(), "wb")
            with self.subTest(name):
                s = self.start_afresh()
                for play, stop in (("playfile", "stopfile"), ("playsong", "stopsong"), ("playsound", "stopsong")):
                    s.send("%s %s" % (play, name), "dumpconsole played.txt")
                    s.run.wait_file("played.txt")
                    os.unlink(os.path.join(self.dir, "played.txt"))
                    s.send(stop)
                run = self.quit(s)
                self.assertEqual(run.returncode, 0, "orven's errors:\n" + run.stderr[-3000:])
                lines = run.log_lines()
                self.assertIn("Cleanup()", lines)
                after = [l for l in lines[lines.index("Cleanup()"):] if l != abandoned_line(name)]
                self.assertEqual(after, harness.SHUTDOWN_TRACE)


class VideoWindowTest(harness.XvfbTest):
    def test_the_picture_has_a_window_that_never_takes_the_focus(self):
        MediaTest.video(self, "clip.ogv", 3.0)
        s = MediaRun(self, display=self.x.display,
                     answer=lambda: self.x.answer_box("ORVEN Disclaimer", "Return"))
        try:
            orven = self.x.wait_window("ORVEN v0.0028")
            focus = wait_focus(self.x, orven)
            s.send("playfile clip.ogv")
            picture = self.x.wait_window("ORVEN media")
            s.wait_samples(s.wait_heard(A) + RATE // 2)
            self.assertNotEqual(picture, orven)
            self.assertEqual(focus(), int(orven, 16), "the picture took the focus")
            s.send("stopfile")
            harness.wait_until(lambda: self.x.find_window("ORVEN media") is None, "the picture window to go")
            run = s.finish()
        finally:
            s.kill()
        self.assertNotIn("Killing ORVEN - deactivation of ORVEN window not yet supported", run.log_lines())


if __name__ == "__main__":
    unittest.main()
