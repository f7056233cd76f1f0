#!/usr/bin/env bash
# Starts the real program under Xvfb on a fresh data folder and checks the window, the database,
# the icon file and a screenshot that is not blank. Skips (77) only where Xvfb is missing.
set -u
exe=$1
out=${2:-$(mktemp -d)}
for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
data=$(mktemp -d)
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$app" "$xvfb" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT
sleep 1
export DISPLAY=$display XDG_DATA_HOME=$data
"$exe" >"$out/smoke.log" 2>&1 &
app=$!
win=$(timeout 20 xdotool search --sync --name '^TAVO ZUVA$' | head -n 1)
[ -n "$win" ] || { echo "FAIL: no window titled TAVO ZUVA"; cat "$out/smoke.log"; exit 1; }
sleep 2
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1280x800" ] || { echo "FAIL: window is $geometry, not 1280x800"; exit 1; }
db="$data/tavo_zuva/tavo_accounting_la/accounting.db"
[ -s "$db" ] || { echo "FAIL: no database at $db"; exit 1; }
[ -d "$data/tavo_zuva/tavo_accounting_la/attachments" ] || { echo "FAIL: no attachments folder"; exit 1; }
[ -s "$data/tavo_zuva/app_icon.ico" ] || { echo "FAIL: no app_icon.ico"; exit 1; }
import -window root "$out/smoke.png"
deviation=$(identify -format '%[fx:standard_deviation]' "$out/smoke.png")
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || { echo "FAIL: the screenshot is blank ($deviation)"; exit 1; }
# A second start on the same data folder hands over to the running program: it exits at once
# with status 0, shows no window of its own and leaves the database alone.
before=$(sha256sum "$db")
timeout 10 "$exe" >"$out/smoke-second.log" 2>&1
second=$?
[ "$second" -eq 0 ] || { echo "FAIL: the second start ended with $second"; cat "$out/smoke-second.log"; exit 1; }
windows=$(xdotool search --onlyvisible --name '^TAVO ZUVA$' 2>/dev/null | wc -l)
[ "$windows" -eq 1 ] || { echo "FAIL: $windows windows after a second start"; exit 1; }
[ "$(sha256sum "$db")" = "$before" ] || { echo "FAIL: the second start changed the database"; exit 1; }
# A lock file left by a crash under another host name does not block the next start.
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
printf '4242\ntavo_zuva\nold-laptop\n' > "$data/tavo_zuva/tavo_accounting_la/tavo_zuva.lock"
"$exe" >"$out/smoke-stale.log" 2>&1 &
app=$!
win=$(timeout 20 xdotool search --sync --name '^TAVO ZUVA$' | head -n 1)
sleep 2
kill -0 "$app" 2>/dev/null || { echo "FAIL: a stale lock file stopped the start"; cat "$out/smoke-stale.log"; exit 1; }
[ "$(head -n 1 "$data/tavo_zuva/tavo_accounting_la/tavo_zuva.lock")" = "$app" ] ||
  { echo "FAIL: the stale lock file was not taken over"; exit 1; }
# A damaged database at start: a message in a window, a non-zero exit, the file left as it was.
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
damaged=$(mktemp -d)
mkdir -p "$damaged/tavo_zuva/tavo_accounting_la"
printf 'Company,Account\nAlpha,Cash\n' > "$damaged/tavo_zuva/tavo_accounting_la/accounting.db"
before=$(sha256sum "$damaged/tavo_zuva/tavo_accounting_la/accounting.db")
XDG_DATA_HOME=$damaged "$exe" >"$out/smoke-damaged.log" 2>&1 &
bad=$!
sleep 3
import -window root "$out/smoke-damaged.png"
for w in $(xdotool search --name '^TAVO ZUVA$' 2>/dev/null); do xdotool key --window "$w" Return 2>/dev/null; done
for _ in $(seq 1 20); do kill -0 "$bad" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$bad" 2>/dev/null; then kill "$bad"; echo "FAIL: the program did not stop on a damaged database"; exit 1; fi
wait "$bad"; status=$?
[ "$status" -ne 0 ] || { echo "FAIL: a damaged database ended with status 0"; exit 1; }
[ "$(sha256sum "$damaged/tavo_zuva/tavo_accounting_la/accounting.db")" = "$before" ] || { echo "FAIL: the damaged file was changed"; exit 1; }
rm -rf "$damaged"
echo "smoke: window 1280x800, database, icon and screenshot ($out/smoke.png) all present"
