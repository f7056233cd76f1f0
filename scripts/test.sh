#!/usr/bin/env bash
# Sets up, builds and runs every test (those of the server engine in a throw-away PostgreSQL
# cluster, scripts/pg-test-cluster.sh). Fails when a test fails or when no test ran.
#   scripts/test.sh              the normal build in build/
#   scripts/test.sh --sanitize   the same tests built with AddressSanitizer + UBSan in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export BUILD_DIR=build-asan SANITIZE=1
  # Qt keeps some allocations until exit on purpose; leaks are not what this build looks for.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fi
scripts/setup.sh
# Every test, the ones on the PostgreSQL engine too, inside a throw-away server of their own.
scripts/pg-test-cluster.sh ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error -j2 "$@"
