#!/usr/bin/env python3
"""End-to-end ingest of one live tab: lines over loopback TCP into a tab of
`tarnwick-harness`, the harness's output read as fast as it comes.

Measures the rate to the last line stored (by the time in that entry's id,
so that a reply waiting behind a large window in the harness's output does
not count), the time to the window that shows it, the harness's peak and settled RSS
(as multiples of the text sent) and the window events it wrote. Sender
processes build their buffers before the clock starts; one tab is created,
its source added and (for grok) its pipeline set through the harness's own
commands. Several harness binaries are run in turn, so that a base and a new
build meet the same load; the medians per binary are printed last.

With `--file`, the lines are those of a file (made by `tarnwick_gen_lines`:
varied JSON or NGINX access lines), split among the connections as the
peer's script splits it; `--peer` then runs rsyslog's raw TCP intake of the
same file on as many connections before each round, so that every figure
has its peer from the same minute (`ratio` in the medians). The load average
is printed with each run.

What decides the rate on a loaded machine is the CPU spent per line, on all
threads: each run reports the harness's CPU seconds (user + system, all its
threads) from the first line sent to the window that shows the last one
(`cpu_s`, and `cpu_s_per_M` lines) and up to the end of the settling time
(`cpu_settled_s`); rsyslogd's CPU seconds in the peer's run likewise
(`peer_cpu_s_per_M`). `--busy N` keeps N processes spinning through every
round (peer included), a load of known size beside the runs.

usage: bench/e2e_ingest.py HARNESS [HARNESS ...] [--runs 3] [--lines 1000000]
           [--conns 1] [--limit N] [--kind json|grok] [--file FILE] [--peer] [--busy N]
e.g.:  bench/e2e_ingest.py /tmp/base/tarnwick-harness build/release/src/tarnwick-harness \\
           --runs 3 --limit 1000000
       build/release/bench/tarnwick_gen_lines json 1000000 > /tmp/varied.json
       bench/e2e_ingest.py build/release/src/tarnwick-harness --file /tmp/varied.json --conns 4 --peer
"""
import argparse
import json
import multiprocessing as mp
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

from harness_client import Harness

LINE_BYTES = 253


def json_line(n):
    s = ('{"timestamp":"2024-01-15T10:00:00.123Z","level":"info","service":"checkout-api",'
         '"message":"order placed successfully for customer","order_id":"ord-%d",'
         '"duration_ms":12.5,"status":200,"user":{"id":48213,"region":"eu-west-1"},"pad":"' % n)
    return s + "x" * max(0, LINE_BYTES - 2 - len(s)) + '"}'


def grok_line(n):
    return ('192.168.%d.%d - frank [10/Oct/2000:13:55:36 -0700] "GET /apache_pb.gif?id=%d HTTP/1.0" 200 2326 '
            '"http://www.example.com/start.html" "Mozilla/4.08 [en] (Win98; I ;Nav)"' % (n % 250, n % 200, n))


def file_parts(path, conns):
    """The file cut into `conns` runs of whole lines of about equal size, as
    `split -n l/N` cuts it for the peer."""
    data = open(path, "rb").read()
    parts, start = [], 0
    for k in range(1, conns + 1):
        end = len(data) if k == conns else data.find(b"\n", len(data) * k // conns) + 1 or len(data)
        end = max(end, start)
        parts.append(data[start:end])
        start = end
    return parts


def sender(kind, port, start, count, ready, path=None, conns=1, part=0):
    if path:
        buf = file_parts(path, conns)[part]
    else:
        make = json_line if kind == "json" else grok_line
        buf = "".join(make(i) + "\n" for i in range(start, start + count)).encode()
    s = socket.create_connection(("127.0.0.1", port))
    ready.put(len(buf))
    s.sendall(buf)
    s.shutdown(socket.SHUT_WR)
    s.close()


def rss(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


_TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system CPU seconds of a process, all its threads; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    # utime and stime are fields 14 and 15; `fields` starts at field 3.
    return (int(fields[11]) + int(fields[12])) / _TICK


def named_descendants(root, name):
    """Pids of the processes called `name` below `root`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                head, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        children.setdefault(int(rest.split()[1]), []).append((int(entry), head.split("(", 1)[1]))
    found, todo = [], [root]
    while todo:
        for pid, comm in children.get(todo.pop(), []):
            todo.append(pid)
            if comm == name:
                found.append(pid)
    return found


def peer_run(script, a):
    """The peer script's rate and rsyslogd's CPU seconds in it: rsyslogd is
    watched while it runs (its last reading comes at most a poll before the
    script ends it, when every line is written)."""
    proc = subprocess.Popen([script, a.file, str(a.conns), "1"], stdout=subprocess.PIPE, text=True)
    cpu = {}
    while proc.poll() is None:
        for pid in named_descendants(proc.pid, "rsyslogd"):
            c = cpu_seconds(pid)
            if c is not None:
                cpu[pid] = max(cpu.get(pid, 0.0), c)
        time.sleep(0.02)
    out = proc.stdout.read()
    m = re.search(r"median: (\d+)", out)
    return (int(m.group(1)) if m else 0), (sum(cpu.values()) if cpu else None)


def spin():
    while True:
        pass


def run_once(harness, a):
    cv = threading.Condition()
    stats = {"events": 0, "bytes": 0, "last": 0, "last_ms": 0, "windows": 0, "largest": 0,
             "seen_at": 0.0}
    last_id = re.compile(rb'"last_id":"log-(\d+)-(\d+)"')

    def on_event(line):
        stats["events"] += 1
        stats["bytes"] += len(line) + 1  # with its line feed
        if line[:29] == b'{"event":"tab-window-updated"':
            stats["windows"] += 1
            stats["largest"] = max(stats["largest"], len(line))
            # The window's last_id sits after its entries, near the end.
            m = None
            for m in last_id.finditer(line, max(0, len(line) - 4096)):
                pass
            if m and int(m.group(2)) > stats["last"]:
                stats["last"] = int(m.group(2))
                stats["last_ms"] = int(m.group(1))
                stats["seen_at"] = time.time()
            with cv:
                cv.notify_all()

    h = Harness(harness, prefix="e2e-ingest-", on_event=on_event)
    call = h.call

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    args = {"tabId": "t1"}
    if a.limit:
        args["maxLogs"] = a.limit
    call("create_tab", args)
    if a.kind == "grok":
        processors = call("list_processors", {})
        combined = next(pr["id"] for pr in processors if "COMBINEDAPACHELOG" in json.dumps(pr))
        call("set_tab_pipeline", {"tabId": "t1", "pipeline": {
            "id": "6f9619ff-8b86-d011-b42d-00cf4fc964ff", "name": "p", "steps": [{"processorId": combined}]}})
    call("add_tab_source", {"tabId": "t1", "sourceType": {"type": "tcp", "port": port}})
    time.sleep(0.5)

    ready = mp.Queue()
    per = a.lines // a.conns
    total = per * a.conns
    if a.file:
        total = a.file_lines
    procs = [mp.Process(target=sender, args=(a.kind, port, k * per, per, ready, a.file, a.conns, k))
             for k in range(a.conns)]
    for pr in procs:
        pr.start()
    for _ in procs:
        ready.get()
    cpu0 = cpu_seconds(h.p.pid)
    t0 = time.time()
    while True:
        with cv:
            cv.wait(timeout=0.05)
        if stats["last"] >= total:
            break
        if time.time() - t0 > a.timeout:
            print("timeout", stats, file=sys.stderr)
            break
    window_secs = time.time() - t0
    cpu_stored = cpu_seconds(h.p.pid) - cpu0
    # The store draws an entry's id as it stores it: "log-<ms>-<counter>".
    elapsed = max(stats["last_ms"] / 1000.0 - t0, 1e-3)
    for pr in procs:
        pr.join()
    # Windows still being written count towards the peak.
    time.sleep(a.settle)
    peak = rss(h.p.pid, "VmHWM")
    settled = rss(h.p.pid, "VmRSS")
    cpu_settled = cpu_seconds(h.p.pid) - cpu0
    stored = call("get_tab_stats", {"tabId": "t1"}).get("log_count")
    h.close()
    if a.file:
        text = a.file_text
    else:
        text = total * (LINE_BYTES if a.kind == "json" else len(grok_line(0)))
    # How long after it was stored the newest entry reached the reader.
    late = stats["seen_at"] - stats["last_ms"] / 1000.0 if stats["last_ms"] else float("nan")
    return {"lines_per_s": round(total / elapsed), "secs": round(elapsed, 3),
            "window_secs": round(window_secs, 3), "stored": stored, "late_ms": round(late * 1000),
            "windows": stats["windows"], "event_MB": round(stats["bytes"] / 1e6, 1),
            "largest_event_MB": round(stats["largest"] / 1e6, 1),
            "peak_MB": round(peak / 1e6), "settled_MB": round(settled / 1e6),
            "peak_x_text": round(peak / text, 2), "settled_x_text": round(settled / text, 2),
            "cpu_s": round(cpu_stored, 2), "cpu_s_per_M": round(cpu_stored / (total / 1e6), 2),
            "cpu_settled_s": round(cpu_settled, 2)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harness", nargs="+")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--lines", type=int, default=1_000_000)
    ap.add_argument("--conns", type=int, default=1)
    ap.add_argument("--limit", type=int, default=None)
    ap.add_argument("--kind", default="json", choices=["json", "grok"])
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--timeout", type=float, default=180.0)
    ap.add_argument("--file", default=None, help="send the lines of this file")
    ap.add_argument("--peer", action="store_true",
                    help="run rsyslog's raw TCP intake of the same file before each round")
    ap.add_argument("--busy", type=int, default=0,
                    help="keep this many processes spinning through every round")
    a = ap.parse_args()
    if a.file:
        data = open(a.file, "rb").read()
        a.file_lines = data.count(b"\n")
        a.file_text = len(data) - a.file_lines
        del data
    elif a.peer:
        ap.error("--peer needs --file")
    results = {h: [] for h in a.harness}
    peers, peer_cpus = [], []
    spinners = [mp.Process(target=spin, daemon=True) for _ in range(a.busy)]
    for sp in spinners:
        sp.start()
    for run in range(a.runs):
        if a.peer:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                  "shared", "bench", "rsyslog-intake.sh")
            script = os.environ.get("RSYSLOG_INTAKE", script if os.path.exists(script)
                                    else "/work/shared/bench/rsyslog-intake.sh")
            rate, cpu = peer_run(script, a)
            peers.append(rate)
            per_m = round(cpu / (a.file_lines / 1e6), 2) if cpu is not None else None
            if per_m is not None:
                peer_cpus.append(per_m)
            print(json.dumps({"peer": "rsyslog", "run": run, "lines_per_s": rate,
                              "cpu_s_per_M": per_m, "load": round(os.getloadavg()[0], 1),
                              "busy": a.busy}), flush=True)
        for h in a.harness:
            r = run_once(h, a)
            results[h].append(r)
            print(json.dumps({"harness": h, "run": run, "load": round(os.getloadavg()[0], 1),
                              "busy": a.busy, **r}), flush=True)
    for sp in spinners:
        sp.terminate()
    for h, rs in results.items():
        med = {k: statistics.median(r[k] for r in rs)
               for k in ("lines_per_s", "peak_MB", "settled_MB", "peak_x_text", "settled_x_text",
                         "windows", "late_ms", "largest_event_MB", "cpu_s", "cpu_s_per_M",
                         "cpu_settled_s")}
        extra = {}
        if peers:
            extra = {"peer_median": statistics.median(peers),
                     "ratio": round(statistics.median(r["lines_per_s"] / p for r, p in zip(rs, peers)), 2)}
            if peer_cpus:
                extra["peer_cpu_s_per_M"] = statistics.median(peer_cpus)
        print(json.dumps({"harness": h, "median_of": len(rs), **med, **extra,
                          "all_lines_per_s": [r["lines_per_s"] for r in rs]}), flush=True)


if __name__ == "__main__":
    main()
