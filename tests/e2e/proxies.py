"""Proxies for the end-to-end tests, all on loopback.

- `HttpProxy`: an HTTP proxy that records every request byte for byte and
  answers it itself from a script (it forwards nothing, so made-up target
  names such as registration.test work), and accepts CONNECT: it records the
  CONNECT head, then answers it from its own setting (such as 407) or opens a
  tunnel to a loopback server given to it, whatever target the CONNECT names.
- `Socks5Proxy`: a SOCKS5 server (RFC 1928) with the username/password login
  (RFC 1929). It records the offered methods, the login and the requested
  target, accepts only CONNECT to a target given by name (ATYP 3), and then
  relays to a loopback server given to it or answers HTTP itself.
- `Tinyproxy`: Debian's tinyproxy on a free loopback port, configured from a
  temporary directory so that it only reaches loopback targets.
- faults for a proxy to make: `end` (a close or a reset), `reset_when_spoken_to`
  (a handler that never says a word), `end_before_tls` and `cut_tunnel` (what a
  tunnel does in place of relaying).

Every server waits at most SOCKET_TIMEOUT seconds for the next bytes and stops
itself after its lifetime (LIFETIME seconds unless told otherwise).

Self-check: python3 tests/e2e/proxies.py --selftest
"""

import dataclasses
import ipaddress
import os
import pathlib
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from harness import (JOIN_TIMEOUT, POLL, SOCKET_TIMEOUT, Answer, LoopbackServer, as_answer, basic,
                     free_port)

LIFETIME = 120  # seconds a server or tinyproxy lives at most

ESTABLISHED = b"HTTP/1.1 200 Connection established\r\n\r\n"
PROXY_AUTH_REQUIRED = Answer(407, (("Proxy-Authenticate", 'Basic realm="proxy"'),))

# SOCKS5 codes (RFC 1928, RFC 1929)
SOCKS_VERSION = 5
NO_AUTHENTICATION = 0
USERNAME_PASSWORD = 2
NO_ACCEPTABLE_METHOD = 0xFF
LOGIN_VERSION = 1
CONNECT = 1
ATYP_IPV4, ATYP_NAME, ATYP_IPV6 = 1, 3, 4
SUCCEEDED = 0
CONNECTION_REFUSED = 5
COMMAND_NOT_SUPPORTED = 7
ADDRESS_TYPE_NOT_SUPPORTED = 8


def require_loopback(address):
    """(host, port) unchanged where host is a loopback IP address; else ValueError."""
    host, port = address
    if not ipaddress.ip_address(host).is_loopback:
        raise ValueError(f"{host} is not a loopback address")
    return host, port


class _Proxy(LoopbackServer):
    """A loopback server that may open connections to other loopback servers and relay."""

    def open_upstream(self, address):
        """A connection to a loopback server, closed when the server stops."""
        return self.track(socket.create_connection(require_loopback(address), SOCKET_TIMEOUT))

    def relay(self, client, upstream, pending=b"", until=None):
        """Copies bytes both ways until both sides have closed, SOCKET_TIMEOUT passes idle or
        the event until is set."""
        if pending:
            upstream.sendall(pending)
        peer = {client: upstream, upstream: client}
        reading = {client, upstream}
        idle = 0.0
        try:
            while (reading and not self.stopping and idle < SOCKET_TIMEOUT
                   and not (until is not None and until.is_set())):
                ready, _, _ = select.select(list(reading), [], [], POLL)
                idle = idle + POLL if not ready else 0.0
                for sock in ready:
                    data = sock.recv(65536)
                    if data:
                        peer[sock].sendall(data)
                        continue
                    reading.discard(sock)
                    try:
                        peer[sock].shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
        finally:
            self.forget(upstream)


class HttpProxy(_Proxy):
    """A scripted HTTP proxy; see the module's description.

    script: the answers to the requests other than CONNECT, in the order received on any
    connection (an int stands for Answer(status)).
    connect_to: (host, port) of the loopback server every CONNECT tunnel leads to.
    connect_answer: an Answer (or status) sent to every CONNECT in place of a tunnel,
    after which the connection is closed. Without either, a CONNECT gets 502.
    tls: an ssl.SSLContext for the server side, making this an https proxy.
    tunnel: a callable(proxy, conn, upstream) that takes a tunnel once it is established, in
    place of relaying (`end_before_tls`, `cut_tunnel`).
    """

    def __init__(self, *script, connect_to=None, connect_answer=None, tls=None, tunnel=None,
                 lifetime=LIFETIME):
        self.script = [as_answer(a) for a in script]
        self.tls = tls
        self.tunnel = tunnel
        self.connect_to = require_loopback(connect_to) if connect_to else None
        self.connect_answer = as_answer(connect_answer) if connect_answer else None
        self.requests = []  # Request: everything but CONNECT
        self.connects = []  # Request: the CONNECT requests
        super().__init__(lifetime=lifetime)

    def url(self, userinfo=None, scheme="http"):
        """This proxy as the value of a proxy variable."""
        prefix = f"{userinfo}@" if userinfo is not None else ""
        return f"{scheme}://{prefix}{self.host}:{self.port}"

    def wrap(self, sock):
        return self.tls.wrap_socket(sock, server_side=True) if self.tls else sock

    def handle(self, conn):
        self.answer_requests(conn, self.script, self.requests, self._connect)

    def _connect(self, conn, request):
        self.record(self.connects, request)
        if self.connect_answer is not None or self.connect_to is None:
            answer = self.connect_answer or Answer(502)
            conn.send(dataclasses.replace(answer, close=True).encode())
            return
        upstream = self.open_upstream(self.connect_to)
        conn.send(ESTABLISHED)
        if self.tunnel is not None:
            self.tunnel(self, conn, upstream)
        else:
            self.relay(conn.sock, upstream, conn.pending)


@dataclasses.dataclass
class Socks5Session:
    """What one SOCKS5 client sent; the fields it did not get to stay None."""

    methods: list = None  # the authentication methods offered
    login: tuple = None  # (user, password) as sent, decoded as UTF-8
    command: int = None
    address_type: int = None  # 1 IPv4, 3 a name, 4 IPv6
    host: str = None  # the name, or the address as text
    port: int = None


class Socks5Proxy(_Proxy):
    """A scripted SOCKS5 server; see the module's description.

    credentials: (user, password) the login must give (method 2); None: only method 0
    (no authentication) is accepted.
    relay_to: (host, port) of the loopback server every accepted CONNECT leads to; without
    it the proxy answers the HTTP requests that come through the tunnel from script.
    reply: the reply code for a CONNECT that passes the checks (0 succeeded; a failure
    code such as 5, connection refused, closes the connection).
    stream: a handler(conn) that takes what comes through the tunnel, in place of relay_to
    and script.
    """

    def __init__(self, *script, credentials=None, relay_to=None, reply=SUCCEEDED, stream=None,
                 lifetime=LIFETIME):
        self.script = [as_answer(a) for a in script]
        self.stream = stream
        self.credentials = credentials
        self.relay_to = require_loopback(relay_to) if relay_to else None
        self.reply = reply
        self.sessions = []  # Socks5Session per connection, in the order accepted
        self.requests = []  # Request: HTTP requests answered through the tunnel
        super().__init__(lifetime=lifetime)

    def url(self, userinfo=None):
        prefix = f"{userinfo}@" if userinfo is not None else ""
        return f"socks5://{prefix}{self.host}:{self.port}"

    def handle(self, conn):
        session = Socks5Session()
        self.record(self.sessions, session)
        version, count = conn.exact(2)
        if version != SOCKS_VERSION:
            return
        session.methods = list(conn.exact(count))
        method = USERNAME_PASSWORD if self.credentials else NO_AUTHENTICATION
        if method not in session.methods:
            conn.send(bytes([SOCKS_VERSION, NO_ACCEPTABLE_METHOD]))
            return
        conn.send(bytes([SOCKS_VERSION, method]))
        if self.credentials and not self._login(conn, session):
            return

        version, session.command, _, session.address_type = conn.exact(4)
        if session.address_type == ATYP_IPV4:
            session.host = str(ipaddress.IPv4Address(conn.exact(4)))
        elif session.address_type == ATYP_NAME:
            session.host = conn.exact(conn.exact(1)[0]).decode("utf-8", errors="replace")
        elif session.address_type == ATYP_IPV6:
            session.host = str(ipaddress.IPv6Address(conn.exact(16)))
        else:
            self._send_reply(conn, ADDRESS_TYPE_NOT_SUPPORTED)
            return
        session.port = struct.unpack("!H", conn.exact(2))[0]
        if version != SOCKS_VERSION or session.command != CONNECT:
            self._send_reply(conn, COMMAND_NOT_SUPPORTED)
            return
        if session.address_type != ATYP_NAME:
            self._send_reply(conn, ADDRESS_TYPE_NOT_SUPPORTED)
            return
        if self.reply != SUCCEEDED:
            self._send_reply(conn, self.reply)
            return
        upstream = self.open_upstream(self.relay_to) if self.relay_to else None
        self._send_reply(conn, SUCCEEDED)
        if upstream is not None:
            self.relay(conn.sock, upstream, conn.pending)
        elif self.stream is not None:
            self.stream(conn)
        else:
            self.answer_requests(conn, self.script, self.requests)

    def _login(self, conn, session):
        version, length = conn.exact(2)
        user = conn.exact(length)
        password = conn.exact(conn.exact(1)[0])
        session.login = (user.decode("utf-8", errors="replace"),
                         password.decode("utf-8", errors="replace"))
        wanted = tuple(part.encode("utf-8") for part in self.credentials)
        accepted = version == LOGIN_VERSION and (user, password) == wanted
        conn.send(bytes([LOGIN_VERSION, 0 if accepted else 1]))
        return accepted

    @staticmethod
    def _send_reply(conn, code):
        # The bound address is not used by clients of a CONNECT; 0.0.0.0:0 will do.
        conn.send(bytes([SOCKS_VERSION, code, 0, ATYP_IPV4, 0, 0, 0, 0, 0, 0]))


# --- faults ----------------------------------------------------------------------------------

CLOSE, RESET = "close", "reset"


def end(conn, how):
    """Ends conn so: RESET with a TCP reset; CLOSE by closing the socket, as a proxy done
    with it does, which the peer sees as the end of the stream, or as a reset where bytes
    it sent lie unread (it was still sending)."""
    if how == RESET:
        conn.reset()
    else:
        conn.sock.close()


def reset_when_spoken_to(conn):
    """A handler that waits for the client's first bytes and resets the connection without
    reading them or saying a word: whatever hop the client meant to open, nothing is open."""
    ready, _, _ = select.select([conn.sock], [], [], SOCKET_TIMEOUT)
    if ready:
        conn.reset()


def end_before_tls(how, hello=True):
    """A tunnel that ends the client's side so (CLOSE or RESET) before any byte reaches the
    server: once the client's first TLS record (its ClientHello) came, or with hello False
    right after the 200. A close right after the 200 sends the end of the stream at once and
    still reads the ClientHello that crosses it, which would else draw a reset."""

    def tunnel(proxy, conn, upstream):
        if not hello and how == RESET:
            end(conn, RESET)
        else:
            if not hello:
                conn.sock.shutdown(socket.SHUT_WR)
            header = conn.exact(5)
            conn.exact(int.from_bytes(header[3:5], "big"))
            end(conn, how)
        proxy.forget(upstream)

    return tunnel


def cut_tunnel(event, how):
    """A tunnel that relays until event is set (by the server behind it, at the moment the
    fault is meant to strike), then ends the client's side so (CLOSE or RESET)."""

    def tunnel(proxy, conn, upstream):
        proxy.relay(conn.sock, upstream, conn.pending, until=event)
        end(conn, how)

    return tunnel


class Tinyproxy:
    """Debian's tinyproxy in the foreground on a free loopback port.

    connect_port: the one port CONNECT may reach (None: CONNECT is refused).
    credentials: (user, password) it requires (None: no login).
    allowed_hosts: the only target hosts it serves, as written in the request; each must be
    "localhost" or a loopback address (matched without regard to case). Any other target is
    refused with 403 before a name is looked up.
    It runs under `timeout`, so it ends after `lifetime` seconds even if the test dies.
    """

    BINARY = "/usr/bin/tinyproxy"
    STARTUP_TIMEOUT = 10
    ATTEMPTS = 3

    def __init__(self, connect_port=None, credentials=None,
                 allowed_hosts=("localhost", "127.0.0.1"), lifetime=LIFETIME):
        for host in allowed_hosts:
            if host.lower() != "localhost":
                require_loopback((host, 0))
        self.directory = pathlib.Path(tempfile.mkdtemp(prefix="anmelden-tinyproxy-"))
        self.process = None
        self.host = "127.0.0.1"
        self.port = None
        (self.directory / "filter").write_text(
            "".join(f"^{host.replace('.', chr(92) + '.')}$\n" for host in allowed_hosts))
        try:
            for _ in range(self.ATTEMPTS):
                if self._start(free_port(), connect_port, credentials, lifetime):
                    return
            raise RuntimeError(f"tinyproxy did not start:\n{self.log()}")
        except BaseException:
            self.stop()
            raise

    @property
    def address(self):
        return (self.host, self.port)

    def url(self, userinfo=None):
        prefix = f"{userinfo}@" if userinfo is not None else ""
        return f"http://{prefix}{self.host}:{self.port}"

    def log(self):
        path = self.directory / "tinyproxy.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def _start(self, port, connect_port, credentials, lifetime):
        lines = [
            f"Port {port}",
            f"Listen {self.host}",
            "Timeout 15",
            "MaxClients 16",
            "Allow 127.0.0.1",
            f'LogFile "{self.directory / "tinyproxy.log"}"',
            "LogLevel Info",
            "DisableViaHeader Yes",
            f'Filter "{self.directory / "filter"}"',
            "FilterDefaultDeny Yes",
            f"ConnectPort {connect_port or 0}",  # 0 refuses every CONNECT
        ]
        if credentials:
            lines.append(f"BasicAuth {credentials[0]} {credentials[1]}")
        config = self.directory / "tinyproxy.conf"
        config.write_text("\n".join(lines) + "\n")
        self.process = subprocess.Popen(
            ["timeout", "-k", "5", str(lifetime), self.BINARY, "-d", "-c", str(config)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + self.STARTUP_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection((self.host, port), timeout=1).close()
                self.port = port
                return True
            except OSError:
                time.sleep(POLL)
        self._end_process()
        return False

    def _end_process(self):
        """Stops the process by its pid; `timeout` passes the signal on to tinyproxy."""
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(JOIN_TIMEOUT)
            except subprocess.TimeoutExpired:
                for pid in _children(self.process.pid):
                    _kill(pid)
                self.process.kill()
                self.process.wait(JOIN_TIMEOUT)
        self.process = None

    def stop(self):
        self._end_process()
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _children(pid):
    try:
        text = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text()
    except OSError:
        return []
    return [int(child) for child in text.split()]


def _kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# --- self-check ------------------------------------------------------------------------------


class _Echo(LoopbackServer):
    """Sends back what it receives."""

    def __init__(self):
        super().__init__(lifetime=LIFETIME)

    def handle(self, conn):
        while True:
            data = conn.sock.recv(65536)
            if not data:
                return
            conn.send(data)


def _client(address):
    return socket.create_connection(address, SOCKET_TIMEOUT)


def _read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def _status(head):
    """The status field of an answer's head, such as b"200"."""
    return head.split(b" ", 2)[1] if head.startswith(b"HTTP/1.") else None


def _echoes(sock, message=b"ping through the tunnel"):
    sock.sendall(message)
    data = b""
    while len(data) < len(message):
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data == message


def _check(condition, what):
    if not condition:
        raise AssertionError(what)
    print(f"ok  {what}")


def _selftest_http_proxy():
    request = (b"POST http://registration.test/adduser.php?x=1 HTTP/1.1\r\n"
               b"Host: registration.test\r\nContent-Length: 3\r\n"
               b"Proxy-Authorization: " + basic("pu", "pw").encode() + b"\r\n\r\nabc")
    with HttpProxy(201, 202) as proxy, _client(proxy.address) as sock:
        sock.sendall(request + request)
        answers = b""
        while answers.count(b"HTTP/1.1") < 2:
            answers += sock.recv(65536)
        _check(answers.startswith(b"HTTP/1.1 201 ") and b"HTTP/1.1 202 " in answers,
               "http proxy answers from its script on one connection")
        _check([r.raw for r in proxy.requests] == [request, request],
               "http proxy records the requests byte for byte")
        _check(proxy.requests[0].header_names == ["Host", "Content-Length", "Proxy-Authorization"]
               and proxy.requests[0].target == "http://registration.test/adduser.php?x=1",
               "http proxy keeps the target and the field order")

    connect = b"CONNECT registration.test:443 HTTP/1.1\r\nHost: registration.test:443\r\n\r\n"
    with _Echo() as echo, HttpProxy(connect_to=echo.address) as proxy:
        with _client(proxy.address) as sock:
            sock.sendall(connect)
            _check(_read_head(sock) == ESTABLISHED and _echoes(sock),
                   "http proxy tunnels a CONNECT to the given server")
        _check([r.raw for r in proxy.connects] == [connect] and not proxy.requests,
               "http proxy records the CONNECT apart")

    with HttpProxy(connect_answer=PROXY_AUTH_REQUIRED) as proxy, _client(proxy.address) as sock:
        sock.sendall(connect)
        head = _read_head(sock)
        _check(head.startswith(b"HTTP/1.1 407 ") and b"Proxy-Authenticate: Basic" in head
               and sock.recv(1) == b"", "http proxy refuses a CONNECT with 407 when told to")


def _socks_connect(sock, name, port, login=(b"su", b"sp"), atyp=ATYP_NAME):
    """Greeting, login and CONNECT; returns the login status (or None) and the reply code."""
    sock.sendall(bytes([5, 2, NO_AUTHENTICATION, USERNAME_PASSWORD]))
    if sock.recv(2) != bytes([5, USERNAME_PASSWORD]):
        raise AssertionError("socks5 did not pick the login method")
    user, password = login
    sock.sendall(bytes([1, len(user)]) + user + bytes([len(password)]) + password)
    status = sock.recv(2)[1]
    if status != 0:
        return status, None
    address = bytes([len(name)]) + name if atyp == ATYP_NAME else socket.inet_aton(name.decode())
    sock.sendall(bytes([5, CONNECT, 0, atyp]) + address + struct.pack("!H", port))
    reply = sock.recv(10)
    return status, reply[1]


def _selftest_socks5():
    with _Echo() as echo, Socks5Proxy(credentials=("su", "sp"), relay_to=echo.address) as proxy:
        with _client(proxy.address) as sock:
            _check(_socks_connect(sock, b"registration.test", 443) == (0, SUCCEEDED)
                   and _echoes(sock), "socks5 logs in and relays to the given server")
        with _client(proxy.address) as sock:
            _check(_socks_connect(sock, b"registration.test", 443, login=(b"su", b"no"))[0] == 1
                   and sock.recv(1) == b"", "socks5 refuses a wrong password")
        with _client(proxy.address) as sock:
            _check(_socks_connect(sock, b"127.0.0.1", 80, atyp=ATYP_IPV4)[1]
                   == ADDRESS_TYPE_NOT_SUPPORTED, "socks5 refuses a target given as an address")
        sessions = [(s.login, s.address_type, s.host, s.port) for s in proxy.sessions]
        _check(sessions == [(("su", "sp"), ATYP_NAME, "registration.test", 443),
                            (("su", "no"), None, None, None),
                            (("su", "sp"), ATYP_IPV4, "127.0.0.1", 80)],
               "socks5 records logins and targets")

    request = (b"POST /adduser.php HTTP/1.1\r\nHost: registration.test\r\n"
               b"Content-Length: 2\r\n\r\nab")
    with Socks5Proxy(203, credentials=("su", "sp")) as proxy, _client(proxy.address) as sock:
        _socks_connect(sock, b"registration.test", 80)
        sock.sendall(request)
        _check(_read_head(sock).startswith(b"HTTP/1.1 203 ")
               and [r.raw for r in proxy.requests] == [request],
               "socks5 answers HTTP through the tunnel itself")


def _selftest_tinyproxy():
    from harness import ScriptedServer
    with ScriptedServer([204]) as origin, _Echo() as echo, \
            Tinyproxy(connect_port=echo.port, credentials=("tu", "tp")) as proxy:
        auth = b"Proxy-Authorization: " + basic("tu", "tp").encode() + b"\r\n"
        with _client(proxy.address) as sock:
            sock.sendall(f"GET http://LOCALHOST:{origin.port}/x HTTP/1.1\r\n"
                         f"Host: LOCALHOST:{origin.port}\r\n".encode() + auth + b"\r\n")
            _check(_status(_read_head(sock)) == b"204"
                   and origin.requests[0].request_line == "GET /x HTTP/1.1",
                   "tinyproxy forwards to a loopback origin")
        with _client(proxy.address) as sock:
            sock.sendall(f"CONNECT 127.0.0.1:{echo.port} HTTP/1.1\r\n".encode() + auth + b"\r\n")
            _check(_status(_read_head(sock)) == b"200" and _echoes(sock),
                   "tinyproxy tunnels to the allowed port")
        for line, status in [(f"CONNECT 127.0.0.1:{origin.port} HTTP/1.1", b"403"),
                             ("GET http://registration.test/ HTTP/1.1", b"403")]:
            with _client(proxy.address) as sock:
                sock.sendall(line.encode() + b"\r\n" + auth + b"\r\n")
                _check(_status(_read_head(sock)) == status,
                       f"tinyproxy refuses {line.split(' ')[1]}")
        with _client(proxy.address) as sock:
            sock.sendall(b"GET http://localhost/ HTTP/1.1\r\n\r\n")
            _check(_status(_read_head(sock)) == b"407", "tinyproxy requires the login")
        process = proxy.process
    _check(process.poll() is not None and not _children(process.pid), "tinyproxy is stopped")


def selftest():
    _selftest_http_proxy()
    _selftest_socks5()
    _selftest_tinyproxy()
    print("selftest passed")


if __name__ == "__main__":
    if sys.argv[1:] != ["--selftest"]:
        sys.exit("usage: proxies.py --selftest")
    selftest()
