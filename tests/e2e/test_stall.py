"""A server that takes the request and then says nothing, one that trickles its answer
header one byte a second, and one whose redirect answer stops in the middle of its body:
the run gives up on each five minutes after the request went out, and the redirect is not
followed. This takes that long, so it stands alone, the runs side by side."""

# ctest: slow 300

import threading

import harness
from harness import E2ETestCase, customers
from tls_fixtures import PeerServer, scripted

STALL_RUN_TIMEOUT = 330  # the tool stops waiting for an answer 300 seconds after the request
SILENCE = 400  # the server stays silent for longer than the run may take
HEADER_CAUSE = "no complete answer header within 5 minutes"
REDIRECT_BODY_CAUSE = "no complete redirect body within 5 minutes"


def silent(peer):
    peer.wait_for_close(SILENCE)
    return False


def trickling(peer):
    peer.send(b"HTTP/1.1 200 OK\r\n")
    peer.trickle(b"X", interval=1, timeout=SILENCE)
    return False


def redirect_body_cut_short(peer):
    peer.send(b"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 100\r\n\r\nabc")
    peer.wait_for_close(SILENCE)
    return False


class StallTest(E2ETestCase):
    def test_servers_that_never_finish_the_answer_header(self):
        runs = {}

        def run(name, step, cause):
            server = PeerServer(scripted(200, step, 200))
            self.addCleanup(server.stop)
            result = self.run_tool(
                customers({"vorname": "K1"}, {"vorname": "K2"}, {"vorname": "K3"}),
                self.settings(url=server.url()), timeout=STALL_RUN_TIMEOUT)
            runs[name] = (server, result, cause)

        threads = [threading.Thread(target=run, args=("silent", silent, HEADER_CAUSE)),
                   threading.Thread(target=run, args=("trickling", trickling, HEADER_CAUSE)),
                   threading.Thread(target=run, args=("redirect body cut short",
                                                      redirect_body_cut_short,
                                                      REDIRECT_BODY_CAUSE))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(STALL_RUN_TIMEOUT + 10)
        for name, (server, result, cause) in runs.items():
            with self.subTest(name):
                self.assertEqual(result.stdout, b"200\n")
                self.assertFatal(result, f'Post "{server.url()}": {cause}')
                self.assertEqual([r.body for r in server.requests],
                                 [b"kuvorna=K1", b"kuvorna=K2"])


if __name__ == "__main__":
    harness.main()
