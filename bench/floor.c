/* The floor for the registration benchmark: the least work any HTTP client
 * can do to register a list of customers over one kept-alive connection.
 *
 * Every request is built in full before the first one is sent, byte for byte
 * as anmelden writes it (request line, Host, User-Agent, Content-Length,
 * Authorization, Content-Type, Accept-Encoding, empty line, body). Then, one
 * customer after another, the request goes out in one write() and its answer
 * is read: the status line, the header up to its empty line and exactly
 * Content-Length bytes of body. The status code is printed on its own line,
 * one write per line, as anmelden does.
 *
 *   floor -a ADDR -p PORT -H HOST -P PATH -A USER_AGENT -b BASIC_B64 -f BODIES
 *         [-d DUMP] [-n]
 *
 * BODIES holds one URL-encoded form body per line. -d writes all requests,
 * concatenated, to DUMP (to compare them with what anmelden sends); -n builds
 * (and dumps) them without sending anything. Any failure ends the run with a
 * message on stderr and exit status 2.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static void die(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("floor: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(2);
}

static char *read_file(const char *path, size_t *size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) die("open %s: %s", path, strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) die("stat %s: %s", path, strerror(errno));
  size_t cap = (size_t)st.st_size + 1, len = 0;
  char *buf = malloc(cap);
  if (!buf) die("out of memory");
  for (;;) {
    if (len == cap) {
      cap *= 2;
      buf = realloc(buf, cap);
      if (!buf) die("out of memory");
    }
    ssize_t n = read(fd, buf + len, cap - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("read %s: %s", path, strerror(errno));
    }
    if (n == 0) break;
    len += (size_t)n;
  }
  close(fd);
  *size = len;
  return buf;
}

static void write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      die("write: %s", strerror(errno));
    }
    p += w;
    n -= (size_t)w;
  }
}

/* Answer reader: one buffer, refilled from the socket as needed. */
static char rbuf[1 << 16];
static size_t rbeg, rend;

static void fill(int fd) {
  if (rbeg > 0) {
    memmove(rbuf, rbuf + rbeg, rend - rbeg);
    rend -= rbeg;
    rbeg = 0;
  }
  if (rend == sizeof rbuf) die("answer header too long");
  for (;;) {
    ssize_t n = read(fd, rbuf + rend, sizeof rbuf - rend);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("read: %s", strerror(errno));
    }
    if (n == 0) die("connection closed by the server");
    rend += (size_t)n;
    return;
  }
}

/* Reads one answer; returns its status code. */
static int read_answer(int fd) {
  char *head, *end;
  for (;;) {
    head = rbuf + rbeg;
    end = memmem(head, rend - rbeg, "\r\n\r\n", 4);
    if (end) break;
    fill(fd);
  }
  size_t head_len = (size_t)(end - head) + 4;
  if (head_len < 12 || memcmp(head, "HTTP/1.", 7) != 0 || head[8] != ' ')
    die("malformed status line");
  int status = 0;
  for (int i = 9; i < 12; i++) {
    if (head[i] < '0' || head[i] > '9') die("malformed status code");
    status = status * 10 + (head[i] - '0');
  }
  long long body = -1;
  for (char *line = memchr(head, '\n', head_len) + 1; line < end;) {
    char *eol = memchr(line, '\n', (size_t)(end + 2 - line));
    if (eol - line > 15 && strncasecmp(line, "content-length:", 15) == 0) {
      char *p = line + 15;
      while (*p == ' ' || *p == '\t') p++;
      body = strtoll(p, NULL, 10);
    } else if (eol - line > 18 && strncasecmp(line, "transfer-encoding:", 18) == 0) {
      die("chunked answers are not supported");
    }
    line = eol + 1;
  }
  if (body < 0) die("answer without Content-Length");
  rbeg += head_len;
  while ((long long)(rend - rbeg) < body) {
    body -= (long long)(rend - rbeg);
    rbeg = rend = 0;
    fill(fd);
  }
  rbeg += (size_t)body;
  if (rbeg == rend) rbeg = rend = 0;
  return status;
}

int main(int argc, char **argv) {
  const char *addr = "127.0.0.1", *host = NULL, *path = NULL, *agent = NULL;
  const char *basic = NULL, *bodies_path = NULL, *dump_path = NULL;
  int port = 0, send_nothing = 0, opt;
  while ((opt = getopt(argc, argv, "a:p:H:P:A:b:f:d:n")) != -1) {
    switch (opt) {
      case 'a': addr = optarg; break;
      case 'p': port = atoi(optarg); break;
      case 'H': host = optarg; break;
      case 'P': path = optarg; break;
      case 'A': agent = optarg; break;
      case 'b': basic = optarg; break;
      case 'f': bodies_path = optarg; break;
      case 'd': dump_path = optarg; break;
      case 'n': send_nothing = 1; break;
      default: die("usage: floor -a ADDR -p PORT -H HOST -P PATH -A AGENT -b B64 -f BODIES [-d DUMP] [-n]");
    }
  }
  if (!host || !path || !agent || !basic || !bodies_path || (!send_nothing && port <= 0))
    die("missing option (see the comment at the top of floor.c)");

  /* Build every request up front into one arena. */
  size_t bodies_len;
  char *bodies = read_file(bodies_path, &bodies_len);
  size_t count = 0;
  for (size_t i = 0; i < bodies_len; i++) count += bodies[i] == '\n';
  if (bodies_len > 0 && bodies[bodies_len - 1] != '\n') count++;
  size_t fixed = strlen(path) + strlen(host) + strlen(agent) + strlen(basic) + 256;
  size_t arena_cap = bodies_len + count * fixed + 1;
  char *arena = malloc(arena_cap);
  size_t *start = malloc((count + 1) * sizeof *start);
  if (!arena || !start) die("out of memory");
  size_t at = 0, n = 0;
  for (char *line = bodies; line < bodies + bodies_len; n++) {
    char *eol = memchr(line, '\n', (size_t)(bodies + bodies_len - line));
    if (!eol) eol = bodies + bodies_len;
    size_t blen = (size_t)(eol - line);
    start[n] = at;
    at += (size_t)snprintf(arena + at, arena_cap - at,
                           "POST %s HTTP/1.1\r\n"
                           "Host: %s\r\n"
                           "User-Agent: %s\r\n"
                           "Content-Length: %zu\r\n"
                           "Authorization: Basic %s\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n"
                           "Accept-Encoding: gzip\r\n"
                           "\r\n",
                           path, host, agent, blen, basic);
    memcpy(arena + at, line, blen);
    at += blen;
    line = eol + 1;
  }
  start[n] = at;
  free(bodies);

  if (dump_path) {
    int dfd = open(dump_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (dfd < 0) die("open %s: %s", dump_path, strerror(errno));
    write_all(dfd, arena, at);
    close(dfd);
  }
  if (send_nothing) return 0;

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) die("socket: %s", strerror(errno));
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in sa = {.sin_family = AF_INET, .sin_port = htons((unsigned short)port)};
  if (inet_pton(AF_INET, addr, &sa.sin_addr) != 1) die("bad address %s", addr);
  if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) die("connect: %s", strerror(errno));

  char line[8];
  for (size_t i = 0; i < n; i++) {
    write_all(fd, arena + start[i], start[i + 1] - start[i]);
    int status = read_answer(fd);
    int len = snprintf(line, sizeof line, "%d\n", status);
    (void)!write(1, line, (size_t)len);
  }
  close(fd);
  return 0;
}
