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
# A second start on the same data folder refuses and leaves the database alone.
before=$(sha256sum "$db")
timeout 10 "$exe" >/dev/null 2>&1 &
second=$!
sleep 3
if kill -0 "$second" 2>/dev/null; then
  xdotool key --window "$(xdotool search --name '^TAVO ZUVA$' | tail -n 1)" Return 2>/dev/null
  sleep 1
fi
kill "$second" 2>/dev/null
[ "$(sha256sum "$db")" = "$before" ] || { echo "FAIL: the second start changed the database"; exit 1; }
echo "smoke: window 1280x800, database, icon and screenshot ($out/smoke.png) all present"
