#!/usr/bin/env python3
"""The README-commands check (readme.commands): every command the READMEs give a reader runs, as
written, and succeeds.

    python3 cmake/ReadmeCommands.py --source <repository> --build <release build> --work <scratch>

Commands are the lines of the ```sh (or ```bash, ```shell) blocks of every README.md of the
repository, the top-level one first. Each file's blocks run in order in one bash, from the root
of a scratch checkout, as a reader pastes them one after the other; every command (a line, or
the lines that make one command) must end with exit code 0, and a failing one is named with its
file and line. A block the check must not run stands right under a line

    <!-- readme.commands: skip: <why> -->

which a Markdown viewer does not show (a window the check cannot play, a command that installs).

The scratch checkout (under --work, made anew each run, removed when every command succeeded)
links every top-level entry of the repository, and its build/release folder is a fresh one: it
links the build's programs (bin/) and the folders the build makes beside them (one for each
top-level folder of the repository), and nothing a command or a person left in the build folder
(run-game/, rond-match/, ...), so every command starts as after a fresh build. The commands run
with a home, runtime and temporary folder of the scratch's own, no XDG_DATA_HOME or
XDG_CONFIG_HOME (so the game's files go under that home) and without a display (a window command
that was not marked fails at once instead of waiting for a person). A command that builds a
whole configuration (cmake, tools/build.sh sanitize) is marked too.

Three programs are stood in for, each saying so in the output:
- tools/build.sh release: the build this check runs in is the one it would make (its own steps
  are CMake's, which the build has just run); any other configuration fails.
- tools/test.sh and ctest: they would run this check again, inside itself; tools/test.sh is
  only checked to parse.
- sudo and apt-get, under tools/setup.sh (which runs as it stands): when a package is missing
  they print what would be installed and install nothing.
"""

import argparse
import os
import re
import shutil
import subprocess
import signal
import sys
import time

FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([\w+-]*)")
SHELL_LANGUAGES = {"sh", "bash", "shell"}
SKIP_MARK = re.compile(r"^\s*<!--\s*readme\.commands:\s*skip:\s*(.+?)\s*-->\s*$")


def readme_files(source):
    """Every README.md of the repository (the tracked ones in a git checkout), the top one first."""
    found = []
    try:
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--", "README.md",
                                 "*/README.md"], capture_output=True, check=True).stdout
        found = [p for p in listed.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        for folder, dirs, files in os.walk(source):
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build")]
            if "README.md" in files:
                found.append(os.path.relpath(os.path.join(folder, "README.md"), source))
    return sorted(set(found), key=lambda p: (p != "README.md", p))


def shell_blocks(text):
    """The shell blocks of a Markdown text: (first line number, lines, reason to skip or None)."""
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, language = m.group(2), m.group(3).lower()
        start = i + 1
        end = start
        while end < len(lines) and not lines[end].strip().startswith(fence):
            end += 1
        if language in SHELL_LANGUAGES:
            before = i - 1
            while before >= 0 and not lines[before].strip():
                before -= 1
            mark = SKIP_MARK.match(lines[before]) if before >= 0 else None
            blocks.append((start + 1, lines[start:end], mark.group(1) if mark else None))
        i = end + 1
    return blocks


def is_complete(chunk):
    return subprocess.run(["bash", "-n"], input=chunk, text=True,
                          capture_output=True).returncode == 0


def checked_script(path, blocks):
    """One bash script that runs the blocks' commands and stops at the first that fails."""
    # No pipefail: a command's status is what a person who pastes it sees.
    out = []
    for first, lines, _ in blocks:
        pending, pending_line = [], None
        for n, line in enumerate(lines, first):
            if pending_line is None:
                pending_line = n
            pending.append(line)
            chunk = "\n".join(pending) + "\n"
            # bash -n takes a last line that ends in a backslash as whole; it goes on below.
            continued = (len(line) - len(line.rstrip("\\"))) % 2 == 1
            if continued or not is_complete(chunk):
                continue
            commands = [l for l in pending if l.strip() and not l.strip().startswith("#")]
            out.append(chunk.rstrip("\n"))
            if commands:
                shown = commands[0].strip().replace("'", "'\\''")
                # The status goes into a name no README uses, so that their variables stay.
                out.append(f"readme_commands_status=$?\n"
                           f"if [ $readme_commands_status -ne 0 ]; then echo 'readme.commands: "
                           f"{path}:{pending_line}: exit code '$readme_commands_status': "
                           f"{shown}' >&2; exit 1; fi")
            pending, pending_line = [], None
        if pending:
            complaint = subprocess.run(["bash", "-n"], input="\n".join(pending) + "\n", text=True,
                                       capture_output=True).stderr.strip().splitlines()
            said = (complaint[0] if complaint else "").replace("'", "'\\''")
            out.append(f"echo 'readme.commands: {path}:{pending_line}: the block ends inside a "
                       f"command that does not parse: {said}' >&2; exit 1")
    return "\n".join(out) + "\n"


STUB_BUILD = """\
#!/usr/bin/env bash
# readme.commands stands in for tools/build.sh: the build it runs in is the release build.
cd "$(dirname "$0")/.."
config=${1:-release}
if [ "$config" != release ]; then
  echo "readme.commands: tools/build.sh $config: only the release build is here" >&2
  exit 1
fi
if [ ! -x build/release/bin/game ]; then
  echo "readme.commands: the build has no bin/game: build every target first" >&2
  exit 1
fi
echo "readme.commands: tools/build.sh release: the build under test stands for it"
"""

STUB_TEST = """\
#!/usr/bin/env bash
# readme.commands stands in for tools/test.sh, which would run the check again inside itself.
bash -n {real} || exit 1
echo "readme.commands: tools/test.sh not run (it runs this suite); it parses"
"""

STUB_CTEST = """\
#!/usr/bin/env bash
echo "readme.commands: ctest $* not run (it would run this check again)"
"""

STUB_INSTALL = """\
#!/usr/bin/env bash
echo "readme.commands: would run: $(basename "$0") $*" >&2
"""


def write_program(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def prepare(source, build, work):
    """The scratch checkout with its fresh build folder, and the stand-ins' folder."""
    if os.path.lexists(work):
        shutil.rmtree(work)
    checkout = os.path.join(work, "checkout")
    os.makedirs(os.path.join(checkout, "build", "release"))
    top = set(os.listdir(source))
    for name in top - {"build", "tools"}:
        os.symlink(os.path.join(source, name), os.path.join(checkout, name))
    tools = os.path.join(checkout, "tools")
    os.mkdir(tools)
    for name in os.listdir(os.path.join(source, "tools")):
        os.symlink(os.path.join(source, "tools", name), os.path.join(tools, name))
    os.unlink(os.path.join(tools, "build.sh"))
    write_program(os.path.join(tools, "build.sh"), STUB_BUILD)
    os.unlink(os.path.join(tools, "test.sh"))
    write_program(os.path.join(tools, "test.sh"),
                  STUB_TEST.format(real=os.path.join(source, "tools", "test.sh")))
    for name in os.listdir(build):
        if name == "bin" or name in top:
            os.symlink(os.path.join(build, name), os.path.join(checkout, "build", "release", name))
    stubs = os.path.join(work, "stubs")
    os.mkdir(stubs)
    write_program(os.path.join(stubs, "ctest"), STUB_CTEST)
    for name in ("sudo", "apt-get"):
        write_program(os.path.join(stubs, name), STUB_INSTALL)
    return checkout, stubs


def environment(work, stubs):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("GAME_", "XDG_", "D3D9_", "SDL_")) and
           k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
    for folder in ("home", "tmp", "run"):
        os.makedirs(os.path.join(work, folder), mode=0o700, exist_ok=True)
    # The runtime folder too: a game the person plays meanwhile is no running instance of these.
    env.update(HOME=os.path.join(work, "home"), TMPDIR=os.path.join(work, "tmp"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"),
               PATH=stubs + os.pathsep + env.get("PATH", "/usr/bin:/bin"))
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--timeout", type=int, default=840, help="seconds for all commands")
    args = parser.parse_args()
    source, build, work = (os.path.abspath(p) for p in (args.source, args.build, args.work))

    files = []
    for path in readme_files(source):
        with open(os.path.join(source, path), encoding="utf-8") as f:
            blocks = shell_blocks(f.read())
        for first, _, why in blocks:
            if why:
                print(f"{path}:{first}: block not run: {why}")
        run = [b for b in blocks if not b[2]]
        if run:
            files.append((path, run))
    if not any(path == "README.md" for path, _ in files):
        print("readme.commands: README.md has no shell block to run")
        return 1

    checkout, stubs = prepare(source, build, work)
    env = environment(work, stubs)
    failed = []
    deadline = time.monotonic() + args.timeout
    for path, blocks in files:
        lines = sum(len(b[1]) for b in blocks)
        print(f"== {path}: {len(blocks)} block(s), {lines} line(s)", flush=True)
        script = checked_script(path, blocks)
        shell = subprocess.Popen(["bash", "-c", script], cwd=checkout, env=env,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            if shell.wait(timeout=max(1, deadline - time.monotonic())) != 0:
                failed.append(path)
        except subprocess.TimeoutExpired:
            os.killpg(shell.pid, signal.SIGKILL)
            shell.wait()
            print(f"readme.commands: {path}: the commands ran past {args.timeout} s in all")
            failed.append(path)
    if failed:
        print("readme.commands: commands that fail as written in: " + ", ".join(failed))
        return 1
    print("readme.commands: every command ran as written")
    # What the commands made stays only when one failed, to be looked at.
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
