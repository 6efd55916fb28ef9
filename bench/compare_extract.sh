#!/usr/bin/env bash
# Builds a benchmark corpus (58% text, 30% incompressible, 12% as 5,000 small
# files of 1 to 20 KiB), archives it with Info-ZIP zip (Deflate, stored) and
# optionally 7-Zip (AES-256, AES-128) and zip -P (PKZIP classic), then times
# zaunzip against bsdtar, Info-ZIP unzip and 7-Zip extracting the same
# archives to tmpfs, side by side, and prints the ratio table with each
# tool's peak memory. zaunzip runs with its decode-ahead worker (the default
# on two or more cores) and as "no-worker" with --no-worker.
#
#   bench/compare_extract.sh [BUILD_DIR]      (default: build)
# Environment: SCALE (corpus size factor, default 1 = about 436 MB),
#              RUNS (best of, default 3), WORK (default /dev/shm/za-bench),
#              SETS (default "deflate stored aes256 aes128 classic"; also
#              "aesbig": one stored AES-256 entry of SCALE GiB, and
#              "deflatebig": one Deflate entry of SCALE GiB of the corpus'
#              files one after another),
#              BEFORE (another zaunzip binary, timed in the same run as
#              "before", to show a change side by side with the peers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
zaunzip=$build/bin/zaunzip
[ -x "$zaunzip" ] || { echo "no $zaunzip: build first" >&2; exit 1; }
SCALE=${SCALE:-1}
RUNS=${RUNS:-3}
WORK=${WORK:-/dev/shm/za-bench}
SETS=${SETS:-"deflate stored aes256 aes128 classic"}
PW=benchpass
mkdir -p "$WORK"
corpus=$WORK/corpus-$SCALE
if [ ! -d "$corpus" ]; then
  echo "building corpus in $corpus" >&2
  python3 "$root/bench/make_corpus.py" "$corpus" "$SCALE"
fi
arch=$WORK/arch-$SCALE
mkdir -p "$arch"
make_archive() {
  local set=$1 out=$arch/$1.zip
  [ -f "$out" ] && return
  echo "archiving $set" >&2
  (cd "$corpus" && case $set in
    deflate) zip -q -r -6 "$out" . ;;
    stored)  zip -q -r -0 "$out" . ;;
    classic) zip -q -r -6 -P "$PW" "$out" . ;;
    aes256)  7zz a -bd -bso0 -tzip -mem=AES256 -p"$PW" "$out" . ;;
    aes128)  7zz a -bd -bso0 -tzip -mem=AES128 -p"$PW" "$out" . ;;
    aesbig)  7zz a -bd -bso0 -tzip -mx=0 -mem=AES256 -p"$PW" "$out" "$big" ;;
    deflatebig) zip -q -j -6 "$out" "$bigtext" ;;
  esac)
}
corpusBytes=$(du -sb "$corpus" | cut -f1)
# One large stored AES-256 entry (set "aesbig"): the data path of a single entry.
big=$WORK/big-$SCALE.bin
if [[ " $SETS " == *" aesbig "* ]] && [ ! -f "$big" ]; then
  head -c "$(echo "$SCALE * 1073741824 / 1" | bc)" /dev/urandom >"$big"
fi
# One Deflate entry of SCALE GiB (set "deflatebig"): the corpus' files over and over.
bigtext=$WORK/bigtext-$SCALE.txt
if [[ " $SETS " == *" deflatebig "* ]] && [ ! -f "$bigtext" ]; then
  size=$(echo "$SCALE * 1073741824 / 1" | bc)
  # (the loop ends when head has what it needs and the next cat fails)
  while find "$corpus" -type f -print0 | sort -z | xargs -0 cat; do :; done 2>/dev/null |
    head -c "$size" >"$bigtext" || true
fi
best() { # prints the best wall time and the best CPU time (user + system) in seconds of RUNS runs of "$@" into a fresh folder, and the largest peak memory (KiB)
  local b= c= m=0
  for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -o "$WORK/cpu" -f "%U %S %M" "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo "nan nan nan"; return; }
    t1=$(date +%s.%N)
    local t u; t=$(echo "$t1 - $t0" | bc -l)
    u=$(awk '{print $1 + $2}' "$WORK/cpu")
    m=$(awk -v m="$m" '{print ($3 > m ? $3 : m)}' "$WORK/cpu")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    if [ -z "$c" ] || [ "$(echo "$u < $c" | bc -l)" = 1 ]; then c=$u; fi
  done
  echo "$b $c $m"
}
# On a loaded machine the CPU time (all threads) is the steadier figure;
# the wall time shows what a second core gives.
printf '%-10s %-10s %10s %10s %8s %10s %8s %8s\n' set tool seconds MB/s ratio cpu-s cpu-ratio peak-MiB
for set in $SETS; do
  make_archive "$set"
  total=$corpusBytes
  [ "$set" = aesbig ] && total=$(stat -c %s "$big")
  [ "$set" = deflatebig ] && total=$(stat -c %s "$bigtext")
  a=$arch/$set.zip
  pwopt=(); upw=(); spw=(); bpw=()
  case $set in aes*|classic) pwopt=(-P "$PW"); upw=(-P "$PW"); spw=(-p"$PW"); bpw=(--passphrase "$PW");; esac
  tz=$(best "$zaunzip" -q -o "${pwopt[@]}" -d "$WORK/out" "$a")
  declare -A t=()
  t[zaunzip]=$tz
  t[no-worker]=$(best "$zaunzip" --no-worker -q -o "${pwopt[@]}" -d "$WORK/out" "$a")
  [ -n "${BEFORE:-}" ] && t[before]=$(best "$BEFORE" -q -o "${pwopt[@]}" -d "$WORK/out" "$a")
  case $set in aes*) ;; *) t[unzip]=$(best unzip -qq -o "${upw[@]}" "$a" -d "$WORK/out");; esac
  t[bsdtar]=$(best bsdtar "${bpw[@]}" -xf "$a" -C "$WORK/out")
  t[7zz]=$(best 7zz x -bd -bso0 -y "${spw[@]}" -o"$WORK/out" "$a")
  for tool in zaunzip no-worker before bsdtar unzip 7zz; do
    [ -n "${t[$tool]:-}" ] || continue
    read -r v cpu mem <<<"${t[$tool]}"
    if [ "$v" = nan ]; then printf '%-10s %-10s %10s\n' "$set" "$tool" failed; continue; fi
    read -r tzw tzc _ <<<"$tz"
    mbs=$(echo "$total / $v / 1000000" | bc -l)
    ratio=$(echo "$v / $tzw" | bc -l)
    cratio=$(echo "$cpu / $tzc" | bc -l)
    printf '%-10s %-10s %10.3f %10.1f %8.2f %10.3f %8.2f %8.1f\n' "$set" "$tool" "$v" "$mbs" "$ratio" "$cpu" "$cratio" "$(echo "$mem / 1024" | bc -l)"
  done
  unset t
done
echo "(ratio = tool time / zaunzip time, wall and CPU; above 1 means zaunzip is faster)"
