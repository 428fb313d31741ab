#!/usr/bin/env python3
"""The test-slots check (project.slots): every test of a build takes a processor slot (two if it
keeps several threads busy) or runs in a paced games' lane (cmake/TestSlots.cmake), the
GoogleTest cases found when CTest runs included. A test with neither would run beside as many busy tests as there are processors. A
test in a lane starts through PacedLane.sh with that lane: else its game thread would share the
first processor with the other lane's.

    python3 cmake/CheckTestSlots.py --ctest <ctest> --build <build folder>
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def copy_test_files(build, scratch):
    """Copies the build's CTestTestfile.cmake tree (the folders its subdirs() calls name) into
    scratch. CTest run there lists the same tests, but writes its Testing/ log in scratch: a
    listing in the build folder itself would truncate Testing/Temporary/LastTest.log, the record
    of the suite this check runs in."""
    pending = [""]
    while pending:
        rel = pending.pop()
        source = os.path.join(build, rel, "CTestTestfile.cmake")
        if not os.path.isfile(source):
            continue
        os.makedirs(os.path.join(scratch, rel), exist_ok=True)
        shutil.copy(source, os.path.join(scratch, rel, "CTestTestfile.cmake"))
        with open(source, encoding="utf-8") as text:
            for sub in re.findall(r'^subdirs\("([^"]+)"\)', text.read(), re.MULTILINE):
                pending.append(os.path.join(rel, sub))


LANE_LOCK = "paced_game_"


def runs_in_lane(command, lanes):
    """Whether the command starts with PacedLane.sh (run by bash) and the only lane named."""
    if len(command) < 3 or os.path.basename(command[1]) != "PacedLane.sh":
        return False
    return os.path.basename(command[0]) == "bash" and lanes == [command[2]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        copy_test_files(args.build, scratch)
        listing = subprocess.run([args.ctest, "--test-dir", scratch, "--show-only=json-v1"],
                                 capture_output=True, text=True)
    if listing.returncode != 0:
        print(f"project.slots: ctest --show-only failed:\n{listing.stderr}")
        return 1
    tests = json.loads(listing.stdout)["tests"]
    unslotted = []
    unbound = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        slots = [r.get("slots", 0) for group in properties.get("RESOURCE_GROUPS", [])
                 for r in group.get("requirements", []) if r.get(".type") == "processors"]
        lanes = [lock[len(LANE_LOCK):] for lock in properties.get("RESOURCE_LOCK", [])
                 if lock.startswith(LANE_LOCK)]
        if slots not in ([1], [2]) and not lanes:
            unslotted.append(test["name"])
        if lanes and not runs_in_lane(test.get("command", []), lanes):
            unbound.append(f"{test['name']} (lane {' and '.join(lanes)})")
    if not tests:
        print("project.slots: the build has no tests")
        return 1
    if unslotted:
        print(f"project.slots: {len(unslotted)} of {len(tests)} tests take no processor slot and "
              "run in no paced games' lane:")
        for name in unslotted[:50]:
            print(f"  {name}")
    if unbound:
        print(f"project.slots: {len(unbound)} tests hold a paced games' lane but do not start "
              "through PacedLane.sh with it (project_paced_test adds them so):")
        for name in unbound[:50]:
            print(f"  {name}")
    if unslotted or unbound:
        return 1
    print(f"project.slots: each of the {len(tests)} tests takes a processor slot or runs in a "
          "paced games' lane")
    return 0


if __name__ == "__main__":
    sys.exit(main())
