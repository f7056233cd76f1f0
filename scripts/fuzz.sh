#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays the committed corpus, then fuzzes each target
# for a bounded time (default 30 s). Fails on the first crash; the crashing input is kept in
# build-fuzz/findings/.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
scripts/setup.sh >/dev/null
need=()
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ=ON >/dev/null
targets=(parse_num parse_date fmt_money thousands journal_check backup_archive import_csv import_xlsx)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1
for t in "${targets[@]}"; do
  work=build-fuzz/corpus-$t
  rm -rf "$work" && mkdir -p "$work" && cp fuzz/corpus/$t/* "$work"/
  echo "fuzz: $t: replaying the corpus"
  build-fuzz/fuzz/fuzz_$t -runs=0 fuzz/corpus/$t
  echo "fuzz: $t: fuzzing for ${seconds}s"
  build-fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$t- "$work" 2>&1 | tail -n 3
done
echo "fuzz: all targets ran without a finding"
