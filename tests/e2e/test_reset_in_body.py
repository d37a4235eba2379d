"""A server that resets the connection while a large request body is still on its way,
over HTTP/1.1 on a new connection: the run ends naming the step it was in, sending, and
the customer is not sent again, nor any after it."""

import harness
from harness import ENDPOINT, E2ETestCase, LoopbackServer, customers

BODY_FIELD = 20_000_000  # bytes of one field: the body outlasts every buffer on the way
TAKEN = 1 << 20  # about as much of the body as the server reads before its reset


def reset_within_the_body(connection):
    """Reads the request head and about TAKEN bytes of the body, records the head, and
    resets the connection."""
    data = bytearray()
    while b"\r\n\r\n" not in data or len(data) < TAKEN:
        chunk = connection.sock.recv(65536)
        if not chunk:
            return
        data += chunk
    connection.server.record(connection.server.requests, bytes(data.split(b"\r\n\r\n", 1)[0]))
    connection.reset()


class ResetInBodyTest(E2ETestCase):
    def test_reset_while_the_body_goes_out_names_the_sending(self):
        server = LoopbackServer(reset_within_the_body)
        server.requests = []
        self.addCleanup(server.stop)
        url = f"http://{server.authority()}{ENDPOINT}"
        big = {"vorname": "K1", "nachname": "x" * BODY_FIELD}
        result = self.run_tool(customers(big, {"vorname": "K2"}), self.settings(url=url))
        self.assertEqual(result.stdout, b"")
        self.assertFatal(result, f'Post "{url}": sending the request: connection reset by peer')
        self.assertEqual([head.split(b"\r\n", 1)[0] for head in server.requests],
                         [f"POST {ENDPOINT} HTTP/1.1".encode()])
        self.assertIn(f"Content-Length: {len('kuvorna=K1&kuname=') + BODY_FIELD}".encode(),
                      server.requests[0])
        self.assertEqual(server.connections, 1)


if __name__ == "__main__":
    harness.main()
