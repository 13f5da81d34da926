#!/usr/bin/env bash
# ./vsd demo: the suite's main job on a fresh default device, told in words.
set -euo pipefail
BUILD="$1"
echo "Device: $VSD_DEVICE"
echo "(the demo grows with the suite)"
