#!/usr/bin/env python3
"""How readme.commands reads a README (cmake/ReadmeCommands.py): which blocks it runs, where a
command ends, and which line it names when one fails. Each case is a small Markdown text whose
commands run in bash from a scratch folder."""

import os
import subprocess
import sys
import tempfile
import unittest

# The checkout stays as it is: no compiled copy of the imported script beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ReadmeCommands  # noqa: E402

FENCE = "```"

# (name, Markdown text, the line named as failing or None when every command succeeds)
CASES = [
    ("whole lines succeed", f"# t\n\n{FENCE}sh\ntrue\ntrue && true\n{FENCE}\n", None),
    ("a failing line is named", f"# t\n\n{FENCE}sh\ntrue\nfalse\ntrue\n{FENCE}\n", 5),
    ("the first of a && list fails", f"{FENCE}sh\nfalse && true  # comment\ntrue\n{FENCE}\n", 2),
    ("a wrapped comment leaves a line that does not parse",
     f"{FENCE}sh\ntrue    # a comment (wrapped\nconfigurations)\n{FENCE}\n", 3),
    ("a line ending in a backslash goes on",
     f"{FENCE}sh\ntest a = \\\n    a\n{FENCE}\n", None),
    ("a continued command that fails is named at its first line",
     f"{FENCE}sh\ntrue\ntest a = \\\n    b\n{FENCE}\n", 3),
    ("a loop over several lines is one command",
     f"{FENCE}sh\nfor i in 1 2; do\n  test $i -gt 0\ndone\n{FENCE}\n", None),
    ("a variable set in a block is kept for the next line and the next block",
     f"{FENCE}sh\ns=abc; status=1\n{FENCE}\n\n{FENCE}bash\ntest \"$s$status\" = abc1\n{FENCE}\n",
     None),
    ("a marked block is not run",
     f"<!-- readme.commands: skip: a window -->\n{FENCE}sh\nfalse\n{FENCE}\n", None),
    ("a block under a mark's blank line is not run",
     f"<!-- readme.commands: skip: a window -->\n\n{FENCE}sh\nfalse\n{FENCE}\n", None),
    ("a mark before another block does not reach the next",
     f"<!-- readme.commands: skip: a window -->\n{FENCE}sh\nfalse\n{FENCE}\n"
     f"\n{FENCE}sh\nfalse\n{FENCE}\n", 7),
    ("a block of another language is not run", f"{FENCE}text\nfalse\n{FENCE}\n", None),
    ("an indented block in a list is run", f"- step:\n\n  {FENCE}sh\n  false\n  {FENCE}\n", 4),
]


class ReadmeCommandsTest(unittest.TestCase):
    def test_cases(self):
        for name, text, failing in CASES:
            with self.subTest(name):
                blocks = [b for b in ReadmeCommands.shell_blocks(text) if not b[2]]
                script = ReadmeCommands.checked_script("README.md", blocks)
                with tempfile.TemporaryDirectory() as folder:
                    run = subprocess.run(["bash", "-c", script], cwd=folder, text=True,
                                         capture_output=True, stdin=subprocess.DEVNULL)
                if failing is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                else:
                    self.assertNotEqual(run.returncode, 0)
                    self.assertIn(f"readme.commands: README.md:{failing}:", run.stderr)

    def test_skipped_blocks_keep_their_reason(self):
        text = f"<!-- readme.commands: skip: it waits for a person -->\n{FENCE}sh\nx\n{FENCE}\n"
        self.assertEqual(ReadmeCommands.shell_blocks(text), [(3, ["x"], "it waits for a person")])


if __name__ == "__main__":
    unittest.main()
