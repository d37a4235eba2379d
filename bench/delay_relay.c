/* A link with a round-trip time, for a kernel without netem: a TCP relay on
 * loopback that holds every chunk it reads for half the round trip before it
 * passes it on, in each direction.
 *
 *   delay_relay -l LISTEN_PORT -u UPSTREAM_PORT -r RTT_MICROSECONDS [-t SECONDS]
 *
 * Listens on 127.0.0.1:LISTEN_PORT; each connection it accepts gets its own
 * connection to 127.0.0.1:UPSTREAM_PORT. A chunk read at time t is written
 * at t + RTT/2, in the order read; an end of stream is passed on once every
 * chunk before it has gone. Bandwidth is not limited. Writes "ready" on
 * standard output once it listens, and ends after SECONDS (default 600) or at
 * SIGTERM. The TCP handshakes themselves are not delayed (the relay accepts
 * at once); everything after them is, TLS handshakes included.
 *
 * One thread and ppoll, whose timeout has nanoseconds; the timer slack is
 * set to 1 ns so that the kernel does not round the wake-ups up by 50 µs.
 * A virtual machine still wakes a sleeping thread 50-100 µs late, so the
 * last 200 µs before a chunk is due are spent polling without sleeping.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kMaxConnections = 32, kChunk = 1 << 16 };
static const uint64_t kSpinNs = 200000;

static void die(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("delay_relay: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(2);
}

static uint64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

struct chunk {
  struct chunk *next;
  uint64_t due;
  size_t len, off;
  char data[];
};

/* One direction of a relayed connection: read from `from`, held, written to `to`. */
struct direction {
  int from, to;
  struct chunk *head, *tail;
  int read_done; /* end of stream read from `from` */
  int shut;      /* end of stream passed on to `to` */
  int blocked;   /* the last write to `to` would have blocked */
};

struct relayed {
  int used;
  struct direction up, down; /* up: client to server */
};

static struct relayed conns[kMaxConnections];
static volatile sig_atomic_t stop;

static void on_term(int sig) {
  (void)sig;
  stop = 1;
}

static void set_options(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

static void free_chunks(struct direction *d) {
  while (d->head) {
    struct chunk *c = d->head;
    d->head = c->next;
    free(c);
  }
  d->tail = NULL;
}

static void close_relayed(struct relayed *r) {
  free_chunks(&r->up);
  free_chunks(&r->down);
  close(r->up.from);
  close(r->up.to);
  r->used = 0;
}

/* Reads what is there; returns -1 when the connection is to be dropped. */
static int read_into(struct direction *d, uint64_t due) {
  char buf[kChunk];
  ssize_t n = read(d->from, buf, sizeof buf);
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  if (n == 0) {
    d->read_done = 1;
    return 0;
  }
  struct chunk *c = malloc(sizeof *c + (size_t)n);
  if (!c) die("out of memory");
  c->next = NULL;
  c->due = due;
  c->len = (size_t)n;
  c->off = 0;
  memcpy(c->data, buf, (size_t)n);
  if (d->tail) d->tail->next = c;
  else d->head = c;
  d->tail = c;
  return 0;
}

/* Writes every chunk that is due; returns -1 when the connection is to be dropped. */
static int pass_on(struct direction *d, uint64_t now) {
  d->blocked = 0;
  while (d->head && d->head->due <= now) {
    struct chunk *c = d->head;
    ssize_t w = send(d->to, c->data + c->off, c->len - c->off, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        d->blocked = 1;
        return 0;
      }
      return -1;
    }
    c->off += (size_t)w;
    if (c->off < c->len) {
      d->blocked = 1;
      return 0;
    }
    d->head = c->next;
    if (!d->head) d->tail = NULL;
    free(c);
  }
  if (!d->head && d->read_done && !d->shut) {
    shutdown(d->to, SHUT_WR);
    d->shut = 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  int listen_port = 0, upstream_port = 0, opt;
  long rtt_us = -1, seconds = 600;
  while ((opt = getopt(argc, argv, "l:u:r:t:")) != -1) {
    switch (opt) {
      case 'l': listen_port = atoi(optarg); break;
      case 'u': upstream_port = atoi(optarg); break;
      case 'r': rtt_us = atol(optarg); break;
      case 't': seconds = atol(optarg); break;
      default: die("usage: delay_relay -l LISTEN_PORT -u UPSTREAM_PORT -r RTT_MICROSECONDS [-t SECONDS]");
    }
  }
  if (listen_port <= 0 || upstream_port <= 0 || rtt_us < 0) die("missing option");
  const uint64_t hold = (uint64_t)rtt_us * 1000u / 2;
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  signal(SIGTERM, on_term);
  signal(SIGINT, on_term);
  signal(SIGPIPE, SIG_IGN);

  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  if (lfd < 0) die("socket: %s", strerror(errno));
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in sa = {.sin_family = AF_INET, .sin_port = htons((unsigned short)listen_port)};
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(lfd, (struct sockaddr *)&sa, sizeof sa) != 0) die("bind: %s", strerror(errno));
  if (listen(lfd, 16) != 0) die("listen: %s", strerror(errno));
  fcntl(lfd, F_SETFL, fcntl(lfd, F_GETFL) | O_NONBLOCK);
  puts("ready");
  fflush(stdout);

  const uint64_t deadline = now_ns() + (uint64_t)seconds * 1000000000u;
  struct pollfd fds[1 + 2 * kMaxConnections];
  int owner[1 + 2 * kMaxConnections]; /* the connection behind each pair of entries */
  while (!stop) {
    uint64_t now = now_ns();
    if (now >= deadline) break;
    uint64_t wake = deadline;
    int nfds = 0;
    fds[nfds++] = (struct pollfd){.fd = lfd, .events = POLLIN};
    for (int i = 0; i < kMaxConnections; i++) {
      struct relayed *r = &conns[i];
      if (!r->used) continue;
      /* Client side: read the way up, write the way down; server side the
       * reverse. A side with nothing to wait for is left out (fd -1), so
       * that a hung-up socket does not wake the loop over and over. */
      short client_events = (short)((r->up.read_done ? 0 : POLLIN) | (r->down.blocked ? POLLOUT : 0));
      short server_events = (short)((r->down.read_done ? 0 : POLLIN) | (r->up.blocked ? POLLOUT : 0));
      owner[nfds] = i;
      fds[nfds++] = (struct pollfd){.fd = client_events ? r->up.from : -1, .events = client_events};
      owner[nfds] = i;
      fds[nfds++] = (struct pollfd){.fd = server_events ? r->down.from : -1, .events = server_events};
      struct direction *ds[2] = {&r->up, &r->down};
      for (int k = 0; k < 2; k++)
        if (ds[k]->head && !ds[k]->blocked && ds[k]->head->due < wake) wake = ds[k]->head->due;
    }
    uint64_t wait = wake > now + kSpinNs ? wake - now - kSpinNs : 0;
    struct timespec ts = {.tv_sec = (time_t)(wait / 1000000000u), .tv_nsec = (long)(wait % 1000000000u)};
    if (ppoll(fds, (nfds_t)nfds, &ts, NULL) < 0 && errno != EINTR) die("ppoll: %s", strerror(errno));
    now = now_ns();

    if (fds[0].revents & POLLIN) {
      int cfd;
      while ((cfd = accept(lfd, NULL, NULL)) >= 0) {
        int slot = -1;
        for (int i = 0; i < kMaxConnections && slot < 0; i++)
          if (!conns[i].used) slot = i;
        int ufd = slot < 0 ? -1 : socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in ua = {.sin_family = AF_INET, .sin_port = htons((unsigned short)upstream_port)};
        ua.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (ufd < 0 || connect(ufd, (struct sockaddr *)&ua, sizeof ua) != 0) {
          if (ufd >= 0) close(ufd);
          close(cfd);
          continue;
        }
        set_options(cfd);
        set_options(ufd);
        conns[slot] = (struct relayed){.used = 1, .up = {.from = cfd, .to = ufd}, .down = {.from = ufd, .to = cfd}};
      }
    }
    for (int f = 1; f < nfds; f += 2) {
      /* fds[f] is a client socket, fds[f + 1] its server socket. */
      struct relayed *r = &conns[owner[f]];
      int drop = 0;
      if ((fds[f].revents & (POLLIN | POLLHUP | POLLERR)) && !r->up.read_done)
        drop |= read_into(&r->up, now + hold);
      if ((fds[f + 1].revents & (POLLIN | POLLHUP | POLLERR)) && !r->down.read_done)
        drop |= read_into(&r->down, now + hold);
      if (drop) close_relayed(r);
    }
    for (int i = 0; i < kMaxConnections; i++) {
      struct relayed *r = &conns[i];
      if (!r->used) continue;
      if (pass_on(&r->up, now) < 0 || pass_on(&r->down, now) < 0 || (r->up.shut && r->down.shut))
        close_relayed(r);
    }
  }
  for (int i = 0; i < kMaxConnections; i++)
    if (conns[i].used) close_relayed(&conns[i]);
  close(lfd);
  return 0;
}
