#!/usr/bin/env bash
# zaunzip against bsdtar, Info-ZIP unzip and 7-Zip on the same archives, in
# one run, side by side, with the speed targets checked at the end.
#
# Builds a benchmark corpus shaped like a program's or a source tree's files
# (about 16,000 files at scale 1, most of them small: 58% of the bytes text,
# 30% incompressible, 12% files of 1 to 20 KiB; see make_corpus.py) and
# archives it in the sets below, then times every tool extracting (or
# testing) each archive to tmpfs and prints the table.
#   deflate    Info-ZIP zip -6          deflate7z  7-Zip, Deflate
#   stored     Info-ZIP zip -0          tiny       10,000 files of 1-200 bytes, zip -6
#   tinystored the same, zip -0         aes256     7-Zip, AES-256 (Deflate inside)
#   aes128     7-Zip, AES-128           classic    zip -6 -P (PKZIP classic)
#   test       the deflate set tested   (zaunzip -t, unzip -t, 7zz t)
#   aesbig     one stored AES-256 entry of SCALE GiB (the data path of one entry)
#   big        one Deflate entry of 1 GiB: peak memory (RSS) of each tool
#
#   bench/compare_extract.sh [BUILD_DIR]      (default: build)
# Environment: SCALE (corpus size factor, default 1 = about 436 MB),
#              RUNS (best of, default 3), WORK (default /dev/shm/za-bench),
#              SETS (default: all sets but aesbig and big),
#              BEFORE (another zaunzip binary, timed in the same run as
#              "before", to show a change side by side with the peers).
# zaunzip runs once with its decoding worker (the second core) and, as
# "zaunzip-1", with --no-worker when the binary knows that option.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
zaunzip=$build/bin/zaunzip
[ -x "$zaunzip" ] || { echo "no $zaunzip: build first" >&2; exit 1; }
SCALE=${SCALE:-1}
RUNS=${RUNS:-3}
WORK=${WORK:-/dev/shm/za-bench}
SETS=${SETS:-"deflate deflate7z stored tiny tinystored aes256 aes128 classic test"}
PW=benchpass
noworker=()
if "$zaunzip" --help 2>&1 | grep -q -- --no-worker; then noworker=(--no-worker); fi

echo "zaunzip: $("$zaunzip" --version 2>&1 | head -1)"
echo "bsdtar:  $(bsdtar --version 2>&1 | head -1)"
echo "unzip:   $(unzip -v 2>&1 | head -1)"
echo "7zz:     $(7zz 2>&1 | grep -m1 -E '^7-Zip')"
echo "cores:   $(nproc); runs: best of $RUNS; work folder: $WORK"

mkdir -p "$WORK"
corpus=$WORK/corpus-$SCALE
if [ ! -d "$corpus" ]; then
  echo "building corpus in $corpus" >&2
  python3 "$root/bench/make_corpus.py" "$corpus" "$SCALE"
fi
tiny=$WORK/tiny
if [ ! -d "$tiny" ]; then
  python3 - "$tiny" <<'PY'
import os, random, sys
rng = random.Random(7)
for i in range(10000):
    d = os.path.join(sys.argv[1], f"d{i // 500:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i:05d}.txt"), "wb") as f:
        f.write(bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randint(1, 200))))
PY
fi
# One large entry: a quarter text, three quarters zeros and text, 1 GiB.
bigfile=$WORK/big.bin
big=$WORK/big-$SCALE.bin
arch=$WORK/arch-$SCALE
mkdir -p "$arch"
make_archive() {
  local set=$1 out=$arch/$1.zip
  [ -f "$out" ] && return
  echo "archiving $set" >&2
  case $set in
    deflate|test) (cd "$corpus" && zip -q -r -6 "$out" .) ;;
    stored)     (cd "$corpus" && zip -q -r -0 "$out" .) ;;
    deflate7z)  (cd "$corpus" && 7zz a -bd -bso0 -tzip -mm=Deflate "$out" .) ;;
    tiny)       (cd "$tiny" && zip -q -r -6 "$out" .) ;;
    tinystored) (cd "$tiny" && zip -q -r -0 "$out" .) ;;
    classic)    (cd "$corpus" && zip -q -r -6 -P "$PW" "$out" .) ;;
    aes256)     (cd "$corpus" && 7zz a -bd -bso0 -tzip -mem=AES256 -p"$PW" "$out" .) ;;
    aes128)     (cd "$corpus" && 7zz a -bd -bso0 -tzip -mem=AES128 -p"$PW" "$out" .) ;;
    aesbig)     (cd "$WORK" && 7zz a -bd -bso0 -tzip -mx=0 -mem=AES256 -p"$PW" "$out" "$(basename "$big")") ;;
    big)        (cd "$WORK" && zip -q -6 "$out" "$(basename "$bigfile")") ;;
  esac
}
if [[ " $SETS " == *" aesbig "* ]] && [ ! -f "$big" ]; then
  head -c "$(echo "$SCALE * 1073741824 / 1" | bc)" /dev/urandom >"$big"
fi
if [[ " $SETS " == *" big "* ]] && [ ! -f "$bigfile" ]; then
  python3 - "$bigfile" <<'PY'
import random, sys
rng = random.Random(11)
line = lambda: (" ".join("".join(rng.choice("etaoinshrdlu") for _ in range(rng.randint(2, 9)))
                         for _ in range(12)) + "\n").encode()
block = b"".join(line() for _ in range(20000))
with open(sys.argv[1], "wb") as f:
    for i in range(1 << 30 // len(block) + 1):
        f.write(block if i % 4 else bytes(len(block)))
    f.truncate(1 << 30)
PY
fi

# Best wall time, best CPU time (user + system, all threads) and the largest
# peak RSS (MiB) of RUNS runs of "$@" into a fresh folder.
best() {
  local b= c= m=0
  for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -o "$WORK/cpu" -f "%U %S %M" "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo "nan nan nan"; return; }
    t1=$(date +%s.%N)
    local t u r; t=$(echo "$t1 - $t0" | bc -l)
    read -r u r < <(awk '{print $1 + $2, $3 / 1024}' "$WORK/cpu")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    if [ -z "$c" ] || [ "$(echo "$u < $c" | bc -l)" = 1 ]; then c=$u; fi
    if [ "$(echo "$r > $m" | bc -l)" = 1 ]; then m=$r; fi
  done
  echo "$b $c $m"
}

declare -A wall=() cpu=() rss=()
printf '%-10s %-10s %9s %9s %7s %8s %7s %8s\n' set tool seconds MB/s ratio cpu-s cpu-rat RSS-MiB
for set in $SETS; do
  make_archive "$set"
  a=$arch/$set.zip
  case $set in
    tiny|tinystored) total=$(du -sb --apparent-size "$tiny" | cut -f1) ;;
    aesbig) total=$(stat -c %s "$big") ;;
    big) total=$(stat -c %s "$bigfile") ;;
    *) total=$(du -sb --apparent-size "$corpus" | cut -f1) ;;
  esac
  zpw=(); upw=(); spw=(); bpw=()
  case $set in aes*|classic) zpw=(-P "$PW"); upw=(-P "$PW"); spw=(-p"$PW"); bpw=(--passphrase "$PW");; esac
  declare -A t=()
  if [ "$set" = test ]; then
    t[zaunzip]=$(best "$zaunzip" -q -t "$a")
    [ ${#noworker[@]} -gt 0 ] && t[zaunzip-1]=$(best "$zaunzip" "${noworker[@]}" -q -t "$a")
    [ -n "${BEFORE:-}" ] && t[before]=$(best "$BEFORE" -q -t "$a")
    t[unzip]=$(best unzip -qq -t "$a")
    t[7zz]=$(best 7zz t -bd -bso0 "$a")
  else
    t[zaunzip]=$(best "$zaunzip" -q -o "${zpw[@]}" -d "$WORK/out" "$a")
    [ ${#noworker[@]} -gt 0 ] && t[zaunzip-1]=$(best "$zaunzip" "${noworker[@]}" -q -o "${zpw[@]}" -d "$WORK/out" "$a")
    [ -n "${BEFORE:-}" ] && t[before]=$(best "$BEFORE" -q -o "${zpw[@]}" -d "$WORK/out" "$a")
    # Info-ZIP unzip reads no AES entries.
    case $set in aes*) ;; *) t[unzip]=$(best unzip -qq -o "${upw[@]}" "$a" -d "$WORK/out");; esac
    t[bsdtar]=$(best bsdtar "${bpw[@]}" -xf "$a" -C "$WORK/out")
    t[7zz]=$(best 7zz x -bd -bso0 -y "${spw[@]}" -o"$WORK/out" "$a")
  fi
  read -r tzw tzc _ <<<"${t[zaunzip]}"
  for tool in zaunzip zaunzip-1 before bsdtar unzip 7zz; do
    [ -n "${t[$tool]:-}" ] || continue
    read -r v c m <<<"${t[$tool]}"
    if [ "$v" = nan ]; then printf '%-10s %-10s %9s\n' "$set" "$tool" failed; continue; fi
    wall[$set,$tool]=$v; cpu[$set,$tool]=$c; rss[$set,$tool]=$m
    printf '%-10s %-10s %9.3f %9.1f %7.2f %8.3f %7.2f %8.1f\n' "$set" "$tool" "$v" \
      "$(echo "$total / $v / 1000000" | bc -l)" "$(echo "$v / $tzw" | bc -l)" "$c" \
      "$(echo "$c / $tzc" | bc -l)" "$m"
  done
  unset t
done
echo "(ratio = tool time / zaunzip time, wall and CPU; above 1 means zaunzip is faster)"

# The targets: zaunzip (with or without its worker) at least `factor` times
# faster than the peer on the set.
echo
echo "Targets"
target() { # set zaunzip-variant peer factor
  local set=$1 z=$2 peer=$3 factor=$4
  local a=${wall[$set,$z]:-} b=${wall[$set,$peer]:-}
  if [ -z "$a" ] || [ -z "$b" ]; then printf '  %-10s %-10s vs %-7s >= %-4s  not measured\n' "$set" "$z" "$peer" "$factor"; return; fi
  local r; r=$(echo "$b / $a" | bc -l)
  local verdict=met; [ "$(echo "$r < $factor" | bc -l)" = 1 ] && verdict=missed
  printf '  %-10s %-10s vs %-7s >= %-4s  %5.2fx  %s\n' "$set" "$z" "$peer" "$factor" "$r" "$verdict"
}
one=zaunzip; [ ${#noworker[@]} -gt 0 ] && one=zaunzip-1
target deflate "$one" bsdtar 2
target deflate zaunzip bsdtar 2.5
target deflate zaunzip unzip 4
target deflate7z zaunzip bsdtar 2
target stored zaunzip bsdtar 1.4
for set in tiny tinystored; do
  target "$set" zaunzip bsdtar 1.2
  target "$set" zaunzip 7zz 1.2
done
target aes256 zaunzip 7zz 2.5
target aes128 zaunzip 7zz 2
target classic zaunzip 7zz 1.6
target test zaunzip unzip 2
target test zaunzip 7zz 1.5
if [ -n "${rss[big,zaunzip]:-}" ]; then
  verdict=met; [ "$(echo "${rss[big,zaunzip]} >= 40" | bc -l)" = 1 ] && verdict=missed
  printf '  %-10s %-10s peak RSS < 40 MiB  %.1f MiB  %s\n' big zaunzip "${rss[big,zaunzip]}" "$verdict"
fi
