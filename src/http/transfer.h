// One request while libcurl runs it: installs the library's callbacks and
// forwards what they tell to the request's tracker, which decides; then asks
// the library what it knows of a failure and words its cause.
#ifndef ANMELDEN_HTTP_TRANSFER_H_
#define ANMELDEN_HTTP_TRANSFER_H_

#include <curl/curl.h>

#include <optional>
#include <string>
#include <vector>

#include "http/clock.h"
#include "http/connection_watch.h"
#include "http/http_request.h"
#include "http/libcurl_generation.h"
#include "http/request_tracker.h"
#include "http/route.h"

namespace anmelden {

class Transfer {
 public:
  // Installs the library's callbacks on the handle, once for every transfer:
  // each transfer binds their data to itself while it runs. Closing a
  // connection, also between transfers, reports to `watch`.
  [[nodiscard]] static CURLcode InstallCallbacks(CURL* curl, ConnectionWatch& watch);

  // `library` is the libcurl that runs; `error_buffer` is the handle's error
  // buffer; `clock` gives the time to every limit.
  Transfer(CURL* curl, const HttpRequest& request, const Route& route, ConnectionWatch& watch,
           LibcurlGeneration library, char* error_buffer, const Clock& clock);
  // Points the callbacks' data and the body away again, so that no callback
  // outlives the transfer and the handle keeps no pointer into the request.
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and waits for its final answer's status line and
  // header.
  [[nodiscard]] Result<HttpAnswer> Run();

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
  // Sets the request's method and body, and points the callbacks' data at
  // this transfer.
  [[nodiscard]] CURLcode Bind();
  // Tells the tracker how much of the body the library has sent, while
  // part of it is still to go.
  void NoteBodySent();
  [[nodiscard]] TransferTick Tick(curl_off_t downloaded, curl_off_t uploaded) const;
  // What the request came to, once the library has returned `code`.
  [[nodiscard]] Result<HttpAnswer> Outcome(CURLcode code);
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
  const Clock& clock_;
  LibcurlGeneration library_;
  RequestTracker tracker_;
  std::vector<int> opened_sockets_;
  int open_error_ = 0;          // the system's error where the last socket could not be opened
  bool out_of_memory_ = false;  // a callback lacked memory
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_TRANSFER_H_
