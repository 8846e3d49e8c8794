#!/usr/bin/env bash
# The layer check against the real tree (no wrong include), then against copies of it with one
# include added each: every include the wrong way is caught and named, between the sound's wings
# as between folders; one the right way is not. Then a copy with a file straight under sound/,
# in no wing: it is named.
#
# check_layers_test.sh SOURCE_ROOT
set -euo pipefail
root=$(realpath "${1:?usage: check_layers_test.sh SOURCE_ROOT}")
check=$root/scripts/check-layers
"$check" "$root"

failures=0
# file to add the include to, the header included, whether the check must refuse it
cases=(
  "hardware/port_bus.cpp console/main_menu.h refused"
  "hardware/pit_channel2.h platform/console.h refused"
  "keying/tone.cpp sound/live/renderer.h refused"
  "sound/live/renderer.cpp keying/tone.h refused"
  "platform/terminal.cpp console/settings.h refused"
  "console/main_menu.cpp sound/live/audio_sink.h refused"
  "console/sweep.cpp app/options.h refused"
  "console/sweep.cpp keying/keyer.h allowed"
  "app/main.cpp hardware/port_bus.h allowed"
  "sound/synth/speaker_synth.cpp sound/channel/noise.h refused"
  "sound/channel/noise.cpp sound/live/renderer.h refused"
  "sound/file/wav_output.cpp sound/live/renderer.h refused"
  "sound/live/renderer.cpp sound/file/wav_file.h refused"
  "sound/live/pulse/pulse_sink.cpp sound/file/truth_file.h refused"
  "sound/synth/band_limited_steps.cpp platform/console.h refused"
  "sound/file/truth_file.cpp sound/channel/hf_channel.h allowed"
  "sound/live/sdl/sdl_sink.cpp sound/synth/speaker_synth.h allowed"
  "app/main.cpp sound/live/pulse/pulse_sink.h allowed"
  "sound/live/sdl/sdl_sink.cpp sound/live/pulse/pulse_sink.h refused"
  "sound/live/pipewire/pipewire_sink.cpp sound/live/sdl/delay_locked_loop.h refused"
  "sound/live/pipewire/pipewire_sink.cpp sound/live/server_outputs.h allowed"
)
# One copy of the tree; each case adds its include to its file, is checked, and puts the file back.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for layer in app console keying platform sound hardware; do cp -r "$root/$layer" "$copy/"; done
for row in "${cases[@]}"; do
  read -r file header expected <<<"$row"
  cp "$copy/$file" "$copy/$file.kept"
  printf '\n#include "%s"\n' "$header" >>"$copy/$file"
  if output=$("$check" "$copy" 2>&1); then status=0; else status=$?; fi
  mv "$copy/$file.kept" "$copy/$file"
  if [ "$expected" = refused ]; then
    if [ "$status" -ne 1 ] || ! grep -q "^$file:[0-9]*: .* may not include $header" <<<"$output"; then
      echo "FAILED: $header in $file was not refused (status $status): $output"
      failures=$((failures + 1))
    fi
  elif [ "$status" -ne 0 ]; then
    echo "FAILED: $header in $file was refused: $output"
    failures=$((failures + 1))
  fi
done
printf '#pragma once\n' >"$copy/sound/stray.h"
if output=$("$check" "$copy" 2>&1) || ! grep -q "^sound/stray.h: .*wings" <<<"$output"; then
  echo "FAILED: a file in no wing of the sound was not named: $output"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "the layers hold, and every wrong include of ${#cases[@]} cases was told apart"
exit "$((failures > 0))"
