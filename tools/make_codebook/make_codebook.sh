#!/usr/bin/env bash
# Regenerates recognizer/data/codebook.bin: the spoken-digit recordings, copies of them with the vocal tract
# made longer and shorter, and names spoken by the voices of espeak-ng and flite (resampled to 8 kHz by sox,
# with quiet seeded room noise mixed in), clustered by make_codebook.
#
#   tools/make_codebook/make_codebook.sh [OUTPUT [make_codebook options]]   (default: recognizer/data/codebook.bin)
#   HOLD_OUT="george jackson" tools/make_codebook/make_codebook.sh FOLDER [make_codebook options]
#
# With HOLD_OUT, one codebook per speaker named there is written to FOLDER/SPEAKER.bin, each from the same
# recipe without that speaker's recordings (nor their warped copies), for `vtag evaluate --held-out FOLDER`.
# Environment: FSDD (the spoken-digit folder, default /work/shared/data/fsdd), BUILD (a build directory with
# make_codebook, default build/release, built when missing), JOBS (parallel sox and make_codebook threads,
# default 3). The same data, espeak-ng, flite and sox versions give the same file byte for byte.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUTPUT="${1:-$ROOT/recognizer/data/codebook.bin}"
FSDD="${FSDD:-/work/shared/data/fsdd}"
BUILD="${BUILD:-$ROOT/build/release}"
JOBS="${JOBS:-3}"

for tool in espeak-ng flite sox soxi; do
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
# Vocal tract length factors of the warped copies (spectral envelope and pitch scaled, duration kept).
WARPS=(0.9 1.1)

# speech.wav (any rate) -> OUT: 8 kHz, 3 dB down, silence trimmed, quiet seeded pink noise under it.
finish() {
    sox -R "$1" -r 8000 -c 1 -b 16 "$WORK/scratch/speech.wav" gain -3 \
        silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
    duration="$(soxi -D "$WORK/scratch/speech.wav")"
    sox -R -m -v 1 "$WORK/scratch/speech.wav" -v 1 \
        "|sox -R -n -r 8000 -c 1 -b 16 -t wav - synth $duration pinknoise vol 0.006" "$2" 2>/dev/null
}

n=0
for voice in en en-us en-gb-scotland en-029; do
    for variant in m1 m3 m5 m7 f1 f2 f4 f5; do
        for ((i = n % 3; i < ${#NAMES[@]}; i += 3)); do
            speed=$((140 + (n * 7) % 60))
            pitch=$((35 + (n * 11) % 30))
            espeak-ng -v "$voice+$variant" -s "$speed" -p "$pitch" -w "$WORK/scratch/raw.wav" "${NAMES[$i]}"
            finish "$WORK/scratch/raw.wav" "$WORK/speech/$(printf '%05d' "$n").wav"
            n=$((n + 1))
        done
    done
done
m=0
for voice in kal awb rms slt kal16; do
    for ((round = 0; round < 3; ++round)); do
        for name in "${NAMES[@]}"; do
            stretch="$(awk -v m="$m" 'BEGIN { printf "%.2f", 0.8 + (m * 7 % 40) / 100 }')"
            f0=$((90 + (m * 11) % 30))
            [[ "$voice" != slt ]] || f0=$((f0 + 65))  # the female voice
            flite -voice "$voice" --setf duration_stretch="$stretch" --setf int_f0_target_mean="$f0" -t "$name" \
                -o "$WORK/scratch/raw.wav"
            finish "$WORK/scratch/raw.wav" "$WORK/speech/$(printf '%05d' "$n").wav"
            n=$((n + 1))
            m=$((m + 1))
        done
    done
done
echo "make_codebook.sh: $n synthetic recordings" >&2

# warp FACTOR IN OUT
warp() {
    local inverse
    inverse="$(awk -v a="$1" 'BEGIN { printf "%.5f", 1 / a }')"
    sox -R "$2" -r 8000 -c 1 -b 16 "$3" speed "$1" rate -v 8000 tempo -s "$inverse" 2>/dev/null
}
export -f warp
for factor in "${WARPS[@]}"; do
    mkdir "$WORK/warped-$factor"
    for file in "$FSDD"/*.wav; do
        printf '%s\0%s\0%s\0' "$factor" "$file" "$WORK/warped-$factor/$(basename "$file")"
    done | xargs -0 -n 3 -P "$JOBS" bash -c 'warp "$@"' warp
done

# Every recording of the spoken-digit set and its warped copies, except those of speaker $1 (none: all).
digits() {
    for folder in "$FSDD" "${WARPS[@]/#/$WORK/warped-}"; do
        for file in "$folder"/*.wav; do
            [[ -n "$1" && "$(basename "$file")" == *_"$1"_* ]] || echo "$file"
        done
    done
}

run() {  # OUTPUT SPEAKER-TO-LEAVE-OUT OPTIONS...
    local output="$1" without="$2"
    shift 2
    mapfile -t recordings < <(digits "$without")
    echo "make_codebook.sh: ${#recordings[@]} recordings of the spoken-digit set${without:+ without $without}" >&2
    "$BUILD/bin/make_codebook" --threads "$JOBS" --output "$output" "$@" "${recordings[@]}" "$WORK/speech"
}

if [[ -z "${HOLD_OUT:-}" ]]; then
    mkdir -p "$(dirname "$OUTPUT")"
    run "$OUTPUT" "" "${@:2}"
    exit 0
fi
mkdir -p "$OUTPUT"
for speaker in $HOLD_OUT; do
    run "$OUTPUT/$speaker.bin" "$speaker" "${@:2}"
done
