#!/usr/bin/env bash
# ./vsd demo: the suite's main job on a fresh default device, told in words.
set -euo pipefail
BUILD="$1"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
export VSD_DEVICE="${VSD_DEVICE:-${XDG_DATA_HOME:-$HOME/.local/share}/vsd/device}"
TOOL="$BUILD/bin/vsd-device"

echo "Device: $VSD_DEVICE"
"$TOOL" create --force --install
# The virtual microphone hears the recordings as fast as the engine can listen.
"$TOOL" audio config --pacing fast >/dev/null

DATA="$ROOT/../shared/data/fsdd"
SPEAKER=jackson
if [[ ! -f "$DATA/1_${SPEAKER}_7.wav" ]]; then
    # No recordings beside the repository: let espeak-ng speak the digits, a little differently each time.
    DATA="$(mktemp -d)"
    trap 'rm -rf "$DATA"' EXIT
    SPEAKER=espeak
    words=(zero one two)
    for digit in 0 1 2; do
        for rep in 0 1 2 3 7; do
            espeak-ng -s $((140 + rep * 5)) -p $((45 + rep)) -w "$DATA/${digit}_${SPEAKER}_${rep}.wav" "${words[$digit]}"
        done
    done
    echo "(no recordings found; espeak-ng speaks the names)"
fi
"$BUILD/bin/vsd-demo" "$DATA" "$SPEAKER"
