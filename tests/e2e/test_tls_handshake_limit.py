"""A server that takes the connection and never answers the TLS handshake: the
run gives up on it after the handshake's ten seconds. Apart from test_tls.py so
that the quick tests need not wait for it."""
# ctest: slow 10

import harness
from harness import numbered
from tls_fixtures import PeerServer, PkiTestCase

HANDSHAKE_RUN_TIMEOUT = 25  # the tool gives up on a handshake after 10 seconds


class TlsHandshakeLimitTest(PkiTestCase):
    DIRECTORY_PREFIX = "anmelden-tls-handshake-"

    def test_handshake_that_never_ends(self):
        hellos = []

        def silent(peer):
            hellos.append(peer.sock.recv(65536))
            peer.wait_for_close()

        server = PeerServer(silent)
        self.addCleanup(server.stop)
        url = server.url().replace("http://", "https://", 1)
        env = self.settings(url=url)
        env.update({"SSL_CERT_FILE": str(self.pki.ca), "SSL_CERT_DIR": None})
        result = self.run_tool(numbered(2), env, timeout=HANDSHAKE_RUN_TIMEOUT)
        self.assertEqual(result.stdout, b"")
        self.assertFatalStartsWith(result, f'Post "{url}": ')
        self.assertEqual(server.connections, 1)
        self.assertTrue(hellos and hellos[0][:1] == b"\x16", hellos)


if __name__ == "__main__":
    harness.main()
