#!/usr/bin/env python3
"""Records the debug streams of tests/http/debug_streams again with the system's
libcurl: builds tools/record_debug_stream.c, and for each case starts the scripted
HTTP/2 server of the end-to-end tests (tests/e2e/h2_faults.py) on loopback, runs the
recorder against it and writes tests/http/debug_streams/libcurl<7|8>/<case>.txt.

    tools/record_fixtures.py              # record with this machine's libcurl
    tools/record_fixtures.py --print      # print the recordings instead (for a root
                                          # that is removed after, see below)
    tools/record_fixtures.py --from-log LOG   # write the recordings printed in LOG

Needs cc, libcurl's headers (libcurl4-openssl-dev), python3-h2 and openssl. For
libcurl 8 from a Debian 12 machine:

    scripts/test-in-root debian13 bash -c 'apt-get update -qq && apt-get install -qq -y \\
        --no-install-recommends gcc libc6-dev libcurl4-openssl-dev python3-h2 openssl \\
        >/dev/null && tools/record_fixtures.py --print' >log
    tools/record_fixtures.py --from-log log
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from h2_faults import GOAWAY, REFUSE, FaultServer, early, then_no_streams  # noqa: E402
from tls_fixtures import make_pki, server_context  # noqa: E402

FIXTURES = ROOT / "tests" / "http" / "debug_streams"
LARGE = 200_000  # past the 64 KB window a stream has before the server opens it

# case: (what the server does, the server's script, performs, body bytes)
CASES = {
    "normal": ("two requests answered on one connection", [200, 200], 2, 100),
    "refused_kept": ("the second request refused (RST_STREAM REFUSED_STREAM) on the "
                     "connection that carried the first", [200, REFUSE, 200], 2, 100),
    "refused_new": ("the first request refused on its new connection", [REFUSE, 200], 1, 100),
    "goaway_kept": ("a GOAWAY below the second request's stream, on the connection that "
                    "carried the first", [200, GOAWAY, 200], 2, 100),
    "goaway_new": ("a GOAWAY below the first request's stream on its new connection",
                   [GOAWAY, 200], 1, 100),
    "max_streams_0": ("SETTINGS MAX_CONCURRENT_STREAMS 0 after the first answer",
                      [then_no_streams(200), 200], 2, 100),
    "early_200": ("a complete 200 on the body's first bytes, the rest of the 200 KB body "
                  "never read", [early(200, False)], 1, LARGE),
    "early_200_reset": ("a complete 200 on the body's first bytes with RST_STREAM NO_ERROR "
                        "behind it in the same write", [early(200, True)], 1, LARGE),
}
MARK = "=== fixture "


def build_recorder(directory):
    recorder = pathlib.Path(directory) / "record_debug_stream"
    subprocess.run(["cc", "-O1", "-o", str(recorder), str(ROOT / "tools" / "record_debug_stream.c"),
                    "-lcurl"], check=True, timeout=120)
    return recorder


def record(recorder, pki, case):
    description, script, performs, body = CASES[case]
    server = FaultServer(server_context(pki.server, ("h2",)), script)
    try:
        run = subprocess.run([str(recorder), server.url(), str(performs), str(body), str(pki.ca), "3"],
                             check=True, timeout=120, stdout=subprocess.PIPE, text=True)
    finally:
        server.stop()
    return f"# {case}: {description}\n{run.stdout}"


def generation(recording):
    found = re.search(r"^# libcurl (\d+)\.", recording, re.M)
    return f"libcurl{found.group(1)}"


def write(case, recording):
    path = FIXTURES / generation(recording) / f"{case}.txt"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(recording)
    print(f"wrote {path.relative_to(ROOT)}")


def from_log(log):
    """The recordings that --print wrote into LOG, among whatever else it holds."""
    case, lines = None, []
    for line in pathlib.Path(log).read_text().splitlines():
        if line.startswith(MARK):
            if case:
                write(case, "\n".join(lines) + "\n")
            case, lines = line[len(MARK):].strip(), []
            if case == "end":
                case = None
        elif case:
            lines.append(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--print", action="store_true", help="print the recordings")
    parser.add_argument("--from-log", metavar="LOG", help="write the recordings printed in LOG")
    parser.add_argument("cases", nargs="*", help="cases to record (all by default)")
    args = parser.parse_args()
    if args.from_log:
        from_log(args.from_log)
        return
    with tempfile.TemporaryDirectory(prefix="anmelden-record-") as directory:
        recorder = build_recorder(directory)
        pki = make_pki(directory)
        for case in args.cases or CASES:
            recording = record(recorder, pki, case)
            if args.print:
                print(f"{MARK}{case}\n{recording}", end="")
            else:
                write(case, recording)
        if args.print:
            print(f"{MARK}end")


if __name__ == "__main__":
    main()
