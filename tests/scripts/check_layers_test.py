#!/usr/bin/env python3
"""scripts/check-layers.py on small planted trees: downward and own-folder
includes pass; an upward include, a sideways one between folders of the
same tier and an include from a sub-folder are each reported with their
line, and the check then fails."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


CLEAN = {
    "core/list.h": '#pragma once\n#include <vector>\n#include "platform/errors.h"\n',
    "archive/data.cc": '#include "archive/data.h"\n#include "persistence/reader.h"\n#include "core/list.h"\n',
    "installer/window/window.cc": '#include "installer/driver.h"\n#include "startup/framework_startup.h"\n',
    "tests/core/list_test.cc": '#include "installer/driver.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_downward_and_own_includes_pass(self):
        self.assertEqual(run_check(CLEAN), (0, ""))

    def test_planted_includes_that_point_up_or_sideways_fail(self):
        cases = [
            ("upward", "core/list.cc", '#include "core/list.h"\n#include "archive/data.h"\n', 2),
            ("upward from a sub-folder", "installer/window/window.h", '  #  include "apps/tool.h"\n', 1),
            ("sideways", "codecs/lzo.cc", '#include "crypto/cipher.h"\n', 1),
            ("into the start-up", "vfs/manager.cc", '#include "startup/startup_steps.h"\n', 1),
        ]
        for name, path, text, line in cases:
            with self.subTest(name):
                code, out = run_check({**CLEAN, path: text})
                self.assertEqual(code, 1)
                self.assertTrue(out.startswith(f"{path}:{line}: "), out)
                self.assertEqual(out.count("\n"), 1, out)


if __name__ == "__main__":
    unittest.main()
