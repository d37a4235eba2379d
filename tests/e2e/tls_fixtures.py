"""Helpers of the transport and TLS end-to-end tests.

- `make_pki`: a test CA, a second CA nobody trusts, and server certificates,
  made with the openssl command in a temporary directory at test time;
- `PkiTestCase`: a test case base whose class makes such a PKI;
- `PeerServer`: a loopback server, plain or TLS, that hands every connection to
  a handler and records the requests it reads; for TLS it also records what the
  client offered in its ClientHello;
- `scripted`: a handler answering requests from a script;
- `Nginx`: Debian's nginx on a loopback port with TLS and HTTP/2, started from
  a temporary prefix and stopped by its pid.
"""

import dataclasses
import os
import pathlib
import shutil
import socket
import ssl
import subprocess
import tempfile
import time

from harness import ENDPOINT, E2ETestCase, LoopbackServer, free_port

# A connection waits this long for the client's next bytes: longer than a run
# of the tool may last, so that a tool waiting for more than it should runs
# into its own time limit instead of being rescued by the server closing.
PEER_TIMEOUT = 30
HELLO_TIMEOUT = 5
OPENSSL_TIMEOUT = 30


# --- certificates -------------------------------------------------------------

@dataclasses.dataclass
class Pki:
    ca: pathlib.Path  # the CA that runs of the tool trust (SSL_CERT_FILE)
    ca_dir: pathlib.Path  # a directory holding that CA under its hash name (SSL_CERT_DIR)
    server: tuple  # (cert, key) for localhost, 127.0.0.1 and ::1, signed by ca
    other_name: tuple  # (cert, key) for another host name only, signed by ca
    untrusted: tuple  # (cert, key) for localhost and 127.0.0.1, signed by an unknown CA
    self_signed: tuple  # (cert, key), its own issuer
    expired: tuple  # (cert, key) for the loopback names, signed by ca, valid in 2020 only
    not_yet_valid: tuple  # (cert, key) for the loopback names, signed by ca, valid from 2099


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, timeout=OPENSSL_TIMEOUT,
                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def _make_ca(directory, name):
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
             "-subj", f"/CN=anmelden {name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    return directory / f"{name}.pem", directory / f"{name}.key"


def _make_server_cert(directory, name, ca, alt_names):
    ca_cert, ca_key = ca
    (directory / f"{name}.ext").write_text(
        f"subjectAltName={','.join(alt_names)}\n"
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}",
             cwd=directory)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", str(ca_cert), "-CAkey", str(ca_key),
             "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
             "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=directory)
    return directory / f"{name}.pem", directory / f"{name}.key"


def _make_dated_cert(directory, name, ca, alt_names, start, end):
    """A server certificate signed by ca for the time from start to end (as
    YYYYMMDDHHMMSSZ), which only `openssl ca` sets."""
    ca_cert, ca_key = ca
    (directory / f"{name}.ext").write_text(
        f"subjectAltName={','.join(alt_names)}\nbasicConstraints=CA:FALSE\n"
        "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    (directory / f"{name}.cnf").write_text(
        f"[ca]\ndefault_ca = dated\n[dated]\ndatabase = {name}.index\n"
        f"new_certs_dir = .\nserial = {name}.serial\ndefault_md = sha256\npolicy = any\n"
        "[any]\ncommonName = supplied\n")
    (directory / f"{name}.index").write_text("")
    (directory / f"{name}.serial").write_text(os.urandom(8).hex() + "\n")
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}",
             cwd=directory)
    _openssl("ca", "-batch", "-notext", "-config", f"{name}.cnf", "-cert", str(ca_cert),
             "-keyfile", str(ca_key), "-in", f"{name}.csr", "-out", f"{name}.pem",
             "-startdate", start, "-enddate", end, "-extfile", f"{name}.ext", cwd=directory)
    return directory / f"{name}.pem", directory / f"{name}.key"


def make_pki(directory):
    directory = pathlib.Path(directory)
    ca = _make_ca(directory, "ca")
    unknown_ca = _make_ca(directory, "unknown-ca")
    loopback = ("DNS:localhost", "IP:127.0.0.1", "IP:::1")
    ca_dir = directory / "certs"
    ca_dir.mkdir()
    subject_hash = subprocess.run(
        ["openssl", "x509", "-hash", "-noout", "-in", str(ca[0])], check=True,
        timeout=OPENSSL_TIMEOUT, stdout=subprocess.PIPE, text=True).stdout.strip()
    shutil.copy(ca[0], ca_dir / f"{subject_hash}.0")
    return Pki(
        ca=ca[0], ca_dir=ca_dir,
        server=_make_server_cert(directory, "server", ca, loopback),
        other_name=_make_server_cert(directory, "other", ca, ("DNS:registrierung.invalid",)),
        untrusted=_make_server_cert(directory, "untrusted", unknown_ca, loopback[:2]),
        self_signed=_make_ca(directory, "self-signed"),
        expired=_make_dated_cert(directory, "expired", ca, loopback, "20200101000000Z",
                                 "20200102000000Z"),
        not_yet_valid=_make_dated_cert(directory, "not-yet-valid", ca, loopback,
                                       "20990101000000Z", "20990102000000Z"))


def server_context(cert_and_key, alpn=("http/1.1",)):
    """A server-side TLS context; alpn None leaves ALPN out of the handshake."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*map(str, cert_and_key))
    if alpn is not None:
        context.set_alpn_protocols(list(alpn))
    return context


# --- ClientHello --------------------------------------------------------------

@dataclasses.dataclass
class ClientHello:
    server_name: str  # the SNI host name, None where none was sent
    alpn: list  # the protocols offered, in the client's order


def parse_client_hello(data):
    """The ClientHello at the start of data; None while data is incomplete."""
    if len(data) < 5:
        return None
    if data[0] != 0x16:
        raise ValueError(f"not a TLS handshake record: {data[:16]!r}")
    length = int.from_bytes(data[3:5], "big")
    if len(data) < 5 + length:
        return None
    message = data[5:5 + length]
    if message[0] != 1:
        raise ValueError("the first handshake message is not a ClientHello")
    hello = message[4:4 + int.from_bytes(message[1:4], "big")]
    pos = 2 + 32  # client version and random
    pos += 1 + hello[pos]  # session id
    pos += 2 + int.from_bytes(hello[pos:pos + 2], "big")  # cipher suites
    pos += 1 + hello[pos]  # compression methods
    end = pos + 2 + int.from_bytes(hello[pos:pos + 2], "big")
    pos += 2
    server_name, alpn = None, []
    while pos + 4 <= end:
        kind = int.from_bytes(hello[pos:pos + 2], "big")
        size = int.from_bytes(hello[pos + 2:pos + 4], "big")
        body = hello[pos + 4:pos + 4 + size]
        pos += 4 + size
        if kind == 0:  # server_name: list length, name type, name length, name
            server_name = body[5:5 + int.from_bytes(body[3:5], "big")].decode("ascii")
        elif kind == 16:  # application_layer_protocol_negotiation
            i = 2
            while i < 2 + int.from_bytes(body[0:2], "big"):
                alpn.append(body[i + 1:i + 1 + body[i]].decode("ascii"))
                i += 1 + body[i]
    return ClientHello(server_name, alpn)


# --- servers ------------------------------------------------------------------

class PeerServer(LoopbackServer):
    """A loopback server handing each connection, as a harness `Connection`, to
    handler(connection) in a thread of its own; the connection is closed when the
    handler returns. `requests` holds what `scripted` handlers read.

    With a TLS context, the server first records the client's ClientHello
    (`hellos`), then completes the handshake; a failed handshake is recorded in
    `handshake_errors` and ends the connection.
    """

    def __init__(self, handler, host="127.0.0.1", tls=None):
        self.tls = tls
        self.requests = []
        self.hellos = []
        self.handshake_errors = []
        super().__init__(handler, host, timeout=PEER_TIMEOUT)

    def url(self, target=ENDPOINT, host=None):
        scheme = "https" if self.tls else "http"
        return f"{scheme}://{self.authority(host)}{target}"

    def wrap(self, sock):
        if self.tls is None:
            return sock
        deadline = time.monotonic() + HELLO_TIMEOUT
        hello = None
        while hello is None and time.monotonic() < deadline:
            data = sock.recv(65536, socket.MSG_PEEK)
            if not data:
                return None
            hello = parse_client_hello(data)
            if hello is None:
                time.sleep(0.01)
        self.record(self.hellos, hello)
        try:
            return self.tls.wrap_socket(sock, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.record(self.handshake_errors, error)
            return None


def scripted(*script):
    """A handler answering the n-th request of the server, on whichever connection,
    with script[n]: an int (the status), a harness Answer, or a callable(connection)
    that does what it likes and returns whether to go on serving the connection.
    A request beyond the script gets its connection closed unanswered."""

    def handle(connection):
        connection.server.answer_requests(connection, script, connection.server.requests)

    return handle


class PkiTestCase(E2ETestCase):
    """A test case whose class makes a fresh `pki` in a temporary `directory`."""

    DIRECTORY_PREFIX = "anmelden-pki-"

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix=cls.DIRECTORY_PREFIX)
        cls.addClassCleanup(shutil.rmtree, cls.directory, ignore_errors=True)
        cls.pki = make_pki(cls.directory)


# --- nginx --------------------------------------------------------------------

NGINX_LIFETIME = 120  # seconds; nginx ends by then even if the test never stops it
NGINX_START_TIMEOUT = 10

NGINX_CONF = """\
daemon off;
master_process off;
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log info;
events {{ worker_connections 32; }}
http {{
    log_format transport '$server_protocol $connection $request_method "$request_uri" '
                         '$status "$http_authorization" "$content_type" "$content_length" '
                         '"$http_user_agent" "$http_accept_encoding"';
    access_log {d}/access.log transport;
    client_body_temp_path {d}/body;
    proxy_temp_path {d}/proxy;
    fastcgi_temp_path {d}/fastcgi;
    uwsgi_temp_path {d}/uwsgi;
    scgi_temp_path {d}/scgi;
    server {{
        listen 127.0.0.1:{port} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        location = /adduser.php {{ return 200 "ok"; }}
    }}
}}
"""


class Nginx:
    """nginx serving https with HTTP/2 on a loopback port, from a temporary prefix.
    Its access log (`access_log()`) has one line per request:
    protocol, connection number, method, "target", status, then the request's
    "Authorization", "Content-Type", "Content-Length", "User-Agent" and
    "Accept-Encoding" in double quotes."""

    def __init__(self, directory, cert_and_key):
        self.directory = pathlib.Path(directory)
        self.cert, self.key = cert_and_key
        self.process = None
        self.port = None
        executable = shutil.which("nginx") or "/usr/sbin/nginx"
        for _ in range(3):  # the free port may be taken again before nginx binds it
            self.port = free_port()
            conf = self.directory / "nginx.conf"
            conf.write_text(self.config())
            with (self.directory / "stderr.log").open("ab") as stderr:
                self.process = subprocess.Popen(
                    ["timeout", "-k", "5", str(NGINX_LIFETIME), executable, "-p", str(self.directory),
                     "-c", str(conf), "-e", str(self.directory / "error.log")],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
            if self._wait_until_listening():
                return
            self.stop()
        raise RuntimeError(f"nginx did not start:\n{self.error_log()}")

    def config(self):
        """The text of nginx.conf for this prefix, port and certificate."""
        return NGINX_CONF.format(d=self.directory, port=self.port, cert=self.cert, key=self.key)

    def _wait_until_listening(self):
        deadline = time.monotonic() + NGINX_START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def url(self, host="127.0.0.1"):
        return f"https://{host}:{self.port}/adduser.php?domain=Anmeldung&used_table=kunden"

    def access_log(self):
        path = self.directory / "access.log"
        return path.read_text().splitlines() if path.exists() else []

    def error_log(self):
        return "".join((self.directory / name).read_text(errors="replace")
                       for name in ("stderr.log", "error.log") if (self.directory / name).exists())

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
