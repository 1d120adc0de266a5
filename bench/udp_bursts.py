#!/usr/bin/env python3
"""UDP bursts into one live tab of `tarnwick-harness`: how many datagrams
arrive and how many are lost.

Each burst is B datagrams sent as fast as the sender can, either by
`logger -d` (one syslog message per datagram, as a real client sends) or by a
tight loop of sendto() in this process. After each burst the tab is read
once its count stops growing, then cleared. The same bursts go, one at a
time, to a plain reader in another process (a socket with the system's
default receive buffer, a recvfrom() loop and nothing else), so that what the
machine's load alone loses is measured in the same run. Several harness
binaries are run in turn, so that a base and a new build meet the same load.

usage: bench/udp_bursts.py HARNESS [HARNESS ...] [--bursts 31] [--sizes 500,5000]
           [--senders logger,tight]
e.g.:  bench/udp_bursts.py /tmp/base/tarnwick-harness build/release/src/tarnwick-harness
"""
import argparse
import json
import multiprocessing as mp
import os
import re
import socket
import subprocess
import sys
import time

from harness_client import Harness


def plain_reader(port_out, counts, stop):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port_out.put(s.getsockname()[1])
    s.settimeout(0.1)
    while not stop.is_set():
        try:
            s.recv(65536)
            with counts.get_lock():
                counts.value += 1
        except socket.timeout:
            pass


def send_burst(how, port, size, burst):
    tag = "b%d" % burst
    if how == "logger":
        text = "".join("%s line %d\n" % (tag, i) for i in range(size))
        subprocess.run(["logger", "-d", "-n", "127.0.0.1", "-P", str(port), "-t", "bench"],
                       input=text.encode(), check=False)
    else:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        msgs = [("<13>1 - - bench - - - %s line %d" % (tag, i)).encode() for i in range(size)]
        for m in msgs:
            s.sendto(m, ("127.0.0.1", port))
        s.close()


def settle(read, patience=5.0, quiet=0.4):
    """The count once it has not grown for `quiet` seconds."""
    last, since, t0 = read(), time.time(), time.time()
    while time.time() - t0 < patience:
        time.sleep(0.05)
        now = read()
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= quiet:
            break
    return last


def summary(losses, size):
    lossy = [l for l in losses if l > 0]
    return {"bursts": len(losses), "size": size, "bursts_with_loss": len(lossy),
            "worst_lost": max(losses) if losses else 0, "total_lost": sum(losses),
            "lost_pct": round(100.0 * sum(losses) / (size * len(losses)), 2) if losses else 0}


def run(binary, a, plain_port, plain_counts):
    h = Harness(binary, prefix="udp-bursts-", keep_log=True)
    count = lambda: h.call("get_tab_stats", {"tabId": "t1"})["log_count"]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    h.call("create_tab", {"tabId": "t1", "maxLogs": 1_000_000})
    r = h.request("add_tab_source", {"tabId": "t1", "sourceType": {"type": "udp", "port": port}})
    if not r.ok:
        print("add_tab_source failed:", r.reply, file=sys.stderr)
        h.close()
        return None
    time.sleep(0.5)
    out = {}
    burst = 0
    for how in a.senders:
        for size in a.sizes:
            tab_losses, plain_losses = [], []
            for _ in range(a.bursts):
                burst += 1
                send_burst(how, port, size, burst)
                got = settle(count)
                tab_losses.append(max(0, size - got))
                h.call("clear_tab_logs", {"tabId": "t1", "keepPinned": False})
                settle(count, patience=2.0, quiet=0.2)
                with plain_counts.get_lock():
                    plain_counts.value = 0
                send_burst(how, plain_port, size, burst)
                got = settle(lambda: plain_counts.value)
                plain_losses.append(max(0, size - got))
            out["%s/%d" % (how, size)] = {"tab": summary(tab_losses, size),
                                          "plain_reader": summary(plain_losses, size)}
    log = h.close()
    out["drop_reports_in_log"] = len(re.findall(r"dropped", log))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harness", nargs="+")
    ap.add_argument("--bursts", type=int, default=31)
    ap.add_argument("--sizes", default="500,5000")
    ap.add_argument("--senders", default="logger,tight")
    a = ap.parse_args()
    a.sizes = [int(s) for s in a.sizes.split(",")]
    a.senders = a.senders.split(",")
    port_q, stop = mp.Queue(), mp.Event()
    counts = mp.Value("q", 0)
    reader = mp.Process(target=plain_reader, args=(port_q, counts, stop), daemon=True)
    reader.start()
    plain_port = port_q.get()
    print(json.dumps({"load_average": os.getloadavg()}), flush=True)
    for binary in a.harness:
        r = run(binary, a, plain_port, counts)
        print(json.dumps({"harness": binary, "load_average": os.getloadavg(), **(r or {})}), flush=True)
    stop.set()


if __name__ == "__main__":
    main()
