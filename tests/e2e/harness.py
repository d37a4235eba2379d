"""Shared helpers of the end-to-end tests.

- customer lists in temporary working directories (`make_workdir`, `numbered`),
- runs of the built tool with a chosen environment (`run_tool`),
- `LoopbackServer`: the accept loop, connection threads and numbering, and the
  bounded stop that every server of these tests is built on; its handlers get
  each connection as a `Connection`, which reads requests and sends answers,
- `ScriptedServer`: a loopback HTTP server on raw sockets that records every
  request byte for byte and answers each one from a script of `Answer`s,
- `E2ETestCase`: a unittest base class that ties these together and cleans up,
- `main()`: what each test file runs, unittest's own run that exits 77 (ctest's
  skipped) where every case was skipped, the reasons printed.

The tool is found through the environment variable ANMELDEN_BINARY (default:
build/anmelden in the repository); ANMELDEN_EMULATOR, when set, is the
command that runs it (a Windows build under wine: cmake/wine-run).
"""

import base64
import dataclasses
import http
import json
import os
import pathlib
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
ENDPOINT = "/adduser.php?domain=Anmeldung&used_table=kunden"


def project_version():
    """The version the tool is built with: ANMELDEN_VERSION as ctest sets it, else
    the one that CMakeLists.txt declares."""
    version = os.environ.get("ANMELDEN_VERSION")
    if version:
        return version
    declared = re.search(r"project\(anmelden VERSION (\S+)",
                         (REPO / "CMakeLists.txt").read_text(encoding="utf-8"))
    return declared[1]


USER_AGENT = f"anmelden/{project_version()}"
FORM_TYPE = "application/x-www-form-urlencoded"

RUN_TIMEOUT = 20  # seconds for one run of the tool
SOCKET_TIMEOUT = 10  # seconds a server connection waits for the next bytes
JOIN_TIMEOUT = 5
POLL = 0.05  # seconds between looks at a server's stop switches
MAX_HEAD_BYTES = 1 << 20

# Variables of the caller's environment that would change a run; a test sets
# those it needs itself.
CLEARED_VARIABLES = (
    "ANMELDEN_URL", "ANMELDEN_USER", "ANMELDEN_PASSWORD",
    "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
    "NO_PROXY", "no_proxy", "REQUEST_METHOD",
)


# The HTTP library's own wording of the failures it reports (its texts for a
# timeout, a refused or impossible connection, a failed lookup, with their
# timings, its TLS layer's, a refused tunnel, a SOCKS5 refusal, a malformed or
# broken answer): the tool words every cause itself, so none may reach a report.
LIBRARY_TEXTS = re.compile(
    r"Timeout was reached|SSL connection timeout|Couldn't connect to server|Could not resolve"
    r"|[Ff]ailed to connect to|Resolving timed out|Connection timed out after|after \d+ ms"
    r"|\d+ milliseconds"
    r"|SSL:|SSL certificate problem|OpenSSL|SSL_ERROR_|SSL routines|schannel|SEC_E_"
    r"|CONNECT tunnel failed|[Ss]end failure|[Rr]ecv failure|Failure when receiving"
    r"|Failed sending|[Nn]ul byte|Invalid status line|[Ee]mpty reply from server"
    r"|framing layer|not closed cleanly|Can't complete SOCKS|SOCKS5 server|initial SOCKS5"
    r"|SSL_connect|Connection died|in connection to ")


def binary():
    path = os.environ.get("ANMELDEN_BINARY") or str(REPO / "build" / "anmelden")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"no executable tool at {path} (set ANMELDEN_BINARY)")
    return path


def command(*args):
    """The command line that runs the tool with args."""
    return [*shlex.split(os.environ.get("ANMELDEN_EMULATOR", "")), binary(), *args]


def basic(user, password):
    """The Authorization value for these Basic credentials."""
    token = base64.b64encode(f"{user}:{password}".encode("utf-8")).decode("ascii")
    return f"Basic {token}"


def customers(*kunden):
    """A customer list holding these customer objects."""
    return {"kunden": list(kunden)}


def numbered(count):
    """A customer list of count customers named K1, K2, ..."""
    return customers(*({"vorname": f"K{n}"} for n in range(1, count + 1)))


def expected_bodies(count):
    """The registration bodies of numbered(count), in order."""
    return [f"kuvorna=K{n}".encode() for n in range(1, count + 1)]


def bodies(server):
    return [request.body for request in server.requests]


def make_workdir(content=None):
    """A new temporary directory; with content, it holds config.json.

    content is raw bytes written as they are, or a Python object written as JSON
    (UTF-8, non-ASCII characters unescaped). The caller removes the directory.
    """
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="anmelden-e2e-"))
    if content is not None:
        if not isinstance(content, bytes):
            content = json.dumps(content, ensure_ascii=False, indent=1).encode("utf-8")
        (workdir / "config.json").write_bytes(content)
    return workdir


@dataclasses.dataclass
class Result:
    returncode: int
    stdout: bytes
    stderr: bytes

    @property
    def stderr_text(self):
        return self.stderr.decode("utf-8", errors="replace")

    @property
    def first_error_line(self):
        return self.stderr_text.split("\n", 1)[0]


def tool_environment(env=None):
    """The caller's environment without CLEARED_VARIABLES, updated by env (None unsets)."""
    full = {name: value for name, value in os.environ.items() if name not in CLEARED_VARIABLES}
    for name, value in (env or {}).items():
        if value is None:
            full.pop(name, None)
        else:
            full[name] = value
    return full


def run_tool(workdir, env=None, args=(), timeout=RUN_TIMEOUT, stdout=subprocess.PIPE):
    """Runs the tool in workdir; returns its Result. stdout may be a file descriptor."""
    completed = subprocess.run(
        command(*args), cwd=workdir, env=tool_environment(env), stdin=subprocess.DEVNULL,
        stdout=stdout, stderr=subprocess.PIPE, timeout=timeout, check=False)
    return Result(completed.returncode, completed.stdout or b"", completed.stderr)


@dataclasses.dataclass
class Answer:
    """What the scripted server does with one request."""

    status: object = 200  # an int, or a str sent as the status field as it is ("007")
    headers: tuple = ()  # (name, value) pairs, sent in this order
    body: bytes = b""
    close: bool = False  # send "Connection: close" and close the connection after answering
    hang_up: bool = False  # close the connection without any answer
    stop_listening: bool = False  # refuse new connections from now on, then answer
    content_length: bool = True  # add Content-Length (unless headers hold one)
    raw: bytes = None  # send these bytes as they are in place of the answer built from the above
    hold: threading.Event = None  # wait for this (at most SOCKET_TIMEOUT s) before answering

    def encode(self):
        if self.raw is not None:
            return self.raw
        try:
            reason = http.HTTPStatus(int(self.status)).phrase
        except ValueError:
            reason = "Status"
        lines = [f"HTTP/1.1 {self.status} {reason}"]
        lines += [f"{name}: {value}" for name, value in self.headers]
        names = {name.lower() for name, _ in self.headers}
        if self.content_length and "content-length" not in names:
            lines.append(f"Content-Length: {len(self.body)}")
        if self.close:
            lines.append("Connection: close")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + self.body


def redirect(status, location, **kwargs):
    return Answer(status, (("Location", location),), **kwargs)


HANG_UP = Answer(hang_up=True)


def request_bytes(method, target, host, *, body=None, authorization=None, referer=None):
    """A registration request as the tool writes it: the fields in its order, CRLF line ends.

    body None means a request without Content-Length and body (a redirected GET)."""
    lines = [f"{method} {target} HTTP/1.1", f"Host: {host}", f"User-Agent: {USER_AGENT}"]
    if body is not None:
        lines.append(f"Content-Length: {len(body)}")
    if authorization is not None:
        lines.append(f"Authorization: {authorization}")
    lines.append(f"Content-Type: {FORM_TYPE}")
    if referer is not None:
        lines.append(f"Referer: {referer}")
    lines.append("Accept-Encoding: gzip")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + (body or b"")


@dataclasses.dataclass
class Request:
    """One request as the server received it."""

    connection: int  # the number of the connection it came on, from 0
    head: bytes  # request line and header lines with their CRLFs, up to the empty line
    body: bytes

    @property
    def raw(self):
        return self.head + b"\r\n" + self.body

    @property
    def lines(self):
        return self.head.decode("latin-1").split("\r\n")[:-1]

    @property
    def request_line(self):
        return self.lines[0]

    @property
    def method(self):
        return self.request_line.split(" ")[0]

    @property
    def target(self):
        return self.request_line.split(" ")[1]

    @property
    def headers(self):
        """(name, value) pairs in the order received."""
        pairs = []
        for line in self.lines[1:]:
            name, _, value = line.partition(":")
            pairs.append((name, value.strip(" \t")))
        return pairs

    def header(self, name):
        """The value of the first header field of this name (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def header_names(self):
        return [name for name, _ in self.headers]


def as_answer(step):
    """step as an Answer: an int or str stands for Answer(step)."""
    return step if isinstance(step, Answer) else Answer(step)


class Connection:
    """The server's end of one accepted connection, as a handler sees it."""

    def __init__(self, server, sock, number):
        self.server = server
        self.sock = sock
        self.number = number  # connections are numbered from 0 in the order accepted
        self.pending = b""  # what came after the last request or bytes read

    def _receive(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed by the client")
        return chunk

    def exact(self, count):
        """The next count bytes; ConnectionError where the client closes first."""
        while len(self.pending) < count:
            self.pending += self._receive()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def read_request(self):
        """The next HTTP request as a Request; None where the client closed between
        requests. ConnectionError where it closed within one or its head is too long."""
        while b"\r\n\r\n" not in self.pending:
            if len(self.pending) > MAX_HEAD_BYTES:
                raise ConnectionError("request head too long")
            chunk = self.sock.recv(65536)
            if not chunk:
                if self.pending:
                    raise ConnectionError("closed within a request")
                return None
            self.pending += chunk
        end = self.pending.index(b"\r\n\r\n") + 2
        head, self.pending = self.pending[:end], self.pending[end + 2:]
        return Request(self.number, head, self.exact(content_length(head)))

    def send(self, data):
        self.sock.sendall(data)

    def send_and_close(self, data):
        """Sends data (on a plain connection) with the end of the stream right behind
        it, so that the client never sees the one without the other."""
        self.sock.sendall(data, socket.MSG_MORE)
        self.sock.shutdown(socket.SHUT_WR)

    def reset(self):
        """Ends the connection with a TCP reset."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.sock.close()

    def wait_for_close(self, timeout=None):
        """Reads and drops whatever comes until the client closes, the server stops or
        timeout passes (by default the server's connection timeout)."""
        deadline = time.monotonic() + (timeout or self.server.timeout)
        while time.monotonic() < deadline and not self.server.stopping:
            try:
                self.sock.settimeout(0.2)
                if not self.sock.recv(65536):
                    return
            except socket.timeout:
                continue
            finally:
                self.sock.settimeout(self.server.timeout)

    def trickle(self, chunk, interval=0.02, timeout=None):
        """Sends chunk over and over until the client goes away, the server stops or
        timeout passes (by default the server's connection timeout)."""
        deadline = time.monotonic() + (timeout or self.server.timeout)
        while time.monotonic() < deadline and not self.server.stopping:
            self.send(chunk)
            time.sleep(interval)


def _shutdown(sock):
    # socket.socket's own shutdown: on a TLS socket it leaves the TLS state alone, which
    # the connection's thread may be using at that moment.
    try:
        socket.socket.shutdown(sock, socket.SHUT_RDWR)
    except OSError:
        pass


class LoopbackServer:
    """A threaded TCP server on a loopback address (IPv4 or IPv6) with a port the system
    picks: every server of the end-to-end tests is one.

    Each accepted connection gets a thread of its own in which handle(connection) serves
    it as a `Connection`; it is closed when handle returns. By default handle calls
    handler(connection). wrap(sock) may replace the accepted socket first (TLS) or turn
    the connection away (None). stop() shuts every open connection down and waits a
    bounded time for the threads; with a lifetime (seconds) the server stops itself then.
    """

    def __init__(self, handler=None, host="127.0.0.1", timeout=SOCKET_TIMEOUT, lifetime=None):
        self.handler = handler
        self.host = host
        self.timeout = timeout  # seconds a connection waits for the client's next bytes
        self.connections = 0  # how many were accepted so far
        self.errors = []  # unexpected exceptions of handlers, for failure messages
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._refusing = threading.Event()
        self._listener_closed = threading.Event()
        self._sockets = set()
        self._threads = []
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.create_server((host, 0), family=family, backlog=16)
        self._listener.settimeout(POLL)
        self.port = self._listener.getsockname()[1]
        self._watchdog = None
        if lifetime is not None:
            self._watchdog = threading.Timer(lifetime, self.stop)
            self._watchdog.daemon = True
            self._watchdog.start()
        self._acceptor = threading.Thread(target=self._accept_loop, daemon=True)
        self._acceptor.start()

    @property
    def address(self):
        return (self.host, self.port)

    @property
    def stopping(self):
        return self._stopping.is_set()

    def authority(self, host=None):
        """host (by default this server's, bracketed where IPv6) and the port, for a URL."""
        host = host or (f"[{self.host}]" if ":" in self.host else self.host)
        return f"{host}:{self.port}"

    def handle(self, connection):
        self.handler(connection)

    def wrap(self, sock):
        return sock

    def record(self, items, item):
        """Appends item to items, one of this server's lists; returns its number there,
        from 0, the same on whichever connection it came."""
        with self._lock:
            items.append(item)
            return len(items) - 1

    def stop_listening(self):
        """Refuses new connections from now on; returns once the listener is closed."""
        self._refusing.set()
        self._listener_closed.wait(JOIN_TIMEOUT)

    def stop(self):
        self._stopping.set()
        if self._watchdog is not None:
            self._watchdog.cancel()
        if threading.current_thread() is not self._acceptor:
            self._acceptor.join(JOIN_TIMEOUT)
        with self._lock:
            for sock in self._sockets:
                _shutdown(sock)
            threads = [t for t in self._threads if t is not threading.current_thread()]
        for thread in threads:
            thread.join(JOIN_TIMEOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def track(self, sock):
        """sock, to be shut down when the server stops; closed at once if it is stopping."""
        with self._lock:
            if self._stopping.is_set():
                sock.close()
                raise ConnectionError("stopping")
            self._sockets.add(sock)
        return sock

    def forget(self, sock):
        """Shuts sock down and closes it."""
        with self._lock:
            self._sockets.discard(sock)
        _shutdown(sock)
        sock.close()

    def answer_requests(self, conn, script, requests, on_connect=None):
        """Answers the HTTP requests on conn from script, recording them in requests: the
        n-th request recorded gets script[n], one beyond the script has its connection
        closed unanswered. A step of the script is an Answer, an int (its status), or a
        callable(conn) that does what it likes and returns whether to go on serving the
        connection. A CONNECT goes to on_connect(conn, request) where given."""
        while not self.stopping:
            request = conn.read_request()
            if request is None:
                return
            if on_connect is not None and request.method == "CONNECT":
                on_connect(conn, request)
                return
            index = self.record(requests, request)
            step = script[index] if index < len(script) else HANG_UP
            if callable(step):
                if not step(conn):
                    return
                continue
            answer = as_answer(step)
            if answer.hang_up:
                return
            if answer.hold is not None:
                answer.hold.wait(SOCKET_TIMEOUT)
            if answer.stop_listening:
                self.stop_listening()
            conn.send(answer.encode())
            if answer.close:
                return

    def _accept_loop(self):
        try:
            while not self._stopping.is_set() and not self._refusing.is_set():
                try:
                    sock, _ = self._listener.accept()
                except socket.timeout:
                    continue
                sock.settimeout(self.timeout)
                with self._lock:
                    number = self.connections
                    self.connections += 1
                    self._sockets.add(sock)
                    thread = threading.Thread(target=self._run, args=(sock, number), daemon=True)
                    self._threads.append(thread)
                thread.start()
        finally:
            self._listener.close()
            self._listener_closed.set()

    def _run(self, sock, number):
        try:
            served = self.wrap(sock)
            if served is None:
                return
            if served is not sock:
                with self._lock:
                    self._sockets.discard(sock)
                sock = self.track(served)
            self.handle(Connection(self, sock, number))
        except (OSError, ConnectionError):
            pass
        except Exception as error:
            self.errors.append(error)
            raise
        finally:
            self.forget(sock)


class ScriptedServer(LoopbackServer):
    """A threaded loopback HTTP/1.1 server answering requests from a script.

    The n-th request received, on whichever connection, gets script[n]; an int
    in the script stands for Answer(status). Requests beyond the script are
    recorded and their connection is closed unanswered. Connections are kept
    alive between answers unless an answer says otherwise.
    """

    def __init__(self, script=(), host="127.0.0.1"):
        self._script = []
        self.script = script
        self.requests = []
        super().__init__(host=host)

    @property
    def script(self):
        return self._script

    @script.setter
    def script(self, answers):
        """The answers to come; may be set before the requests they answer arrive."""
        # In place: the connections being served read this very list.
        self._script[:] = [as_answer(a) for a in answers]

    def url(self, target=ENDPOINT, host=None, userinfo=None):
        prefix = f"{userinfo}@" if userinfo is not None else ""
        return f"http://{prefix}{self.authority(host)}{target}"

    def handle(self, connection):
        self.answer_requests(connection, self._script, self.requests)


def content_length(head):
    """The Content-Length of a request head, 0 where none or unreadable."""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                return int(value.strip())
            except ValueError:
                return 0
    return 0


def free_port():
    """A loopback port that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def closed_port():
    """A loopback port that was just bound and closed, so connecting to it is refused."""
    return free_port()


class E2ETestCase(unittest.TestCase):
    """Starts servers, makes working directories and runs the tool; cleans up after each test."""

    maxDiff = None
    USER = "kunde"
    PASSWORD = "geheim"

    def serve(self, *script, host="127.0.0.1"):
        server = ScriptedServer(script, host)
        self.addCleanup(server.stop)
        return server

    def workdir(self, content=None):
        workdir = make_workdir(content)
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        return workdir

    def settings(self, server=None, url=None, user=None, password=None):
        """The tool's three settings for this server (or URL) and the test credentials."""
        return {
            "ANMELDEN_URL": url if url is not None else server.url(),
            "ANMELDEN_USER": self.USER if user is None else user,
            "ANMELDEN_PASSWORD": self.PASSWORD if password is None else password,
        }

    def run_tool(self, content, env=None, args=(), **kwargs):
        """Runs the tool on a new working directory holding content as config.json."""
        return run_tool(self.workdir(content), env, args, **kwargs)

    def register(self, content, *script, **settings):
        """Runs the tool on content against a new server answering from script."""
        server = self.serve(*script)
        return server, self.run_tool(content, self.settings(server, **settings))

    def assertFatal(self, result, text):
        """The run ended with the fatal report for the error text (its first line is
        "panic: " and the text, then an empty line), exit status 2."""
        self.assertFatalStartsWith(result, f"{text}\n\n")

    def assertFatalStartsWith(self, result, prefix):
        self.assertEqual(result.returncode, 2, result.stderr_text)
        self.assertTrue(result.stderr_text.startswith(f"panic: {prefix}"),
                        f"expected a report beginning {'panic: ' + prefix!r}, got:\n"
                        f"{result.stderr_text}")
        self.assertNoLibraryText(result)
        self.assertNoSecret(result, self.PASSWORD)

    def assertNoLibraryText(self, result):
        """The report holds no failure text of the HTTP library's own wording."""
        found = LIBRARY_TEXTS.search(result.stderr_text)
        self.assertIsNone(found, f"the library's own text in the report:\n{result.stderr_text}")

    def assertNoSecret(self, result, password):
        """Neither the password nor any Basic credentials made with it show in the output."""
        output = result.stdout + result.stderr
        self.assertNotIn(password.encode("utf-8"), output)
        self.assertNotIn(basic(self.USER, password).split(" ")[1].encode("ascii"), output)

    def assertSucceeded(self, result, stdout):
        self.assertEqual((result.returncode, result.stderr_text, result.stdout),
                         (0, "", stdout))


SKIPPED = 77  # the exit status ctest shows as skipped (SKIP_RETURN_CODE)


def _cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _cases(test)
        else:
            yield test


class _Program(unittest.TestProgram):
    """unittest's own command line and run, which notes the cases it is about to run (a
    suite lets go of each case once it ran)."""

    cases = frozenset()

    def runTests(self):
        self.cases = frozenset(_cases(self.test))
        super().runTests()


def main():
    """Runs the calling file's tests as unittest.main() does, with its command line, and
    prints why each skipped case (or subtest, or module) was skipped. Exits 1 where one
    failed; 77 where none failed and every case was skipped, or the whole module, so that
    ctest shows a file that could not run here as skipped rather than passed; else 0."""
    program = _Program(module="__main__", exit=False)
    result = program.result
    for test, reason in result.skipped:
        print(f"skipped {test}: {reason}", file=sys.stderr)
    if not result.wasSuccessful():
        sys.exit(1)
    skipped_cases = {test for test, _ in result.skipped if test in program.cases}
    if result.skipped and result.testsRun == len(skipped_cases):
        sys.exit(SKIPPED)
    sys.exit(0)
