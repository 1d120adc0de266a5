#!/usr/bin/env python3
"""Queries over a full tab as a user meets them: a file's lines are sent into
one tab of `tarnwick-harness` over loopback TCP, and once every line is
stored the tab is queried through the harness's own commands, each command
timed from its request to the arrival of its reply (whose text is not
parsed here). grep reads the same file in the same run, as the peer.

Queries timed, with the grep that answers the same question beside each:
  field      aggregate_fields and query_logs_window (limit = the tab's limit)
             with level="error"            grep -c '"level":"error"'
  text       the same with the free-text term timeout
                                           grep -ci timeout
  search     the same with a text that is no valid query, so that the
             plain-text search runs: timeout (
                                           grep -ci timeout

Rates are stored entries (or lines, for grep) per second; medians of --runs.
A window's reply of a hundred megabytes takes a while to pass through the
pipe into this reader alone: "floor_window" is the rate at which the same
reader takes a line of the reply's size from dd through a pipe as wide as
the harness's (the transport's share), measured in the same run.

usage: bench/e2e_query.py HARNESS [HARNESS ...] --file FILE [--limit 1000000] [--runs 3]
       [--grok]
e.g.:  build/release/bench/tarnwick_gen_lines json 1000000 > /tmp/varied.json
       bench/e2e_query.py build/release/src/tarnwick-harness --file /tmp/varied.json
"""
import argparse
import fcntl
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from harness_client import Harness, LineReader

QUERIES = [("field", 'level="error"', ["grep", "-c", '"level":"error"']),
           ("text", "timeout", ["grep", "-ci", "timeout"]),
           ("search", "timeout (", ["grep", "-ci", "timeout"])]

HARNESS_PIPE_BYTES = 1 << 20  # what the harness asks for its output


def pipe_floor(size, runs):
    """The median seconds the reader takes for one line of `size` bytes
    written into its pipe by dd in writes of 4 MiB (cat's 128 KiB writes are
    slower than the harness's): a pipe as wide as the harness asks for, and
    one reader for every run, as the harness's replies have."""
    reader = LineReader()
    with tempfile.NamedTemporaryFile(prefix="e2e-query-line-") as f:
        f.write(b"x" * size + b"\n")
        f.flush()
        times = []
        for _ in range(runs):
            r, w = os.pipe()
            try:
                fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, HARNESS_PIPE_BYTES)
            except OSError:
                pass  # the system's limit for pipes is lower: as the harness's
            t0 = time.perf_counter()
            p = subprocess.Popen(["dd", "if=" + f.name, "bs=4M", "status=none"], stdout=w)
            os.close(w)
            for at, _ in reader.lines(r):
                times.append(at - t0)
            p.wait()
            os.close(r)
        return statistics.median(times)


def timed(h, cmd, args):
    """The Reply to `cmd`; a failed command raises."""
    r = h.request(cmd, args)
    if not r.ok:
        raise RuntimeError("%s failed: %s" % (cmd, r.reply))
    return r


def fill(h, path, limit, grok):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    h.call("create_tab", {"tabId": "t1", "maxLogs": limit})
    if grok:
        processors = h.call("list_processors", {})
        combined = next(pr["id"] for pr in processors if "COMBINEDAPACHELOG" in json.dumps(pr))
        h.call("set_tab_pipeline", {"tabId": "t1", "pipeline": {
            "id": "6f9619ff-8b86-d011-b42d-00cf4fc964ff", "name": "p",
            "steps": [{"processorId": combined}]}})
    h.call("add_tab_source", {"tabId": "t1", "sourceType": {"type": "tcp", "port": port}})
    time.sleep(0.3)
    data = open(path, "rb").read()
    want = min(limit, data.count(b"\n"))
    with socket.create_connection(("127.0.0.1", port)) as c:
        c.sendall(data)
    deadline = time.time() + 600
    while time.time() < deadline:
        stats = h.call("get_tab_stats", {"tabId": "t1"})
        if stats["log_count"] >= want:
            return stats["log_count"]
        time.sleep(0.2)
    raise RuntimeError("the tab never filled")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harness", nargs="+")
    ap.add_argument("--file", required=True)
    ap.add_argument("--limit", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--grok", action="store_true", help="read the lines with the access-log pipeline")
    a = ap.parse_args()
    lines = open(a.file, "rb").read().count(b"\n")
    print(json.dumps({"load": os.getloadavg()[0]}), flush=True)
    for path in a.harness:
        h = Harness(path, prefix="e2e-query-")
        try:
            stored = fill(h, a.file, a.limit, a.grok)
            # The tab's field summary is counted once, as it would be anyway.
            h.call("aggregate_fields", {"tabId": "t1", "messageField": "message"})
            for name, query, grep in QUERIES:
                rates = {"aggregate_fields": [], "query_logs_window": [], "grep": []}
                reply = 0
                for _ in range(a.runs):
                    r = timed(h, "aggregate_fields", {"tabId": "t1", "messageField": "message",
                                                      "query": query})
                    rates["aggregate_fields"].append(stored / r.seconds)
                    r = timed(h, "query_logs_window", {"tabId": "t1", "query": query,
                                                       "messageField": "message", "limit": a.limit})
                    reply = r.size
                    rates["query_logs_window"].append(stored / r.seconds)
                    # Into a pipe: grep stops at the first match when it writes
                    # to /dev/null.
                    t0 = time.perf_counter()
                    subprocess.run(grep + [a.file], stdout=subprocess.PIPE)
                    rates["grep"].append(lines / (time.perf_counter() - t0))
                med = {k: round(statistics.median(v)) for k, v in rates.items()}
                floor = stored / pipe_floor(reply, a.runs)
                print(json.dumps({"harness": path, "query": name, "text": query, "stored": stored,
                                  "reply_MB": round(reply / 1e6, 1), **med,
                                  "floor_window": round(floor),
                                  "ratio_aggregate": round(med["aggregate_fields"] / med["grep"], 2),
                                  "ratio_window": round(med["query_logs_window"] / med["grep"], 2),
                                  "window_of_floor": round(med["query_logs_window"] / floor, 2),
                                  "load": round(os.getloadavg()[0], 1)}), flush=True)
        finally:
            h.close()


if __name__ == "__main__":
    main()
