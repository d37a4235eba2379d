"""A server that takes the request and then says nothing: the run gives up on it
after five minutes. This takes that long, so it stands alone."""

import unittest

from harness import E2ETestCase, customers
from tls_fixtures import PeerServer, scripted

STALL_RUN_TIMEOUT = 330  # the tool stops waiting for an answer after 300 seconds
SILENCE = 400  # the server stays silent for longer than the run may take


def silent(peer):
    peer.wait_for_close(SILENCE)
    return False


class StallTest(E2ETestCase):
    def test_server_that_never_answers(self):
        server = PeerServer(scripted(200, silent, 200))
        self.addCleanup(server.stop)
        result = self.run_tool(customers({"vorname": "K1"}, {"vorname": "K2"}, {"vorname": "K3"}),
                               self.settings(url=server.url()), timeout=STALL_RUN_TIMEOUT)
        self.assertEqual(result.stdout, b"200\n")
        self.assertFatalStartsWith(result, f'Post "{server.url()}": ')
        self.assertEqual([r.body for r in server.requests], [b"kuvorna=K1", b"kuvorna=K2"])


if __name__ == "__main__":
    unittest.main()
