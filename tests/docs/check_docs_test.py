#!/usr/bin/env python3
"""The document check against a fixture repository: exactly the stale
references are reported, each with its document and line."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-docs")
FIXTURE = os.path.join(HERE, "fixture")

CASES = [
    ("notes/clean.md", 0, []),
    (
        "notes/stale.md",
        1,
        [
            "notes/stale.md:3: src/gone.h: no such path",
            "notes/stale.md:4: src/thing.h::known_func: known_func is not in src/thing.h",
            "notes/stale.md:5: src/gone.h: no such path",
            "notes/stale.md:5: src/*.cpp: no such path",
        ],
    ),
]


class CheckDocsTest(unittest.TestCase):
    def test_reports_exactly_the_stale_references(self):
        for document, status, problems in CASES:
            with self.subTest(document=document):
                run = subprocess.run(
                    [sys.executable, CHECK, "--root", FIXTURE, document],
                    capture_output=True,
                    text=True,
                )
                self.assertEqual(run.stderr.splitlines(), problems)
                self.assertEqual(run.returncode, status)


if __name__ == "__main__":
    unittest.main()
