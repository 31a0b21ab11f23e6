"""scripts/lib/follow-log.sh: the collector's log as scripts/run shows it.

Lines present when the following begins count as shown and are never
withheld, so a line of an earlier run is not shown again as if new; a new
last line that may still fold waits for the next line."""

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


if __name__ == "__main__":
    unittest.main()
