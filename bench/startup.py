#!/usr/bin/env python3
"""Start-up time and idle memory of Orvalis, next to Debian Chromium showing the same served UI.

Measured in one run, reported as ratios:
  serve mode   exec -> first page served (HTTP 200 for "/")
  desktop      exec -> the interface reports ready (under Xvfb)
  chromium     exec -> the served interface reports ready (headless, same UI, same machine)
and the resident memory (RSS of the whole process tree) of each once idle.
"""
import os, re, signal, subprocess, sys, tempfile, time, urllib.request, shutil, statistics

BINARY = os.environ.get("ORVALIS_BINARY") or sys.exit("set ORVALIS_BINARY")
RUNS = int(os.environ.get("RUNS", "5"))


def tree_rss_kib(pid):
    """RSS of a process and all its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        try:
            with open(f"/proc/{p}/status") as f:
                m = re.search(r"VmRSS:\s+(\d+)", f.read())
                total += int(m.group(1)) if m else 0
        except OSError:
            pass
        stack.extend(children.get(p, []))
    return total


def wait_for(predicate, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.005)
    raise TimeoutError


def start_serve(data):
    t0 = time.monotonic()
    proc = subprocess.Popen([BINARY, "--serve", "--data-dir", data], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    url = re.search(r"(http://127\.0\.0\.1:\d+)/#key=([0-9a-f]+)", line)
    base = url.group(1)

    def served():
        try:
            with urllib.request.urlopen(base + "/", timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    wait_for(served)
    return proc, time.monotonic() - t0, url.group(0)


def measure_serve():
    times, rss = [], []
    for _ in range(RUNS):
        with tempfile.TemporaryDirectory() as data:
            proc, elapsed, _ = start_serve(data)
            times.append(elapsed)
            time.sleep(1.0)
            rss.append(tree_rss_kib(proc.pid))
            proc.send_signal(signal.SIGTERM)
            proc.wait()
    return statistics.median(times), statistics.median(rss)


def measure_chromium():
    """Chromium loading the served UI until the page has mounted (the app calls app.ready)."""
    times, rss = [], []
    with tempfile.TemporaryDirectory() as data:
        server, _, url = start_serve(data)
        try:
            for _ in range(RUNS):
                profile = tempfile.mkdtemp()
                log = tempfile.NamedTemporaryFile(delete=False)
                t0 = time.monotonic()
                chrome = subprocess.Popen(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                           "--disable-background-networking", "--disable-component-update",
                                           "--disable-sync", f"--user-data-dir={profile}",
                                           "--remote-debugging-port=0", url],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # The host logs every app.ready call; count them to see this page's.
                before = server_ready_count(server)
                wait_for(lambda: server_ready_count(server) > before, 60)
                times.append(time.monotonic() - t0)
                time.sleep(1.0)
                rss.append(tree_rss_kib(chrome.pid))
                chrome.terminate()
                chrome.wait()
                shutil.rmtree(profile, ignore_errors=True)
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait()
    return statistics.median(times), statistics.median(rss)


_ready_seen = {}


def server_ready_count(proc):
    """Non-blocking read of the server's stderr, counting 'interface ready' lines."""
    import fcntl
    fd = proc.stderr.fileno()
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
    try:
        chunk = os.read(fd, 1 << 16).decode(errors="replace")
    except BlockingIOError:
        chunk = ""
    _ready_seen[proc.pid] = _ready_seen.get(proc.pid, 0) + chunk.count("interface ready")
    return _ready_seen[proc.pid]


def measure_desktop():
    if not shutil.which("xvfb-run"):
        return None
    script = r'''
import os, subprocess, sys, time, tempfile, json
sys.path.insert(0, os.environ["BENCH_DIR_PY"])
from startup import tree_rss_kib, wait_for
env = dict(os.environ, QTWEBENGINE_DISABLE_SANDBOX="1", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
times, rss = [], []
for _ in range(int(os.environ.get("RUNS", "5"))):
    with tempfile.TemporaryDirectory() as data:
        log = open(os.path.join(data, "stderr.log"), "w+")
        t0 = time.monotonic()
        p = subprocess.Popen([os.environ["ORVALIS_BINARY"], "--data-dir", data], stdout=subprocess.DEVNULL, stderr=log, env=env)
        wait_for(lambda: "interface ready" in open(log.name).read(), 90)
        times.append(time.monotonic() - t0)
        time.sleep(1.0)
        rss.append(tree_rss_kib(p.pid))
        p.terminate(); p.wait()
times.sort(); rss.sort()
print(json.dumps([times[len(times)//2], rss[len(rss)//2]]))
'''
    env = dict(os.environ, BENCH_DIR_PY=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", sys.executable, "-c", script],
                         env=env, capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr[-2000:], file=sys.stderr)
        return None
    import json
    return tuple(json.loads(out.stdout.strip().splitlines()[-1]))


if __name__ == "__main__":
    serve_t, serve_rss = measure_serve()
    chrome_t, chrome_rss = measure_chromium()
    desktop = measure_desktop()
    print(f"start-up and idle memory, median of {RUNS} runs")
    print(f"  serve mode   exec -> first page    {serve_t*1000:8.1f} ms   RSS {serve_rss/1024:7.1f} MiB")
    if desktop:
        print(f"  desktop      exec -> UI ready      {desktop[0]*1000:8.1f} ms   RSS {desktop[1]/1024:7.1f} MiB (process tree)")
    print(f"  chromium     exec -> UI ready      {chrome_t*1000:8.1f} ms   RSS {chrome_rss/1024:7.1f} MiB (process tree, same served UI)")
    if desktop:
        print(f"  ratio desktop/chromium: time {desktop[0]/chrome_t:.2f}x, memory {desktop[1]/chrome_rss:.2f}x")
    print(f"  ratio serve-mode host/chromium memory: {serve_rss/chrome_rss:.3f}x")
