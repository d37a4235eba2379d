// One request while libcurl runs it: the library's callbacks, what they
// learn of the answer and the connection, and the request's outcome.
#ifndef ANMELDEN_HTTP_TRANSFER_H_
#define ANMELDEN_HTTP_TRANSFER_H_

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/connection_reuse.h"
#include "http/connection_watch.h"
#include "http/http_request.h"
#include "http/libcurl_generation.h"
#include "http/resend_guard.h"
#include "http/response_reader.h"
#include "http/route.h"
#include "http/time_limits.h"

namespace anmelden {

class Transfer {
 public:
  // Installs the library's callbacks on the handle, once for every transfer:
  // each transfer binds their data to itself while it runs. Closing a
  // connection, also between transfers, reports to `watch`.
  [[nodiscard]] static CURLcode InstallCallbacks(CURL* curl, ConnectionWatch& watch);

  // `library` is the libcurl that runs; `error_buffer` is the handle's error
  // buffer.
  Transfer(CURL* curl, const HttpRequest& request, const Route& route, ConnectionWatch& watch,
           LibcurlGeneration library, char* error_buffer);
  // Points the callbacks' data and the body away again, so that no callback
  // outlives the transfer and the handle keeps no pointer into the request.
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and waits for its final answer's status line and
  // header.
  [[nodiscard]] ExchangeResult Run();

 private:
  // The library's callbacks; `self` is the transfer that runs.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnDebug(CURL* curl, curl_infotype type, char* data, size_t size, void* self);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnProgress(void* self, curl_off_t download_total, curl_off_t downloaded,
                        curl_off_t upload_total, curl_off_t uploaded);

  // Runs a callback's `work`, which returns what the callback returns;
  // `failed` where the work lacked memory.
  template <typename Result, typename Work>
  Result Guarded(Result failed, Work work) noexcept;
  // What a piece of the library's debug stream tells of the transfer.
  void SeeDebugStream(curl_infotype type, std::string_view bytes);
  // Sets the request's method and body, and points the callbacks' data at
  // this transfer.
  [[nodiscard]] CURLcode Bind();
  // What the request came to, once the library has returned `code`.
  [[nodiscard]] ExchangeResult Outcome(CURLcode code);
  void ReachedTarget();
  void NoteBodyBytes(std::string_view bytes);
  size_t Follow(ResponseReader::Step step, size_t size);
  [[nodiscard]] bool Progress(curl_off_t downloaded, curl_off_t uploaded);
  void ObserveConnection(TimePoint now);
  // The cause of a limit that has passed, the proxy named where it is its.
  [[nodiscard]] std::string LimitFailure(const LimitCheck& check) const;
  // Ends the connection the request went on, where it stays in the pool
  // but may not carry the next request.
  void EndConnectionUnlessKept();

  CURL* curl_;
  char* error_buffer_;
  const HttpRequest& request_;
  const Route& route_;
  ConnectionWatch& watch_;
  LibcurlGeneration library_;
  ResponseReader reader_;
  KeepAliveReader keep_alive_;
  ResendGuard resend_guard_;
  RequestTimeline timeline_;
  // Callbacks only mark that something moved; the progress check, which
  // the library calls at least once a second, takes the time.
  bool active_ = false;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  bool tunnel_requested_ = false;
  bool sent_over_http2_ = false;
  // The error buffer held a message when the resend guard first refused.
  bool error_before_resend_ = false;
  std::vector<int> opened_sockets_;
  int open_error_ = 0;          // the system's error where the last socket could not be opened
  bool out_of_memory_ = false;  // a callback lacked memory
  long long body_bytes_seen_ = 0;
  std::string stray_bytes_;  // sent after the end of the answer
  std::string failure_;      // the cause, where a limit or the header failed it
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_TRANSFER_H_
