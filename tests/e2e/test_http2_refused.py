"""An HTTP/2 server that refuses the registration request's stream (RST_STREAM
with REFUSED_STREAM), and so says it did not process it: on a connection that
had carried an earlier request, the request goes out once more on a new
connection and the run goes on; a refusal on a new connection ends the run with
a cause that names it. A reset connection, which the HTTP library takes the
same way, keeps the cause of a broken connection and is not sent again. The server
speaks HTTP/2 through python3-h2 over TLS with a test CA made at test time."""

import sys

try:
    import h2.config
    import h2.connection
    import h2.errors
    import h2.events
    import h2.exceptions
except ImportError:
    # python3-h2 is a Debian package; a python3 of its own (pyenv, say) running
    # the tests does not look where Debian keeps such modules.
    sys.path.append("/usr/lib/python3/dist-packages")
    import h2.config
    import h2.connection
    import h2.errors
    import h2.events
    import h2.exceptions

import harness
from harness import numbered
from tls_fixtures import PeerServer, PkiTestCase, server_context

REFUSED = ("the server refused the request without processing it (HTTP/2 REFUSED_STREAM); "
           "it is not sent again")
CLOSED = ("the server closed the connection before answering; the request had been sent, "
          "so it is not sent again")

# What the server does with a request, besides answering it with its status.
REFUSE = "refuse"  # RST_STREAM with REFUSED_STREAM; the connection stays open
RESET = "reset"  # the TCP connection ends with a reset


class Http2Server(PeerServer):
    """A loopback HTTP/2 server over TLS answering the n-th request, on whichever
    connection, with script[n]: a status, REFUSE or RESET. A request beyond the
    script is refused. `requests` holds (connection number, stream id, method) of
    every request's HEADERS frame received."""

    def __init__(self, tls, script):
        self.script = script
        super().__init__(self.serve, tls=tls)

    def serve(self, connection):
        protocol = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding="latin-1"))
        protocol.initiate_connection()
        connection.send(protocol.data_to_send())
        while not self.stopping:
            data = connection.sock.recv(65536)
            if not data:
                return
            try:
                events = protocol.receive_data(data)
            except h2.exceptions.ProtocolError:
                return
            for event in events:
                if isinstance(event, h2.events.RequestReceived):
                    method = dict(event.headers)[":method"]
                    index = self.record(self.requests, (connection.number, event.stream_id, method))
                    step = self.script[index] if index < len(self.script) else REFUSE
                    if step == RESET:
                        connection.send(protocol.data_to_send())
                        connection.reset()
                        return
                    if step == REFUSE:
                        protocol.reset_stream(event.stream_id, h2.errors.ErrorCodes.REFUSED_STREAM)
                    else:
                        protocol.send_headers(event.stream_id, [(":status", str(step)),
                                                                ("content-length", "0")],
                                              end_stream=True)
            connection.send(protocol.data_to_send())


class Http2RefusedTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-h2-"

    def test_a_refused_stream_goes_out_once_more_only_after_a_kept_connection(self):
        # (case, customers, script, standard output, cause or None, the requests'
        # HEADERS as (connection, stream, method))
        cases = [
            ("the first request, on a new connection", 2, [REFUSE], b"", REFUSED,
             [(0, 1, "POST")]),
            ("the second request, on the kept connection", 3, [200, REFUSE, 201, 202],
             b"200\n201\n202\n", None,
             [(0, 1, "POST"), (0, 3, "POST"), (1, 1, "POST"), (1, 3, "POST")]),
            ("refused again on the new connection", 3, [200, REFUSE, REFUSE], b"200\n", REFUSED,
             [(0, 1, "POST"), (0, 3, "POST"), (1, 1, "POST")]),
            ("the kept connection reset instead", 3, [200, RESET], b"200\n", CLOSED,
             [(0, 1, "POST"), (0, 3, "POST")]),
        ]
        for case, count, script, stdout, cause, requests in cases:
            with self.subTest(case):
                server = Http2Server(server_context(self.pki.server, ("h2",)), script)
                self.addCleanup(server.stop)
                env = self.settings(url=server.url())
                env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
                result = self.run_tool(numbered(count), env)
                self.assertEqual(result.stdout, stdout)
                if cause is None:
                    self.assertEqual(result.returncode, 0, result.stderr_text)
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertEqual(result.first_error_line,
                                     f'panic: Post "{server.url()}": {cause}')
                    self.assertFatal(result, f'Post "{server.url()}": {cause}')
                # Each request's HEADERS came once but for the refused one, and
                # the customers after a failure never.
                self.assertEqual(server.requests, requests)

if __name__ == "__main__":
    harness.main()
