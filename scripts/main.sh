#!/bin/sh
# Builds the release configuration and runs the main job: the tarnwick tool
# formats the bundled sample.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"
./build/release/tools/tarnwick format examples/sample.json
