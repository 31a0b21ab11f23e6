"""scripts/lib/follow-log.sh: the collector's log and its notices as
scripts/run shows them.

Lines present when the following begins count as shown and are never
withheld, so a line of an earlier run is not shown again as if new; a new
last line that may still fold waits for the next line. The notices are
the lines of the collector's output that begin with its name, each shown
once, also when it goes into the log too."""

import os
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "QUORVITANE_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
FOLLOW_LOG = os.path.join(SOURCE_DIR, "scripts", "lib", "follow-log.sh")


def at(second, message):
    return f"16.12.2026 10:{10 + second // 60}:{10 + second % 60}: {message}"


class FollowLog(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "Quorvitane Logfile.txt")
        self.shown = os.path.join(self.dir.name, "shown")

    def tearDown(self):
        self.dir.cleanup()

    def show(self, lines, final=False):
        """Writes the log as the collector does (CR LF) and shows it."""
        if lines is not None:
            with open(self.log, "wb") as f:
                f.write("".join(line + "\r\n" for line in lines).encode())
        run = subprocess.run(
            ["bash", "-c", '. "$0" && show_new_log_lines "$1" "$2" "$3"',
             FOLLOW_LOG, self.log, self.shown, "final" if final else ""],
            capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_lines_of_an_earlier_run_are_not_shown_again(self):
        # Each way an earlier run's last line may still fold: after "...",
        # and as a repeat of the line before it.
        cases = {
            "after a fold": [at(0, "Opening application"), at(1, "Not Connected"),
                             "...", at(9, "Not Connected")],
            "a repeat": [at(0, "Opening application"), at(1, "Connection refused"),
                         at(2, "Connection refused")],
        }
        for name, earlier in cases.items():
            with self.subTest(name):
                if os.path.exists(self.shown):
                    os.remove(self.shown)
                # The run's start: the log as it is counts as shown (the
                # script does not print this first look).
                self.show(earlier, final=True)
                # Looks before the collector writes show nothing ...
                self.assertEqual(self.show(None), "")
                self.assertEqual(self.show(None), "")
                # ... and once it writes, only its own lines.
                started = earlier + [at(20, ""), at(20, "Opening application /x")]
                self.assertEqual(self.show(started),
                                 at(20, "") + "\n" + at(20, "Opening application /x") + "\n")
                ended = started + [at(21, "Closing application ...")]
                self.assertEqual(self.show(ended, final=True),
                                 at(21, "Closing application ...") + "\n")

    def test_a_new_line_that_may_fold_waits_for_the_next(self):
        start = [at(0, "Opening application")]
        self.show(start, final=True)
        first = at(1, "Connection refused")
        second = at(2, "Connection refused")
        self.assertEqual(self.show(start + [first]), first + "\n")
        # The repeat may fold with the next one: it waits.
        self.assertEqual(self.show(start + [first, second]), "")
        self.assertEqual(self.show(start + [first, second]), "")
        # It folds: "..." shows, the latest waits.
        latest = at(3, "Connection refused")
        self.assertEqual(self.show(start + [first, "...", latest]), "...\n")
        connected = at(4, "Connected")
        self.assertEqual(self.show(start + [first, "...", latest, connected]),
                         latest + "\n" + connected + "\n")

    def test_a_missing_log_shows_nothing(self):
        self.assertEqual(self.show(None), "")
        self.assertEqual(self.show(None, final=True), "")


NOTICE = 'Quorvitane Collect: Settings file "/home/you/x.reg" is UTF-16, but settings files are read as UTF-8: line 1 cannot be read.'
NOISE = "This plugin does not support propagateSizeHints()"


class FollowNotices(unittest.TestCase):
    """The output is the collector's standard output and error in one
    file, as scripts/run keeps it; its log is written as the collector
    writes it, in the Windows code page."""

    def setUp(self):
        self.start()

    def start(self):
        """A run of its own: no output, no log."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.output = os.path.join(folder.name, "collector.out")
        self.log = os.path.join(folder.name, "Quorvitane Logfile.txt")
        self.state = os.path.join(folder.name, "shown")
        self.written = b""
        self.log_lines = []

    def write(self, text):
        """Appends to the output, as the collector writes it (UTF-8)."""
        self.written += text.encode()
        with open(self.output, "wb") as f:
            f.write(self.written)

    def log_line(self, second, message):
        self.log_lines.append(at(second, message))
        with open(self.log, "wb") as f:
            f.write("".join(line + "\r\n" for line in self.log_lines).encode("cp1252"))

    def show(self, final=False):
        """A look of the script's loop: the notices, then the log's lines,
        the notices' bytes as UTF-8, the log's as the code page."""
        run = subprocess.run(
            ["bash", "-c", '. "$0" && show_log_and_notices "$1" "$2" "$3" "$4"',
             FOLLOW_LOG, self.log, self.output, self.state, "final" if final else ""],
            capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        return "".join(line.decode() if line.startswith(b"Quorvitane Collect: ")
                       else line.decode("cp1252") for line in run.stdout.splitlines(True))

    def test_notices_are_shown_as_they_come_and_the_rest_is_not(self):
        self.assertEqual(self.show(), "")
        self.write("QStandardPaths: XDG_RUNTIME_DIR not set\n" + NOTICE + "\n" + NOISE + "\n")
        self.assertEqual(self.show(), NOTICE + "\n")
        self.assertEqual(self.show(), "")
        # A line still being written waits for its end ...
        later = "Quorvitane Collect: the data folder is in use"
        self.write(later[:25])
        self.assertEqual(self.show(), "")
        self.write(later[25:] + "; this one ends.\n")
        self.assertEqual(self.show(), later + "; this one ends.\n")
        # ... or for the collector's end.
        self.write("Quorvitane Collect: cut short")
        self.assertEqual(self.show(final=True), "Quorvitane Collect: cut short\n")
        self.assertEqual(self.show(final=True), "")

    def test_a_notice_that_also_goes_into_the_log_is_shown_once(self):
        cases = [
            # name, the notice on the output, its message in the log
            ("ASCII", NOTICE, NOTICE[len("Quorvitane Collect: "):-1]),
            # The log holds the Windows code page, the output UTF-8.
            ("a file name of the code page",
             'Quorvitane Collect: Settings file "/home/jörg/x.reg" is empty.',
             'Settings file "/home/jörg/x.reg" is empty'),
        ]
        for name, notice, message in cases:
            with self.subTest(name):
                self.start()
                self.log_line(0, "Opening application")
                self.show(final=True)
                # The collector tells the notice, then logs it.
                self.write(notice + "\n")
                self.log_line(1, message)
                self.assertEqual(self.show(), notice + "\n")
                # A line of the same message later is one of its own.
                self.log_line(2, "Not Connected")
                self.log_line(3, message)
                self.assertEqual(self.show(final=True),
                                 at(2, "Not Connected") + "\n" + at(3, message) + "\n")


if __name__ == "__main__":
    unittest.main()
