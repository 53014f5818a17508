#!/usr/bin/env bash
# Every benchmark, each against its peer measured in the same run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH_DIR=${BENCH_DIR:-$ROOT/build/bench}
export BENCH_DIR

echo "== SSE parsing throughput"
bash "$ROOT/bench/run_sse.sh"

echo
echo "== Store cost of one streamed fragment"
"$BENCH_DIR/bench/store_fragment_bench" --benchmark_out="$BENCH_DIR/store.json" --benchmark_out_format=json >/dev/null
node - "$BENCH_DIR/store.json" <<'JS'
const runs = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8')).benchmarks;
const at = (name, n) => runs.find((b) => b.name === `${name}/${n}`).real_time;
for (const name of ['FragmentRowUpdate', 'FragmentWholeValueRewrite']) {
  const small = at(name, 10), large = at(name, 10000);
  console.log(`${name.padEnd(26)} 10 msgs ${small.toFixed(1).padStart(8)} us   10,000 msgs ${large.toFixed(1).padStart(9)} us   ratio ${(large / small).toFixed(2)}x`);
}
console.log(`row update vs whole-value rewrite at 10,000 messages: ${(at('FragmentWholeValueRewrite', 10000) / at('FragmentRowUpdate', 10000)).toFixed(0)}x cheaper`);
JS

echo
echo "== Group chat: post and persist one message"
"$BENCH_DIR/bench/group_chat_bench" --benchmark_out="$BENCH_DIR/group_chat.json" --benchmark_out_format=json >/dev/null
node - "$BENCH_DIR/group_chat.json" <<'JS'
const runs = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8')).benchmarks;
const at = (name, n) => runs.find((b) => b.name === `${name}/${n}`).real_time;
for (const name of ['PostMessage', 'PostMessageWholeListRewrite']) {
  const small = at(name, 100), large = at(name, 10000);
  console.log(`${name.padEnd(28)} 100 msgs ${small.toFixed(1).padStart(8)} us   10,000 msgs ${large.toFixed(1).padStart(9)} us   ratio ${(large / small).toFixed(2)}x`);
}
console.log(`row append vs whole-list rewrite at 10,000 messages: ${(at('PostMessageWholeListRewrite', 10000) / at('PostMessage', 10000)).toFixed(0)}x cheaper`);
JS

echo
echo "== Logging: 1 KB masked records, tracked file size vs re-reading the day file per record"
"$BENCH_DIR/bench/logger_bench" --benchmark_out="$BENCH_DIR/logger.json" --benchmark_out_format=json >/dev/null
node - "$BENCH_DIR/logger.json" <<'JS'
const runs = JSON.parse(require('node:fs').readFileSync(process.argv[2], 'utf8')).benchmarks;
const by = (name) => runs.find((b) => b.name.startsWith(name));
const tracked = by('LoggerTrackedSize'), naive = by('LoggerNaiveReread'), call = by('LogCallCallerSide');
console.log(`tracked size   ${Math.round(tracked.items_per_second).toLocaleString('en')} records/s`);
console.log(`naive re-read  ${Math.round(naive.items_per_second).toLocaleString('en')} records/s`);
console.log(`tracked vs naive: ${(tracked.items_per_second / naive.items_per_second).toFixed(1)}x`);
console.log(`caller-side cost of one log call: ${call.real_time.toFixed(2)} us (${(call.real_time / (1e6 / tracked.items_per_second)).toFixed(2)}x the full write of one record)`);
JS

echo
echo "== Start-up and idle memory"
ORVALIS_BINARY="$BENCH_DIR/orvalis" python3 "$ROOT/bench/startup.py"

echo
echo "== Group chat view with a long history"
ORVALIS_BINARY="$BENCH_DIR/orvalis" node "$ROOT/bench/group_chat_view.mjs"
