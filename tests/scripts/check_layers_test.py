#!/usr/bin/env python3
"""scripts/check-layers on small trees, and on a copy of this tree with one include planted.

Usage: check_layers_test.py PATH/TO/check-layers
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = None
ROOT = None


def run(root):
    done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


# Three layers: low, mid (links low), top (links mid, so reaches low through it).
LAYERS = {
    "src/low/CMakeLists.txt": "sp_library(low SOURCES Low.cpp DEPS engine_x)\n",
    "src/low/Low.h": "#pragma once\n",
    "src/low/Low.cpp": '#include "low/Low.h"\n#include <vector>\n',
    "src/mid/CMakeLists.txt": "# links the low layer\nsp_library(mid\n  SOURCES Mid.cpp\n  DEPS low)\n",
    "src/mid/Mid.h": '#pragma once\n#include "low/Low.h"\n',
    "src/mid/Mid.cpp": '#include "mid/Mid.h"\n',
    "src/top/CMakeLists.txt": "sp_library(top_lib SOURCES Top.cpp PRIVATE_DEPS mid)\n"
                              "add_executable(top main.cpp)\ntarget_link_libraries(top PRIVATE top_lib)\n",
    "src/top/Top.cpp": '#include "low/Low.h"\n#include "mid/Mid.h"\n',
    "src/top/main.cpp": '#include "top/Top.h"\n',
    "src/top/Top.h": "#pragma once\n",
    "src/top/part/Part.h": '#pragma once\n#include "mid/Mid.h"\n',
}


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-layers-")
        self.addCleanup(shutil.rmtree, self.root)

    def test_fixture_trees(self):
        # (what, planted files, expected exit code, lines the report must hold)
        cases = [
            ("every include linked, directly or through a layer", {}, 0, []),
            ("a lower layer includes an upper one",
             {"src/low/Low.cpp": '#include "low/Low.h"\n\n#include "mid/Mid.h"\n'}, 1,
             ['src/low/Low.cpp:3: includes "mid/Mid.h"', "missing edge low -> mid"]),
            ("a header of a folder's subfolder counts as the folder's",
             {"src/low/sub/Deep.h": '#pragma once\n#include "top/Top.h"\n'}, 1,
             ['src/low/sub/Deep.h:2: includes "top/Top.h"', "missing edge low -> top"]),
            ("a small target of one folder linked by the other is a cycle",
             {"src/low/CMakeLists.txt": "sp_library(low SOURCES Low.cpp DEPS mid_small)\n",
              "src/mid/CMakeLists.txt": "sp_library(mid_small SOURCES Small.cpp)\nsp_library(mid SOURCES Mid.cpp DEPS low)\n"},
             1, ["cycle low -> mid -> low"]),
            ("a test includes only what its test binary links",
             {"tests/low/CMakeLists.txt": "sp_test(low_tests\n  SOURCES LowTests.cpp\n  DEPS low)\n",
              "tests/low/LowTests.cpp": '#include "low/Low.h"\n#include "mid/Mid.h"\n#include "low/Rig.h"\n'}, 1,
             ['tests/low/LowTests.cpp:2: includes "mid/Mid.h"', "missing edge tests/low -> mid"]),
            ("only the platform folders include SDL, GL, FFmpeg or OpenAL",
             {"src/mid/Mid.cpp": '#include "mid/Mid.h"\n#include <SDL.h>\n#include <vector>\n'}, 1,
             ["src/mid/Mid.cpp:2: includes <SDL.h>, which only engine/render"]),
            ("includes of files that do not exist under src are not the check's",
             {"src/low/Low.cpp": '#include "low/Low.h"\n#include "gtest/gtest.h"\n#include "mid/Gone.h"\n'}, 0, []),
        ]
        for what, planted, code, lines in cases:
            with self.subTest(what):
                shutil.rmtree(self.root)
                write(self.root, LAYERS)
                write(self.root, planted)
                got, report = run(self.root)
                self.assertEqual(got, code, report)
                for line in lines:
                    self.assertIn(line, report)

    def test_planted_in_this_tree(self):
        # The real tree passes; one include of the content library from the timeline library
        # (content links timeline, not the other way) fails naming that edge.
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(self.root, "src"))
        code, report = run(self.root)
        self.assertEqual(code, 0, report)
        planted = os.path.join(self.root, "src", "timeline", "TimelineManager.cpp")
        with open(planted, "a", encoding="utf-8") as f:
            f.write('\n#include "content/AddressableAsyncLoader.h"\n')
        code, report = run(self.root)
        self.assertEqual(code, 1, report)
        self.assertIn('src/timeline/TimelineManager.cpp', report)
        self.assertIn('includes "content/AddressableAsyncLoader.h"', report)
        self.assertIn("missing edge timeline -> content", report)


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    ROOT = os.path.abspath(os.path.join(os.path.dirname(CHECK), ".."))
    unittest.main(verbosity=2)
