"""The include-circle and member-name checks on small trees of their own."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "QUORVITANE_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
INCLUDE_CYCLES = os.path.join(SOURCE_DIR, "scripts", "lib", "include-cycles.py")
MEMBER_NAMES = os.path.join(SOURCE_DIR, "scripts", "lib", "member-names.py")


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run(script, root, *args):
    return subprocess.run([sys.executable, script, "--root", root, *args],
                          capture_output=True, text=True)


class IncludeCycles(unittest.TestCase):
    cases = [
        # name, files, folders, exit code, circle printed
        ("units of one folder", {
            "a/X.h": '#include "Y.h"\n',
            "a/Y.h": "",
            "a/Y.cpp": '#include "Y.h"\n#include "a/X.h"\n',
        }, ["a"], 1, "include circle between units: a/X -> a/Y -> a/X"),
        ("folders", {
            "a/P.h": '#include "b/Q.h"\n',
            "b/Q.h": "",
            "b/Q.cpp": '#include "../a/P.h"\n',
        }, ["a", "b"], 1, "include circle between folders: a -> b -> a"),
        ("includes one way", {
            "a/X.h": '#include "Y.h"\n#include <vector>\n',
            "a/X.cpp": '#include "X.h"\n#include "b/Q.h"\n',
            "a/Y.h": "",
            "b/Q.h": '#include "missing/Gone.h"\n',
        }, ["a", "b"], 0, None),
        ("a folder left out", {
            "a/P.h": '#include "b/Q.h"\n',
            "b/Q.h": '#include "a/P.h"\n',
        }, ["a"], 0, None),
    ]

    def test_cases(self):
        for name, files, folders, code, circle in self.cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                done = run(INCLUDE_CYCLES, root, *folders)
                self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                if circle:
                    self.assertIn(circle, done.stdout)
                else:
                    self.assertEqual(done.stdout, "")

    def test_missing_folder(self):
        with tempfile.TemporaryDirectory() as root:
            done = run(INCLUDE_CYCLES, root, "nowhere")
            self.assertEqual(done.returncode, 2)
            self.assertIn("there is no folder nowhere", done.stderr)


SAMPLE_H = """#pragma once
#include "b/Other.h"

class TSample
{
public:
    int Count;
    int count;
    int lblTime;
    void Run();
    void run();
    void btnOKClick();
    void cbPatientNameKeyUp(int key);

protected:
    int depth_;
    int Depth;

private:
    int span_;
    int dataSet_;
    int FItems;
    int m_port;
    int Head;
    int spanAlso;
};

struct TRow
{
    const char *Code;
    bool when;
};
"""

SAMPLE_CPP = """#include "a/Sample.h"

void TSample::Run() {}
void TSample::run() {}
void TSample::btnOKClick() {}
void TSample::cbPatientNameKeyUp(int) {}

namespace {
struct TGuard
{
    bool &Flag;
    bool &allowed;
};
} // namespace
"""

# A folder outside the check: its names are not looked at.
OTHER_H = """#pragma once
class TOther
{
private:
    int FLeft;
};
"""


@unittest.skipUnless(shutil.which("clang-tidy-14") or shutil.which("clang-tidy"),
                     "clang-tidy is missing")
class MemberNames(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copy(os.path.join(SOURCE_DIR, ".clang-tidy"), self.root)
        write_tree(self.root, {"a/Sample.h": SAMPLE_H, "a/Sample.cpp": SAMPLE_CPP,
                               "b/Other.h": OTHER_H, "b/Other.cpp": '#include "b/Other.h"\n'})
        os.makedirs(os.path.join(self.root, "build"))
        database = [{"directory": self.root, "file": source,
                     "command": f"c++ -std=c++20 -I{self.root} -c {source}"}
                    for source in ("a/Sample.cpp", "b/Other.cpp")]
        with open(os.path.join(self.root, "build", "compile_commands.json"), "w") as f:
            json.dump(database, f)

    def findings(self, done):
        found = set()
        for line in done.stdout.splitlines():
            m = re.match(r"^(\S+):\d+:\d+: .*'([^']+)'", line)
            if m:
                found.add((m.group(1), m.group(2)))
        return found

    def test_the_rule(self):
        done = run(MEMBER_NAMES, self.root, "--jobs", "2", "a")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(self.findings(done), {
            ("a/Sample.h", "count"),
            ("a/Sample.h", "run"),
            ("a/Sample.h", "Depth"),
            ("a/Sample.h", "FItems"),
            ("a/Sample.h", "m_port"),
            ("a/Sample.h", "Head"),
            ("a/Sample.h", "spanAlso"),
            ("a/Sample.h", "when"),
            ("a/Sample.cpp", "allowed"),
        })

    def test_a_folder_that_keeps_the_rule(self):
        with open(os.path.join(self.root, "b", "Other.h"), "w") as f:
            f.write(OTHER_H.replace("FLeft", "left_"))
        done = run(MEMBER_NAMES, self.root, "b")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "")

    def test_a_source_that_does_not_compile_fails(self):
        with open(os.path.join(self.root, "b", "Other.cpp"), "a") as f:
            f.write("int broken = ;\n")
        done = run(MEMBER_NAMES, self.root, "b")
        self.assertEqual(done.returncode, 1)
        self.assertIn("clang-tidy failed on b/Other.cpp", done.stdout)


if __name__ == "__main__":
    unittest.main()
