# What the bench's scripts share, sourced by them: a scratch folder to run in (removed at the end)
# with the delay value a run reads, the bench's long test file, and every impairment at once.

# Makes a scratch folder, goes there, and writes marbleton.cfg; the folder goes when the script ends.
bench_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cd "$scratch"
  printf 1000 >marbleton.cfg
}

# The bench's test file: LINES lines of the sentence (200 by default: 2080 s of sound at A D J).
bench_test_file() {
  local _
  for _ in $(seq "${1:-200}"); do printf 'RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n'; done >testryry.dat
}

# Every impairment at once, as the speed benchmarks measure it.
EVERY_IMPAIRMENT=(--channel poor --snr 10 --drift 10 --rx-filter ssb --qrn 2:20 --carrier 1800:-10 --qrm 250:0 --qrm -250:-10)

# Seconds from one `date +%s.%N` to another, to a tenth.
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", e - s }'; }

# Whether a merge's points.csv and curve.csv (in folder $2) are one run's (in $1): "the same, byte
# for byte", or "different".
tables_alike() {
  if cmp -s "$1/points.csv" "$2/points.csv" && cmp -s "$1/curve.csv" "$2/curve.csv"; then
    echo "the same, byte for byte"
  else
    echo different
  fi
}

# A sound server of its own in DIR with the null sinks "marbleton" and "other", for the live
# input's scripts: pulseaudio or pipewire, clients pointed at it (PULSE_SERVER, and on PipeWire
# XDG_RUNTIME_DIR). Stopped by stop_private_server, and at the end by the caller's trap.
private_daemon=""
private_group=""
private_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
start_private_server() {
  local top=$private_top
  case $1 in
    pipewire)
      private_group=$("$top/scripts/private-pipewire" "$2")
      export XDG_RUNTIME_DIR=$2/run PULSE_SERVER=unix:$2/run/pulse/native
      ;;
    *)
      private_daemon=$("$top/scripts/private-pulseaudio" "$2")
      export PULSE_SERVER=unix:$2/native
      pactl load-module module-null-sink sink_name=other rate=48000 channels=1 norewinds=1 >/dev/null
      ;;
  esac
}
stop_private_server() {
  [ -n "$private_daemon" ] && kill "$private_daemon" 2>/dev/null || true
  [ -n "$private_group" ] && kill -- -"$private_group" 2>/dev/null || true
  private_daemon=""
  private_group=""
}
