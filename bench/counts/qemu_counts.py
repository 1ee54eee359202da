#!/usr/bin/python3
"""Guest instruction counts of the kernel operations under qemu-aarch64.

qemu logs every translated block (in_asm: its instructions) and, with block
chaining off, every execution of a block (exec: its guest address); the sum
over executions of each block's instruction count is the number of guest
instructions run. The count of one operation is count(2 repetitions) -
count(1 repetition), so start-up and file reading drop out.

  qemu_counts.py BUILD_DIR DATA_DIR [KERNEL ...]
  qemu_counts.py --native BUILD_DIR DATA_DIR KERNEL ...   (x86-64, callgrind)

Prints a table of instructions per byte for stage1, utf8, minify and parse
on the three corpora, and each vector kernel's ratio against fallback.
Counts are exact for the binary; the model's time per instruction is not.
"""
import os
import re
import subprocess
import sys

ROOT = "/usr/aarch64-linux-gnu"
INSN = re.compile(r"^0x([0-9a-f]+):\s")
TRACE = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


def count(program, kernel, op, path, reps):
    cmd = ["qemu-aarch64", "-L", ROOT, "-d", "in_asm,exec,nochain", "-D", "/dev/stdout",
           program, kernel, op, path, str(reps)]
    sizes = {}
    total = 0
    block_pc = None
    block_len = 0
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True, errors="replace",
                          bufsize=1 << 20) as proc:
        for line in proc.stdout:
            if line.startswith("Trace"):
                m = TRACE.match(line)
                if m:
                    total += sizes.get(int(m.group(1), 16), 0)
                continue
            m = INSN.match(line)
            if m:
                if block_pc is None:
                    block_pc = int(m.group(1), 16)
                    block_len = 0
                block_len += 1
            elif block_pc is not None:
                sizes[block_pc] = block_len
                block_pc = None
        if proc.wait() != 0:
            raise SystemExit(f"failed: {' '.join(cmd)}")
    return total


def count_native(program, kernel, op, path, reps):
    """The same count for a native build, from callgrind's instruction total."""
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program, kernel, op,
           path, str(reps)]
    result = subprocess.run(cmd, capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", result.stderr)
    if result.returncode != 0 or not m:
        raise SystemExit(f"failed: {' '.join(cmd)}\n{result.stderr}")
    return int(m.group(1))


def main():
    global count
    args = sys.argv[1:]
    if args and args[0] == "--native":
        # x86-64 kernels in a native build, counted by callgrind.
        count = count_native
        args = args[1:]
    build, data = args[0], args[1]
    kernels = args[2:] or ["neon", "fallback"]
    program = os.path.join(build, "bench", "counts", "tarnwick_kernel_ops")
    corpora = ["twitter.json", "citm_catalog.json", "canada.json"]
    ops = ["stage1", "utf8", "minify", "parse"]
    per_byte = {}
    for corpus in corpora:
        path = os.path.join(data, "benchmark-corpus", corpus)
        size = os.path.getsize(path)
        for op in ops:
            for kernel in kernels:
                one = count(program, kernel, op, path, 1)
                two = count(program, kernel, op, path, 2)
                per_byte[(corpus, op, kernel)] = (two - one) / size
                print(f"{corpus:18} {op:7} {kernel:9} {two - one:12d} instructions "
                      f"{(two - one) / size:8.3f} per byte", flush=True)
    print()
    header = "| operation | corpus | " + " | ".join(f"{k} insn/byte" for k in kernels)
    header += " | fallback / neon |" if "fallback" in kernels and "neon" in kernels else " |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for op in ops:
        for corpus in corpora:
            cells = [f"{per_byte[(corpus, op, k)]:.3f}" for k in kernels]
            row = f"| {op} | {corpus} | " + " | ".join(cells) + " |"
            if "fallback" in kernels and "neon" in kernels:
                row += f" {per_byte[(corpus, op, 'fallback')] / per_byte[(corpus, op, 'neon')]:.2f} |"
            print(row)


if __name__ == "__main__":
    main()
