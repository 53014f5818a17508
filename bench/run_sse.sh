#!/usr/bin/env bash
# Reads one 50 MB chat-completion transcript with the C++ SseReader and with eventsource-parser
# under Node, in the same run, and prints both speeds and their ratio.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH_DIR=${BENCH_DIR:-$ROOT/build/bench}
JOBS=${JOBS:-1}

if [ ! -f "$BENCH_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BENCH_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVALIS_BUILD_TESTS=OFF -DORVALIS_BUILD_BENCH=ON -DORVALIS_BUILD_UI=OFF >/dev/null
fi
ninja -C "$BENCH_DIR" -j"$JOBS" sse_reader_bench >/dev/null
if [ ! -d "$ROOT/bench/peers/node_modules/eventsource-parser" ]; then
  (cd "$ROOT/bench/peers" && npm ci --no-audit --no-fund >/dev/null)
fi

TRANSCRIPT="$BENCH_DIR/sse_transcript.txt"
# The C++ program writes the transcript on its first run; both sides then read that file.
"$BENCH_DIR/bench/sse_reader_bench" --transcript="$TRANSCRIPT" \
  --benchmark_out="$BENCH_DIR/sse_cpp.json" --benchmark_out_format=json >/dev/null
node "$ROOT/bench/peers/sse_peer.mjs" "$TRANSCRIPT" 5 >"$BENCH_DIR/sse_peer.json"

node - "$BENCH_DIR/sse_cpp.json" "$BENCH_DIR/sse_peer.json" <<'JS'
const fs = require('node:fs');
const cpp = JSON.parse(fs.readFileSync(process.argv[2], 'utf8')).benchmarks[0];
const peer = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const cppMbps = cpp.bytes_per_second / 1e6;
console.log(`transcript          ${(peer.bytes / 1e6).toFixed(1)} MB, ${peer.fragments} fragments`);
console.log(`C++ SseReader       ${cppMbps.toFixed(1)} MB/s`);
console.log(`eventsource-parser  ${peer.mbps.toFixed(1)} MB/s (Node ${process.versions.node})`);
console.log(`ratio               ${(cppMbps / peer.mbps).toFixed(1)}x`);
if (cpp.reply_bytes !== peer.replyBytes || cpp.fragments !== peer.fragments) {
  console.error(`replies differ: C++ ${cpp.reply_bytes} bytes / ${cpp.fragments} fragments, ` +
    `peer ${peer.replyBytes} bytes / ${peer.fragments} fragments`);
  process.exit(1);
}
JS
