#!/usr/bin/python3
"""The README's table of speed against the peers, measured afresh.

    bench/peer_table.py [--bench BUILD/bench/tarnwick_bench | --rev REV] [--core 14]
        [--repetitions 9] [--no-large] [--update-readme]

Runs the peer comparisons of one benchmark program in one process (every case
repeated, the repetitions interleaved at random, pinned to one core) and
prints the Markdown table that the README's Benchmarks section holds: per job
and corpus, how many times faster tarnwick is than the peer (the peer's median
time over ours, same input, same run), with the Google Benchmark filter that
runs both sides of the row. --update-readme also writes it into README.md
between the peer-table markers.

The program is build/release/bench/tarnwick_bench of this tree by default;
--rev builds a revision outside the tree as bench/compare_revisions.py does.
yyjson's rows need its sources at configure time (TARNWICK_PEERS, else
../shared/peers); a peer that was left out reads n/a.
"""

import argparse
import datetime
import os
import pathlib
import platform
import re
import statistics
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
import compare_revisions as cr  # noqa: E402

CORPORA = ("twitter", "citm_catalog", "canada")
SMALL = "(twitter|citm_catalog|canada)$"

# (row, our case, the peer's case, filter); {k} is a kernel, {c} a corpus.
PARSE_ROWS = [
    ("parse, {k}, vs yyjson `yyjson_read`", "parse/{k}/{c}", "parse/yyjson/{c}", "^parse/({k}|yyjson)/"),
    ("parse, {k}, vs RapidJSON `Parse`", "parse/{k}/{c}", "parse/rapidjson/{c}", "^parse/({k}|rapidjson)/"),
]
ROWS = [
    ("`to_json` vs yyjson `yyjson_write`", "to_json/tarnwick/{c}", "to_json/yyjson_write/{c}",
     "^to_json/(tarnwick|yyjson_write)/"),
    ("`to_json` vs RapidJSON `Writer`", "to_json/tarnwick/{c}", "to_json/rapidjson_writer/{c}",
     "^to_json/(tarnwick|rapidjson_writer)/"),
    ("`fractured_json` vs yyjson `YYJSON_WRITE_PRETTY`", "fractured/tarnwick/{c}", "fractured/yyjson_pretty/{c}",
     "^fractured/(tarnwick|yyjson_pretty)/" + SMALL),
    ("`fractured_json` vs RapidJSON `PrettyWriter`", "fractured/tarnwick/{c}", "fractured/rapidjson_pretty/{c}",
     "^fractured/(tarnwick|rapidjson_pretty)/" + SMALL),
]
LARGE_ROW = ("`fractured_json` on twitter400 (400 twitter.json in one array, 252 MB), "
             "as a share of its twitter.json rate", "^fractured/tarnwick/twitter(400)?$")

BEGIN, END = "<!-- peer-table: begin (bench/peer_table.py --update-readme) -->", "<!-- peer-table: end -->"


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown processor"


def escape(text):
    return text.replace("|", "\\|")


def options(args):
    return [f"--benchmark_repetitions={args.repetitions}", "--benchmark_enable_random_interleaving=true",
            f"--benchmark_min_time={args.min_time}", "--benchmark_report_aggregates_only=true"]


def measure(binary, filter_, args):
    cr.log(f"== {len(cr.list_cases(binary, filter_))} cases, filter {filter_}")
    return cr.run_bench(binary, filter_, args.core, options(args))


def command(filter_, args):
    """The shell line that reruns one measurement by hand."""
    core = args.core if args.core is not None else 0
    opts = options(args)
    return [f"taskset -c {core} build/release/bench/tarnwick_bench \\",
            f"  --benchmark_filter='{filter_}' \\",
            f"  {opts[0]} {opts[1]} \\",
            f"  {opts[2]} {opts[3]}"]


def table(results, kernels, large, active):
    """The Markdown lines of the table and of its reproduction."""
    rows = [(label.format(k=k), ours.format(k=k, c="{c}"), peer, filt.format(k=k))
            for k in kernels for label, ours, peer, filt in PARSE_ROWS] + ROWS
    lines = ["| job | " + " | ".join(CORPORA) + " | filter |", "|---|" + "---|" * len(CORPORA) + "---|"]
    for label, ours, peer, filt in rows:
        cells = []
        for c in CORPORA:
            a, b = results.get(ours.format(c=c)), results.get(peer.format(c=c))
            cells.append(f"{b[0] / a[0]:.2f}x" if a and b else "n/a")
        lines.append(f"| {label} | " + " | ".join(cells) + f" | `{escape(filt)}` |")
    if large:
        label, filt = LARGE_ROW
        a, b = results.get("fractured/tarnwick/twitter400"), results.get("fractured/tarnwick/twitter")
        share = f"{a[1] / b[1]:.2f}" if a and b and a[1] and b[1] else "n/a"
        lines.append(f"| {label} | {share} | | | `{escape(filt)}` |")
    lines.append("")
    lines.append(f"Times faster than the peer (the peer's median time over tarnwick's on the same input, "
                 f"one run); `to_json` and `fractured_json` run on the active kernel ({active}). "
                 f"Measured {datetime.date.today().isoformat()} on {cpu_model()}, "
                 f"{os.cpu_count()} logical cores, load average {os.getloadavg()[0]:.1f}.")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = ap.add_mutually_exclusive_group()
    where.add_argument("--bench", help="the benchmark program (default build/release/bench/tarnwick_bench)")
    where.add_argument("--rev", help="build this git revision (or 'worktree') outside the tree and use it")
    ap.add_argument("--kernels", help="comma-separated, for the parse rows (default: every vector kernel here)")
    ap.add_argument("--repetitions", type=int, default=9, help="default 9")
    ap.add_argument("--min-time", type=float, default=0.2, help="seconds per repetition (default 0.2)")
    ap.add_argument("--core", type=lambda s: None if s == "none" else int(s), default=14,
                    help="core to pin to with taskset, or 'none' (default 14)")
    ap.add_argument("--no-large", dest="large", action="store_false",
                    help="leave out the 252 MB document's row")
    ap.add_argument("-j", "--jobs", type=int, default=8, help="build jobs with --rev (default 8)")
    ap.add_argument("--work-dir", default=os.path.join(cr.tempfile.gettempdir(), "tarnwick-compare"))
    ap.add_argument("--update-readme", action="store_true", help="write the table into README.md")
    args = ap.parse_args()

    if args.rev:
        build = cr.Build(args.rev, args.work_dir)
        build.compile(args.jobs, python=False)
        binary = build.bench
    else:
        binary = pathlib.Path(args.bench) if args.bench else cr.REPO / "build" / "release" / "bench" / "tarnwick_bench"
    if not binary.exists():
        sys.exit(f"{binary}: no such program (build the release preset, or pass --bench or --rev)")
    kernels = args.kernels.split(",") if args.kernels else cr.vector_kernels(binary)
    parts = [f.format(k=k) for k in kernels for _, _, _, f in PARSE_ROWS] + [r[3] for r in ROWS]
    filter_ = "(" + "|".join(parts) + ")"
    results = measure(binary, filter_, args)
    if args.large:
        # In a process of its own: run among the other cases, the 252 MB
        # document's share once came out at 0.52, against 0.91 alone in the
        # runs just before and after.
        results.update(measure(binary, LARGE_ROW[1], args))
    active = os.environ.get("TARNWICK_FORCE_IMPLEMENTATION", kernels[0])
    lines = table(results, kernels, args.large, active)
    lines += ["", "```sh"] + command(filter_, args)
    if args.large:
        lines += command(LARGE_ROW[1], args)
    lines += ["```"]
    text = "\n".join(lines)
    print(text)
    if args.update_readme:
        readme = cr.REPO / "README.md"
        old = readme.read_text()
        pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
        if not pattern.search(old):
            sys.exit(f"README.md has no peer-table markers ({BEGIN} ... {END})")
        readme.write_text(pattern.sub(lambda _: f"{BEGIN}\n{text}\n{END}", old))
        cr.log("== README.md updated")


if __name__ == "__main__":
    main()
