#!/usr/bin/env bash
# Regenerates recognizer/data/codebook.bin: the spoken-digit recordings plus names spoken by espeak-ng voices
# (resampled to 8 kHz by sox, with quiet seeded room noise mixed in), clustered by make_codebook.
#
#   tools/make_codebook/make_codebook.sh [OUTPUT [make_codebook options]]   (default: recognizer/data/codebook.bin)
#   HOLD_OUT="george jackson" tools/make_codebook/make_codebook.sh FOLDER [make_codebook options]
#
# With HOLD_OUT, one codebook per speaker named there is written to FOLDER/SPEAKER.bin, each from the same
# recipe without that speaker's recordings (for `vtag evaluate --held-out FOLDER`).
# Environment: FSDD (the spoken-digit folder, default /work/shared/data/fsdd), BUILD (a build directory with
# make_codebook, default build/release, built when missing). The same data, espeak-ng and sox versions give
# the same file byte for byte.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUTPUT="${1:-$ROOT/recognizer/data/codebook.bin}"
FSDD="${FSDD:-/work/shared/data/fsdd}"
BUILD="${BUILD:-$ROOT/build/release}"

for tool in espeak-ng sox soxi; do
    command -v "$tool" >/dev/null || { echo "make_codebook.sh: $tool is missing (deps/debian-packages.txt)" >&2; exit 1; }
done
if [[ ! -x "$BUILD/bin/make_codebook" ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" --target make_codebook
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/scratch" "$WORK/speech"

# Names as a contact list holds them, and a few commands.
NAMES=(
    "Mum" "Dad" "Home" "Office" "Voicemail" "Grandma" "Doctor Patel" "Pizza Express"
    "John Smith" "Mary Johnson" "Robert Brown" "Patricia Davis" "Michael Wilson" "Linda Martinez"
    "William Anderson" "Elizabeth Taylor" "David Thomas" "Barbara Moore" "Richard Jackson" "Susan White"
    "Joseph Harris" "Jessica Clark" "Thomas Lewis" "Sarah Robinson" "Charles Walker" "Karen Young"
    "Christopher Allen" "Nancy King" "Daniel Wright" "Lisa Scott" "Matthew Green" "Betty Baker"
    "Anthony Adams" "Margaret Nelson" "Mark Hill" "Sandra Campbell" "Steven Mitchell" "Ashley Roberts"
)
VOICES=(en en-us en-gb-scotland en-029)
VARIANTS=(m1 m3 m5 m7 f1 f2 f4 f5)

n=0
for voice in "${VOICES[@]}"; do
    for variant in "${VARIANTS[@]}"; do
        for ((i = n % 3; i < ${#NAMES[@]}; i += 3)); do
            speed=$((140 + (n * 7) % 60))
            pitch=$((35 + (n * 11) % 30))
            raw="$WORK/scratch/raw.wav"
            out="$WORK/speech/$(printf '%05d' "$n").wav"
            espeak-ng -v "$voice+$variant" -s "$speed" -p "$pitch" -w "$raw" "${NAMES[$i]}"
            sox -R "$raw" -r 8000 -c 1 -b 16 "$WORK/scratch/speech.wav" gain -3 \
                silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
            duration="$(soxi -D "$WORK/scratch/speech.wav")"
            sox -R -m -v 1 "$WORK/scratch/speech.wav" -v 1 \
                "|sox -R -n -r 8000 -c 1 -b 16 -t wav - synth $duration pinknoise vol 0.006" "$out" 2>/dev/null
            n=$((n + 1))
        done
    done
done
echo "make_codebook.sh: $n synthetic recordings" >&2

if [[ -z "${HOLD_OUT:-}" ]]; then
    mkdir -p "$(dirname "$OUTPUT")"
    "$BUILD/bin/make_codebook" --output "$OUTPUT" "${@:2}" "$FSDD" "$WORK/speech"
    exit 0
fi
mkdir -p "$OUTPUT"
for speaker in $HOLD_OUT; do
    others=()
    for file in "$FSDD"/*.wav; do
        [[ "$(basename "$file")" == *_"$speaker"_* ]] || others+=("$file")
    done
    echo "make_codebook.sh: without $speaker: ${#others[@]} recordings of the spoken-digit set" >&2
    "$BUILD/bin/make_codebook" --output "$OUTPUT/$speaker.bin" "${@:2}" "${others[@]}" "$WORK/speech"
done
