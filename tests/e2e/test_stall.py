"""A server that takes the request and then says nothing, and one that trickles its
answer header one byte a second: the run gives up on each five minutes after the
request went out. This takes that long, so it stands alone, the two runs side by side."""
# ctest: slow 300

import threading
import unittest

from harness import E2ETestCase, customers
from tls_fixtures import PeerServer, scripted

STALL_RUN_TIMEOUT = 330  # the tool stops waiting for an answer 300 seconds after the request
SILENCE = 400  # the server stays silent for longer than the run may take
HEADER_CAUSE = "no complete answer header within 5 minutes"


def silent(peer):
    peer.wait_for_close(SILENCE)
    return False


def trickling(peer):
    peer.send(b"HTTP/1.1 200 OK\r\n")
    peer.trickle(b"X", interval=1, timeout=SILENCE)
    return False


class StallTest(E2ETestCase):
    def test_servers_that_never_finish_the_answer_header(self):
        runs = {}

        def run(name, step):
            server = PeerServer(scripted(200, step, 200))
            self.addCleanup(server.stop)
            result = self.run_tool(
                customers({"vorname": "K1"}, {"vorname": "K2"}, {"vorname": "K3"}),
                self.settings(url=server.url()), timeout=STALL_RUN_TIMEOUT)
            runs[name] = (server, result)

        threads = [threading.Thread(target=run, args=("silent", silent)),
                   threading.Thread(target=run, args=("trickling", trickling))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(STALL_RUN_TIMEOUT + 10)
        for name in ("silent", "trickling"):
            with self.subTest(name):
                server, result = runs[name]
                self.assertEqual(result.stdout, b"200\n")
                self.assertFatal(result, f'Post "{server.url()}": {HEADER_CAUSE}')
                self.assertEqual([r.body for r in server.requests],
                                 [b"kuvorna=K1", b"kuvorna=K2"])


if __name__ == "__main__":
    unittest.main()
