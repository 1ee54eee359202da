#!/usr/bin/python3
"""Speed of one revision against another, measured in the same run.

    bench/compare_revisions.py [OLD [NEW]] [--core 14] [--rounds 5] [--tolerance 3] [--python]

OLD and NEW are git revisions (anything `git rev-parse` takes); NEW may also be
`worktree`, the source tree as it is, uncommitted changes included. By default
OLD is HEAD and NEW the working tree. Each is copied out of the repository
(`git archive`, or the tracked and untracked-but-not-ignored files of the
working tree) into a folder of its own under --work-dir and built there with
the release preset's settings; only the benchmark program (and, with
--python, the Python module) is built. A commit's build is kept and reused by
later runs; the working tree's copy is refreshed and rebuilt incrementally.

The two benchmark programs then run in turn, pinned to one core, round after
round (old, new; then new, old; ...), each run one process over the chosen
cases. For every case the median time over the rounds of each build is
printed with the speed ratio new/old (above 1: the new build is faster), the
range of the per-round ratios, and a mark where the ratio falls outside the
tolerance. Exit status 1 when a case is slower than the tolerance allows.

Case groups (--groups, comma-separated; default all but python):
  stage1     stage1/<kernel>/<corpus>          structural indexing
  utf8       validate_utf8/<kernel>/<corpus>   UTF-8 validation
  minify     minify/<kernel>/<corpus>
  lazy       lazy_*/{dom,lazy,stage1}/<kernel>[/<corpus>]  the lazy reader's walks
  parse      parse/<kernel>/<corpus>           stage 1 and stage 2
  to_json    to_json/tarnwick/<corpus>         compact writer (best kernel)
  fractured  fractured/tarnwick/<corpus>       formatter (twitter, citm_catalog, canada)
  python     the Python module's loads and dumps, both builds in one process
             (python/benchmarks/bench.py --baseline), the roles swapped each round
--kernels picks the kernels of the per-kernel groups (default: every vector
kernel this processor runs). --filter REGEX replaces the groups' filter with
a Google Benchmark filter of your own.

The corpora come from TARNWICK_TEST_DATA, else ../shared/data beside the
repository; yyjson from TARNWICK_PEERS, else ../shared/peers (only the peer
table needs it).
"""

import argparse
import filecmp
import hashlib
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[1]
WORKTREE = "worktree"
CORPUS_NAMES = ("twitter", "citm_catalog", "canada")

GROUPS = {
    "stage1": "stage1/({k})/",
    "utf8": "validate_utf8/({k})/",
    "minify": "minify/({k})/",
    "lazy": "lazy_[a-z]+/(dom|lazy|stage1)/({k})(/|$)",
    "parse": "parse/({k})/",
    "to_json": "to_json/tarnwick/",
    "fractured": "fractured/tarnwick/(twitter|citm_catalog|canada)$",
}
DEFAULT_GROUPS = list(GROUPS)
VECTOR_KERNELS = ("icelake", "haswell", "westmere", "neon")


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def git(*args, capture=True):
    return subprocess.run(["git", "-C", str(REPO), *args], check=True, text=True,
                          stdout=subprocess.PIPE if capture else None).stdout


def shared_dir(name):
    """../shared/<name> beside the repository, where the corpora and the peers live."""
    path = REPO.parent / "shared" / name
    return path if path.exists() else None


def run_env():
    """The environment of every build and benchmark run: the copies in the work
    folder have no ../shared beside them, so the corpora and the peers are
    named explicitly."""
    env = dict(os.environ)
    if "TARNWICK_TEST_DATA" not in env and shared_dir("data"):
        env["TARNWICK_TEST_DATA"] = str(shared_dir("data"))
    if "TARNWICK_PEERS" not in env and shared_dir("peers"):
        env["TARNWICK_PEERS"] = str(shared_dir("peers"))
    return env


class Build:
    """One revision copied out of the repository and built in its own folder."""

    def __init__(self, rev, work_dir):
        self.rev = rev
        if rev == WORKTREE:
            self.label = "worktree"
            self.sha = None
            # One copy per repository: two checkouts must not take turns in one folder.
            folder = "worktree-" + hashlib.sha1(str(REPO).encode()).hexdigest()[:8]
        else:
            try:
                self.sha = git("rev-parse", "--verify", "--quiet", f"{rev}^{{commit}}").strip()
            except subprocess.CalledProcessError:
                sys.exit(f"{rev}: not a commit of {REPO}")
            self.label = f"{rev} ({self.sha[:9]})" if not self.sha.startswith(rev) else self.sha[:9]
            folder = self.sha[:12]
        self.root = pathlib.Path(work_dir) / folder
        self.src = self.root / "src"
        self.build = self.root / "build"

    @property
    def bench(self):
        return self.build / "bench" / "tarnwick_bench"

    @property
    def python_dir(self):
        return self.build / "python"

    def checkout(self):
        if self.sha is None:
            self._copy_worktree()
            return
        stamp = self.root / "archived"
        if stamp.exists():
            return
        if self.src.exists():
            shutil.rmtree(self.src)
        self.src.mkdir(parents=True)
        archive = subprocess.Popen(["git", "-C", str(REPO), "archive", self.sha], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", str(self.src)], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            sys.exit(f"git archive {self.sha} failed")
        stamp.touch()

    def _copy_worktree(self):
        # Only files whose bytes changed are written, and they get a fresh
        # time: the build then redoes exactly what depends on them (a copy
        # that kept the source's times could hand the build an older time
        # for new content, and nothing would rebuild).
        files = git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
        files = [f for f in files if f and (REPO / f).is_file()]
        self.src.mkdir(parents=True, exist_ok=True)
        keep = set(files)
        for path in sorted(self.src.rglob("*"), reverse=True):
            if path.is_file() and path.relative_to(self.src).as_posix() not in keep:
                path.unlink()  # deleted since the last copy (a globbed source would linger)
        for f in files:
            source, copy = REPO / f, self.src / f
            if copy.is_file() and filecmp.cmp(source, copy, shallow=False):
                continue
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, copy)
            shutil.copymode(source, copy)

    def compile(self, jobs, python):
        self.checkout()
        env = run_env()
        if not (self.build / "build.ninja").exists():
            # The release preset of that revision, built outside its tree.
            log(f"== configuring {self.label} in {self.build}")
            subprocess.run(["cmake", "--preset", "release", "-B", str(self.build),
                            "-DTARNWICK_WERROR=OFF"], cwd=self.src, env=env, check=True,
                           stdout=subprocess.DEVNULL)
        targets = ["tarnwick_bench"] + (["_tarnwick"] if python else [])
        log(f"== building {self.label}: {' '.join(targets)}")
        subprocess.run(["cmake", "--build", str(self.build), "-j", str(jobs), "--target", *targets],
                       env=env, check=True, stdout=subprocess.DEVNULL)


def pin(core):
    return ["taskset", "-c", str(core)] if core is not None else []


def run_bench(binary, filter_, core, extra=()):
    """One run of the benchmark program: {case: (nanoseconds, bytes per second or None)}."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = pin(core) + [str(binary), f"--benchmark_filter={filter_}",
                           f"--benchmark_out={out.name}", "--benchmark_out_format=json", *extra]
        done = subprocess.run(cmd, env=run_env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed:\n{done.stderr}")
        with open(out.name) as f:
            report = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    results = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred") or b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b["run_name"] if b.get("run_type") == "aggregate" else b["name"]
        results[name] = (b["real_time"] * scale[b["time_unit"]], b.get("bytes_per_second"))
    return results


def list_cases(binary, filter_):
    out = subprocess.run([str(binary), f"--benchmark_filter={filter_}", "--benchmark_list_tests"],
                         env=run_env(), check=True, text=True, stdout=subprocess.PIPE).stdout
    return [line for line in out.splitlines() if line]


def vector_kernels(binary):
    """The vector kernels this processor runs, as the benchmark registered them."""
    found = {line.split("/")[1] for line in list_cases(binary, "^stage1/")}
    return [k for k in VECTOR_KERNELS if k in found] or ["fallback"]


def group_filter(groups, kernels):
    k = "|".join(kernels)
    return "^(" + "|".join(GROUPS[g].format(k=k) for g in groups) + ")"


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def fmt_speed(ns, bps):
    return f"{bps / 1e6:,.0f} MB/s" if bps else fmt_time(ns)


def report(title, rounds_old, rounds_new, tolerance):
    """Prints the Markdown table of one comparison; returns the ratios by case."""
    cases = sorted(c for c in rounds_new[0] if all(c in r for r in rounds_old + rounds_new))
    only = sorted(set().union(*rounds_old, *rounds_new) - set(cases))
    print(f"\n{title}\n")
    print("| case | old | new | new/old | range over rounds | |")
    print("|---|---|---|---|---|---|")
    ratios = {}
    for case in cases:
        old_t = statistics.median(r[case][0] for r in rounds_old)
        new_t = statistics.median(r[case][0] for r in rounds_new)
        # Speeds from the median times, so that a case without a byte count reads the same way.
        old_b = statistics.median(r[case][1] for r in rounds_old) if rounds_old[0][case][1] else None
        new_b = old_b * old_t / new_t if old_b else None
        ratio = old_t / new_t
        paired = [o[case][0] / n[case][0] for o, n in zip(rounds_old, rounds_new)]
        mark = ""
        if ratio < 1 - tolerance:
            mark = "**slower**"
        elif ratio > 1 + tolerance:
            mark = "faster"
        ratios[case] = ratio
        print(f"| {case} | {fmt_speed(old_t, old_b)} | {fmt_speed(new_t, new_b)} | {ratio:.3f} | "
              f"{min(paired):.3f}-{max(paired):.3f} | {mark} |")
    if only:
        print(f"\nIn one build only (not compared): {', '.join(only)}")
    if ratios:
        values = sorted(ratios.values())
        dev = statistics.median(abs(v - 1) for v in values)
        slower = sum(v < 1 - tolerance for v in values)
        faster = sum(v > 1 + tolerance for v in values)
        print(f"\n{len(values)} cases: new/old from {values[0]:.3f} to {values[-1]:.3f}, "
              f"median distance from 1: {dev * 100:.1f}%; outside ±{tolerance * 100:g}%: "
              f"{slower} slower, {faster} faster")
    return ratios


def compare_benchmarks(old, new, args):
    kernels = args.kernels.split(",") if args.kernels else vector_kernels(new.bench)
    groups = [g for g in args.groups if g in GROUPS]
    if not args.filter and not groups:
        return {}
    filter_ = args.filter or group_filter(groups, kernels)
    extra = [f"--benchmark_min_time={args.min_time}"]
    log(f"== {len(list_cases(new.bench, filter_))} cases, filter {filter_}")
    rounds = {old: [], new: []}
    for r in range(args.rounds):
        for b in (old, new) if r % 2 == 0 else (new, old):
            log(f"== round {r + 1}/{args.rounds}: {b.label}")
            rounds[b].append(run_bench(b.bench, filter_, args.core, extra))
    title = (f"Benchmarks: new {new.label} against old {old.label}; {args.rounds} rounds, "
             f"core {args.core}, filter `{filter_}`")
    return report(title, rounds[old], rounds[new], args.tolerance / 100)


def compare_python(old, new, args):
    """python/benchmarks/bench.py beside this script (the revisions' own may
    predate its --against-baseline), the two modules in one process: the
    package of one build imported as tarnwick, the other's module loaded beside
    it as the baseline; every other round the other way round."""
    script = REPO / "python" / "benchmarks" / "bench.py"
    rounds = {old: [], new: []}
    for r in range(args.rounds):
        first, second = (new, old) if r % 2 == 0 else (old, new)
        log(f"== Python round {r + 1}/{args.rounds}: {first.label} as tarnwick, {second.label} as baseline")
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            env = run_env()
            env["PYTHONPATH"] = str(first.python_dir)
            subprocess.run(pin(args.core) + ["/usr/bin/python3", str(script), "--against-baseline",
                                             "--baseline", str(second.python_dir), "--skip-lines",
                                             "--seconds", str(args.python_seconds), "--json", out.name],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            with open(out.name) as f:
                medians = json.load(f)
        rounds[first].append({case: (t["tarnwick"] * 1e9, None) for case, t in medians.items()})
        rounds[second].append({case: (t["baseline"] * 1e9, None) for case, t in medians.items()})
    title = (f"Python module: new {new.label} against old {old.label}; {args.rounds} rounds "
             f"(the roles swapped each round), core {args.core}; median time per call")
    return report(title, rounds[old], rounds[new], args.tolerance / 100)


def parse_args(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old", nargs="?", default="HEAD", help="git revision (default HEAD)")
    ap.add_argument("new", nargs="?", default=WORKTREE,
                    help=f"git revision or '{WORKTREE}' (default: the working tree)")
    ap.add_argument("--groups", default=",".join(DEFAULT_GROUPS),
                    type=lambda s: [g for g in s.split(",") if g],
                    help=f"comma-separated, of {', '.join(GROUPS)}, python (default all but python)")
    ap.add_argument("--python", action="store_true", help="add the python group")
    ap.add_argument("--kernels", help="comma-separated (default: every vector kernel of this processor)")
    ap.add_argument("--filter", help="a Google Benchmark filter instead of the groups'")
    ap.add_argument("--rounds", type=int, default=5, help="runs of each build (default 5)")
    ap.add_argument("--min-time", type=float, default=0.2, help="seconds per case and run (default 0.2)")
    ap.add_argument("--python-seconds", type=float, default=1.0,
                    help="seconds per Python case and round (default 1)")
    ap.add_argument("--tolerance", type=float, default=3.0, help="percent (default 3)")
    ap.add_argument("--core", type=lambda s: None if s == "none" else int(s), default=14,
                    help="core to pin to with taskset, or 'none' (default 14)")
    ap.add_argument("-j", "--jobs", type=int, default=8, help="build jobs (default 8)")
    ap.add_argument("--work-dir", default=os.path.join(tempfile.gettempdir(), "tarnwick-compare"),
                    help="where the copies and builds go (default %(default)s)")
    ap.add_argument("--json", metavar="FILE", help="also write the ratios by case to FILE")
    args = ap.parse_args(argv)
    if args.python and "python" not in args.groups:
        args.groups.append("python")
    unknown = [g for g in args.groups if g not in GROUPS and g != "python"]
    if unknown:
        ap.error(f"unknown group {', '.join(unknown)}")
    return args


def main():
    args = parse_args()
    python = "python" in args.groups
    old, new = Build(args.old, args.work_dir), Build(args.new, args.work_dir)
    if old.root == new.root:
        # The same commit twice: two copies, so that the comparison measures two builds.
        new.root = new.root.with_name(new.root.name + "-again")
        new.src, new.build = new.root / "src", new.root / "build"
    for b in (old, new):
        b.compile(args.jobs, python)
    print(f"old: {old.label}, {old.build}\nnew: {new.label}, {new.build}")
    ratios = compare_benchmarks(old, new, args)
    if python:
        ratios.update({f"python/{k}": v for k, v in compare_python(old, new, args).items()})
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"old": old.label, "new": new.label, "ratios": ratios}, f, indent=1)
    sys.exit(1 if any(v < 1 - args.tolerance / 100 for v in ratios.values()) else 0)


if __name__ == "__main__":
    main()
