#!/usr/bin/env bash
# ./vsd demo [--live]: the road of one voice call on a fresh device, told in words, with a screenshot of each
# step in BUILD/demo-screens (--live: the device's screen in the live view while it happens). The device is
# VSD_DEMO_DEVICE; one that the demo did not make (no .vsd-demo mark in it) is replaced only when the person at
# the terminal agrees.
set -euo pipefail
BUILD="$1"
LIVE=0
[[ "${2:-}" == --live ]] && LIVE=1
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
export VSD_DEVICE="${VSD_DEMO_DEVICE:-${XDG_DATA_HOME:-$HOME/.local/share}/vsd/demo-device}"
TOOL="$BUILD/bin/vsd-device"
MARK="$VSD_DEVICE/.vsd-demo"

echo "Device: $VSD_DEVICE"
if [[ -e "$VSD_DEVICE" && ! -e "$MARK" ]] && [[ -n "$(ls -A "$VSD_DEVICE" 2>/dev/null)" ]]; then
    if [[ ! -t 0 ]]; then
        echo "vsd demo: $VSD_DEVICE holds a device the demo did not make; name another with VSD_DEMO_DEVICE" >&2
        exit 1
    fi
    read -r -p "$VSD_DEVICE holds a device the demo did not make. Replace it? [y/N] " answer
    [[ "$answer" == [yY]* ]] || { echo "Nothing changed."; exit 1; }
fi
"$TOOL" create --force --install
touch "$MARK"
# The virtual microphone hears the recordings as fast as the engine can listen.
"$TOOL" audio config --pacing fast >/dev/null

DATA="$ROOT/../shared/data/fsdd"
[[ -f "$DATA/1_jackson_7.wav" ]] || DATA="/work/shared/data/fsdd"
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
SHOTS="$BUILD/demo-screens"
rm -rf "$SHOTS"
if ((LIVE)); then
    "$TOOL" screen live &
    VIEW=$!
    trap 'kill $VIEW 2>/dev/null || true; [[ $SPEAKER != espeak ]] || rm -rf "$DATA"' EXIT
    sleep 1
fi
status=0
"$BUILD/bin/vsd-demo" "$DATA" "$SPEAKER" "$SHOTS" || status=$?
"$TOOL" shutdown >/dev/null 2>&1 || true
((LIVE)) && { echo "(close the live view to end)"; wait "$VIEW" || true; }
exit "$status"
