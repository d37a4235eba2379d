#include "http/response_reader.h"

#include <charconv>

#include "ascii.h"
#include "http/redirect_rules.h"
#include "http/status_line.h"
#include "quote.h"

namespace anmelden {

ResponseReader::Step ResponseReader::OnHeaderLine(std::string_view line, long library_status) {
  line = WithoutLineEnd(line);
  if (answer_starts_) {
    // The library hands each answer's status line first, and refuses an
    // answer that does not begin with one: the line is a status line by
    // where it stands, in whatever case it is written.
    std::optional<int> status = StatusCodeOf(line, library_status, library_);
    if (!status) {
      failure_ = "malformed HTTP status line " + Quote(line);
      return Step::kFail;
    }
    status_ = *status;
    answer_starts_ = false;
    status_line_seen_ = true;
    location_.clear();
    has_location_ = false;
    content_length_ = -1;
    chunked_ = false;
    return Step::kGoOn;
  }
  if (line.empty()) return EndOfHeader();
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Step::kGoOn;
  std::string_view name = line.substr(0, colon);
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "Location")) {
    if (!has_location_) location_.assign(value);
    has_location_ = true;
  } else if (EqualsIgnoringCase(name, "Content-Length")) {
    long long length = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    content_length_ = (error == std::errc() && end == value.data() + value.size()) ? length : -1;
  } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
    chunked_ = true;
  }
  return Step::kGoOn;
}

ResponseReader::Step ResponseReader::EndOfHeader() {
  // Transfer-Encoding overrides Content-Length (RFC 9112 6.3): the length
  // given then says nothing about where the body ends.
  if (chunked_) content_length_ = -1;
  if (status_ >= 100 && status_ <= 199 && status_ != 101) {
    if (++interim_answers_ > kMaxInterimAnswers) {
      failure_ = "too many interim (1xx) answers";
      return Step::kFail;
    }
    // The next line is the status line of the answer that follows.
    answer_starts_ = true;
    return Step::kGoOn;
  }
  final_header_seen_ = true;
  if (status_ == 204 || status_ == 304) return Step::kGoOn;
  const RedirectStep redirect = StepFor(status_, !location_.empty());
  if (redirect == RedirectStep::kFollowAsGet || redirect == RedirectStep::kFollowRepeating) {
    if (content_length_ > kRedirectBodyLimit) return Step::kStop;
    body_limit_ = kRedirectBodyLimit;
    redirect_body_ = true;
    return Step::kGoOn;
  }
  if (content_length_ >= 0 && content_length_ <= kDiscardLimit) {
    body_limit_ = content_length_;
    return Step::kGoOn;
  }
  // A body of no given length that ends with its last chunk or its stream.
  if (content_length_ < 0 && (chunked_ || over_http2_)) {
    body_limit_ = kDiscardLimit;
    return Step::kGoOn;
  }
  // A long or close-delimited body would hold up the run for nothing.
  return Step::kStop;
}

bool ResponseReader::answer_complete() const {
  if (!final_header_seen_) return false;
  if (status_ == 204 || status_ == 304) return true;
  return content_length_ >= 0 && body_read_ >= content_length_;
}

ResponseReader::Step ResponseReader::OnBody(std::size_t size) {
  body_read_ += static_cast<long long>(size);
  return body_read_ > body_limit_ ? Step::kStop : Step::kGoOn;
}

}  // namespace anmelden
