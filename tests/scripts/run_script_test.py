"""scripts/run as a user meets it: a closed terminal, a copy of the
collector already running, the collector's own end, the log and its
notices, settings it cannot read, and what was stored.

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
# what clients send, and writes its PID, whether it was started holding
# descriptor 4 and the signal that ended it.
STAND_IN_SIMULATOR = """\
#!/usr/bin/env python3
import os, selectors, signal, socket, sys
folder = os.environ["STAND_IN_FOLDER"]
with open(os.path.join(folder, "simulator.fd4"), "w") as f:
    f.write("open" if os.path.exists("/proc/self/fd/4") else "closed")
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


def read_interval(registry, program):
    """What a reading of the settings in `registry` (also in the program's
    $QUORVITANE_REGISTRY_DIR) gives: the interval, the timeout, the
    settings file and how that file reads ("empty", "utf-16",
    "no-values" or "lines")."""
    run = subprocess.run(program, env=dict(os.environ, QUORVITANE_REGISTRY_DIR=registry),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"{program} failed: {run.stderr}")
    interval, timeout, file, form = run.stdout.rstrip("\n").split("\t")
    return int(interval), int(timeout), file, form


SETTINGS_KEY = "SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane"


def settings_file(*sections, root="HKEY_CURRENT_USER", end="\n"):
    """A settings file of the given sections: (key below the root, lines)."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in sections:
        lines += [f"[{root}\\{key}]", *values, ""]
    return end.join(lines)


def own_key(*values):
    return settings_file((SETTINGS_KEY, values))


class IntervalReading(unittest.TestCase):
    """The run script's reading of the collect interval and the timeout,
    held against the collector's own (its settings code in a probe)."""

    PROBE = [os.path.join(PROGRAMS, "quorvitane-interval-probe")]
    SCRIPT = [sys.executable, os.path.join(SOURCE_DIR, "scripts", "lib", "collect_interval.py")]

    def test_the_script_reads_the_interval_and_timeout_as_the_collector(self):
        interval = '"Interval"=dword:{:08x}'.format
        cases = [
            # name, the user file, the machine file (or None), interval
            ("0", own_key(interval(0)), None, 10),
            ("1", own_key(interval(1)), None, 1),
            ("3", own_key(interval(3)), None, 3),
            ("7", own_key(interval(7)), None, 7),
            ("11", own_key(interval(11)), None, 11),
            ("15", own_key(interval(15)), None, 15),
            ("19", own_key(interval(19)), None, 19),
            ("20", own_key(interval(20)), None, 20),
            ("21", own_key(interval(21)), None, 21),
            ("30", own_key(interval(30)), None, 30),
            ("0x7fffffff", own_key(interval(0x7FFFFFFF)), None, 0x7FFFFFFF),
            ("0x80000000", own_key(interval(0x80000000)), None, 10),
            ("0xffffffff", own_key(interval(0xFFFFFFFF)), None, 10),
            ("a missing value", own_key('"IsAddress"=dword:00000001'), None, 10),
            ("a string value", own_key('"Interval"="30"'), None, 10),
            ('"interval" in lower case', own_key('"interval"=dword:0000001e'), None, 30),
            ('"DWORD:"', own_key('"Interval"=DWORD:0000001E'), None, 30),
            ("a leading blank", own_key(' \t"Interval"=dword:0000001e'), None, 30),
            ('an "Interval" under another key',
             settings_file((SETTINGS_KEY, ['"IsAddress"=dword:00000001']),
                           (SETTINGS_KEY + "\\DefaultUnits", [interval(30)]),
                           ("Software\\Orvelund\\Other", [interval(30)])), None, 10),
            ("the last of two wins, in another section of the key",
             settings_file((SETTINGS_KEY, [interval(30)]),
                           (SETTINGS_KEY.upper(), [interval(45)])), None, 45),
            ("a blank inside the dword", own_key('"Interval"=dword: 0000001e'), None, 10),
            ("CR LF line ends", settings_file((SETTINGS_KEY, [interval(45)]), end="\r\n"),
             None, 45),
            ("the machine file's HKEY picks it",
             own_key(interval(30)),
             settings_file((SETTINGS_KEY, ['"HKEY"="LOCAL_MACHINE"', interval(45)]),
                           root="HKEY_LOCAL_MACHINE"), 45),
            ("an HKEY of another case picks the user file",
             own_key(interval(30)),
             settings_file((SETTINGS_KEY, ['"HKEY"="local_machine"', interval(45)]),
                           root="HKEY_LOCAL_MACHINE"), 30),
        ]
        for name, user, machine, expected in cases:
            with self.subTest(name):
                collector = self.both_readings(user, machine)
                self.assertEqual(collector[0], expected, "the collector's own reading")

    def test_the_script_knows_a_file_of_no_values_as_the_collector(self):
        text = own_key('"Interval"=dword:0000001e')
        cases = [
            # name, the user file's bytes, how it reads
            ("empty", b"", "empty"),
            ("blank lines only", b" \r\n\t\n\n", "empty"),
            ("UTF-16 with its byte-order mark", text.encode("utf-16"), "utf-16"),
            ("UTF-16 big-endian without a mark", text.encode("utf-16-be"), "utf-16"),
            # Read line by line: its interval counts.
            ("no export header", text.split("\n", 2)[2].encode(), "lines"),
            ("UTF-8", text.encode(), "lines"),
            # Read line by line, but with no value of the collector's.
            ("the collector's key without values",
             settings_file((SETTINGS_KEY, []), (SETTINGS_KEY + "\\DefaultUnits", [])).encode(),
             "no-values"),
            ("values of other keys only",
             settings_file((SETTINGS_KEY + "\\DefaultUnits", ['"HR"="bpm"']),
                           ("Software\\Orvelund\\Other", ['"Interval"=dword:0000001e'])).encode(),
             "no-values"),
        ]
        for name, user, form in cases:
            with self.subTest(name):
                collector = self.both_readings(user, None)
                self.assertEqual(collector[3], form, "the collector's own reading")

    def both_readings(self, user, machine):
        """The collector's reading of the settings files (texts or bytes),
        once the script's has been found the same."""
        registry = tempfile.mkdtemp(prefix="quorvitane-interval-test-")
        self.addCleanup(shutil.rmtree, registry, ignore_errors=True)
        for root, text in (("HKEY_CURRENT_USER", user), ("HKEY_LOCAL_MACHINE", machine)):
            if text is not None:
                with open(os.path.join(registry, root + ".reg"), "wb") as f:
                    f.write(text if isinstance(text, bytes) else text.encode())
        collector = read_interval(registry, self.PROBE)
        self.assertEqual(read_interval(registry, [*self.SCRIPT, registry]), collector)
        return collector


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

    def test_a_port_in_use_is_told_with_what_holds_it(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", self.port))
        listener.listen()
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        # An ss that names no process, as for another user's.
        with open(os.path.join(tools, "ss"), "w") as f:
            f.write("#!/bin/sh\necho 'LISTEN 0 128 127.0.0.1:%d 0.0.0.0:*'\n" % self.port)
        os.chmod(os.path.join(tools, "ss"), stat.S_IRWXU)
        cases = [
            # name, PATH first, told
            ("ss names it", None, f"Port {self.port} is already in use by "),
            ("ss does not", tools, f"ss -ltnp 'sport = :{self.port}'"),
        ]
        for name, path, told in cases:
            with self.subTest(name):
                env = dict(self.env, PATH=path + os.pathsep + self.env["PATH"]) if path else None
                run = self.run_script(env=env)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(told, run.stderr)
                if not path:
                    # This test's own process holds it.
                    self.assertIn(f" (PID {os.getpid()}): stop it first.", run.stderr)
                self.assertIsNone(self.stand_in_file("simulator.pid"), "nothing was started")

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
        # The script's own build: the three programs, with its build type.
        self.assertIn("  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo\n"
                      "  cmake --build build --target quorvitane-simulator quorvitane-collect "
                      "quorvitane-monitor-reader\n", run.stderr)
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
            # name, whether the build folder holds the collector already,
            # the user's CMAKE_BUILD_PARALLEL_LEVEL, told first, the build's
            # jobs given on its command line
            ("a first build", False, None, "a first build: about 2 minutes", f"--parallel {len(os.sched_getaffinity(0))}"),
            ("a later build", True, None, "only what changed", f"--parallel {len(os.sched_getaffinity(0))}"),
            ("the user's parallel level", True, "2", "only what changed", None),
        ]
        for name, built, level, told, jobs in cases:
            with self.subTest(name):
                build = os.path.join(self.tmp, "build-" + name.replace(" ", "-"))
                if built:
                    os.makedirs(os.path.join(build, "bin"))
                    self.link_as(os.path.join(build, "bin", "quorvitane-collect"))
                env = dict(self.env, QUORVITANE_RUN_BUILD=build,
                           PATH=tools + os.pathsep + self.env["PATH"])
                env.pop("CMAKE_BUILD_PARALLEL_LEVEL", None)
                if level:
                    env["CMAKE_BUILD_PARALLEL_LEVEL"] = level
                run = self.run_script(arguments=(), env=env, merged=True)
                self.assertEqual(run.returncode, 0, run.stdout)
                self.assertIn(told, run.stdout)
                self.assertLess(run.stdout.index(told), run.stdout.index("cmake --build"),
                                run.stdout)
                command = next(line for line in run.stdout.splitlines()
                               if line.startswith("cmake --build"))
                if jobs:
                    self.assertIn(jobs, command)
                else:
                    # cmake takes the level from the environment.
                    self.assertNotIn("--parallel", command)

    def link_as(self, path):
        os.symlink(os.path.join(self.bin, "quorvitane-collect"), path)

    def test_an_interval_that_stores_nothing_is_named_before_the_first_message(self):
        cases = [
            # collect interval in seconds, with a display, warned: the
            # timeout (1.5 intervals, half to even) below the simulator's
            # 30 s, 28 s for 19 s, 30 s for 20 s
            (10, False, True), (19, False, True), (19, True, True), (20, False, False),
            (20, True, False), (30, False, False),
        ]
        settings = os.path.join(self.demo, "registry", "HKEY_CURRENT_USER.reg")
        # The collector's first log line comes after the warning: told
        # before it could hear from the central station.
        self.collector(f"""\
            mkdir -p "$(dirname "{self.log}")"
            printf '17.12.2026 08:00:00: Opening application\\r\\n' >"{self.log}"
            sleep 1.5
            """)
        for interval, display, warned in cases:
            with self.subTest(interval=interval, display=display):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.write_settings(interval=interval)
                env = dict(self.env, DISPLAY=":99") if display else self.env
                run = self.run_script(env=env, merged=True)
                self.assertEqual(run.returncode, 0, run.stdout)
                told = f"Nothing will be stored with a collect interval of {interval} s"
                if not warned:
                    self.assertNotIn("Nothing will be stored", run.stdout)
                    self.assertIn("The first values come", run.stdout)
                    continue
                self.assertIn(told, run.stdout)
                self.assertNotIn("The first values come", run.stdout)
                self.assertIn(f"at least 20 s in\n{settings}\n", run.stdout)
                self.assertIn('"Interval"=dword:00000014, hexadecimal: 20 s', run.stdout)
                # The collector's "Interval..." is no way out: disabled
                # while it is not connected.
                if display:
                    timeout = {10: 15, 19: 28}[interval]
                    self.assertIn(f'"Sending Interval" in its window to at most {timeout} s',
                                  run.stdout)
                else:
                    self.assertNotIn("Sending Interval", run.stdout)
                self.assertLess(run.stdout.index(told), run.stdout.index("Opening application"),
                                run.stdout)

    def test_a_settings_file_changed_during_the_run_is_told_as_the_next_start(self):
        settings = os.path.join(self.demo, "registry", "HKEY_CURRENT_USER.reg")
        release = os.path.join(self.home, "release")
        cases = [
            # the interval the file gets (None: it is saved as UTF-16),
            # warned for the next start
            (10, True),
            (20, False),
            (None, False),
        ]
        for interval, warned in cases:
            with self.subTest(interval=interval):
                if os.path.exists(release):
                    os.remove(release)
                self.write_settings(interval=30)
                # As "Set As Default" does (or an editor): the settings file
                # written anew; then the stand-in runs on until the test has
                # seen the script tell it.
                if interval is None:
                    rewrite = "iconv -f UTF-8 -t UTF-16"
                    told = f"The settings file {settings} is now saved as UTF-16,"
                else:
                    rewrite = f"sed 's/^\"Interval\"=dword:.*/\"Interval\"=dword:{interval:08x}/'"
                    told = (f"now holds a collect interval of {interval} s, which Quorvitane "
                            "Collect takes at its")
                self.collector(f"""\
                    {rewrite} "{settings}" >"{settings}.new"
                    mv "{settings}.new" "{settings}"
                    for _ in $(seq 1200); do [ -e "{release}" ] && exit 0; sleep 0.05; done
                    exit 1
                    """)
                stdout = self.run_until_told(told, release)
                if interval is None:
                    # Its interval is the default's, not the user's.
                    self.assertNotIn("now holds a collect interval", stdout)
                    self.assertIn("at its next start all of", stdout)
                else:
                    self.assertIn(f"The settings file {settings}\n", stdout)
                # The running collector's interval is not known here.
                self.assertNotIn("collect interval is now", stdout)
                self.assertNotIn("Nothing will be stored with a collect interval", stdout)
                told = f"From that start on, nothing will be stored with {interval} s"
                self.assertEqual(stdout.count(told), 1 if warned else 0, stdout)
                if warned:
                    self.assertIn("hexadecimal: 20 s) before that start.", stdout)

    def run_until_told(self, told, release):
        """Runs the script until it has said `told`, then lets the stand-in
        collector end; gives what the script said, its errors among it."""
        script = subprocess.Popen([RUN, "--no-build"], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(script.kill)
        output = []
        while not any(told in line for line in output):
            line = script.stdout.readline()
            if not line:
                break
            output.append(line)
        open(release, "w").close()
        output.extend(script.stdout.readlines())
        script.wait(60)
        script.stdout.close()
        simulator = self.stand_in_file("simulator.pid")
        if simulator:
            self.addCleanup(self.end, int(simulator))
        stdout = "".join(output)
        self.assertEqual(script.returncode, 0, stdout)
        self.assertIn(told, stdout)
        return stdout

    def test_the_collectors_notices_are_shown_as_they_come(self):
        release = os.path.join(self.home, "release")
        notice = 'Quorvitane Collect: Data folder "/x/DATA/" cannot be locked (no locks here)'
        # As the collector does: the notice on its standard error, then the
        # same words as a line of its log; the platform's noise around it.
        self.collector(f"""\
            mkdir -p "$(dirname "{self.log}")"
            echo 'This plugin does not support propagateSizeHints()' >&2
            echo '{notice}.' >&2
            printf '17.12.2026 08:00:00: Opening application\\r\\n' >"{self.log}.new"
            printf '17.12.2026 08:00:00: {notice[len("Quorvitane Collect: "):]}\\r\\n' >>"{self.log}.new"
            mv "{self.log}.new" "{self.log}"
            for _ in $(seq 1200); do [ -e "{release}" ] && break; sleep 0.05; done
            echo 'Quorvitane Collect: Log folder "/y/" is not private' >&2
            """)
        stdout = self.run_until_told(notice + ".", release)
        # Told while the collector ran, once; the rest of its output is not.
        self.assertEqual(stdout.count("cannot be locked"), 1, stdout)
        self.assertIn("Opening application", stdout)
        self.assertNotIn("propagateSizeHints", stdout)
        self.assertIn('Quorvitane Collect: Log folder "/y/" is not private\n', stdout)
        with open(os.path.join(self.demo, "debug", "collector.out")) as f:
            self.assertIn("propagateSizeHints", f.read())

    def test_a_settings_file_of_no_values_is_told_instead_of_the_interval(self):
        self.link("quorvitane-collect")
        settings = os.path.join(self.demo, "registry", "HKEY_CURRENT_USER.reg")
        self.write_settings(interval=10)
        with open(settings) as f:
            text = f.read()
        # What the collector makes of an empty file at its start.
        no_values = settings_file(("Software\\Orvelund\\Tesselward\\2.0\\File Paths", []),
                                  (SETTINGS_KEY + "\\DefaultUnits", []))
        cases = [
            # name, the file's bytes, the script's words, the collector's
            # notice (the run ends once it is shown: it is shown while the
            # collector runs), or None when it has none (the run ends after
            # the script's words)
            ("UTF-16", text.encode("utf-16"), f"The settings file {settings} is saved as UTF-16,",
             f'Quorvitane Collect: Settings file "{settings}" is UTF-16'),
            ("empty", b"", f"The settings file {settings} is empty:",
             f'Quorvitane Collect: Settings file "{settings}" is empty'),
            ("the keys an empty file gets", no_values.encode(),
             f"The settings file {settings} holds no value under Quorvitane Collect's key:", None),
        ]
        for name, content, script_words, notice in cases:
            with self.subTest(name):
                with open(settings, "wb") as f:
                    f.write(content)
                stdout = self.run_until_shown(notice or "next start.")
                self.assertIn(script_words, stdout)
                self.assertIn("writes no log, does not connect to the simulator", stdout)
                # Its interval is the default's, not the user's: no advice.
                self.assertNotIn("Nothing will be stored", stdout)
                self.assertNotIn("Set a collect interval", stdout)
                self.assertNotIn("The first values come", stdout)
                self.assertNotIn("propagateSizeHints", stdout)

    def run_until_shown(self, shown):
        """Runs the script with the real collector until a line begins with
        `shown`, then ends it as Ctrl+C does; gives what it said, its errors
        among it."""
        script = subprocess.Popen([RUN, "--no-build"], env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  start_new_session=True, preexec_fn=as_in_a_terminal)
        self.addCleanup(script.wait)
        self.addCleanup(script.kill)
        output = []
        while not any(line.startswith(shown) for line in output):
            line = script.stdout.readline()
            if not line:
                break
            output.append(line)
        os.killpg(script.pid, signal.SIGINT)
        output.append(script.communicate(timeout=60)[0])
        simulator = self.stand_in_file("simulator.pid")
        if simulator:
            self.addCleanup(self.end, int(simulator))
        stdout = "".join(output)
        self.assertTrue(any(line.startswith(shown) for line in output), stdout)
        self.assertEqual(script.returncode, 130, stdout)
        return stdout

    def test_without_a_display_the_banner_says_what_can_be_done(self):
        self.collector("exit 0\n")
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("The first values come about 60 s from now.", run.stdout)
        self.assertIn('the first "stored" line at about 90 s', run.stdout.replace("\n", " "))
        self.assertIn("No display found", run.stdout)
        self.assertIn("No windows are shown", run.stdout)
        self.assertIn("writes no end", run.stdout)
        self.assertIn("quorvitane-monitor-reader --parameters FILE", run.stdout)
        self.assertNotIn("press Stop in the collector's window first", run.stdout)

    def test_the_programs_do_not_hold_the_scripts_own_error_output(self):
        # Descriptor 4 is the script's copy of its standard error.
        self.collector("""\
            if [ -e /proc/$$/fd/4 ]; then echo open; else echo closed; fi >"$STAND_IN_FOLDER/collector.fd4"
            """)
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.stand_in_file("collector.fd4"), "closed")
        self.assertEqual(self.stand_in_file("simulator.fd4"), "closed")

    def test_a_collector_staying_on_the_first_notice_is_told_as_it_is(self):
        # Stays on the first SIGTERM, as the collector does while it
        # collects from the central station, and ends on the second.
        self.collector("""\
            echo $$ >"$STAND_IN_FOLDER/collector.pid"
            trap '[ -n "$noticed" ] && exit 0; noticed=1' TERM
            while :; do sleep 0.1; done
            """)
        cases = [
            # with a display, told
            (False, "as it does on the shut-down notice while it\ncollects from the central "
                    "station (with a display it would hide its window)"),
            (True, "Quorvitane Collect is still running (hidden while collecting, or a question "
                   "is open)"),
        ]
        for display, told in cases:
            with self.subTest(display=display):
                for leftover in ("simulator.pid", "simulator.ended", "collector.pid"):
                    if os.path.exists(os.path.join(self.stand_in, leftover)):
                        os.remove(os.path.join(self.stand_in, leftover))
                env = dict(self.env, DISPLAY=":99") if display else self.env
                script = subprocess.Popen([RUN, "--no-build"], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          start_new_session=True, preexec_fn=as_in_a_terminal)
                self.addCleanup(script.wait)
                self.addCleanup(script.kill)
                collector = wait_for(lambda: self.stand_in_file("collector.pid"), START_TIMEOUT,
                                     "the collector's start")
                self.addCleanup(self.end, int(collector))
                self.addCleanup(self.end, int(self.stand_in_file("simulator.pid")))
                # Ctrl+C
                os.killpg(script.pid, signal.SIGINT)
                stdout = script.communicate(timeout=60)[0].decode(errors="replace")
                self.assertEqual(script.returncode, 130, stdout)
                self.assertIn(told, stdout)
                self.assertIn("the second notice ends it.", stdout)
                self.assertFalse(alive(int(collector)))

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
