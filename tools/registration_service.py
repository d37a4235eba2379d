#!/usr/bin/env python3
"""A small local registration service for trying anmelden and for its tests.

It takes the registration request at POST /adduser.php?domain=Anmeldung&used_table=kunden,
checks the Basic credentials given at start, and stores each registration in a
SQLite database.

  serve:  registration_service.py [serve] --db PATH --user NAME
              [--password-env VAR | --password-file PATH] [--host 127.0.0.1] [--port 0]
              [--lose-answer N]
          The password is read from the environment variable VAR (default
          REGISTRATION_SERVICE_PASSWORD) or from the first line of a file, never
          from the command line. The first line on standard output is the port
          the service listens on; requests are logged to standard error.
          --lose-answer N stores the N-th registration and then closes its
          connection without an answer, as a connection that breaks would: to
          try how a failed run goes on.
  list:   registration_service.py list --db PATH
          Prints every stored registration, one line each.
"""

import argparse
import base64
import binascii
import datetime
import hmac
import http.server
import json
import os
import pathlib
import signal
import sqlite3
import sys
import threading
import urllib.parse

ENDPOINT_PATH = "/adduser.php"
ENDPOINT_QUERY = {"domain": ["Anmeldung"], "used_table": ["kunden"]}
# The form keys of a registration, in the order the list shows them.
FORM_KEYS = ("kuvorna", "kuname", "kustras", "kuplz", "kuort", "kutel", "kugebdat", "kusex")
MAX_BODY_BYTES = 64 * 1024
MAX_FORM_FIELDS = 100
IDLE_TIMEOUT_SECONDS = 30
DEFAULT_PASSWORD_ENV = "REGISTRATION_SERVICE_PASSWORD"

SCHEMA = """
CREATE TABLE IF NOT EXISTS registrations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL,
  kuvorna TEXT, kuname TEXT, kustras TEXT, kuplz TEXT,
  kuort TEXT, kutel TEXT, kugebdat TEXT, kusex TEXT
)
"""


class Store:
    """The registrations table, shared by the request threads."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._db = sqlite3.connect(path, check_same_thread=False)
        with self._db:
            self._db.execute(SCHEMA)

    def add(self, fields):
        received_at = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
        columns = ", ".join(("received_at",) + FORM_KEYS)
        marks = ", ".join("?" * (1 + len(FORM_KEYS)))
        values = [received_at] + [fields.get(key) for key in FORM_KEYS]
        with self._lock, self._db:
            cursor = self._db.execute(
                f"INSERT INTO registrations ({columns}) VALUES ({marks})", values)
            return cursor.lastrowid

    def close(self):
        with self._lock:
            self._db.close()


class Credentials:
    def __init__(self, user, password):
        # surrogateescape gives back the bytes of a value that was not valid UTF-8.
        self._user = user.encode("utf-8", "surrogateescape")
        self._password = password.encode("utf-8", "surrogateescape")

    def check(self, header):
        """True when the Authorization header carries exactly these Basic credentials."""
        if header is None:
            return False
        scheme, _, token = header.strip().partition(" ")
        if scheme.lower() != "basic":
            return False
        try:
            decoded = base64.b64decode(token.strip(), validate=True)
        except (binascii.Error, ValueError):
            return False
        user, colon, password = decoded.partition(b":")
        # Both comparisons always run, so the time taken tells nothing about which failed.
        user_ok = hmac.compare_digest(user, self._user)
        password_ok = hmac.compare_digest(password, self._password)
        return bool(colon) and user_ok and password_ok


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = IDLE_TIMEOUT_SECONDS

    def version_string(self):
        return "registration-service/1.0"

    def do_POST(self):
        body = self._read_body()
        if body is None:
            return
        path, _, query = self.path.partition("?")
        if path != ENDPOINT_PATH:
            self._reply(404, "not found\n")
            return
        if urllib.parse.parse_qs(query, keep_blank_values=True) != ENDPOINT_QUERY:
            self._reply(404, "unknown domain or table\n")
            return
        if not self.server.credentials.check(self.headers.get("Authorization")):
            self._reply(401, "unauthorized\n",
                        [("WWW-Authenticate", 'Basic realm="Anmeldung", charset="UTF-8"')])
            return
        try:
            pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True,
                                           strict_parsing=False, encoding="utf-8",
                                           errors="replace", max_num_fields=MAX_FORM_FIELDS)
        except (UnicodeDecodeError, ValueError):
            self._reply(400, "malformed form\n")
            return
        fields = {}
        for key, value in pairs:
            if key in FORM_KEYS:
                fields.setdefault(key, value)
        number = self.server.store.add(fields)
        if number == self.server.lose_answer:
            self.close_connection = True
            return
        self._reply(200, f"registered {number}\n")

    def do_GET(self):
        self._other_method()

    do_HEAD = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_GET

    def _other_method(self):
        if self._read_body() is None:
            return
        if self.path.partition("?")[0] != ENDPOINT_PATH:
            self._reply(404, "not found\n")
        else:
            self._reply(405, "method not allowed\n", [("Allow", "POST")])

    def _read_body(self):
        """The request body, or None after an error answer that ends the connection."""
        if "Transfer-Encoding" in self.headers:
            self._reply(411, "length required\n", close=True)
            return None
        length = self.headers.get("Content-Length", "0").strip()
        if not length.isdigit():
            self._reply(400, "bad Content-Length\n", close=True)
            return None
        if int(length) > MAX_BODY_BYTES:
            self._reply(413, "request too large\n", close=True)
            return None
        body = self.rfile.read(int(length))
        if len(body) != int(length):
            self.close_connection = True
            return None
        return body

    def _reply(self, status, text, headers=(), close=False):
        data = text.encode("utf-8")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, store, credentials, lose_answer=None):
        self.store = store
        self.credentials = credentials
        self.lose_answer = lose_answer
        super().__init__(address, Handler)


def read_password(args):
    if args.password_file is not None:
        with open(args.password_file, encoding="utf-8") as f:
            return f.readline().rstrip("\r\n")
    password = os.environ.get(args.password_env)
    if password is None:
        raise SystemExit(f"registration_service: environment variable {args.password_env} "
                         "is not set (it holds the service password)")
    return password


def serve(args):
    password = read_password(args)
    store = Store(args.db)
    server = Server((args.host, args.port), store, Credentials(args.user, password),
                    args.lose_answer)
    # SIGTERM ends the service the same way as Ctrl-C.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        print(server.server_address[1], flush=True)
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        store.close()


def list_registrations(args):
    path = pathlib.Path(args.db)
    if not path.is_file():
        raise SystemExit(f"registration_service: no database at {args.db}")
    db = sqlite3.connect(path.resolve().as_uri() + "?mode=ro", uri=True)
    try:
        rows = db.execute(
            f"SELECT id, received_at, {', '.join(FORM_KEYS)} FROM registrations ORDER BY id")
        for number, received_at, *values in rows:
            fields = " ".join(f"{key}={json.dumps(value, ensure_ascii=False)}"
                              for key, value in zip(FORM_KEYS, values) if value is not None)
            print(f"{number} {received_at} {fields}".rstrip())
    finally:
        db.close()


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="registration_service.py",
        description="Local registration service: stores registrations in SQLite.")
    commands = parser.add_subparsers(dest="command")
    serve_parser = commands.add_parser("serve", help="answer registrations (the default)")
    serve_parser.add_argument("--db", required=True, help="SQLite database file")
    serve_parser.add_argument("--user", required=True, help="the user name to accept")
    source = serve_parser.add_mutually_exclusive_group()
    source.add_argument("--password-env", default=DEFAULT_PASSWORD_ENV, metavar="VAR",
                        help=f"environment variable holding the password "
                             f"(default {DEFAULT_PASSWORD_ENV})")
    source.add_argument("--password-file", metavar="PATH",
                        help="file whose first line is the password")
    serve_parser.add_argument("--host", default="127.0.0.1", help="address to bind")
    serve_parser.add_argument("--port", type=port_number, default=0,
                              help="port (0: any free port)")
    serve_parser.add_argument("--lose-answer", type=int, metavar="N",
                              help="store the N-th registration, then close its connection "
                                   "without an answer")
    list_parser = commands.add_parser("list", help="print the stored registrations")
    list_parser.add_argument("--db", required=True, help="SQLite database file")
    if not argv or argv[0] not in ("serve", "list", "-h", "--help"):
        argv = ["serve"] + list(argv)
    return parser.parse_args(argv)


def port_number(text):
    if not text.isdigit() or int(text) > 65535:
        raise argparse.ArgumentTypeError(f"not a port number: {text!r}")
    return int(text)


def main(argv):
    args = parse_args(argv)
    try:
        if args.command == "list":
            list_registrations(args)
        else:
            serve(args)
    except (OSError, ValueError, sqlite3.Error) as error:
        raise SystemExit(f"registration_service: {error}") from None


if __name__ == "__main__":
    main(sys.argv[1:])
