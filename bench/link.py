#!/usr/bin/env python3
"""Registrations over a link with a round-trip time, as a user sees them.

Runs inside a network namespace of its own (bench/run starts it with
`unshare --net --pid --fork --kill-child`), where loopback is the only
interface and nothing else listens:

  link.py run --bin DIR --work DIR --out FILE [--tool PATH] [--link RTT_US:COUNT ...]
              [--rounds R] --user U --password P --agent UA --path PATH
  link.py report FILE SUMMARY_FILE

It brings up lo, makes a throwaway CA and a server certificate for 127.0.0.1
with openssl, starts nginx (bench/nginx-link.conf.in: http with HTTP/1.1,
https with HTTP/2 by ALPN) and, for each round-trip time, two delay relays
(bench/delay_relay.c) in front of it, one for each scheme. Over each relay it
registers COUNT customers with every client: the floor (bench/floor.c for
http, bench/floor_h2.c for https), the plain libcurl loop (bench/libcurl_loop.c)
and anmelden, in interleaved rounds.

Each status line a client prints is stamped the moment it arrives (each
client writes one line per answer): the first line tells how long the user
waits for the first answer (start, connection, TLS handshake, first request),
the gaps between the lines after it are the steady registrations. nginx's
access log tells the connections, their requests and the protocol it saw.
Writes the figures as JSON to FILE. Every server it starts is stopped by pid
when it ends, however it ends.

`report` prints that JSON as a markdown section and writes its lines on the
targets to SUMMARY_FILE (needs no namespace).
"""

import argparse
import base64
import json
import os
import select
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HTTP_PORT, HTTPS_PORT = 8080, 8443
CLIENTS = ("floor", "libcurl", "anmelden")
SCHEMES = ("http", "https")

started = []  # servers started here, stopped by pid at the end


def log(text):
    print("[link %s] %s" % (time.strftime("%H:%M:%S"), text), file=sys.stderr, flush=True)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def stop_all():
    while started:
        stop(started.pop())


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, **kw)


def make_certificates(work):
    """A CA of this run only, and a certificate for 127.0.0.1 signed by it."""
    ca_key, ca, key, csr, cert = (os.path.join(work, n) for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=anmelden bench CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    ext = os.path.join(work, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", ext])
    return ca


def wait_for_port(port, proc, what):
    for _ in range(100):
        if proc.poll() is not None:
            raise SystemExit("%s ended at once (exit %s)" % (what, proc.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("%s does not listen on %d" % (what, port))


def start_nginx(work, basic):
    nginx = "/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else "nginx"
    with open(os.path.join(HERE, "nginx-link.conf.in")) as f:
        conf = f.read()
    for k, v in (("@DIR@", work), ("@HTTP_PORT@", str(HTTP_PORT)), ("@HTTPS_PORT@", str(HTTPS_PORT)), ("@BASIC@", basic)):
        conf = conf.replace(k, v)
    path = os.path.join(work, "nginx.conf")
    with open(path, "w") as f:
        f.write(conf)
    proc = subprocess.Popen(["timeout", "900", nginx, "-p", work, "-c", path, "-e", os.path.join(work, "error.log")])
    started.append(proc)
    wait_for_port(HTTP_PORT, proc, "nginx")
    wait_for_port(HTTPS_PORT, proc, "nginx")
    return os.path.join(work, "registrations.log")


def start_relay(binary, listen, upstream, rtt_us):
    proc = subprocess.Popen([binary, "-l", str(listen), "-u", str(upstream), "-r", str(rtt_us), "-t", "900"],
                            stdout=subprocess.PIPE)
    started.append(proc)
    if proc.stdout.readline().strip() != b"ready":
        raise SystemExit("delay_relay did not start")
    return proc


def stamped_run(cmd, cwd, env, deadline_s):
    """Runs cmd; returns its exit code, the lines it printed, when each arrived
    (ns after the start), the whole run's ns and its standard error."""
    t0 = time.monotonic_ns()
    try:
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        return 127, [], [], 0, str(e).encode()
    fd = proc.stdout.fileno()
    stamps, text = [], b""
    deadline = time.monotonic() + deadline_s
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            proc.kill()
            proc.wait()
            return -9, text.decode(errors="replace").split(), stamps, time.monotonic_ns() - t0, b"timed out"
        data = os.read(fd, 65536)
        t = time.monotonic_ns() - t0
        if not data:
            break
        stamps.extend([t] * data.count(b"\n"))
        text += data
    err = proc.stderr.read()
    rc = proc.wait()
    return rc, text.decode(errors="replace").split(), stamps, time.monotonic_ns() - t0, err


def percentile(values, p):
    v = sorted(values)
    if not v:
        return None
    k = min(len(v) - 1, max(0, int(round(p / 100.0 * (len(v) - 1)))))
    return v[k]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "report":
        report(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) < 2 or sys.argv[1] != "run":
        raise SystemExit(__doc__)
    del sys.argv[1]
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--tool", default="")
    ap.add_argument("--link", action="append", default=[])
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--agent", required=True)
    ap.add_argument("--path", required=True)
    args = ap.parse_args()
    links = [tuple(int(x) for x in pair.split(":")) for pair in (args.link or ["1000:30", "10000:10"])]

    def on_signal(signum, _frame):
        raise SystemExit("stopped by signal %d" % signum)

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)

    basic = base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=10)
    shown = subprocess.run(["ip", "-o", "link", "show"], check=True, timeout=10, capture_output=True, text=True).stdout
    interfaces = sorted(line.split(":")[1].strip() for line in shown.splitlines())
    if interfaces != ["lo"]:
        raise SystemExit("not in a network namespace of its own (interfaces: %s)" % ", ".join(interfaces))

    work = args.work
    os.makedirs(work, exist_ok=True)
    ca = make_certificates(work)
    access_log = start_nginx(work, basic)
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.pop("REQUEST_METHOD", None)

    clients = list(CLIENTS) if args.tool else ["floor", "libcurl"]
    results = {"links": [], "rounds": args.rounds, "anmelden": bool(args.tool)}
    for rtt_us, count in links:
        lists = os.path.join(work, "list-%d" % count)
        if not os.path.exists(os.path.join(lists, "bodies.txt")):
            os.makedirs(lists, exist_ok=True)
            subprocess.run([sys.executable, os.path.join(HERE, "genlist.py"), "register", str(count), lists],
                           check=True, timeout=120)
        relay_port = {"http": 9000 + len(results["links"]) * 2, "https": 9001 + len(results["links"]) * 2}
        relays = [start_relay(os.path.join(args.bin, "delay_relay"), relay_port[s], HTTP_PORT if s == "http" else HTTPS_PORT, rtt_us)
                  for s in SCHEMES]
        # A run may take a few times the round trips it needs, no more.
        deadline_s = 30 + count * rtt_us / 1e6 * 5
        entry = {"rtt_us": rtt_us, "count": count, "runs": {}}
        for r in range(args.rounds):
            for si, scheme in enumerate(SCHEMES):
                for ci in range(len(clients)):
                    client = clients[(ci + r + si) % len(clients)]
                    host = "127.0.0.1:%d" % relay_port[scheme]
                    url = "%s://%s%s" % (scheme, host, args.path)
                    run_env = dict(env)
                    if scheme == "https":
                        run_env["SSL_CERT_FILE"] = ca
                    bodies = os.path.join(lists, "bodies.txt")
                    common = ["-A", args.agent, "-b", basic, "-f", bodies]
                    if client == "floor":
                        binary = "floor" if scheme == "http" else "floor_h2"
                        cmd = [os.path.join(args.bin, binary), "-a", "127.0.0.1", "-p", str(relay_port[scheme]),
                               "-H", host, "-P", args.path, *common]
                    elif client == "libcurl":
                        cmd = [os.path.join(args.bin, "libcurl_loop"), "-u", url, "-H", host, *common]
                        if scheme == "https":
                            cmd.append("-2")
                    else:
                        cmd = [args.tool]
                        run_env.update(ANMELDEN_URL=url, ANMELDEN_USER=args.user, ANMELDEN_PASSWORD=args.password)
                    with open(access_log) as f:
                        seen = len(f.readlines())
                    rc, lines, stamps, total, err = stamped_run(cmd, lists, run_env, deadline_s)
                    time.sleep(0.05)  # nginx writes the log line after the answer
                    with open(access_log) as f:
                        entries = [line.split() for line in f.readlines()[seen:]]
                    key = "%s/%s" % (scheme, client)
                    run_result = {"exit": rc, "answers": len(lines), "ok": sum(1 for x in lines if x == "200"),
                                  "total_ns": total}
                    if rc != 0 or run_result["ok"] != count or len(stamps) != count:
                        run_result["error"] = err.decode(errors="replace").strip().splitlines()[-1:] or ["no message"]
                    else:
                        gaps = [b - a for a, b in zip(stamps, stamps[1:])]
                        run_result.update(first_ns=stamps[0], steady_ns=(stamps[-1] - stamps[0]) / (count - 1),
                                          median_gap_ns=percentile(gaps, 50), gaps=gaps)
                    connections = sorted({e[0] for e in entries})
                    run_result.update(
                        requests=len(entries), connections=len(connections),
                        most_on_one=max((int(e[1]) for e in entries), default=0),
                        protocols=sorted({" ".join(x for x in (e[2], e[3]) if x != "-") for e in entries}),
                        statuses=sorted({e[4] for e in entries}))
                    entry["runs"].setdefault(key, []).append(run_result)
                    log("%d µs %s round %d/%d: exit %d, %d answers, %s, %d connection(s), %s" % (
                        rtt_us, key, r + 1, args.rounds, rc, len(lines),
                        "steady %.1f µs" % (run_result["steady_ns"] / 1e3) if "steady_ns" in run_result else run_result.get("error"),
                        len(connections), ", ".join(run_result["protocols"])))
        for relay in relays:
            stop(relay)
            started.remove(relay)
        # The gaps of all rounds together, for the slow end of the distribution.
        for key, runs in entry["runs"].items():
            gaps = [g for run_result in runs for g in run_result.pop("gaps", [])]
            entry.setdefault("p50_gap_ns", {})[key] = percentile(gaps, 50)
            entry.setdefault("p90_gap_ns", {})[key] = percentile(gaps, 90)
            entry.setdefault("p99_gap_ns", {})[key] = percentile(gaps, 99)
            entry.setdefault("max_gap_ns", {})[key] = max(gaps) if gaps else None
        results["links"].append(entry)
    with open(args.out + ".part", "w") as f:
        json.dump(results, f, indent=1)
    os.rename(args.out + ".part", args.out)


TARGET = 1.02  # a steady registration within 2 % of the floor's
NAMES = {"floor": None, "libcurl": "plain libcurl loop (bench/libcurl_loop.c)", "anmelden": "**anmelden**"}
FLOORS = {"http": "raw-socket floor (bench/floor.c)", "https": "raw TLS + HTTP/2 floor (bench/floor_h2.c)"}


def median(values):
    v = sorted(values)
    if not v:
        return None
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def report(path, summary_path):
    with open(path) as f:
        results = json.load(f)
    out, summary = [], []
    out.append("| round trip | scheme | client | first answer (ms) | steady registration, median (ms) | / floor "
               "| mean (ms) | slowest 1 % (ms) | connections × requests | protocol nginx saw |")
    out.append("|---:|---|---|---:|---:|---:|---:|---:|---:|---|")
    for entry in results["links"]:
        rtt_ms = entry["rtt_us"] / 1000
        for scheme in SCHEMES:
            floor = entry["p50_gap_ns"].get(scheme + "/floor")
            floor_ok = floor is not None and all("error" not in r for r in entry["runs"].get(scheme + "/floor", []))
            protocol_seen = ""
            for client in CLIENTS:
                key = "%s/%s" % (scheme, client)
                runs = entry["runs"].get(key)
                name = NAMES[client] or FLOORS[scheme]
                if not runs:
                    out.append("| %g | %s | %s | n/a | n/a | | | | | not run |" % (rtt_ms, scheme, name))
                    continue
                protocols = ", ".join(sorted({p for r in runs for p in r["protocols"]}))
                shape = ", ".join(sorted({"%d × %d" % (r["connections"], r["most_on_one"]) for r in runs}))
                failed = [r for r in runs if "error" in r]
                if failed:
                    note = "failed: exit %d, %d of %d answers 200: %s" % (
                        failed[0]["exit"], failed[0]["ok"], entry["count"], failed[0]["error"][0][:120])
                    out.append("| %g | %s | %s | n/a | n/a | | | | %s | %s |" % (
                        rtt_ms, scheme, name, shape, "; ".join(x for x in (protocols, note) if x)))
                    continue
                p50 = entry["p50_gap_ns"][key]
                ratio = p50 / floor if floor_ok else None
                out.append("| %g | %s | %s | %.1f | %.3f | %s | %.3f | %.3f | %s | %s |" % (
                    rtt_ms, scheme, name, median([r["first_ns"] for r in runs]) / 1e6, p50 / 1e6,
                    "%.3fx" % ratio if ratio else "n/a", median([r["steady_ns"] for r in runs]) / 1e6,
                    entry["p99_gap_ns"][key] / 1e6, shape, protocols))
                if client == "anmelden":
                    protocol_seen = protocols
                    if ratio:
                        verdict = "met" if ratio <= TARGET else "missed by %.1f %%" % ((ratio / TARGET - 1) * 100)
                        summary.append("- %g ms round trip, %s (%s): anmelden's steady registration %.3f ms, **%.3fx** "
                                       "the floor's %.3f ms (target: within 2 %%): %s" % (
                                           rtt_ms, scheme, protocol_seen, p50 / 1e6, ratio, floor / 1e6, verdict))
            if not protocol_seen and results.get("anmelden"):
                summary.append("- %g ms round trip, %s: anmelden / floor: n/a (target: within 2 %%)" % (rtt_ms, scheme))
    with open(summary_path, "w") as f:
        f.write("".join(line + "\n" for line in summary))
    print("\n".join(out))
    print()
    print("<details><summary>Every round over the link: steady registration, median of its gaps (µs)</summary>")
    print()
    for entry in results["links"]:
        for key, runs in sorted(entry["runs"].items()):
            print("- %g ms, %s: %s" % (entry["rtt_us"] / 1000, key, " ".join(
                "%.0f" % (r["median_gap_ns"] / 1e3) if "median_gap_ns" in r else "failed" for r in runs)))
    print()
    print("</details>")


if __name__ == "__main__":
    try:
        main()
    finally:
        stop_all()
