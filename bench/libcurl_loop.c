/* What libcurl itself costs per registration: the plainest loop over one
 * easy handle that puts the same bytes on the wire as anmelden, with none of
 * anmelden's own work (no list decoding, no redirect loop, no watch on idle
 * connections, no progress or debug callbacks).
 *
 * One handle, so one kept-alive connection; signals left alone
 * (CURLOPT_NOSIGNAL, SIGPIPE ignored once); the header list is built once
 * and only its Content-Length entry changes; the body goes with
 * CURLOPT_POSTFIELDS. The status code of each answer is printed on its own
 * line, one write per line.
 *
 *   libcurl_loop -u URL -H HOST -A USER_AGENT -b BASIC_B64 -f BODIES [-2]
 *
 * With -2 (for an https URL) it offers HTTP/2 first, as anmelden does for
 * https, and checks the server's certificate against SSL_CERT_FILE when that
 * is set; without it, HTTP/1.1.
 *
 * BODIES holds one URL-encoded form body per line. Any failure ends the run
 * with a message on stderr and exit status 2.
 */
#define _GNU_SOURCE
#include <curl/curl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void die(const char *what) {
  fprintf(stderr, "libcurl_loop: %s\n", what);
  exit(2);
}

static size_t discard(char *data, size_t size, size_t count, void *user) {
  (void)data;
  (void)user;
  return size * count;
}

int main(int argc, char **argv) {
  const char *url = NULL, *host = NULL, *agent = NULL, *basic = NULL, *bodies_path = NULL;
  int opt, http2 = 0;
  while ((opt = getopt(argc, argv, "u:H:A:b:f:2")) != -1) {
    switch (opt) {
      case 'u': url = optarg; break;
      case 'H': host = optarg; break;
      case 'A': agent = optarg; break;
      case 'b': basic = optarg; break;
      case 'f': bodies_path = optarg; break;
      case '2': http2 = 1; break;
      default: die("unknown option");
    }
  }
  if (!url || !host || !agent || !basic || !bodies_path)
    die("missing option (see the comment at the top of libcurl_loop.c)");
  FILE *bodies = fopen(bodies_path, "r");
  if (!bodies) die("cannot open the bodies");

  signal(SIGPIPE, SIG_IGN);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) die("curl_global_init failed");
  CURL *curl = curl_easy_init();
  if (!curl) die("curl_easy_init failed");

  enum { kFields = 9 };
  static char fields[kFields][512];
  snprintf(fields[0], sizeof fields[0], "Host: %s", host);
  snprintf(fields[1], sizeof fields[1], "User-Agent: %s", agent);
  /* fields[2] is the Content-Length, written per request */
  snprintf(fields[3], sizeof fields[3], "Authorization: Basic %s", basic);
  snprintf(fields[4], sizeof fields[4], "Content-Type: application/x-www-form-urlencoded");
  snprintf(fields[5], sizeof fields[5], "Accept-Encoding: gzip");
  snprintf(fields[6], sizeof fields[6], "Accept:");
  snprintf(fields[7], sizeof fields[7], "Expect:");
  snprintf(fields[8], sizeof fields[8], "Proxy-Connection:");
  struct curl_slist nodes[kFields];
  for (int i = 0; i < kFields; i++) {
    nodes[i].data = fields[i];
    nodes[i].next = i + 1 < kFields ? &nodes[i + 1] : NULL;
  }

  if (curl_easy_setopt(curl, CURLOPT_URL, url) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_PROXY, "") != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                       http2 ? (long)CURL_HTTP_VERSION_2TLS : (long)CURL_HTTP_VERSION_1_1) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nodes) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_POST, 1L) != CURLE_OK)
    die("curl_easy_setopt failed");
  const char *ca_file = getenv("SSL_CERT_FILE");
  if (ca_file && *ca_file && curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file) != CURLE_OK)
    die("curl_easy_setopt failed");

  char *line = NULL;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, bodies)) > 0) {
    if (line[length - 1] == '\n') line[--length] = '\0';
    snprintf(fields[2], sizeof fields[2], "Content-Length: %zd", length);
    if (curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)length) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, line) != CURLE_OK)
      die("curl_easy_setopt failed");
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) die(curl_easy_strerror(code));
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
      die("curl_easy_getinfo failed");
    char out[16];
    int n = snprintf(out, sizeof out, "%ld\n", status);
    if (write(STDOUT_FILENO, out, (size_t)n) != n) { /* a closed pipe: go on */ }
  }
  free(line);
  fclose(bodies);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return 0;
}
