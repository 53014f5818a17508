#!/usr/bin/env bash
# Desktop smoke test: the real window under Xvfb. It must open with the title "Orvalis" at
# 1200×800, the interface must report ready, a screenshot must not be blank, and SIGTERM must
# end the process cleanly.
set -euo pipefail
BINARY=${ORVALIS_BINARY:?set ORVALIS_BINARY}
OUT=${SMOKE_OUT:-$(mktemp -d)}
mkdir -p "$OUT"
DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT

export BINARY OUT DATA
xvfb-run -a -s "-screen 0 1400x1000x24" bash "$(dirname "$0")/smoke-in-display.sh"
