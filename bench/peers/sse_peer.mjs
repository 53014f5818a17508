// The npm peer of bench/sse_reader_bench.cpp: eventsource-parser reading the same transcript file
// in 16 KiB pieces, parsing each event's JSON and joining the delta contents, as a web client does.
// Usage: node sse_peer.mjs TRANSCRIPT [runs]   → prints one JSON line with MB/s and the reply size.
import { readFileSync } from 'node:fs';
import { createParser } from 'eventsource-parser';

const path = process.argv[2];
const runs = Number(process.argv[3] ?? 5);
const bytes = readFileSync(path);
const PIECE = 16 * 1024;

function readOnce() {
  let full = '';
  let fragments = 0;
  const parser = createParser({
    onEvent(event) {
      if (event.data === '[DONE]') return;
      let payload;
      try {
        payload = JSON.parse(event.data);
      } catch {
        return;
      }
      const content = payload?.choices?.[0]?.delta?.content;
      if (typeof content === 'string' && content !== '') {
        full += content;
        fragments += 1;
      }
    },
  });
  const decoder = new TextDecoder();
  for (let at = 0; at < bytes.length; at += PIECE) {
    parser.feed(decoder.decode(bytes.subarray(at, at + PIECE), { stream: true }));
  }
  parser.feed(decoder.decode());
  return { replyBytes: Buffer.byteLength(full), fragments };
}

readOnce(); // warm-up: let the JIT settle before timing
let best = 0;
let total = 0;
let result;
for (let i = 0; i < runs; i += 1) {
  const start = process.hrtime.bigint();
  result = readOnce();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const mbps = bytes.length / 1e6 / seconds;
  total += mbps;
  best = Math.max(best, mbps);
}
console.log(JSON.stringify({ mbps: total / runs, bestMbps: best, bytes: bytes.length, ...result }));
