#!/usr/bin/env python3
"""The test-slots check (project.slots): every test of a build takes a processor slot or holds
the paced games' lock (cmake/TestSlots.cmake), the GoogleTest cases found when CTest runs
included. A test with neither would run beside as many busy tests as there are processors.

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
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        slots = [r.get("slots", 0) for group in properties.get("RESOURCE_GROUPS", [])
                 for r in group.get("requirements", []) if r.get(".type") == "processors"]
        if slots != [1] and "paced_game" not in properties.get("RESOURCE_LOCK", []):
            unslotted.append(test["name"])
    if not tests:
        print("project.slots: the build has no tests")
        return 1
    if unslotted:
        print(f"project.slots: {len(unslotted)} of {len(tests)} tests take no processor slot and "
              "hold no paced_game lock:")
        for name in unslotted[:50]:
            print(f"  {name}")
        return 1
    print(f"project.slots: each of the {len(tests)} tests takes a processor slot or the paced "
          "games' lock")
    return 0


if __name__ == "__main__":
    sys.exit(main())
