"""An HTTP/2 server over TLS (python3-h2) that does to each registration request what
its script says: answer it once its body is in, refuse it (RST_STREAM REFUSED_STREAM,
GOAWAY below its stream), answer it before reading a body over the initial 64 KB window
(with or without RST_STREAM NO_ERROR behind the answer), stop reading its body, or answer
and then allow no more streams. It counts the requests it processed, by the customer
named in the body's first field, so that a test can tell that each customer was
registered exactly once."""

import socket
import sys

try:
    import h2.config
    import h2.connection
    import h2.errors
    import h2.events
    import h2.exceptions
    import h2.settings
except ImportError:
    # python3-h2 is a Debian package; a python3 of its own (pyenv, say) running
    # the tests does not look where Debian keeps such modules.
    sys.path.append("/usr/lib/python3/dist-packages")
    import h2.config
    import h2.connection
    import h2.errors
    import h2.events
    import h2.exceptions
    import h2.settings

from tls_fixtures import PeerServer

# Steps besides a plain status (answered once the whole body is in).
REFUSE = "refuse"  # RST_STREAM REFUSED_STREAM on the request's HEADERS; not processed
GOAWAY = "goaway"  # GOAWAY naming the stream before this one as the last, then close
STALL = "stall"  # take the request, never a byte of its body beyond the first window


def early(status, reset):
    """Answer status, with END_STREAM, on the body's first bytes; with reset, an
    RST_STREAM NO_ERROR follows in the same write (as servers that drop the rest of
    the body do), else the stream's window is never opened again."""
    return ("early", status, reset)


def then_no_streams(status):
    """Answer status once the body is in, then allow no more streams (SETTINGS
    MAX_CONCURRENT_STREAMS 0)."""
    return ("no streams", status)


def customer_of(body):
    """The customer a body is of: the value of its first field (the tests put a
    customer's name in gebdat, whose form key sorts first)."""
    first = body.split(b"&", 1)[0]
    return first.split(b"=", 1)[1].decode("ascii") if b"=" in first else None


class FaultServer(PeerServer):
    """`requests` holds (connection number, stream id, customer, step) of each request
    whose first body bytes came (or whose HEADERS came, for steps that act on them,
    customer None); `processed` the customers whose requests were answered."""

    def __init__(self, tls, script):
        self.script = script
        self.processed = []
        self._steps = 0
        super().__init__(self.serve, tls=tls)

    def next_step(self):
        with self._lock:
            index = self._steps
            self._steps += 1
        return self.script[index] if index < len(self.script) else REFUSE

    def serve(self, connection):
        protocol = h2.connection.H2Connection(
            h2.config.H2Configuration(client_side=False, header_encoding="latin-1"))
        protocol.initiate_connection()
        # The connection's window is ample from the start: only a stream's own window
        # holds back a body the server does not read, never the next stream.
        protocol.increment_flow_control_window(2**30)
        connection.send(protocol.data_to_send())
        streams = {}  # stream id -> [step, body bytes, answered]
        while not self.stopping:
            try:
                data = connection.sock.recv(65536)
            except socket.timeout:
                # A server that takes no more of a body waits for the client to
                # give up, however long it takes.
                continue
            if not data:
                return
            try:
                events = protocol.receive_data(data)
            except h2.exceptions.ProtocolError:
                return
            for event in events:
                if isinstance(event, h2.events.RequestReceived):
                    step = self.next_step()
                    streams[event.stream_id] = [step, b"", False]
                    if step == REFUSE:
                        self.record(self.requests, (connection.number, event.stream_id, None, step))
                        protocol.reset_stream(event.stream_id, h2.errors.ErrorCodes.REFUSED_STREAM)
                    elif step == GOAWAY:
                        self.record(self.requests, (connection.number, event.stream_id, None, step))
                        protocol.close_connection(h2.errors.ErrorCodes.NO_ERROR,
                                                  last_stream_id=max(event.stream_id - 2, 0))
                        connection.send(protocol.data_to_send())
                        connection.wait_for_close(1)
                        return
                elif isinstance(event, h2.events.DataReceived):
                    self.on_data(protocol, connection, streams, event)
                elif isinstance(event, h2.events.StreamEnded):
                    state = streams.get(event.stream_id)
                    if state is None or state[2]:
                        continue
                    step = state[0]
                    if isinstance(step, int):
                        self.answer(protocol, event.stream_id, state, step)
                    elif isinstance(step, tuple) and step[0] == "no streams":
                        self.answer(protocol, event.stream_id, state, step[1])
                        protocol.update_settings(
                            {h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 0})
            connection.send(protocol.data_to_send())

    def on_data(self, protocol, connection, streams, event):
        state = streams.get(event.stream_id)
        if state is None:
            return
        step = state[0]
        # A refused stream's body, sent in the same write as its HEADERS, is
        # not processed: the refusal was recorded when the HEADERS came.
        if step in (REFUSE, GOAWAY):
            return
        first = not state[1]
        if first or len(state[1]) < 64:
            state[1] += event.data
        if first:
            self.record(self.requests, (connection.number, event.stream_id,
                                        customer_of(state[1]), step))
        if step == STALL:
            return
        if isinstance(step, tuple) and step[0] == "early":
            if first:
                self.answer(protocol, event.stream_id, state, step[1])
                if step[2]:
                    protocol.reset_stream(event.stream_id, h2.errors.ErrorCodes.NO_ERROR)
            # The stream's window never opens again: the rest of the body is not read.
            return
        protocol.acknowledge_received_data(event.flow_controlled_length, event.stream_id)

    def answer(self, protocol, stream_id, state, status):
        state[2] = True
        self.record(self.processed, customer_of(state[1]))
        try:
            protocol.send_headers(stream_id, [(":status", str(status)), ("content-length", "0")],
                                  end_stream=True)
        except h2.exceptions.StreamClosedError:
            pass
