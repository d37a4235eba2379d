"""Shared helpers of the end-to-end tests.

- customer lists in temporary working directories (`make_workdir`),
- runs of the built tool with a chosen environment (`run_tool`),
- `ScriptedServer`: a loopback HTTP server on raw sockets that records every
  request byte for byte and answers each one from a script of `Answer`s,
- `E2ETestCase`: a unittest base class that ties these together and cleans up.

The tool is found through the environment variable ANMELDEN_BINARY (default:
build/anmelden in the repository).
"""

import base64
import dataclasses
import http
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import threading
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
MAX_HEAD_BYTES = 1 << 20

# Variables of the caller's environment that would change a run; a test sets
# those it needs itself.
CLEARED_VARIABLES = (
    "ANMELDEN_URL", "ANMELDEN_USER", "ANMELDEN_PASSWORD",
    "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
    "NO_PROXY", "no_proxy", "REQUEST_METHOD",
)


def binary():
    path = os.environ.get("ANMELDEN_BINARY") or str(REPO / "build" / "anmelden")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"no executable tool at {path} (set ANMELDEN_BINARY)")
    return path


def basic(user, password):
    """The Authorization value for these Basic credentials."""
    token = base64.b64encode(f"{user}:{password}".encode("utf-8")).decode("ascii")
    return f"Basic {token}"


def customers(*kunden):
    """A customer list holding these customer objects."""
    return {"kunden": list(kunden)}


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
        [binary(), *args], cwd=workdir, env=tool_environment(env), stdin=subprocess.DEVNULL,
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


class ScriptedServer:
    """A threaded loopback HTTP/1.1 server answering requests from a script.

    The n-th request received, on whichever connection, gets script[n]; an int
    in the script stands for Answer(status). Requests beyond the script are
    recorded and their connection is closed unanswered. Connections are kept
    alive between answers unless an answer says otherwise.
    """

    def __init__(self, script=(), host="127.0.0.1"):
        self.host = host
        self.script = script
        self.requests = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._stop_listening = threading.Event()
        self._listener_closed = threading.Event()
        self._connections = set()
        self._threads = []
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        self._listener.bind((host, 0))
        self._listener.listen(16)
        self._listener.settimeout(0.05)
        self.port = self._listener.getsockname()[1]
        self._acceptor = threading.Thread(target=self._accept_loop, daemon=True)
        self._acceptor.start()

    @property
    def script(self):
        return self._script

    @script.setter
    def script(self, answers):
        """The answers to come; may be set before the requests they answer arrive."""
        self._script = [a if isinstance(a, Answer) else Answer(a) for a in answers]

    def url(self, target=ENDPOINT, host=None, userinfo=None):
        host = host or (f"[{self.host}]" if ":" in self.host else self.host)
        prefix = f"{userinfo}@" if userinfo is not None else ""
        return f"http://{prefix}{host}:{self.port}{target}"

    def stop(self):
        self._stopping.set()
        self._acceptor.join(JOIN_TIMEOUT)
        with self._lock:
            for conn in self._connections:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            threads = list(self._threads)
        for thread in threads:
            thread.join(JOIN_TIMEOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _accept_loop(self):
        number = 0
        try:
            while not self._stopping.is_set() and not self._stop_listening.is_set():
                try:
                    conn, _ = self._listener.accept()
                except socket.timeout:
                    continue
                conn.settimeout(SOCKET_TIMEOUT)
                thread = threading.Thread(target=self._serve, args=(conn, number), daemon=True)
                with self._lock:
                    self._connections.add(conn)
                    self._threads.append(thread)
                thread.start()
                number += 1
        finally:
            self._listener.close()
            self._listener_closed.set()

    def _serve(self, conn, number):
        pending = b""

        def receive():
            chunk = conn.recv(65536)
            if not chunk:
                raise ConnectionError("closed by the client")
            return chunk

        try:
            while not self._stopping.is_set():
                while b"\r\n\r\n" not in pending:
                    if len(pending) > MAX_HEAD_BYTES:
                        return
                    pending += receive()
                end = pending.index(b"\r\n\r\n") + 2
                head, pending = pending[:end], pending[end + 2:]
                length = content_length(head)
                while len(pending) < length:
                    pending += receive()
                body, pending = pending[:length], pending[length:]
                with self._lock:
                    index = len(self.requests)
                    self.requests.append(Request(number, head, body))
                    answer = self.script[index] if index < len(self.script) else HANG_UP
                if answer.hang_up:
                    return
                if answer.hold is not None:
                    answer.hold.wait(SOCKET_TIMEOUT)
                if answer.stop_listening:
                    self._stop_listening.set()
                    self._listener_closed.wait(JOIN_TIMEOUT)
                conn.sendall(answer.encode())
                if answer.close:
                    return
        except (OSError, ConnectionError):
            return
        finally:
            with self._lock:
                self._connections.discard(conn)
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()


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
        self.assertNoSecret(result, self.PASSWORD)

    def assertNoSecret(self, result, password):
        """Neither the password nor any Basic credentials made with it show in the output."""
        output = result.stdout + result.stderr
        self.assertNotIn(password.encode("utf-8"), output)
        self.assertNotIn(basic(self.USER, password).split(" ")[1].encode("ascii"), output)

    def assertSucceeded(self, result, stdout):
        self.assertEqual((result.returncode, result.stderr_text, result.stdout),
                         (0, "", stdout))
