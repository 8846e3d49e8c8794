#!/usr/bin/env bash
# A decoder that starts slowly (a second's sleep before minimodem, as one under Xvfb or one that
# loads a model does), read one decoder a file against one that stays running (--decoder-server:
# the same sleep once a job, then minimodem for each line): the time of each curve and whether
# their tables are the same. White noise and a channel, -3 to 9 dB, 4 seeds a point, 20 s of
# keying a file at 8000 Hz, on JOBS jobs (4).
#
# decoder_server.sh path/to/marbleton-curve path/to/marbleton [JOBS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
curve=$(realpath "${1:?usage: decoder_server.sh path/to/marbleton-curve path/to/marbleton [JOBS]}")
program=$(realpath "${2:?}")
jobs=${3:-4}
"$here/install_tools.sh" decoder_server.sh minimodem:minimodem
source "$here/common.sh"
bench_scratch
minimodem='minimodem --rx --baudot --stopbits 1.5 -q'
cat >server.sh <<SERVER
sleep 1
while IFS='	' read -r wav mark space baud rate; do
  $minimodem -M "\$mark" -S "\$space" -f "\$wav" "\$baud"
  echo '%END%'
done
SERVER
common=(--program "$program" --channels none,flat --snr -3:9:3 --seeds 4 --seconds 20 --rate 8000
  --jobs "$jobs")
echo "# bench/decoder_server.sh on this machine $(date +%F), $jobs jobs; minimodem after a second's sleep"
start=$(date +%s.%N)
"$curve" "${common[@]}" --decoder "sleep 1; $minimodem -M {mark} -S {space} -f {wav} {baud}" --out each >/dev/null
middle=$(date +%s.%N)
"$curve" "${common[@]}" --decoder-server 'sh server.sh' --out server >/dev/null
end=$(date +%s.%N)
files=$(($(wc -l <each/points.csv) - 1))
same=different
cmp -s each/curve.csv server/curve.csv && same="the same, byte for byte"
echo "one decoder a file: $(elapsed "$start" "$middle") s for $files files;" \
  "--decoder-server: $(elapsed "$middle" "$end") s; curve.csv $same"
echo "# curve.csv, one decoder a file:"
cat each/curve.csv
