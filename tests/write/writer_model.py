"""The writer against Python's json on generated call sequences.

Each sequence writes one random value (nested arrays and objects, strings
with escapes and non-ASCII text, integers across the 64-bit ranges, doubles
from random bits, booleans, null, raw JSON); the value itself is the model.
The writer's text must load to the model, and, where the value holds no
double (whose text Python writes differently), be byte for byte the text
json.dumps writes with no whitespace and no ASCII escaping: the two escape
the same bytes the same way.

Usage: writer_model.py [--sequences N] [--seed S] DRIVER-COMMAND...
(the command may start with an emulator, for cross builds)
"""

import argparse
import json
import math
import random
import struct
import subprocess
import sys


def random_string(rng):
    alphabet = ['a', 'b', 'Z', ' ', '"', '\\', '/', '\n', '\t', '\x00', '\x1f', '\x7f',
                '\u00e9', '\u20ac', '\U0001f600', '\u2028']
    return ''.join(rng.choice(alphabet) for _ in range(rng.randrange(0, 12)))


def random_double(rng):
    while True:
        d = struct.unpack('<d', struct.pack('<Q', rng.getrandbits(64)))[0]
        if math.isfinite(d):
            return d


class generator:
    def __init__(self, rng):
        self.rng = rng
        self.calls = []
        self.has_double = False

    def value(self, depth):
        rng = self.rng
        kind = rng.randrange(10 if depth < 6 else 7)
        if kind == 0:
            v = rng.randrange(-2**63, 2**63)
            self.calls.append('i %d' % v)
            return v
        if kind == 1:
            v = rng.randrange(0, 2**64)
            self.calls.append('u %d' % v)
            return v
        if kind == 2:
            v = random_double(rng)
            self.has_double = True
            self.calls.append('d %016x' % struct.unpack('<Q', struct.pack('<d', v))[0])
            return v
        if kind == 3:
            v = random_string(rng)
            self.calls.append('s ' + v.encode('utf-8').hex())
            return v
        if kind == 4:
            v = rng.random() < 0.5
            self.calls.append('b %d' % v)
            return v
        if kind == 5:
            self.calls.append('n')
            return None
        if kind == 6:
            v = rng.choice([[1, [2, {}]], {"r": "x\ty"}, "raw", 7])
            text = json.dumps(v, indent=rng.choice([None, 1]))
            self.calls.append('r ' + text.encode('utf-8').hex())
            return v
        if kind in (7, 8):
            self.calls.append('sa')
            items = [self.value(depth + 1) for _ in range(rng.randrange(0, 5))]
            self.calls.append('ea')
            return items
        self.calls.append('so')
        members = {}
        for _ in range(rng.randrange(0, 5)):
            key = random_string(rng)
            if key in members:
                continue
            self.calls.append('k ' + key.encode('utf-8').hex())
            members[key] = self.value(depth + 1)
        self.calls.append('eo')
        return members


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sequences', type=int, default=2000)
    parser.add_argument('--seed', type=int, default=21)
    parser.add_argument('driver', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    driver = args.driver
    count = args.sequences
    seed = args.seed
    rng = random.Random(seed)
    models = []
    script = []
    for _ in range(count):
        g = generator(rng)
        model = g.value(0)
        models.append((model, g.has_double))
        script.extend(g.calls)
        script.append('')
    run = subprocess.run(driver, input='\n'.join(script) + '\n', capture_output=True, text=True,
                         check=True)
    lines = run.stdout.splitlines()
    if len(lines) != count:
        sys.exit('expected %d results, got %d' % (count, len(lines)))
    failures = 0
    for n, ((model, has_double), line) in enumerate(zip(models, lines)):
        status, _, payload = line.partition(' ')
        if status != 'ok':
            print('sequence %d (seed %d): the writer failed with %s' % (n, seed, payload))
            failures += 1
            continue
        text = bytes.fromhex(payload).decode('utf-8')
        if json.loads(text) != model:
            print('sequence %d (seed %d): %r does not load to the model %r' % (n, seed, text, model))
            failures += 1
        elif not has_double:
            expected = json.dumps(model, ensure_ascii=False, separators=(',', ':'))
            if text != expected:
                print('sequence %d (seed %d): %r, json.dumps writes %r' % (n, seed, text, expected))
                failures += 1
    if failures:
        sys.exit('%d of %d sequences failed' % (failures, count))
    print('%d sequences match the model' % count)


if __name__ == '__main__':
    main()
