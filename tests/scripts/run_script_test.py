"""scripts/run as a user meets it: a closed terminal, a copy of the
collector already running, the collector's own end, the log and what was
stored.

Each run skips installing and building (--no-build) and has a private
runtime folder, home and demo folder. The simulator is a stand-in that
listens on a free port, never on 8000; where a test needs the real
collector, its settings make it connect to that stand-in as a data-product
computer, since its central-station port is 8000."""

import os
import pty
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SOURCE_DIR = os.environ.get(
    "QUORVITANE_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY_DIR = os.environ.get("QUORVITANE_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
RUN = os.path.join(SOURCE_DIR, "scripts", "run")
PROGRAMS = os.path.join(BINARY_DIR, "bin")
# The collector's single-instance lock: "OnlyOne" and the first 20
# characters of its title.
LOCK_NAME = "OnlyOne" + "Quorvitane Data Input Module"[:20] + ".lock"
# Sanitizer builds start slowly.
START_TIMEOUT = 60

# Listens on $QUORVITANE_RUN_PORT as the simulator does on 8000, takes
# what clients send, and writes its PID and the signal that ended it.
STAND_IN_SIMULATOR = """\
#!/usr/bin/env python3
import os, selectors, signal, socket, sys
folder = os.environ["STAND_IN_FOLDER"]
def ended(number, frame):
    with open(os.path.join(folder, "simulator.ended"), "w") as f:
        f.write(signal.Signals(number).name)
    sys.exit(0)
signal.signal(signal.SIGTERM, ended)
with open(os.path.join(folder, "simulator.pid"), "w") as f:
    f.write(str(os.getpid()))
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(os.environ["QUORVITANE_RUN_PORT"])))
server.listen()
watch = selectors.DefaultSelector()
watch.register(server, selectors.EVENT_READ)
while True:
    for key, _ in watch.select():
        if key.fileobj is server:
            client, _ = server.accept()
            watch.register(client, selectors.EVENT_READ)
        elif not key.fileobj.recv(4096):
            watch.unregister(key.fileobj)
            key.fileobj.close()
"""


def as_in_a_terminal():
    """A shell starts a command in a terminal with the signals a terminal
    sends at their defaults, whatever this test was started with: a
    signal ignored when a script starts cannot be trapped."""
    for sig in (signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def alive(pid):
    """Runs and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class RunScript(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvitane-run-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.runtime = os.path.join(self.tmp, "runtime")
        self.home = os.path.join(self.tmp, "home")
        self.demo = os.path.join(self.tmp, "demo")
        self.bin = os.path.join(self.tmp, "bin")
        self.stand_in = os.path.join(self.tmp, "stand-in")
        for folder in (self.runtime, self.home, self.demo, self.bin, self.stand_in):
            os.makedirs(folder, mode=0o700)
        self.port = free_port()
        self.lock = os.path.join(self.runtime, LOCK_NAME)
        self.log = os.path.join(self.demo, "debug", "Quorvitane Logfile.txt")
        self.env = {
            key: value for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                           "DBUS_SESSION_BUS_ADDRESS")
        }
        self.env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "QUORVITANE_RUN_BIN": self.bin,
            "QUORVITANE_RUN_DEMO": self.demo,
            "QUORVITANE_RUN_PORT": str(self.port),
            "STAND_IN_FOLDER": self.stand_in,
        })
        self.program("quorvitane-simulator", STAND_IN_SIMULATOR)
        self.link("quorvitane-monitor-reader")
        self.write_settings()

    # --- the test's programs and settings

    def program(self, name, text):
        path = os.path.join(self.bin, name)
        # Never through a link to the build's own program.
        if os.path.lexists(path):
            os.unlink(path)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, stat.S_IRWXU)

    def link(self, name):
        os.symlink(os.path.join(PROGRAMS, name), os.path.join(self.bin, name))

    def collector(self, body):
        """A stand-in collector: a shell script of the given body."""
        self.program("quorvitane-collect", "#!/usr/bin/env bash\n" + textwrap.dedent(body))

    def write_settings(self, interval=30):
        folder = os.path.join(self.demo, "registry")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "HKEY_CURRENT_USER.reg"), "w") as f:
            f.write(textwrap.dedent(f"""\
                Windows Registry Editor Version 5.00

                [HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane]
                "DataSourceIsCentralStation"=dword:00000000
                "ClientSocketPort"=dword:{self.port:08x}
                "IsAddress"=dword:00000001
                "IPString"="127.0.0.1"
                "Interval"=dword:{interval:08x}
                "DebugFolder"="{self.demo}/debug/"
                "EnableLogfile"=dword:00000001

                [HKEY_CURRENT_USER\\Software\\Orvelund\\Tesselward\\2.0\\File Paths]
                "QWDData"="{self.demo}/qwd/"
                """))

    def stand_in_file(self, name):
        path = os.path.join(self.stand_in, name)
        try:
            with open(path) as f:
                return f.read().strip()
        except OSError:
            return None

    def lock_holder(self):
        try:
            with open(self.lock) as f:
                pid = int(f.readline())
        except (OSError, ValueError):
            return None
        return pid if alive(pid) else None

    def end(self, pid):
        """Ends a process of the test's own: SIGTERM twice, then SIGKILL."""
        for sig in (signal.SIGTERM, signal.SIGTERM, signal.SIGKILL):
            if not alive(pid):
                return
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            deadline = time.monotonic() + 3
            while alive(pid) and time.monotonic() < deadline:
                time.sleep(0.05)

    def run_script(self, timeout=60, arguments=("--no-build",), env=None, merged=False):
        """Runs the script to its end. With `merged`, standard error goes
        into standard output, in the order written."""
        run = subprocess.run([RUN, *arguments], env=env or self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                             text=True, timeout=timeout)
        simulator = self.stand_in_file("simulator.pid")
        if simulator:
            self.addCleanup(self.end, int(simulator))
        return run

    def assert_simulator_ended_by_the_script(self):
        simulator = self.stand_in_file("simulator.pid")
        self.assertIsNotNone(simulator, "the simulator was started")
        wait_for(lambda: not alive(int(simulator)), 10, "the simulator's end")
        self.assertEqual(self.stand_in_file("simulator.ended"), "SIGTERM")

    # --- the cases

    def test_a_hang_up_ends_both_programs_as_ctrl_c_does(self):
        self.link("quorvitane-collect")
        cases = [
            # name, signal to the script's process group, terminal closed
            # first, exit code
            ("a hang-up: the terminal is gone", signal.SIGHUP, True, 129),
            ("Ctrl+C", signal.SIGINT, False, 130),
        ]
        for name, sig, closed, code in cases:
            with self.subTest(name):
                for leftover in ("simulator.pid", "simulator.ended"):
                    if os.path.exists(os.path.join(self.stand_in, leftover)):
                        os.remove(os.path.join(self.stand_in, leftover))
                collector, output = self.end_run_in_a_terminal(sig, closed, code)
                wait_for(lambda: not alive(collector), 10, "the collector's end")
                self.assertFalse(os.path.exists(self.lock),
                                 "the collector ended and let its lock go")
                self.assert_simulator_ended_by_the_script()
                if not closed:
                    self.assertIn(b"Ending Quorvitane Collect with the shut-down notice", output)
                    lines = [line for line in output.decode(errors="replace").splitlines()
                             if line.strip()]
                    self.assertEqual(lines[-1].strip(),
                                     "Quorvitane Collect and Quorvitane Simulator have ended.",
                                     lines)

    def end_run_in_a_terminal(self, sig, closed, code):
        """Runs the script in a terminal of its own until the collector has
        started, then sends the signal to its process group as the terminal
        and the shell do, the terminal closed first when `closed`. Gives the
        collector's PID and what the terminal showed."""
        master, slave = pty.openpty()
        script = subprocess.Popen([RUN, "--no-build"], env=self.env, stdin=slave,
                                  stdout=slave, stderr=slave, start_new_session=True,
                                  preexec_fn=as_in_a_terminal)
        os.close(slave)
        output = b""

        def read():
            nonlocal output
            while master is not None and select.select([master], [], [], 0)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                output += chunk

        try:
            def started():
                read()
                return b"closing this terminal" in output and self.lock_holder()

            collector = wait_for(started, START_TIMEOUT, "the collector's start")
            self.addCleanup(self.end, collector)
            self.addCleanup(self.end, int(self.stand_in_file("simulator.pid")))
            self.assertTrue(os.readlink(f"/proc/{collector}/exe").endswith("quorvitane-collect"))
            if closed:
                # Every later write fails.
                os.close(master)
                master = None
            os.killpg(script.pid, sig)
            wait_for(lambda: read() or script.poll() is not None, 30, "the script's end")
            read()
            self.assertEqual(script.returncode, code, output.decode(errors="replace"))
        finally:
            if master is not None:
                os.close(master)
            if script.poll() is None:
                os.killpg(script.pid, signal.SIGKILL)
                script.wait()
        return collector, output

    def test_a_collector_already_running_is_named_and_nothing_starts(self):
        env = dict(self.env, QT_QPA_PLATFORM="offscreen",
                   QUORVITANE_REGISTRY_DIR=os.path.join(self.demo, "registry"))
        running = subprocess.Popen([os.path.join(PROGRAMS, "quorvitane-collect"), "NOTESSEL"],
                                   env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.addCleanup(running.wait)
        self.addCleanup(self.end, running.pid)
        self.assertEqual(wait_for(self.lock_holder, START_TIMEOUT, "the lock"), running.pid)

        run = self.run_script()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn(f"Quorvitane Collect is already running as PID {running.pid}", run.stderr)
        self.assertIn("scripts/run in another terminal (Ctrl+C there ends it)", run.stderr)
        self.assertIn(f"kill -TERM {running.pid}", run.stderr)
        self.assertIsNone(self.stand_in_file("simulator.pid"), "nothing was started")
        self.assertTrue(alive(running.pid))

    def test_a_stale_lock_does_not_stop_a_run(self):
        # A holder that died without letting its lock go (a crash).
        with open(self.lock, "w") as f:
            f.write("999999999\nquorvitane-collect\nhost\n")
        self.collector("exit 0\n")
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_how_the_collector_ended_gives_the_exit_code(self):
        probe = os.path.join(PROGRAMS, "quorvitane-onlyone-probe")
        cases = [
            # name, the collector's body, exit code, told on stderr
            ("closed in its window", "sleep 1\nexit 0\n", 0, None),
            ("an exit code", "exit 3\n", 1, "Quorvitane Collect ended with exit code 3"),
            ("a signal", "kill -KILL $$\n", 1, "Quorvitane Collect was ended by signal KILL"),
            # Another copy took the lock meanwhile: this one only brought
            # it forward and ended with 0.
            ("another copy holds the lock", f"""\
                "{probe}" "Quorvitane Data Input Module" 30000 >/dev/null &
                echo $! >"$STAND_IN_FOLDER/probe.pid"
                until [ -e "$XDG_RUNTIME_DIR/{LOCK_NAME}" ]; do sleep 0.05; done
                exit 0
                """, 1, "another copy, PID "),
        ]
        for name, body, code, told in cases:
            with self.subTest(name):
                for leftover in ("simulator.pid", "simulator.ended", "probe.pid"):
                    if os.path.exists(os.path.join(self.stand_in, leftover)):
                        os.remove(os.path.join(self.stand_in, leftover))
                self.collector(body)
                run = self.run_script()
                probe_pid = self.stand_in_file("probe.pid")
                if probe_pid:
                    self.end(int(probe_pid))
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                if told:
                    self.assertIn(told, run.stderr)
                    # The script's own words only: no raw notice of bash's
                    # about a job a signal ended.
                    self.assertNotIn("Killed", run.stderr)
                    self.assertNotIn("line ", run.stderr)
                else:
                    self.assertIn("Quorvitane Collect was closed", run.stdout)
                    self.assertEqual(run.stderr, "")
                if probe_pid:
                    self.assertIn(f"another copy, PID {probe_pid}, holds its lock", run.stderr)
                    self.assertIn(f"kill -TERM {probe_pid}", run.stderr)
                self.assert_simulator_ended_by_the_script()

    def test_programs_not_built_are_named_before_anything_starts(self):
        empty = os.path.join(self.tmp, "empty-bin")
        os.makedirs(empty)
        run = self.run_script(env=dict(self.env, QUORVITANE_RUN_BIN=empty))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("The programs are not built", run.stderr)
        self.assertIn("without --no-build", run.stderr)
        self.assertIn("cmake --build build", run.stderr)
        self.assertNotIn("does not listen", run.stderr)
        self.assertIsNone(self.stand_in_file("simulator.pid"), "nothing was started")

    def test_a_build_is_announced_before_it_begins(self):
        # Stand-ins for the build and the package check: the build folder
        # is a fresh one, as on a first run.
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        for name, body in (("cmake", 'echo "cmake $*"\n'),
                           ("dpkg-query", "echo 'install ok installed'\n")):
            path = os.path.join(tools, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, stat.S_IRWXU)
        self.collector("exit 0\n")
        cases = [
            # name, whether the build folder holds the collector already
            ("a first build", False, "a first build: about 5 minutes"),
            ("a later build", True, "only what changed"),
        ]
        for name, built, told in cases:
            with self.subTest(name):
                build = os.path.join(self.tmp, "build-" + str(built))
                if built:
                    os.makedirs(os.path.join(build, "bin"))
                    self.link_as(os.path.join(build, "bin", "quorvitane-collect"))
                env = dict(self.env, QUORVITANE_RUN_BUILD=build,
                           PATH=tools + os.pathsep + self.env["PATH"])
                run = self.run_script(arguments=(), env=env, merged=True)
                self.assertEqual(run.returncode, 0, run.stdout)
                self.assertIn(told, run.stdout)
                self.assertLess(run.stdout.index(told), run.stdout.index("cmake --build"),
                                run.stdout)

    def link_as(self, path):
        os.symlink(os.path.join(self.bin, "quorvitane-collect"), path)

    def test_an_interval_that_stores_nothing_is_named_before_the_first_message(self):
        cases = [
            # collect interval in seconds, warned
            (10, True), (20, True), (21, False), (30, False),
        ]
        # The collector's first log line comes after the warning: told
        # before it could hear from the central station.
        self.collector(f"""\
            mkdir -p "$(dirname "{self.log}")"
            printf '17.12.2026 08:00:00: Opening application\\r\\n' >"{self.log}"
            sleep 1.5
            """)
        for interval, warned in cases:
            with self.subTest(interval=interval):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.write_settings(interval=interval)
                run = self.run_script(merged=True)
                self.assertEqual(run.returncode, 0, run.stdout)
                told = f"Nothing will be stored with a collect interval of {interval} s"
                if not warned:
                    self.assertNotIn("Nothing will be stored", run.stdout)
                    continue
                self.assertIn(told, run.stdout)
                self.assertIn("at least 21 s", run.stdout)
                self.assertIn('"Interval"=dword:00000015, hexadecimal: 21 s', run.stdout)
                self.assertLess(run.stdout.index(told), run.stdout.index("Opening application"),
                                run.stdout)

    def test_an_interval_changed_during_the_run_is_named_again(self):
        settings = os.path.join(self.demo, "registry", "HKEY_CURRENT_USER.reg")
        release = os.path.join(self.home, "release")
        # As the interval dialog does: the settings file written anew; then
        # the stand-in runs on until the test has seen the script tell it.
        self.collector(f"""\
            sed 's/^"Interval"=dword:.*/"Interval"=dword:0000000a/' "{settings}" >"{settings}.new"
            mv "{settings}.new" "{settings}"
            for _ in $(seq 1200); do [ -e "{release}" ] && exit 0; sleep 0.05; done
            exit 1
            """)
        script = subprocess.Popen([RUN, "--no-build"], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(script.kill)
        output = []
        told = "The collect interval is now 10 s."
        while not any(told in line for line in output):
            line = script.stdout.readline()
            if not line:
                break
            output.append(line)
        open(release, "w").close()
        output.extend(script.stdout.readlines())
        script.wait(60)
        simulator = self.stand_in_file("simulator.pid")
        if simulator:
            self.addCleanup(self.end, int(simulator))
        stdout = "".join(output)
        self.assertEqual(script.returncode, 0, stdout)
        self.assertIn(told, stdout)
        self.assertEqual(stdout.count("Nothing will be stored with a collect interval of 10 s"),
                         1, stdout)

    def test_without_a_display_the_banner_says_what_can_be_done(self):
        self.collector("exit 0\n")
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("No display found", run.stdout)
        self.assertIn("No windows are shown", run.stdout)
        self.assertIn("writes no end", run.stdout)
        self.assertIn("quorvitane-monitor-reader --parameters FILE", run.stdout)
        self.assertNotIn("press Stop in the collector's window first", run.stdout)

    def test_the_log_of_an_earlier_run_is_not_shown_again(self):
        os.makedirs(os.path.dirname(self.log))
        earlier = ["16.12.2026 10:10:10: Opening application",
                   "16.12.2026 10:10:11: Not Connected", "...",
                   "16.12.2026 10:10:19: Not Connected"]
        with open(self.log, "wb") as f:
            f.write("".join(line + "\r\n" for line in earlier).encode())
        # The collector writes its log whole after some looks of the script.
        self.collector(f"""\
            sleep 2.5
            {{ cat "{self.log}"; printf '17.12.2026 08:00:00: \\r\\n17.12.2026 08:00:00: Opening application x\\r\\n'; }} >"{self.log}.new"
            mv "{self.log}.new" "{self.log}"
            sleep 2.5
            """)
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("Not Connected", run.stdout)
        self.assertEqual(run.stdout.count("Opening application x"), 1, run.stdout)

    def test_what_was_stored_is_read_from_the_files(self):
        # The reader is a stand-in here: it gives each patient's file the
        # count the test sets (tests/tools tries the real one on real files).
        data = os.path.join(self.demo, "qwd", "DATA")
        for patient in ("0822", "0823", "0824"):
            os.makedirs(os.path.join(data, patient))
            open(os.path.join(data, patient, "Quorvitane.tsl"), "w").close()
        counts = os.path.join(self.stand_in, "counts")
        with open(counts, "w") as f:
            f.write("0822 5\n")  # stored by an earlier run
        self.program("quorvitane-monitor-reader", textwrap.dedent(f"""\
            #!/usr/bin/env bash
            [ "$1" = --counts ] || exit 2
            shift
            for file in "$@"; do
              patient=${{file%/*}}
              count=$(awk -v p="${{patient##*/}}" '$1 == p {{ print $2 }}' "{counts}")
              printf '%s\\t%s\\n' "${{count:-0}}" "$file"
            done
            """))
        self.write_settings(interval=1)
        # The collector stores, in two collect intervals far apart, and its
        # files change (what they hold is what the reader says).
        self.collector(f"""\
            store() {{
              printf "$1" >"{counts}.new"; mv "{counts}.new" "{counts}"
              for file in "{data}"/*/Quorvitane.tsl; do echo >>"$file"; done
            }}
            sleep 2
            store '0822 10\\n0823 4\\n0824 4\\n'
            sleep 5
            store '0822 12\\n0823 4\\n0824 4\\n'
            sleep 2
            """)
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        stored = [line for line in run.stdout.splitlines() if line.startswith("stored ")]
        self.assertEqual(stored, ["stored 13 values for 3 patients; 13 in all",
                                  "stored 2 values for 1 patient; 15 in all"])

    def test_what_was_stored_is_told_at_most_once_per_collect_interval(self):
        data = os.path.join(self.demo, "qwd", "DATA", "0822")
        os.makedirs(data)
        open(os.path.join(data, "Quorvitane.tsl"), "w").close()
        counts = os.path.join(self.stand_in, "count")
        with open(counts, "w") as f:
            f.write("0\n")
        self.program("quorvitane-monitor-reader", textwrap.dedent(f"""\
            #!/usr/bin/env bash
            printf '%s\\t%s\\n' "$(cat "{counts}")" "$2"
            """))
        self.write_settings(interval=3)
        # A value every half second for six seconds.
        self.collector(f"""\
            for i in $(seq 12); do
              sleep 0.5
              echo $i >"{counts}.new"; mv "{counts}.new" "{counts}"
              echo >>"{data}/Quorvitane.tsl"
            done
            """)
        started = time.monotonic()
        run = self.run_script()
        elapsed = time.monotonic() - started
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        stored = [line for line in run.stdout.splitlines() if line.startswith("stored ")]
        # One line per interval that passed, and the last look at the end.
        self.assertLessEqual(len(stored), int(elapsed // 3) + 1, stored)
        self.assertTrue(stored and stored[-1].endswith("; 12 in all"), stored)


if __name__ == "__main__":
    unittest.main()
