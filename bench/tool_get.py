#!/usr/bin/env python3
"""`tarnwick get --lines --jobs 1` with and without --no-validate.

Generates (once, cached in the work directory, never in the source tree) a
log of about 200 MiB: the statuses of the shared corpus's twitter.json,
compact, one per line, repeated. Checks that both forms print the same
bytes for each pointer, then measures them interleaved, pinned to one core
with taskset, and prints the medians and their ratio.

With --compare OTHER_TOOL (say, the tool of an earlier revision built
elsewhere), both tools are measured in the same run, their runs alternated,
and both ratios printed.

Usage: bench/tool_get.py [--tool build/release/tools/tarnwick]
       [--compare OTHER_TOOL] [--size-mib 200] [--reps 5] [--core 2]
       [--work /tmp/tarnwick-bench] [--kernel NAME]
"""

import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_lines import find_corpus  # noqa: E402  (the same corpus search as the log benchmark)

POINTERS = ["/id", "/user/screen_name", "/retweet_count"]


def generate(corpus, path, size):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    with open(corpus, encoding="utf-8") as f:
        statuses = json.load(f)["statuses"]
    lines = "".join(json.dumps(s, ensure_ascii=False, separators=(",", ":")) + "\n"
                    for s in statuses).encode("utf-8")
    with open(path + ".tmp", "wb") as out:
        written = 0
        while written < size:
            out.write(lines)
            written += len(lines)
    os.replace(path + ".tmp", path)


def digest(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        sys.exit("%s exited with %d" % (" ".join(argv), done.returncode))
    return hashlib.sha256(done.stdout).hexdigest()


def run(argv, core):
    # Output to /dev/null: a pipe's reader would be measured as well.
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", str(core)] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start, done.returncode


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source_dir = os.path.dirname(here)
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(source_dir, "build", "release", "tools",
                                                   "tarnwick"))
    ap.add_argument("--size-mib", type=int, default=200)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--core", type=int, default=2)
    ap.add_argument("--work", default="/tmp/tarnwick-bench")
    ap.add_argument("--kernel", default=None)
    ap.add_argument("--compare", default=None, metavar="OTHER_TOOL")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    log = os.path.join(args.work, "tweets-%dmib.ndjson" % args.size_mib)
    generate(find_corpus(source_dir), log, args.size_mib << 20)
    size = os.path.getsize(log)
    kernel = ["--kernel", args.kernel] if args.kernel else []
    print("log: %s, %.1f MiB" % (log, size / (1 << 20)))
    tools = [args.tool] + ([args.compare] if args.compare else [])
    for pointer in POINTERS:
        forms = []
        for tool in tools:
            full = [tool, "get", "--lines", "--jobs", "1"] + kernel + [pointer, log]
            lazy = [tool, "get", "--lines", "--jobs", "1", "--no-validate"] + kernel + [pointer, log]
            if digest(full) != digest(lazy):
                sys.exit("outputs differ for %s (%s)" % (pointer, tool))
            forms.append((tool, full, lazy))
        times = {}
        for _ in range(args.reps):
            for tool, full, lazy in forms:
                for name, argv in (("get", full), ("get --no-validate", lazy)):
                    t, rc = run(argv, args.core)
                    if rc != 0:
                        sys.exit("%s exited with %d" % (" ".join(argv), rc))
                    times.setdefault((tool, name), []).append(t)
        for tool, _, _ in forms:
            a = statistics.median(times[(tool, "get")])
            b = statistics.median(times[(tool, "get --no-validate")])
            label = pointer if len(forms) == 1 else "%s [%s]" % (pointer, tool)
            print("%-20s get %7.1f ms (%5.2f GiB/s)  --no-validate %7.1f ms (%5.2f GiB/s)  ratio %.2fx"
                  % (label, a * 1e3, size / a / (1 << 30), b * 1e3, size / b / (1 << 30), a / b))

if __name__ == "__main__":
    main()
