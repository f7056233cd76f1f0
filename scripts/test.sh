#!/usr/bin/env bash
# Sets up, builds and runs every test. Fails when a test fails or when no test ran.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error -j2 "$@"
