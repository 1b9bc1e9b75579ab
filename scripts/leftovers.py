#!/usr/bin/env python3
"""Finds what a test suite left behind: processes and temporary directories.

  leftovers.py snapshot FILE            before the suite: the time and /tmp's entries
  leftovers.py check FILE SUITE_TMP BUILD_DIR
                                        after it: prints every leftover, status 1 if any

The suite runs with TMPDIR=SUITE_TMP; each test program makes its private root
there and every process it starts inherits TMPDIR. ctest runs the tests in
BUILD_DIR. A process is the suite's leftover when it started after the
snapshot, still runs (zombies do not) and
  - carries TMPDIR=SUITE_TMP[/...] in its environment, or
  - names SUITE_TMP/ on its command line, or
  - works in a directory below SUITE_TMP or BUILD_DIR (nginx and dante
    rewrite their environment and command line, but keep their directory), or
  - is a child or in the process group of such a process.
Processes of other checkouts on the same machine are none of these.
A temporary entry is left over when it is anything inside SUITE_TMP, or, under
CI (CI=true, a machine of its own), a quorlix*/qx_* entry that appeared in /tmp
(outside TMPDIR) during the suite; on a shared machine other checkouts' tests
make those too.
"""
import json
import os
import sys
import time

WAIT_SECONDS = 20  # janitors finish within this after their program ends
TMP = "/tmp"
TMP_PREFIXES = ("quorlix", "qx_")


def ticks_now():
    with open("/proc/uptime") as f:
        return int(float(f.read().split()[0]) * os.sysconf("SC_CLK_TCK"))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def stat_fields(pid):
    text = read(f"/proc/{pid}/stat").decode(errors="replace")
    close = text.rfind(")")
    if close < 0:
        return None
    fields = text[close + 2:].split()
    # state, ppid, ..., starttime (field 22 of the whole line)
    return {"state": fields[0], "ppid": int(fields[1]), "group": int(fields[2]), "start": int(fields[19]),
            "comm": text[text.find("(") + 1:close]}


def processes(since):
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        info = stat_fields(name)
        if info is None or info["state"] in "ZX" or info["start"] < since:
            continue
        info["environ"] = read(f"/proc/{name}/environ").split(b"\0")
        info["cmdline"] = read(f"/proc/{name}/cmdline").replace(b"\0", b" ").decode(errors="replace").strip()
        try:
            info["cwd"] = os.readlink(f"/proc/{name}/cwd")
        except OSError:
            info["cwd"] = ""
        found[int(name)] = info
    return found


def below(path, directory):
    return path == directory or path.startswith(directory + "/")


def leftover_processes(since, suite_tmp, build_dir):
    table = processes(since)
    marker = f"TMPDIR={suite_tmp}".encode()
    ours = set()
    for pid, info in table.items():
        if (any(e == marker or e.startswith(marker + b"/") for e in info["environ"])
                or f"{suite_tmp}/" in info["cmdline"]
                or below(info["cwd"], suite_tmp) or below(info["cwd"], build_dir)):
            ours.add(pid)
    grown = True
    while grown:
        grown = False
        for pid, info in table.items():
            if pid not in ours and (info["ppid"] in ours or info["group"] in ours):
                ours.add(pid)
                grown = True
    return {pid: table[pid] for pid in sorted(ours)}


def tmp_entries():
    return sorted(e for e in os.listdir(TMP) if e.startswith(TMP_PREFIXES))


def size_of(path):
    total = 0
    for root, _, files in os.walk(path):
        for f in files:
            try:
                total += os.lstat(os.path.join(root, f)).st_size
            except OSError:
                pass
    return total


def snapshot(file):
    with open(file, "w") as f:
        json.dump({"ticks": ticks_now(), "tmp": tmp_entries()}, f)


def check(file, suite_tmp, build_dir):
    with open(file) as f:
        before = json.load(f)
    suite_tmp = os.path.realpath(suite_tmp)
    build_dir = os.path.realpath(build_dir)
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        left = leftover_processes(before["ticks"], suite_tmp, build_dir)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    entries = [os.path.join(suite_tmp, e) for e in sorted(os.listdir(suite_tmp))]
    if os.environ.get("CI") == "true":
        entries += [os.path.join(TMP, e) for e in tmp_entries() if e not in before["tmp"]
                    and os.path.join(TMP, e) != suite_tmp]
    print(f"leftovers: {len(left)} processes, {len(entries)} temporary directories or files")
    for pid, info in left.items():
        print(f"  process {pid} ({info['comm']}): {info['cmdline'][:200]}")
    for entry in entries:
        print(f"  temporary {entry} ({size_of(entry)} bytes)")
    return 1 if left or entries else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "snapshot":
        snapshot(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
