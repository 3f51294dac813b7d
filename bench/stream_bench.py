#!/usr/bin/env python3
"""Whole-process network benchmarks, ratios measured in one run (see README.md).

1. Streaming, for each provider (the own service's event stream and an
   OpenAI-compatible chat-completions stream): a chat reply of N pieces from a
   loopback server, `nolu-agent chat` against `curl -N` reading the same
   stream: wall time, peak resident memory and (with strace) the number of
   write calls; beside it a 1-piece stream, the fixed part, so that what the
   pieces cost shows apart from start-up; and (with valgrind) the
   instructions each side runs, which load does not move.
2. Connections, for each provider: a three-turn chat over HTTPS against the
   keep-alive fake service under a pseudo-terminal: connections used, and
   time from Enter to the first piece on screen for each turn.

    bench/stream_bench.py BUILD_DIR [pieces] [rounds] [parts]

`parts` picks some of stream,connections,markdown (all by default).

BUILD_DIR holds nolu-agent and fake_service (a build with tests). Only
127.0.0.1 is contacted; HOME is a throwaway directory.
"""

import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
pieces = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
agent = os.path.join(build, "nolu-agent")
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 21


ZEL_CHAT = "/api/v1/zel/chat/sse"
OPENAI_CHAT = "/v1/chat/completions"


def zel_body(n):
    out = []
    for i in range(n):
        out.append('event: [DATA]\ndata: {"data": "w%d "}\n' % (i % 10))
    out.append('event: [FIN]\ndata: {"session_id": "bench"}\n')
    return "".join(out).encode()


def openai_body(n):
    out = []
    for i in range(n):
        out.append('data: {"choices":[{"delta":{"content":"w%d "}}]}\n\n' % (i % 10))
    out.append("data: [DONE]\n\n")
    return "".join(out).encode()


class StreamServer:
    """Answers every request on 127.0.0.1 with the same event stream."""

    def __init__(self, body):
        self.reply = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                      + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return
            data += chunk
        conn.sendall(self.reply)
        conn.close()


def make_home(url, provider):
    """A throwaway HOME whose configuration points `provider` ("zel" or
    "openai") at `url`."""
    home = tempfile.mkdtemp(prefix="nolu-bench-")
    conf = os.path.join(home, ".nolu_agent")
    os.mkdir(conf)
    config = {"ZAGENT_URL": url}
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TERM": "xterm",
           "NOLU_AGENT_ACCESS_KEY": "bench", "NOLU_AGENT_SECRET_KEY": "bench",
           "no_proxy": "127.0.0.1"}
    if provider == "openai":
        config["AI_PROVIDER"] = "openai"
        env.update({"API_BASE_URL": url + "/v1", "API_KEY": "sk-bench", "MODEL": "bench"})
    with open(os.path.join(conf, "config.txt"), "w") as f:
        json.dump(config, f)
    subprocess.run([agent, "version"], env=env, stdout=subprocess.DEVNULL, check=True)
    return home, env


def timed(argv, env):
    """Wall time and peak resident KiB of `argv`. The peak comes from GNU time,
    a small parent: a child forked from this interpreter would report the
    interpreter's own memory."""
    with tempfile.NamedTemporaryFile("r") as report:
        t = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - t
        return elapsed, int(report.read().split()[-1])


def write_calls(argv, env):
    if not shutil.which("strace"):
        return None
    out = subprocess.run(["strace", "-f", "-c", "-e", "trace=write,read,recvfrom", *argv], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    counts = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] in ("write", "read", "recvfrom"):
            counts[parts[-1]] = int(parts[3])
    return counts


def instructions(argv, env):
    """Instructions `argv` runs, counted by callgrind: a figure the load of a
    shared machine does not move. None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run(["valgrind", "--tool=callgrind",
                              "--callgrind-out-file=" + os.path.join(work, "out"), *argv],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
    for line in out.splitlines():
        if "refs:" in line:
            return int(line.split()[-1].replace(",", ""))
    return None


def bench_stream(provider, make_body, path):
    """The N-piece stream, and beside it a 1-piece one: the fixed part
    (start-up, request, connection), so that what the pieces cost shows apart
    from it."""
    servers = {n: StreamServer(make_body(n)) for n in (pieces, 1)}
    homes = {n: make_home(f"http://127.0.0.1:{s.port}", provider) for n, s in servers.items()}
    argv = {}
    for n, server in servers.items():
        argv[("nolu-agent", n)] = [agent, "chat", "q"]
        argv[("curl -N", n)] = ["curl", "-sN", "-o", "/dev/stdout", "-d", "{}",
                                f"http://127.0.0.1:{server.port}{path}"]
    times = {key: [] for key in argv}
    rss = {key: 0 for key in argv}
    for _ in range(rounds):  # interleaved, so drift affects all alike
        for key, command in argv.items():
            t, peak = timed(command, homes[key[1]][1])
            times[key].append(t)
            rss[key] = max(rss[key], peak)
    med = {key: statistics.median(values) for key, values in times.items()}
    ours, curl = med[("nolu-agent", pieces)], med[("curl -N", pieces)]
    print(f"{provider}: streaming {pieces} pieces over loopback (median of {rounds}):")
    print(f"  nolu-agent {ours * 1e3:8.1f} ms  peak RSS {rss[('nolu-agent', pieces)] / 1024:5.1f} MiB")
    print(f"  curl -N    {curl * 1e3:8.1f} ms  peak RSS {rss[('curl -N', pieces)] / 1024:5.1f} MiB")
    print(f"  ratio      {ours / curl:8.2f}x")
    fixed_ours, fixed_curl = med[("nolu-agent", 1)], med[("curl -N", 1)]
    print(f"  fixed part (1 piece): nolu-agent {fixed_ours * 1e3:.1f} ms, curl -N "
          f"{fixed_curl * 1e3:.1f} ms, ratio {fixed_ours / fixed_curl:.2f}x")
    if pieces > 1:
        per = lambda whole, fixed: (whole - fixed) / (pieces - 1) * 1e9
        print(f"  per piece past it: nolu-agent {per(ours, fixed_ours):.0f} ns, "
              f"curl -N {per(curl, fixed_curl):.0f} ns")
    counts = {key: instructions(argv[key], homes[key[1]][1]) for key in argv}
    if all(counts.values()):
        print("  instructions (callgrind): nolu-agent "
              f"{counts[('nolu-agent', pieces)] / 1e6:.1f} M ({counts[('nolu-agent', 1)] / 1e6:.1f} M "
              f"for 1 piece), curl -N {counts[('curl -N', pieces)] / 1e6:.1f} M "
              f"({counts[('curl -N', 1)] / 1e6:.1f} M)")
    calls = write_calls(argv[("nolu-agent", pieces)], homes[pieces][1])
    if calls:
        reads = calls.get("recvfrom", 0) + calls.get("read", 0)
        print(f"  strace: {calls.get('write', 0)} write calls, {reads} read/recvfrom calls")
    for home, _ in homes.values():
        shutil.rmtree(home, ignore_errors=True)


def bench_connections(provider):
    import pexpect  # Debian's python3-pexpect, as the end-to-end tests use

    work = tempfile.mkdtemp(prefix="nolu-bench-tls-")
    script, record = os.path.join(work, "script.json"), os.path.join(work, "record.jsonl")
    if provider == "openai":
        path = OPENAI_CHAT
        lines = ('data: {"choices":[{"delta":{"content":"first-piece"}}]}', "", "data: [DONE]", "")
    else:
        path = ZEL_CHAT
        lines = ("event: [DATA]", 'data: {"data": "first-piece"}', "event: [FIN]",
                 'data: {"session_id": "s"}')
    with open(script, "w") as f:
        json.dump({path: [{"sse": [{"line": line} for line in lines]}]}, f)
    service = subprocess.Popen([os.path.join(build, "fake_service"), "--script", script, "--record",
                                record, "--tls", os.path.join(work, "certs")],
                               stdout=subprocess.PIPE, text=True)
    port = int(service.stdout.readline().split()[1])
    home, env = make_home(f"https://127.0.0.1:{port}", provider)
    env["SSL_CERT_FILE"] = os.path.join(work, "certs", "cert.pem")
    child = pexpect.spawn(agent, ["chat", "turn-1"], env=env, encoding="utf-8", timeout=20)
    child.delaybeforesend = None  # pexpect waits 50 ms before every send unless told not to
    latencies = []
    start = time.perf_counter()
    for turn in range(2, 5):
        child.expect("first-piece")
        latencies.append(time.perf_counter() - start)
        child.expect("user:")
        time.sleep(0.2)  # let the connection sit idle, as between real turns
        if turn == 4:
            child.sendline("exit")
            break
        start = time.perf_counter()
        child.sendline(f"turn-{turn}")
    child.expect(pexpect.EOF)
    with open(record) as f:
        ports = {json.loads(line)["remote_port"] for line in f if line.strip()}
    service.terminate()
    service.wait()
    print(f"{provider}: three-turn chat over HTTPS against a keep-alive server:")
    print(f"  connections: {len(ports)}")
    print("  Enter to first piece on screen: " +
          ", ".join(f"turn {i + 1} {t * 1e3:.1f} ms" for i, t in enumerate(latencies)))
    shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)


# An answer as models write them: a heading, prose with a few marks, lists,
# a fenced block, a link and a table.
ANSWER = """## Finding what fills the disk

Start with **`du`**, which adds up the space each directory takes, and sort its
output so the largest come last. Run it as *your own user* first; only look
at system directories with `sudo` when you need to.

1. List the biggest directories under your home:
   `du -h --max-depth=1 ~ | sort -h`
2. Look inside the largest one the same way, one level at a time.
3. For a picture of the whole disk, `df -h` shows each file system.

- **Caches** under `~/.cache` are usually safe to clear.
- Old logs are kept by *journald*; `journalctl --disk-usage` says how much.
- Container images can take a lot: `docker system df` lists them.

```sh
du -h --max-depth=1 /var | sort -h | tail -n 5
```

> If a file system is full but `du` finds little, a deleted file may still be
> held open by a running program.

| command | what it shows |
|---|---|
| `df -h` | free space per file system |
| `du -sh DIR` | the size of one directory |

See the [coreutils manual](https://www.gnu.org/software/coreutils/manual/) for
every option.

"""


def answer_pieces():
    """The answer cut as a model streams it: a word with the blank before it,
    long words in pieces of at most four characters."""
    pieces = []
    for token in re.findall(r"\s*\S+|\s+", ANSWER):
        while len(token) > 4 + (len(token) - len(token.lstrip())):
            cut = 4 + (len(token) - len(token.lstrip()))
            pieces.append(token[:cut])
            token = token[cut:]
        pieces.append(token)
    return pieces


# A mark cut between nearly every two pieces: the renderer's worst case.
DENSE = ["## Ste", "ps\n", "Use **bo", "ld** and `l", "s -l`, ", "*it*. ", "[doc](http://h/", "x) ",
         "\n- item ", "one\n", "```sh\nmake ", "-j3\n```\n", "plain words "]


def markdown_body(n, words):
    """N pieces of a Markdown answer, `words` again and again."""
    out = [f'event: [DATA]\ndata: {json.dumps({"data": words[i % len(words)]})}\n' for i in range(n)]
    out.append('event: [FIN]\ndata: {"session_id": "bench"}\n')
    return "".join(out).encode()


def first_piece_times(env):
    """(process start to the write of "first-piece", the read that brought it
    to that write), in seconds, from an strace of one `chat q`."""
    with tempfile.NamedTemporaryFile("r") as trace:
        subprocess.run(["strace", "-f", "-ttt", "-s", "256", "-o", trace.name, "-e",
                        "trace=execve,read,recvfrom,write", agent, "chat", "q"], env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = trace.read().splitlines()
    stamp = lambda line: float(line.split()[1])
    start = stamp(lines[0])
    got = next(stamp(l) for l in lines if ("read(" in l or "recvfrom(" in l) and "first-piece" in l)
    shown = next(stamp(l) for l in lines if "write(1," in l and "first-piece" in l)
    return shown - start, shown - got


def first_piece_wall(env):
    """Seconds from starting one `chat q` to reading "first-piece" from its
    standard output (a pipe), with nothing tracing it."""
    t = time.perf_counter()
    proc = subprocess.Popen([agent, "chat", "q"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = b""
    while b"first-piece" not in seen:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
    elapsed = time.perf_counter() - t
    proc.stdout.read()
    proc.stdout.close()
    proc.wait()
    return elapsed


def bench_markdown():
    """CHAT_MARKDOWN on against off on the same Markdown stream, colour
    forced on so that rendering runs with the output in /dev/null: the whole
    reply, and the time to its first piece."""
    homes = {}
    for name, on in (("off", False), ("on", True)):
        home, env = make_home("http://127.0.0.1:1", "zel")
        homes[name] = (home, dict(env, CLICOLOR_FORCE="1"))
    # Interleaved, each side first every other round, so drift and order affect both alike.
    orders = [("off", "on"), ("on", "off")]
    print(f"Markdown rendering, {pieces} pieces (median of {rounds}):")
    # The answer a model writes is the figure to hold; the stream with a mark
    # cut between nearly every two pieces shows the worst case beside it.
    for label, words in (("an answer as models write them", answer_pieces()),
                         ("worst case, a mark in nearly every piece", DENSE)):
        server = StreamServer(markdown_body(pieces, words))
        for name in ("off", "on"):
            with open(os.path.join(homes[name][0], ".nolu_agent", "config.txt"), "w") as f:
                json.dump({"ZAGENT_URL": f"http://127.0.0.1:{server.port}", "CHAT_MARKDOWN": name == "on"}, f)
        times = {"off": [], "on": []}
        for r in range(rounds):
            for name in orders[r % 2]:
                times[name].append(timed([agent, "chat", "q"], homes[name][1])[0])
        off, on = statistics.median(times["off"]), statistics.median(times["on"])
        print(f"  {label}:")
        print(f"    off {off * 1e3:8.1f} ms   on {on * 1e3:8.1f} ms   ratio {on / off:5.2f}x")
        counts = {name: instructions([agent, "chat", "q"], homes[name][1]) for name in ("off", "on")}
        if counts["off"] and counts["on"]:
            print(f"    instructions (callgrind): off {counts['off']:,}  on {counts['on']:,}"
                  f"  ratio {counts['on'] / counts['off']:5.2f}x")

    # Time to the first piece of a one-piece answer. Process start to the
    # piece on the output pipe, untraced: medians of many interleaved runs,
    # and the median of the rounds' own differences (on minus off), which
    # drift on the machine moves less. Under strace: the read that brought
    # the piece to the write that shows it, where rendering adds its delay.
    first = StreamServer(b'event: [DATA]\ndata: {"data": "first-piece **x**"}\n'
                         b'event: [FIN]\ndata: {"session_id": "s"}\n')
    for name in ("off", "on"):
        home, env = homes[name]
        with open(os.path.join(home, ".nolu_agent", "config.txt"), "w") as f:
            json.dump({"ZAGENT_URL": f"http://127.0.0.1:{first.port}", "CHAT_MARKDOWN": name == "on"}, f)
    # Each round also runs off a second time: the same difference between
    # two runs of the same thing is this machine's noise.
    first_rounds = max(rounds, 41)
    walls = {"off": [], "on": [], "off again": []}
    for r in range(first_rounds):
        for name in orders[r % 2] + ("off again",):
            walls[name].append(first_piece_wall(homes[name.split()[0]][1]))
    gap = statistics.median(b - a for a, b in zip(walls["off"], walls["on"]))
    noise = statistics.median(b - a for a, b in zip(walls["off"], walls["off again"]))
    print(f"  time to the first piece, process start to the piece on the pipe (median of {first_rounds}):")
    print(f"    off {statistics.median(walls['off']) * 1e3:6.2f} ms   on {statistics.median(walls['on']) * 1e3:6.2f} ms"
          f"   on minus off, median of the rounds {gap * 1e3:+6.2f} ms"
          f" (off minus off: {noise * 1e3:+6.2f} ms)")
    if shutil.which("strace"):
        spans = {"off": [], "on": []}
        for r in range(rounds):
            for name in orders[r % 2]:
                spans[name].append(first_piece_times(homes[name][1]))
        print(f"  under strace (median of {rounds}):")
        for name in ("off", "on"):
            start = statistics.median(t[0] for t in spans[name])
            read = statistics.median(t[1] for t in spans[name])
            print(f"    {name}: start to first piece {start * 1e3:6.2f} ms, its read to its write {read * 1e6:6.0f} us")
    counts = {name: instructions([agent, "chat", "q"], homes[name][1]) for name in ("off", "on")}
    if counts["off"] and counts["on"]:
        print(f"  instructions of the one-piece chat (callgrind): off {counts['off']:,}  on {counts['on']:,}"
              f"  on minus off {counts['on'] - counts['off']:+,}")
    for home, _ in homes.values():
        shutil.rmtree(home, ignore_errors=True)


parts = sys.argv[4].split(",") if len(sys.argv) > 4 else ["stream", "connections", "markdown"]
if "stream" in parts:
    bench_stream("zel", zel_body, ZEL_CHAT)
    bench_stream("openai", openai_body, OPENAI_CHAT)
if "connections" in parts:
    bench_connections("zel")
    bench_connections("openai")
if "markdown" in parts:
    bench_markdown()
