#!/usr/bin/env bash
# Runs inside the Xvfb display started by smoke.sh.
set -euo pipefail
: "${BINARY:?}" "${OUT:?}" "${DATA:?}"
main() {
  # The web view runs as root under CI: the sandbox and GPU are off here, never by default.
  export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu" LIBGL_ALWAYS_SOFTWARE=1
  # The web engine itself (not our code) frees with mismatched sizes at exit under ASan.
  export ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0
  "$BINARY" --data-dir "$DATA" >"$OUT/stdout.log" 2>"$OUT/stderr.log" &
  local pid=$!
  local ready=""
  for _ in $(seq 1 120); do
    if grep -q "interface ready" "$OUT/stderr.log"; then ready=yes; break; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.5
  done
  if [ -z "$ready" ]; then
    echo "desktop smoke: the interface never reported ready"; cat "$OUT/stderr.log" | tail -30
    kill -9 "$pid" 2>/dev/null || true; return 1
  fi
  sleep 1 # let the first view finish painting
  local info
  info=$(xwininfo -root -tree | grep '"Orvalis"' | head -1 || true)
  echo "window: $info"
  if ! echo "$info" | grep -q '1200x800'; then
    echo "desktop smoke: no 1200x800 window titled Orvalis"; kill -9 "$pid"; return 1
  fi
  import -window root "$OUT/desktop.png"
  local colours
  colours=$(convert "$OUT/desktop.png" -format '%k' info:)
  echo "screenshot: $OUT/desktop.png ($colours colours)"
  if [ "$colours" -lt 50 ]; then
    echo "desktop smoke: the screenshot is blank"; kill -9 "$pid"; return 1
  fi
  kill -TERM "$pid"
  local code=0
  wait "$pid" || code=$?
  if [ "$code" -ne 0 ]; then echo "desktop smoke: exit code $code after SIGTERM"; return 1; fi
  echo "1 passed, 0 failed"
}
main
