"""An orven run driven through a named pipe.

autoexec.orven executes the pipe as a script: every line the test writes is
executed as it arrives, while the mixer and the media player go on playing on
their own threads. Writing `exit` and closing the pipe ends the script; the
main loop then ends at its first look at the queue.
"""

import errno
import os

import harness
import measure


class PipedOrven:

    def __init__(self, test, env=None, display=None, answer=None):
        """`answer` is called once orven has started, before its script runs
        (to answer the disclaimer, for example)."""
        self.test = test
        self.control = os.path.join(test.dir, "control")
        os.mkfifo(self.control)
        test.write("autoexec.orven", "exec control\n")
        self.run = harness.Orven(test.dir, env=env, display=display).start()
        if answer is not None:
            answer()
        self.pipe = harness.wait_until(self._open, "orven to read its control pipe")

    def _open(self):
        if self.run.process.poll() is not None:
            raise AssertionError("orven ended early; log:\n" + self.run.log_text())
        try:
            return os.open(self.control, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno == errno.ENXIO:  # not opened for reading yet
                return None
            raise

    def until(self, condition, what):
        """Waits for `condition` while orven runs: a run that has ended cannot
        bring it about any more, so that fails at once, with the reason."""
        def check():
            if self.run.process.poll() is not None:
                self.run.wait()
                raise AssertionError("orven ended (status %s) while waiting for %s:\n%s\nlog:\n%s" % (
                    self.run.process.returncode, what, self.run.stderr[-3000:], self.run.log_text()))
            return condition()
        return harness.wait_until(check, what)

    def send(self, *lines):
        os.write(self.pipe, "".join(line + "\n" for line in lines).encode())

    def close(self):
        """Ends the script; the run goes on into the main loop."""
        if self.pipe is not None:
            os.close(self.pipe)
            self.pipe = None

    def finish(self):
        self.send("exit")
        self.close()
        code = self.run.wait()
        self.test.assertEqual(code, 0, "orven's errors:\n" + self.run.stderr[-3000:])
        return self.run

    def kill(self):
        self.close()
        self.run.kill()


class PipedTest(harness.ScratchTest):
    """A test that drives one piped run (`session_class`) at a time and makes
    its tones in the scratch directory; a run still going at the end is ended."""

    session_class = PipedOrven

    def setUp(self):
        super().setUp()
        self.session = None

    def tearDown(self):
        if self.session and self.session.run.process.poll() is None:
            self.session.kill()
        super().tearDown()

    def start(self, **kw):
        self.session = self.session_class(self, **kw)
        return self.session

    def tone(self, name, frequency, seconds):
        return measure.write_wav(os.path.join(self.dir, name), frequency, seconds)
