#!/usr/bin/env python3
"""Throughput of `tarnwick validate --lines` on a newline-delimited log.

Generates (once, cached) a file of about 2 GiB of twitter-like records, one
per line: the statuses of the shared corpus's twitter.json, compact, their
ids varied from copy to copy. Measures, interleaved and pinned with taskset,
several repetitions each, and prints the medians with peak resident memory:

  - tarnwick validate --lines --jobs N, for N in 1 2 4 8 (N pinned cores);
  - tarnwick validate on the same records as one document (one JSON array,
    the same bytes but for the brackets and commas in place of newlines),
    for the whole file and for a prefix (a 2 GiB document costs the parser
    several GiB of fresh memory, whose page faults dominate on some hosts);
  - jq -c . > /dev/null and a Python json.loads loop over the lines, on a
    prefix of the file (they are two orders of magnitude slower; their
    rate does not depend on the file's length).

Needs taskset and GNU time (Debian packages util-linux and time), jq and
python3 for the peers.

Usage: bench/tool_lines.py [--tool build/release/tools/tarnwick]
       [--size-mib 2048] [--peer-mib 256] [--reps 5] [--cores 0-7]
       [--work /tmp/tarnwick-bench]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def parse_cores(text):
    cores = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cores.extend(range(int(a), int(b) + 1))
        else:
            cores.append(int(part))
    return cores


def find_corpus(source_dir):
    env = os.environ.get("TARNWICK_TEST_DATA")
    candidates = []
    if env:
        candidates.append(os.path.join(env, "benchmark-corpus", "twitter.json"))
    candidates.append(os.path.join(source_dir, "..", "shared", "data", "benchmark-corpus",
                                   "twitter.json"))
    for c in candidates:
        if os.path.exists(c):
            return c
    sys.exit("twitter.json not found: set TARNWICK_TEST_DATA")


def generate(corpus, path, array_path, size):
    if os.path.exists(path) and os.path.getsize(path) >= size and os.path.exists(array_path):
        return
    with open(corpus, encoding="utf-8") as f:
        statuses = json.load(f)["statuses"]
    tmp = path + ".part"
    written = 0
    copy = 0
    with open(tmp, "w", encoding="utf-8") as out:
        while written < size:
            block = []
            for s in statuses:
                s = dict(s)
                s["id"] = s["id"] + copy
                s["id_str"] = str(s["id"])
                block.append(json.dumps(s, ensure_ascii=False, separators=(",", ":")))
            text = "\n".join(block) + "\n"
            out.write(text)
            written += len(text.encode("utf-8"))
            copy += 1
    os.replace(tmp, path)
    # The same records as one array: newline -> comma, in brackets.
    with open(path, "rb") as src, open(array_path + ".part", "wb") as dst:
        dst.write(b"[")
        while True:
            chunk = src.read(1 << 24)
            if not chunk:
                break
            dst.write(chunk.replace(b"\n", b","))
        dst.seek(-1, os.SEEK_END)
        dst.write(b"]")
    os.replace(array_path + ".part", array_path)


def prefix(path, prefix_path, size):
    if os.path.exists(prefix_path):
        return
    with open(path, "rb") as src, open(prefix_path + ".part", "wb") as dst:
        data = src.read(size)
        dst.write(data[: data.rfind(b"\n") + 1])
    os.replace(prefix_path + ".part", prefix_path)


def run(argv, cores):
    """Runs argv pinned to `cores`; returns (seconds, peak RSS in MiB).

    GNU time reports the peak resident memory: the rusage of a child forked
    from this (large) Python process would count the pages it shared with
    us before exec.
    """
    cmd = ["/usr/bin/time", "-f", "%M", "taskset", "-c",
           ",".join(str(c) for c in cores)] + argv
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
    return seconds, int(err.strip().split("\n")[-1]) / 1024.0


PY_LOOP = "import json,sys\nfor line in open(sys.argv[1],'rb'):\n    json.loads(line)\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tool", default=os.path.join(source, "build", "release", "tools",
                                                   "tarnwick"))
    ap.add_argument("--size-mib", type=int, default=2048)
    ap.add_argument("--peer-mib", type=int, default=256)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--cores", default="0-7")
    ap.add_argument("--work", default="/tmp/tarnwick-bench")
    ap.add_argument("--no-peers", action="store_true")
    args = ap.parse_args()
    cores = parse_cores(args.cores)
    os.makedirs(args.work, exist_ok=True)
    log = os.path.join(args.work, "records.ndjson")
    array = os.path.join(args.work, "records-array.json")
    small = os.path.join(args.work, "records-prefix.ndjson")
    generate(find_corpus(source), log, array, args.size_mib << 20)
    prefix(log, small, args.peer_mib << 20)
    small_array = os.path.join(args.work, "records-prefix-array.json")
    if not os.path.exists(small_array):
        with open(small, "rb") as src, open(small_array, "wb") as dst:
            dst.write(b"[" + src.read().rstrip(b"\n").replace(b"\n", b",") + b"]")
    size = os.path.getsize(log)
    small_size = os.path.getsize(small)

    cases = []  # (label, argv, cores, bytes)
    for jobs in (1, 2, 4, 8):
        if jobs > len(cores):
            continue
        cases.append(("tarnwick validate --lines --jobs %d" % jobs,
                      [args.tool, "validate", "--quiet", "--lines", "--jobs", str(jobs), log],
                      cores[:jobs], size))
    cases.append(("tarnwick validate --lines --jobs 1 (prefix)",
                  [args.tool, "validate", "--quiet", "--lines", "--jobs", "1", small], cores[:1],
                  small_size))
    cases.append(("tarnwick validate, one document (prefix)", [args.tool, "validate", small_array],
                  cores[:1], os.path.getsize(small_array)))
    if not args.no_peers:
        cases.append(("jq -c . >/dev/null (prefix)", ["jq", "-c", ".", small], cores[:1],
                      small_size))
        cases.append(("python3 json.loads per line (prefix)",
                      [sys.executable, "-c", PY_LOOP, small], cores[:1], small_size))

    # The whole file as one document needs several GiB of fresh memory,
    # which can push the log out of the page cache: measured after the
    # others.
    cases.append(("tarnwick validate, one document", [args.tool, "validate", array], cores[:1],
                  os.path.getsize(array)))
    heavy = cases[-1][0]

    times = {label: [] for label, _, _, _ in cases}
    rss = {label: 0.0 for label, _, _, _ in cases}
    # Warm the page cache, then interleave the cases in every repetition.
    def warm(paths):
        for path in paths:
            with open(path, "rb") as f:
                while f.read(1 << 24):
                    pass

    for rep in range(args.reps):
        warm((log, small, small_array))
        for label, argv, use, _ in cases:
            if label == heavy:
                continue
            seconds, peak = run(argv, use)
            times[label].append(seconds)
            rss[label] = max(rss[label], peak)
        print("repetition %d of %d done" % (rep + 1, args.reps), file=sys.stderr)
    for rep in range(max(1, args.reps // 2)):
        warm((array,))
        label, argv, use, _ = cases[-1]
        seconds, peak = run(argv, use)
        times[label].append(seconds)
        rss[label] = max(rss[label], peak)

    print("file: %.2f GiB of %s records (%s); prefix for peers %.0f MiB" %
          (size / 2**30, "twitter-like", log, small_size / 2**20))
    print("load average at the end: %s" % open("/proc/loadavg").read().split()[:3])
    print("| case | cores | median s | GB/s | vs 1 job | peak RSS MiB | runs |")
    print("|---|---|---|---|---|---|---|")
    one_job_rate = None
    for label, _, use, nbytes in cases:
        med = statistics.median(times[label])
        rate = nbytes / med / 1e9
        if one_job_rate is None:
            one_job_rate = rate
        print("| %s | %d | %.3f | %.2f | %.2fx | %.1f | %d |" %
              (label, len(use), med, rate, rate / one_job_rate, rss[label], len(times[label])))


if __name__ == "__main__":
    main()
