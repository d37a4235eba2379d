/* Records what libcurl tells a transfer while it runs POSTs, as the tool's
 * transfer hears it, one event a line: the fixtures of
 * tests/http/debug_stream_test.cpp. Built by hand against the system's
 * libcurl, not by the tool's build:
 *
 *   cc -Wall -Wextra -o /tmp/record_debug_stream tools/record_debug_stream.c -lcurl
 *
 *   record_debug_stream URL COUNT BODY_BYTES [CA_FILE [ABORT_SECONDS]]
 *
 * runs COUNT POSTs of a BODY_BYTES body ("gebdat=K<n>&x=xxx...") one after the
 * other on one easy handle, with the options the tool sets (HTTP/2 offered
 * over TLS for https, no Expect, the debug stream, the progress and the
 * open-socket callbacks), and writes to stdout:
 *
 *   # libcurl VERSION
 *   # body BODY_BYTES bytes
 *   perform N             a perform begins (N from 1)
 *   open_socket [error]   the library asks for a connection; "error": its
 *                         error buffer holds a message by then. Always granted.
 *   header_out LINE       the debug stream: a request head's first line,
 *   header_in LINE        a header line received (without its line end),
 *   data_out N            request body bytes (runs of them added up),
 *   data_in N             answer bytes after the header,
 *   tls_out, tls_in       TLS records (runs of them as one line),
 *   text LINE             a line of the library's own
 *   progress UL DL        the progress callback's upload and download counts;
 *   repeat N every T us   the same again N times, T microseconds apart on
 *                         average, nothing between them (both rounded down to
 *                         a power of ten; runs under 100 calls left out): the
 *                         library spinning shows so
 *   sent N                CURLINFO_SIZE_UPLOAD_T where a header line or body
 *                         bytes come (once for each value)
 *   header STATUS LINE    the header callback, with CURLINFO_RESPONSE_CODE then
 *   body N                the write callback
 *   result CODE           curl_easy_perform's result
 *
 * No times are written, and what differs from run to run in the library's
 * lines (ports, addresses, milliseconds) is masked, so that a recording made
 * again differs only where the library does. Each perform is ended by the
 * progress callback after ABORT_SECONDS (3), the whole run after a bound.
 */
#include <curl/curl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double abort_after = 3.0;
static struct timespec perform_started;
static char server_port[16];

/* What the last line written was, to fold runs and repeats. */
enum last_kind { LAST_OTHER, LAST_TLS_OUT, LAST_TLS_IN };
static enum last_kind last = LAST_OTHER;
static long long pending_data_out = 0;
static int progress_printed = 0;
static curl_off_t printed_ul = -1, printed_dl = -1;
static curl_off_t printed_sent = -1;
/* The progress calls folded into the last progress line. */
static long long folded = 0;
static struct timespec fold_start, fold_last;
static char error_buffer[CURL_ERROR_SIZE];

static double seconds_since(const struct timespec *start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

static long long power_of_ten_below(double value) {
  long long power = 1;
  while ((double)power * 10 <= value) power *= 10;
  return power;
}

static void flush_repeat(void) {
  if (folded >= 100) {
    double gap = (seconds_since(&fold_start) - seconds_since(&fold_last)) * 1e6 / (double)folded;
    printf("repeat %lld every %lld us\n", power_of_ten_below((double)folded),
           power_of_ten_below(gap));
  }
  folded = 0;
}

static void flush_data_out(void) {
  if (pending_data_out == 0) return;
  printf("data_out %lld\n", pending_data_out);
  pending_data_out = 0;
}

/* Every line but a folded one goes through here first. */
static void before_line(enum last_kind kind) {
  flush_repeat();
  flush_data_out();
  last = kind;
  progress_printed = 0;
}

static int starts_with(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

/* The first line of a piece of the debug stream, its line end cut, with the
 * parts that change from run to run masked: the server's and the client's
 * ports, pointers, milliseconds. */
static void clean_line(const char *data, size_t size, char *out, size_t room) {
  size_t in = 0, at = 0;
  size_t port_length = strlen(server_port);
  while (in < size && data[in] != '\r' && data[in] != '\n' && at + 8 < room) {
    const char *rest = data + in;
    size_t left = size - in;
    if (port_length > 0 && left >= port_length && memcmp(rest, server_port, port_length) == 0 &&
        (left == port_length || rest[port_length] < '0' || rest[port_length] > '9') &&
        (in == 0 || data[in - 1] < '0' || data[in - 1] > '9')) {
      memcpy(out + at, "PORT", 4);
      at += 4;
      in += port_length;
      continue;
    }
    int masked = 0;
    if (left > 2 && memcmp(rest, "0x", 2) == 0) masked = 2;
    if (left > 5 && memcmp(rest, "port ", 5) == 0 && rest[5] >= '0' && rest[5] <= '9') masked = 5;
    if (left > 6 && memcmp(rest, "after ", 6) == 0 && rest[6] >= '0' && rest[6] <= '9') masked = 6;
    if (masked) {
      memcpy(out + at, rest, (size_t)masked);
      at += (size_t)masked;
      in += (size_t)masked;
      while (in < size && ((data[in] >= '0' && data[in] <= '9') ||
                           (masked == 2 && ((data[in] >= 'a' && data[in] <= 'f') ||
                                            (data[in] >= 'A' && data[in] <= 'F'))))) {
        ++in;
      }
      out[at++] = 'N';
      continue;
    }
    out[at++] = data[in++];
  }
  out[at] = '\0';
}

/* The library's account of the server's certificate and of the handshake:
 * dates, serials and cipher names that no rule reads and that change with
 * each certificate and OpenSSL. */
static int is_tls_account(const char *line) {
  static const char *const marks[] = {
      "subject:", "start date:", "expire date:", "issuer:", "subjectAltName:",
      "SSL certificate", "CAfile:", "CApath:", "SSL connection using", "ALPN", "TLSv1",
      "successfully set certificate verify locations", "Server certificate:",
      "Certificate level", "old SSL session ID", "SSL reusing session", "SSL Trust",
  };
  while (*line == ' ') ++line;
  for (size_t i = 0; i < sizeof marks / sizeof marks[0]; ++i) {
    if (starts_with(line, marks[i])) return 1;
  }
  return 0;
}

static int on_debug(CURL *curl, curl_infotype type, char *data, size_t size, void *unused) {
  (void)curl;
  (void)unused;
  char line[512];
  switch (type) {
    case CURLINFO_DATA_OUT:
      flush_repeat();
      pending_data_out += (long long)size;
      progress_printed = 0;
      break;
    case CURLINFO_SSL_DATA_OUT:
      if (last != LAST_TLS_OUT || pending_data_out != 0) {
        before_line(LAST_TLS_OUT);
        printf("tls_out\n");
      }
      break;
    case CURLINFO_SSL_DATA_IN:
      if (last != LAST_TLS_IN || pending_data_out != 0) {
        before_line(LAST_TLS_IN);
        printf("tls_in\n");
      }
      break;
    case CURLINFO_HEADER_OUT:
      clean_line(data, size, line, sizeof line);
      before_line(LAST_OTHER);
      printf("header_out %s\n", line);
      break;
    case CURLINFO_HEADER_IN:
      clean_line(data, size, line, sizeof line);
      before_line(LAST_OTHER);
      printf("header_in %s\n", line);
      break;
    case CURLINFO_DATA_IN:
      before_line(LAST_OTHER);
      printf("data_in %zu\n", size);
      break;
    case CURLINFO_TEXT:
      clean_line(data, size, line, sizeof line);
      if (is_tls_account(line)) break;
      before_line(LAST_OTHER);
      printf("text %s\n", line);
      break;
    default:
      break;
  }
  return 0;
}

static void note_sent(CURL *curl) {
  curl_off_t sent = 0;
  if (curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK || sent == printed_sent) {
    return;
  }
  before_line(LAST_OTHER);
  printf("sent %lld\n", (long long)sent);
  printed_sent = sent;
}

static size_t on_header(char *data, size_t size, size_t count, void *handle) {
  CURL *curl = handle;
  char line[512];
  long status = 0;
  note_sent(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  clean_line(data, size * count, line, sizeof line);
  before_line(LAST_OTHER);
  printf("header %ld %s\n", status, line);
  return size * count;
}

static size_t on_body(char *data, size_t size, size_t count, void *handle) {
  (void)data;
  note_sent(handle);
  before_line(LAST_OTHER);
  printf("body %zu\n", size * count);
  return size * count;
}

static int on_progress(void *unused, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                       curl_off_t ulnow) {
  (void)unused;
  (void)dltotal;
  (void)ultotal;
  if (pending_data_out != 0 || !progress_printed || ulnow != printed_ul || dlnow != printed_dl) {
    before_line(LAST_OTHER);
    printf("progress %lld %lld\n", (long long)ulnow, (long long)dlnow);
    progress_printed = 1;
    printed_ul = ulnow;
    printed_dl = dlnow;
    clock_gettime(CLOCK_MONOTONIC, &fold_start);
  } else {
    ++folded;
    clock_gettime(CLOCK_MONOTONIC, &fold_last);
  }
  return seconds_since(&perform_started) > abort_after ? 1 : 0;
}

static curl_socket_t on_open_socket(void *unused, curlsocktype purpose,
                                    struct curl_sockaddr *address) {
  (void)unused;
  (void)purpose;
  before_line(LAST_OTHER);
  printf("open_socket%s\n", error_buffer[0] != '\0' ? " error" : "");
  return socket(address->family, address->socktype, address->protocol);
}

static int on_close_socket(void *unused, curl_socket_t socket) {
  (void)unused;
  return close(socket);
}

/* The port of URL's authority, to mask it in the library's lines. */
static void find_port(const char *url) {
  const char *host = strstr(url, "://");
  host = host ? host + 3 : url;
  const char *end = host + strcspn(host, "/");
  const char *colon = NULL;
  for (const char *p = host; p < end; ++p) {
    if (*p == ':') colon = p;
  }
  if (colon && (size_t)(end - colon - 1) < sizeof server_port) {
    memcpy(server_port, colon + 1, (size_t)(end - colon - 1));
    server_port[end - colon - 1] = '\0';
  }
}

int main(int argc, char **argv) {
  if (argc < 4 || argc > 6) {
    fprintf(stderr, "usage: record_debug_stream URL COUNT BODY_BYTES [CA_FILE [ABORT_SECONDS]]\n");
    return 2;
  }
  const char *url = argv[1];
  int count = atoi(argv[2]);
  long body_size = atol(argv[3]);
  if (argc > 5) abort_after = atof(argv[5]);
  if (count < 1 || count > 20 || body_size < 16 || body_size > 50000000 || abort_after <= 0 ||
      abort_after > 30) {
    fprintf(stderr, "record_debug_stream: COUNT 1 to 20, BODY_BYTES 16 to 50000000, "
                    "ABORT_SECONDS up to 30\n");
    return 2;
  }
  find_port(url);
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* A library that hangs past every limit of its own ends the run. */
  signal(SIGPIPE, SIG_IGN);
  alarm((unsigned)(count * (abort_after + 5)) + 5);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  printf("# libcurl %s\n# body %ld bytes\n", curl_version_info(CURLVERSION_NOW)->version, body_size);

  CURL *curl = curl_easy_init();
  if (curl == NULL) return 1;
  /* The options of library_defaults.cpp and route.cpp that bear on what the
   * library tells. */
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 100L);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  curl_easy_setopt(curl, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (argc > 4 && argv[4][0] != '\0') curl_easy_setopt(curl, CURLOPT_CAINFO, argv[4]);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, starts_with(url, "https:")
                                                   ? (long)CURL_HTTP_VERSION_2TLS
                                                   : (long)CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_URL, url);
  struct curl_slist *fields = NULL;
  fields = curl_slist_append(fields, "Content-Type: application/x-www-form-urlencoded");
  fields = curl_slist_append(fields, "Accept-Encoding: gzip");
  fields = curl_slist_append(fields, "Accept:");
  fields = curl_slist_append(fields, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, curl);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, curl);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);

  char *body = malloc((size_t)body_size + 1);
  if (body == NULL) return 1;
  for (int n = 1; n <= count; ++n) {
    int prefix = snprintf(body, (size_t)body_size + 1, "gebdat=K%d&x=", n);
    memset(body + prefix, 'x', (size_t)(body_size - prefix));
    body[body_size] = '\0';
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body_size);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    error_buffer[0] = '\0';
    printed_sent = -1;
    before_line(LAST_OTHER);
    printf("perform %d\n", n);
    clock_gettime(CLOCK_MONOTONIC, &perform_started);
    CURLcode code = curl_easy_perform(curl);
    before_line(LAST_OTHER);
    printf("result %d\n", (int)code);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(fields);
  free(body);
  curl_global_cleanup();
  return 0;
}
