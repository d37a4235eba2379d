"""A network that drops packets, made for real: the tool, its servers and proxies run in a
private network namespace whose nftables rules drop the SYN of a connection, every packet
after the handshake, the name server's traffic, or a kept-alive connection's packets once it
has carried an answer. Each run ends with the cause of the limit it ran into, at that limit,
never with a text of the HTTP library's own. The runs go side by side: the whole takes as
long as its longest run, the five-minute answer limit."""

# ctest: slow 300

import pathlib
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import harness
from harness import (ENDPOINT, LIBRARY_TEXTS, E2ETestCase, command, customers, free_port,
                     make_workdir, tool_environment)
import netns
from tls_fixtures import PeerServer, scripted

CONNECT_LIMIT = 30
TLS_LIMIT = 10
ANSWER_LIMIT = 300
# The progress check runs about once a second; a run ends a little after its limit.
LATE = 6
RUN_TIMEOUT = ANSWER_LIMIT + 60
SILENCE = ANSWER_LIMIT + 100


def setUpModule():
    netns.enter_private_network()


def listening_port():
    """A loopback listener that completes every TCP handshake and never accepts: a peer
    whose connection stands but that never says anything."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    return sock


class Run:
    """One run of the tool in its own working directory, timed."""

    def __init__(self, content, env, wrapper=()):
        self.content = content
        self.env = env
        self.wrapper = list(wrapper)
        self.result = None
        self.elapsed = None

    def __call__(self):
        workdir = make_workdir(self.content)
        try:
            started = time.monotonic()
            completed = subprocess.run(
                [*self.wrapper, *command()], cwd=workdir, env=tool_environment(self.env),
                stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT, check=False)
            self.elapsed = time.monotonic() - started
            self.result = completed
        finally:
            shutil.rmtree(workdir, ignore_errors=True)


class NetworkFaultTest(E2ETestCase):
    def settings_for(self, url, **extra):
        return {**self.settings(url=url), **extra}

    def test_each_fault_ends_the_run_at_its_limit_with_the_tools_cause(self):
        one = customers({"vorname": "K1"})
        cases = []  # (name, run, cause, limit, stdout)

        def case(name, url, cause, limit, env=None, content=one, stdout=b"", wrapper=()):
            run = Run(content, {**self.settings_for(url), **(env or {})}, wrapper)
            cases.append((name, run, f'Post "{url}": {cause}', limit, stdout))

        def dropped_port(rule="tcp dport {port}"):
            port = free_port()
            netns.drop(rule.format(port=port))
            return port

        port = dropped_port()
        case("http, SYN dropped", f"http://127.0.0.1:{port}{ENDPOINT}",
             "timed out connecting after 30 seconds", CONNECT_LIMIT)
        port = dropped_port()
        case("https, SYN dropped", f"https://127.0.0.1:{port}{ENDPOINT}",
             "timed out connecting after 30 seconds", CONNECT_LIMIT)

        # The target is a name, so that it is proxied; nothing ever reaches it.
        target = f"http://registration.test{ENDPOINT}"
        port = dropped_port()
        case("HTTP proxy, SYN dropped", target,
             f'proxy "http://127.0.0.1:{port}": timed out connecting after 30 seconds',
             CONNECT_LIMIT, env={"HTTP_PROXY": f"http://127.0.0.1:{port}"})
        port = dropped_port()
        case("SOCKS5 proxy, SYN dropped", target,
             f'proxy "socks5://127.0.0.1:{port}": timed out connecting after 30 seconds',
             CONNECT_LIMIT, env={"HTTP_PROXY": f"socks5://127.0.0.1:{port}"})

        silent_proxy = listening_port()
        self.addCleanup(silent_proxy.close)
        port = silent_proxy.getsockname()[1]
        case("https proxy that never speaks TLS", target,
             f'proxy "https://127.0.0.1:{port}": TLS handshake timeout', TLS_LIMIT,
             env={"HTTP_PROXY": f"https://127.0.0.1:{port}"})

        # The client's half of the handshake completes, and nothing after it gets through.
        black_hole = listening_port()
        self.addCleanup(black_hole.close)
        port = black_hole.getsockname()[1]
        netns.drop(f"tcp dport {port} tcp flags != syn")
        case("https, every packet after the SYN dropped", f"https://127.0.0.1:{port}{ENDPOINT}",
             "TLS handshake timeout", TLS_LIMIT)

        # A name server that never answers, with a resolver told to wait far longer than
        # the connect limit; the lookup runs in a mount namespace of the run's own, where
        # /etc/resolv.conf names it. Where none can be made, this case alone is skipped.
        resolver_dir = pathlib.Path(tempfile.mkdtemp(prefix="anmelden-resolv-"))
        self.addCleanup(shutil.rmtree, resolver_dir, ignore_errors=True)
        resolv_conf = resolver_dir / "resolv.conf"
        resolv_conf.write_text("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n")
        netns.drop("udp dport 53")
        netns.drop("tcp dport 53")
        in_own_mounts, refusal = netns.private_mounts('mount --bind "$0" /etc/resolv.conf',
                                                      str(resolv_conf))
        if in_own_mounts is None:
            with self.subTest("name server silent"):
                self.skipTest(refusal)
        else:
            case("name server silent", f"http://registration.test:{free_port()}{ENDPOINT}",
                 "timed out connecting after 30 seconds", CONNECT_LIMIT, wrapper=in_own_mounts)

        # A kept-alive connection that a firewall starts to drop once it has carried the
        # first answer: the second registration is written and never answered.
        def answer_then_black_hole(conn):
            netns.drop(f"tcp dport {conn.server.port}")
            conn.send(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
            conn.wait_for_close(SILENCE)
            return False

        server = PeerServer(scripted(answer_then_black_hole))
        self.addCleanup(server.stop)
        case("kept-alive connection dropped after an answer", server.url(),
             "no complete answer header within 5 minutes", ANSWER_LIMIT,
             content=customers({"vorname": "K1"}, {"vorname": "K2"}), stdout=b"200\n")

        threads = [threading.Thread(target=run, daemon=True) for _, run, *_ in cases]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(RUN_TIMEOUT + 10)
        for name, run, cause, limit, stdout in cases:
            with self.subTest(name):
                self.assertIsNotNone(run.result, "the run did not end")
                stderr = run.result.stderr.decode("utf-8", errors="replace")
                self.assertEqual((run.result.returncode, run.result.stdout), (2, stdout), stderr)
                self.assertTrue(stderr.startswith(f"panic: {cause}\n\n"), stderr)
                self.assertIsNone(LIBRARY_TEXTS.search(stderr), stderr)
                self.assertGreaterEqual(run.elapsed, limit)
                self.assertLess(run.elapsed, limit + LATE)
        self.assertEqual(len(server.requests), 1)


if __name__ == "__main__":
    harness.main()
