#!/usr/bin/env python3
"""The processor set a paced games' lane gives its command (cmake/PacedLane.sh): the set whose
first processor is the lane's, so that the two lanes' game threads, each bound to the first
processor it may use, never share one. Each case starts PacedLane.sh on a set made from this
test's own usable set and asks the command which processors it may use."""

import os
import subprocess
import sys
import unittest

LANE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PacedLane.sh")
ASK = [sys.executable, "-c", "import os; print(' '.join(map(str, sorted(os.sched_getaffinity(0)))))"]


def usable_in_lane(start_set, lane):
    """The processors the command may use, started in the lane from a script bound to
    start_set."""
    out = subprocess.run(["bash", LANE, str(lane)] + ASK, check=True, capture_output=True,
                         text=True, preexec_fn=lambda: os.sched_setaffinity(0, start_set))
    return [int(cpu) for cpu in out.stdout.split()]


class PacedLaneTest(unittest.TestCase):
    def test_lanes(self):
        usable = sorted(os.sched_getaffinity(0))
        # (what the start set is, the start set, lane, the processors the command may use)
        cases = [("one processor, lane 0", usable[:1], 0, usable[:1]),
                 ("one processor, lane 1: no second one, the whole set", usable[:1], 1, usable[:1])]
        if len(usable) >= 2:
            cases += [("the whole set, lane 0", usable, 0, usable),
                      ("the whole set, lane 1: all but the first", usable, 1, usable[1:]),
                      ("two processors, lane 2: none such, the whole set", usable[:2], 2,
                       usable[:2])]
        if len(usable) >= 4:
            # A gap and a range in the kernel's list ("0,2-3"), the lane's first after the gap.
            gapped = [usable[0]] + usable[2:4]
            cases += [("a set with a gap, lane 1", gapped, 1, usable[2:4]),
                      ("a set with a gap, lane 0", gapped, 0, gapped)]
        for name, start, lane, want in cases:
            with self.subTest(name):
                self.assertEqual(usable_in_lane(start, lane), want)

    def test_the_command_runs_as_given(self):
        # Its arguments and exit code pass through unchanged.
        for lane in (0, 1):
            with self.subTest(lane=lane):
                done = subprocess.run(["bash", LANE, str(lane), "sh", "-c", 'echo "$1"; exit 3',
                                       "sh", "a b"], capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stdout), (3, "a b\n"))


if __name__ == "__main__":
    unittest.main()
