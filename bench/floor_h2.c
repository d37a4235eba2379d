/* The floor for registrations over https with HTTP/2: a client that does the
 * least any client can do there. One TLS connection (OpenSSL, ALPN h2, the
 * certificate checked against the default verify paths, so SSL_CERT_FILE
 * names the CA); every request's frames built up front; each request goes out
 * in one SSL_write (HEADERS, then DATA with END_STREAM) and its answer is read
 * up to the frame that ends its stream, one stream after the other.
 *
 *   floor_h2 -a ADDR -p PORT -H AUTHORITY -P PATH -A USER_AGENT -b BASIC_B64 -f BODIES
 *
 * The header fields are the ones anmelden sends (:method, :scheme,
 * :authority, :path, user-agent, content-length, authorization,
 * content-type, accept-encoding). The fields that stay the same go into the
 * server's HPACK table with the first request and are one byte each after
 * it; content-length is sent literally, never indexed. The windows are
 * opened wide at the start, so no WINDOW_UPDATE is needed later. The status
 * of each answer is printed on its own line, one write per line. Any failure
 * ends the run with a message on stderr and exit status 2.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kData = 0x0, kHeaders = 0x1, kRstStream = 0x3, kSettings = 0x4, kPing = 0x6, kGoaway = 0x7 };
enum { kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4, kPadded = 0x8, kPriority = 0x20 };

static void die(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("floor_h2: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  unsigned long e = ERR_get_error();
  if (e) fprintf(stderr, "floor_h2: %s\n", ERR_error_string(e, NULL));
  exit(2);
}

static char *read_file(const char *path, size_t *size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) die("open %s: %s", path, strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) die("stat %s: %s", path, strerror(errno));
  size_t cap = (size_t)st.st_size, len = 0;
  char *buf = malloc(cap + 1);
  if (!buf) die("out of memory");
  while (len < cap) {
    ssize_t n = read(fd, buf + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read %s: %s", path, strerror(errno));
    if (n == 0) break;
    len += (size_t)n;
  }
  close(fd);
  *size = len;
  return buf;
}

/* A growing byte buffer for the requests. */
struct bytes {
  unsigned char *p;
  size_t len, cap;
};

static void put(struct bytes *b, const void *data, size_t n) {
  if (b->len + n > b->cap) {
    b->cap = (b->len + n) * 2;
    b->p = realloc(b->p, b->cap);
    if (!b->p) die("out of memory");
  }
  memcpy(b->p + b->len, data, n);
  b->len += n;
}

static void put_byte(struct bytes *b, unsigned v) {
  unsigned char c = (unsigned char)v;
  put(b, &c, 1);
}

static void put_frame_header(struct bytes *b, size_t len, unsigned type, unsigned flags, uint32_t stream) {
  unsigned char h[9] = {(unsigned char)(len >> 16), (unsigned char)(len >> 8), (unsigned char)len,
                        (unsigned char)type, (unsigned char)flags, (unsigned char)(stream >> 24),
                        (unsigned char)(stream >> 16), (unsigned char)(stream >> 8), (unsigned char)stream};
  put(b, h, sizeof h);
}

/* HPACK integer with an N-bit prefix whose upper bits are `first`. */
static void put_int(struct bytes *b, unsigned first, int prefix_bits, size_t v) {
  size_t max = ((size_t)1 << prefix_bits) - 1;
  if (v < max) {
    put_byte(b, first | (unsigned)v);
    return;
  }
  put_byte(b, first | (unsigned)max);
  v -= max;
  while (v >= 128) {
    put_byte(b, (unsigned)(v % 128 + 128));
    v /= 128;
  }
  put_byte(b, (unsigned)v);
}

static void put_string(struct bytes *b, const char *s, size_t n) {
  put_int(b, 0x00, 7, n); /* no Huffman coding */
  put(b, s, n);
}

/* Literal field with incremental indexing, the name from the static table. */
static void put_indexed_name(struct bytes *b, unsigned name_index, const char *value) {
  put_int(b, 0x40, 6, name_index);
  put_string(b, value, strlen(value));
}

/* The TLS connection and what has been read from it. */
static SSL *ssl;
static unsigned char rbuf[1 << 16];
static size_t rbeg, rend;

static void send_all(const void *p, size_t n) {
  if (n == 0) return;
  if (SSL_write(ssl, p, (int)n) != (int)n) die("SSL_write failed");
}

static void need(size_t n) {
  if (rend - rbeg >= n) return;
  if (rbeg > 0) {
    memmove(rbuf, rbuf + rbeg, rend - rbeg);
    rend -= rbeg;
    rbeg = 0;
  }
  if (n > sizeof rbuf) die("frame too large");
  while (rend < n) {
    int got = SSL_read(ssl, rbuf + rend, (int)(sizeof rbuf - rend));
    if (got <= 0) die("connection closed by the server (SSL_read: %d)", SSL_get_error(ssl, got));
    rend += (size_t)got;
  }
}

/* The status code from the header block nginx sends: ":status" indexed in
 * the static table (200, 204, 206, 304, 400, 404, 500), or literal with the
 * name indexed and three raw digits. */
static int status_of(const unsigned char *p, size_t n) {
  static const int indexed[] = {200, 204, 206, 304, 400, 404, 500};
  if (n >= 1 && p[0] >= 0x88 && p[0] <= 0x8e) return indexed[p[0] - 0x88];
  if (n >= 5 && (p[0] == 0x48 || p[0] == 0x08) && p[1] == 3) return (p[2] - '0') * 100 + (p[3] - '0') * 10 + (p[4] - '0');
  die("cannot read the :status of an answer (first byte 0x%02x)", n ? p[0] : 0);
  return 0;
}

/* Reads frames until the one that ends `stream`; returns the answer's status. */
static int read_answer(uint32_t stream) {
  int status = 0;
  for (;;) {
    need(9);
    const unsigned char *h = rbuf + rbeg;
    size_t len = (size_t)h[0] << 16 | (size_t)h[1] << 8 | h[2];
    unsigned type = h[3], flags = h[4];
    uint32_t id = ((uint32_t)h[5] << 24 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 8 | h[8]) & 0x7fffffffu;
    need(9 + len);
    const unsigned char *payload = rbuf + rbeg + 9;
    rbeg += 9 + len;
    if (type == kSettings && !(flags & kAck)) {
      static const unsigned char ack[9] = {0, 0, 0, kSettings, kAck, 0, 0, 0, 0};
      send_all(ack, sizeof ack);
    } else if (type == kPing && !(flags & kAck)) {
      if (len != 8) die("PING of %zu bytes", len);
      unsigned char pong[17] = {0, 0, 8, kPing, kAck, 0, 0, 0, 0};
      memcpy(pong + 9, payload, 8);
      send_all(pong, sizeof pong);
    } else if (type == kGoaway) {
      die("GOAWAY from the server");
    } else if (type == kRstStream && id == stream) {
      die("the server reset stream %u", stream);
    } else if (type == kHeaders && id == stream) {
      if (!(flags & kEndHeaders)) die("answer header in CONTINUATION frames");
      size_t skip = 0, pad = 0;
      if (flags & kPadded) pad = payload[skip++];
      if (flags & kPriority) skip += 5;
      if (skip + pad > len) die("bad HEADERS frame");
      status = status_of(payload + skip, len - skip - pad);
      if (flags & kEndStream) return status;
    } else if (type == kData && id == stream && (flags & kEndStream)) {
      if (!status) die("answer data before its header");
      return status;
    }
  }
}

int main(int argc, char **argv) {
  const char *addr = "127.0.0.1", *authority = NULL, *path = NULL, *agent = NULL;
  const char *basic = NULL, *bodies_path = NULL;
  int port = 0, opt;
  while ((opt = getopt(argc, argv, "a:p:H:P:A:b:f:")) != -1) {
    switch (opt) {
      case 'a': addr = optarg; break;
      case 'p': port = atoi(optarg); break;
      case 'H': authority = optarg; break;
      case 'P': path = optarg; break;
      case 'A': agent = optarg; break;
      case 'b': basic = optarg; break;
      case 'f': bodies_path = optarg; break;
      default: die("usage: floor_h2 -a ADDR -p PORT -H AUTHORITY -P PATH -A AGENT -b B64 -f BODIES");
    }
  }
  if (!authority || !path || !agent || !basic || !bodies_path || port <= 0)
    die("missing option (see the comment at the top of floor_h2.c)");

  /* Every request's frames, built up front into one buffer. */
  size_t bodies_len;
  char *bodies = read_file(bodies_path, &bodies_len);
  struct bytes out = {0}, block = {0};
  size_t count = 0;
  for (size_t i = 0; i < bodies_len; i++) count += bodies[i] == '\n';
  size_t *start = malloc((count + 2) * sizeof *start);
  if (!start) die("out of memory");
  char authorization[512], length[32];
  snprintf(authorization, sizeof authorization, "Basic %s", basic);
  size_t n = 0;
  for (char *line = bodies; line < bodies + bodies_len; n++) {
    char *eol = memchr(line, '\n', (size_t)(bodies + bodies_len - line));
    if (!eol) eol = bodies + bodies_len;
    size_t blen = (size_t)(eol - line);
    uint32_t stream = (uint32_t)(2 * n + 1);
    block.len = 0;
    put_byte(&block, 0x83); /* :method POST */
    put_byte(&block, 0x87); /* :scheme https */
    if (n == 0) {
      /* Into the dynamic table in this order: the last one ends up at 62. */
      put_indexed_name(&block, 1, authority);
      put_indexed_name(&block, 4, path);
      put_indexed_name(&block, 58, agent);
      put_indexed_name(&block, 23, authorization);
      put_indexed_name(&block, 31, "application/x-www-form-urlencoded");
      put_indexed_name(&block, 16, "gzip");
    } else {
      static const unsigned char again[] = {0x80 | 67, 0x80 | 66, 0x80 | 65, 0x80 | 64, 0x80 | 63, 0x80 | 62};
      put(&block, again, sizeof again);
    }
    snprintf(length, sizeof length, "%zu", blen);
    put_int(&block, 0x00, 4, 28); /* content-length, literal, not indexed */
    put_string(&block, length, strlen(length));
    start[n] = out.len;
    put_frame_header(&out, block.len, kHeaders, kEndHeaders, stream);
    put(&out, block.p, block.len);
    put_frame_header(&out, blen, kData, kEndStream, stream);
    put(&out, line, blen);
    line = eol + 1;
  }
  start[n] = out.len;
  free(bodies);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) die("socket: %s", strerror(errno));
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in sa = {.sin_family = AF_INET, .sin_port = htons((unsigned short)port)};
  if (inet_pton(AF_INET, addr, &sa.sin_addr) != 1) die("bad address %s", addr);
  if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) die("connect: %s", strerror(errno));

  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx || SSL_CTX_set_default_verify_paths(ctx) != 1) die("cannot set up TLS");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  static const unsigned char alpn[] = {2, 'h', '2'};
  if (SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn) != 0) die("cannot offer h2");
  ssl = SSL_new(ctx);
  if (!ssl) die("SSL_new failed");
  /* The certificate must be for the host the client connects to. */
  char host[256];
  snprintf(host, sizeof host, "%s", authority);
  char *colon = strrchr(host, ':');
  if (colon) *colon = '\0';
  X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1) {
    if (X509_VERIFY_PARAM_set1_host(param, host, 0) != 1) die("cannot check the host %s", host);
    SSL_set_tlsext_host_name(ssl, host);
  }
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) die("TLS handshake failed");
  const unsigned char *chosen;
  unsigned chosen_len;
  SSL_get0_alpn_selected(ssl, &chosen, &chosen_len);
  if (chosen_len != 2 || memcmp(chosen, "h2", 2) != 0) die("the server did not choose h2");

  /* Preface, our settings (no push, stream windows as wide as they go) and
   * the connection's window opened as wide; the first request goes with them. */
  struct bytes hello = {0};
  put(&hello, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24);
  put_frame_header(&hello, 12, kSettings, 0, 0);
  static const unsigned char settings[12] = {0, 2, 0, 0, 0, 0, 0, 4, 0x7f, 0xff, 0xff, 0xff};
  put(&hello, settings, sizeof settings);
  put_frame_header(&hello, 4, 0x8, 0, 0);
  uint32_t increment = 0x7fffffffu - 65535u;
  unsigned char inc[4] = {(unsigned char)(increment >> 24), (unsigned char)(increment >> 16),
                          (unsigned char)(increment >> 8), (unsigned char)increment};
  put(&hello, inc, sizeof inc);
  if (n > 0) put(&hello, out.p + start[0], start[1] - start[0]);
  send_all(hello.p, hello.len);

  char status_line[8];
  for (size_t i = 0; i < n; i++) {
    if (i > 0) send_all(out.p + start[i], start[i + 1] - start[i]);
    int status = read_answer((uint32_t)(2 * i + 1));
    int len = snprintf(status_line, sizeof status_line, "%d\n", status);
    (void)!write(1, status_line, (size_t)len);
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return 0;
}
