"""`tarnwick-harness` as the benchmarks drive it: one request a line on its
standard input, its replies and events a line each on its standard output,
run in a scratch home of its own that is removed when it is closed.

Replies are read on a thread of their own, in large reads, and timed as
they arrive; a reply of 1 MiB or more is not parsed (its size and arrival are what a benchmark
wants of it). Each event line goes to `on_event(line)` on that thread when
one is given (without its line feed).
"""
import collections
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

# `seconds` from the request to the reply's arrival, the reply's `size` in
# bytes, its parsed text (None when large) and whether the command succeeded.
Reply = collections.namedtuple("Reply", "seconds size reply ok")

_HEAD = re.compile(rb'^\{"id":(\d+),"ok":(true|false)')


class LineReader:
    """Reads lines straight into one buffer that it keeps (and grows) for its
    life, so that a reply of 100 MB costs its reader what the pipe costs, not
    the touching of 100 MB of fresh memory, which takes longer than the
    backend takes to write it."""

    def __init__(self, keep=1 << 20):
        self.keep = keep
        self.buf = bytearray(4 << 20)

    def lines(self, fd):
        """Yields (arrival, line) for each line read from `fd`, without its
        line feed. A line shorter than `keep` is `bytes`; a longer one is a
        memoryview into the buffer, valid until the next line is asked for."""
        buf = self.buf
        start = end = 0  # buf[start:end]: read, not yet yielded
        while True:
            if end == len(buf):
                if start >= len(buf) // 2:
                    buf[:end - start] = buf[start:end]
                else:
                    # Views of earlier lines may still be held: a new buffer.
                    grown = bytearray(2 * len(buf))
                    grown[:end - start] = memoryview(buf)[start:end]
                    self.buf = buf = grown
                end -= start
                start = 0
            with memoryview(buf) as view:
                n = os.readv(fd, [view[end:]])
            if not n:
                return
            at = time.perf_counter()
            scan = end
            end += n
            while True:
                nl = buf.find(b"\n", scan, end)
                if nl < 0:
                    break
                line = memoryview(buf)[start:nl]
                yield at, (bytes(line) if nl - start < self.keep else line)
                start = scan = nl + 1
            if start == end:
                start = end = 0


class Harness:
    def __init__(self, binary, prefix="harness-", on_event=None, keep_log=False):
        self.home = tempfile.mkdtemp(prefix=prefix)
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/c",
                   XDG_DATA_HOME=self.home + "/d", LOG_LEVEL="warn")
        self.log_path = self.home + "/stderr" if keep_log else None
        stderr = open(self.log_path, "wb") if keep_log else subprocess.DEVNULL
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=stderr, env=env, bufsize=0)
        self.on_event = on_event
        self.replies = {}
        self.cv = threading.Condition()
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for at, line in LineReader().lines(self.p.stdout.fileno()):
            if line[:8] == b'{"event"':
                if self.on_event:
                    self.on_event(line)
                continue
            m = _HEAD.match(line)
            if not m:
                continue
            reply = json.loads(line) if len(line) < (1 << 20) else None
            with self.cv:
                self.replies[int(m.group(1))] = (at, len(line), reply, m.group(2) == b"true")
                self.cv.notify_all()

    def request(self, cmd, args, timeout=600):
        """The Reply to `cmd`, failed or not."""
        self.next_id += 1
        i = self.next_id
        sent = time.perf_counter()
        self.p.stdin.write((json.dumps({"cmd": cmd, "args": args, "id": i}) + "\n").encode())
        self.p.stdin.flush()
        with self.cv:
            if not self.cv.wait_for(lambda: i in self.replies, timeout=timeout):
                raise RuntimeError("no reply to " + cmd)
            at, size, reply, ok = self.replies.pop(i)
        return Reply(at - sent, size, reply, ok)

    def call(self, cmd, args, timeout=600):
        """The value `cmd` answers with; a failed command raises."""
        r = self.request(cmd, args, timeout)
        if not r.ok:
            raise RuntimeError("%s failed: %s" % (cmd, r.reply))
        return r.reply.get("value") if r.reply is not None else None

    def close(self):
        """Ends the harness and removes its home; its log when it was kept, else ""."""
        self.p.stdin.close()
        try:
            self.p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.p.kill()
        log = ""
        if self.log_path:
            with open(self.log_path, "rb") as f:
                log = f.read().decode(errors="replace")
        shutil.rmtree(self.home, ignore_errors=True)
        return log
