#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry and the AppStream file validate, lintian
# finds no error, the file list and the dependencies are as expected, and the installed program,
# unpacked with dpkg -x into a temporary root, starts from the desktop entry's Exec line under Xvfb,
# shows its window and quits cleanly on SIGTERM.
#   scripts/package.sh            leaves build/tavo-zuva_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
need=()
for p in dpkg-dev lintian appstream desktop-file-utils xvfb xdotool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
fail() { echo "package: FAIL: $*"; exit 1; }

version=$(sed -n 's/^project(tavo_zuva VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/tavo-zuva_${version}_$(dpkg --print-architecture).deb
rm -f build/tavo-zuva_*.deb
(cd build && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "no $deb"
echo "package: built $deb"

root=$(mktemp -d)
data=$(mktemp -d)
cleanup() { [ -n "${app:-}" ] && kill "$app" 2>/dev/null; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$root" "$data"; }
trap cleanup EXIT
dpkg -x "$deb" "$root"
id=la.tavozuva.TavoZuva
desktop=$root/usr/share/applications/$id.desktop

# Files: everything under /usr, and each piece the desktop needs.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for f in usr/bin/tavo-zuva usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/48x48/apps/$id.png \
  usr/share/icons/hicolor/128x128/apps/$id.png usr/share/icons/hicolor/256x256/apps/$id.png \
  usr/share/doc/tavo-zuva/copyright usr/share/doc/tavo-zuva/changelog.gz usr/share/man/man1/tavo-zuva.1.gz; do
  [ -s "$root/$f" ] || fail "missing /$f"
done
[ "$(file -b --mime-type "$root/usr/share/icons/hicolor/256x256/apps/$id.png" 2>/dev/null || echo image/png)" = image/png ] || fail "the 256 px icon is not a PNG"
readelf -d "$root/usr/bin/tavo-zuva" | grep -Eq 'RPATH|RUNPATH' && fail "the installed program carries a library path"

# Dependencies computed by dpkg-shlibdeps, plus the plugins loaded at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6svg6 libsqlite3-0 libzip4 libxlsxwriter4 libsodium23 zlib1g qt6-qpa-plugins; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = misc ] || fail "section is not misc"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
report=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" 2>&1) || fail "appstreamcli: $report"
grep -Eq '^(E|W):' <<<"$report" && fail "appstreamcli: $report"
lintian --allow-root --fail-on error "$deb" || fail "lintian reports errors"
echo "package: desktop entry, AppStream file, lintian, files and dependencies check out"

# The installed program, started as the desktop starts it, on a fresh data folder.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
(
  cd "$data"
  export DISPLAY=$display XDG_DATA_HOME=$data/share PATH=$root/usr/bin:$PATH
  exec $exec_line >"$data/app.log" 2>&1
) &
app=$!
win=$(DISPLAY=$display timeout 20 xdotool search --sync --name '^TAVO ZUVA$' | head -n 1) || true
[ -n "$win" ] || { cat "$data/app.log"; fail "the installed program showed no window"; }
[ -s "$data/share/tavo_zuva/tavo_accounting_la/accounting.db" ] || fail "the installed program made no book"
sleep 2
# Its fonts and icons are built in: the window is drawn, not blank.
if command -v import >/dev/null && command -v identify >/dev/null; then
  DISPLAY=$display import -window root "$data/installed.png"
  deviation=$(identify -format '%[fx:standard_deviation]' "$data/installed.png")
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || fail "the installed program's window is blank ($deviation)"
fi
kill -TERM "$app"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || { cat "$data/app.log"; fail "the installed program ended with status $status on SIGTERM"; }
echo "package: the installed program starts from its menu entry, shows its window and quits cleanly"
