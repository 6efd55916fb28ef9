#!/usr/bin/env bash
# Demo of the updater in a sandbox folder:
#   res/gsm.zip                      the sample content of app/demo/content/update
#                                    with a media folder of realistic size added
#                                    (1,000 small pages and 24 files of 1 MiB, made
#                                    here), zipped and encrypted with the updater's
#                                    fixed password (Info-ZIP zip, or 7-Zip)
#   res/Инструкция по установке.txt  and res/перечень_изменений.txt
#   allusers/Dravelkin/source/html/  a fake installation (aboutdvk.htm of 4.11);
#                                    ALLUSERSPROFILE points to allusers
# With a display ($DISPLAY) the updater's window opens there. Without one the
# updater runs under Xvfb, presses "Обновить" itself (DVK_AUTOPRESS=1), takes
# screenshots before, part way through (the progress bar part filled) and
# after, and the script prints their paths and what was extracted; it fails
# when the installation does not match the content.
#
# With WINDOWS=1 the same runs with dvk-updater.exe under Wine: BUILD_DIR is
# then the Windows build (default <repo>/build-win, see scripts/build-windows.sh),
# a fresh Wine prefix is made in the sandbox, and the fake installation lies
# in its C:\ProgramData\Dravelkin\source\html\ (Wine's ALLUSERSPROFILE).
#
# Environment: BUILD_DIR (default <repo>/build; dvk-updater is built there
# first), DEMO_DIR (default: a new folder under /tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
windows=${WINDOWS:-0}
password='Qm7RvKt2LwXe9HbYc4NaJf6UsDp3ZgTi8o'
if [ "$windows" = 1 ]; then
  build=${BUILD_DIR:-$root/build-win}
  exe=$build/bin/dvk-updater.exe
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
else
  build=${BUILD_DIR:-$root/build}
  exe=$build/bin/dvk-updater
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" >/dev/null
  fi
fi
cmake --build "$build" -j2 --target dvk-updater >/dev/null

sandbox=${DEMO_DIR:-$(mktemp -d /tmp/dvk-demo.XXXXXX)}
sandbox=$(mkdir -p "$sandbox" && cd "$sandbox" && pwd)
target=$sandbox/allusers/Dravelkin/source/html
if [ "$windows" = 1 ]; then
  # Wine's ALLUSERSPROFILE is C:\ProgramData of the prefix.
  export WINEPREFIX=$sandbox/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
  wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
  target=$WINEPREFIX/drive_c/ProgramData/Dravelkin/source/html
  rm -rf "$target"
fi
rm -rf "$sandbox/res" "$sandbox/allusers" "$sandbox/shots" "$sandbox/update"
mkdir -p "$sandbox/res" "$target"
cp "$here/content/install.txt" "$sandbox/res/Инструкция по установке.txt"
cp "$here/content/changes.txt" "$sandbox/res/перечень_изменений.txt"
cp "$here/content/installed/aboutdvk.htm" "$target/aboutdvk.htm"

# The update's content: the sample pages, and a media folder large enough
# that the progress bar is seen moving.
content=$sandbox/update
cp -r "$here/content/update" "$content"
mkdir -p "$content/media/pages" "$content/media/video"
for i in $(seq -w 1 1000); do
  printf '<html><body><p>Страница %s</p></body></html>\n' "$i" >"$content/media/pages/page$i.htm"
done
for i in $(seq -w 1 24); do
  head -c 1048576 /dev/urandom >"$content/media/video/clip$i.bin"
done

# The update archive, made from that content.
(
  cd "$content"
  if command -v zip >/dev/null; then
    zip -q -r -X -P "$password" "$sandbox/res/gsm.zip" .
  elif command -v 7zz >/dev/null; then
    7zz a -bd -bso0 -tzip -mem=ZipCrypto -p"$password" "$sandbox/res/gsm.zip" ./*
  else
    echo "run-demo: needs Info-ZIP zip or 7-Zip (7zz) to make the update archive" >&2
    exit 1
  fi
)
echo "sandbox: $sandbox"
echo "archive: $sandbox/res/gsm.zip ($(stat -c %s "$sandbox/res/gsm.zip") bytes)"

cd "$sandbox"

if [ "$windows" = 1 ]; then
  if [ -n "${DISPLAY:-}" ]; then
    exec "$wine" "$exe"
  fi
  if ! command -v xvfb-run >/dev/null; then
    echo "run-demo: no display and no xvfb-run (apt-get install xvfb xauth)" >&2
    exit 1
  fi
  shots=$sandbox/shots
  log=$sandbox/updater.log
  rm -f "$log"
  winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
  # One virtual screen for the prefix's set-up and the run; Wine draws the
  # windows' frames itself there (no window manager).
  DVK_AUTOPRESS=1 DVK_SCREENSHOT_DIR=$(winpath "$shots") DVK_AUTOPRESS_LOG=$(winpath "$log") \
    timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
      "$1" wineboot -i >/dev/null 2>&1
      "$1" reg add "HKCU\Software\Wine\X11 Driver" /v Decorated /d N /f >/dev/null 2>&1
      "$1" "$2" </dev/null >/dev/null 2>&1' sh "$wine" "$exe" \
    || { echo "run-demo: the updater failed" >&2; exit 1; }
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  [ -f "$log" ] || { echo "run-demo: the updater did not run" >&2; exit 1; }
  sed -e 's|^\(screenshot: \)Z:|\1|' -e '/^screenshot: /s|\\|/|g' "$log"
else
  export ALLUSERSPROFILE=$sandbox/allusers
  if [ -n "${DISPLAY:-}" ]; then
    exec "$exe"
  fi
  if ! command -v xvfb-run >/dev/null; then
    echo "run-demo: no display and no xvfb-run (apt-get install xvfb xauth)" >&2
    exit 1
  fi
  shots=$sandbox/shots
  DVK_AUTOPRESS=1 DVK_SCREENSHOT_DIR=$shots \
    timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" "$exe" </dev/null 2>"$sandbox/updater.log" \
    || { cat "$sandbox/updater.log" >&2; echo "run-demo: the updater failed" >&2; exit 1; }
  grep -E '^(message|screenshot): ' "$sandbox/updater.log" || true
fi

echo "extracted below $target:"
(cd "$target" && find . -type f -not -path './media/*' | sort | sed 's|^\./|  |')
echo "  media/: $(find "$target/media" -type f 2>/dev/null | wc -l) files"
if diff -r "$content" "$target" >/dev/null; then
  echo "result: the installation holds every file of the update"
else
  echo "result: the installation differs from the update content:" >&2
  diff -r "$content" "$target" >&2 || true
  exit 1
fi
