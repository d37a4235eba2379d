#include "http/response_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace anmelden {
namespace {

using Step = ResponseReader::Step;

// What libcurl reads from the well-formed status lines fed below; other
// lines leave its reading as it was.
long LibraryReading(const std::string& line, long before) {
  if (line.starts_with("HTTP/1.1 ")) return std::stol(line.substr(9, 3));
  if (line.starts_with("HTTP/2 ")) return std::stol(line.substr(7, 3));
  return before;
}

// Feeds header lines until one does not go on; returns that step.
Step Feed(ResponseReader& reader, const std::vector<std::string>& lines) {
  long library_status = 0;
  for (const std::string& line : lines) {
    library_status = LibraryReading(line, library_status);
    Step step = reader.OnHeaderLine(line + "\r\n", library_status);
    if (step != Step::kGoOn) return step;
  }
  return Step::kGoOn;
}

struct StatusLineCase {
  std::string line;
  long library;  // the library's reading of the line
  int status;    // -1: a malformed status line
};

// Hands each line as an answer's first to a fresh reader for `library`.
void ExpectReadings(LibcurlGeneration library, const std::vector<StatusLineCase>& cases) {
  for (const StatusLineCase& c : cases) {
    ResponseReader reader(library);
    Step step = reader.OnHeaderLine(c.line + "\r\n", c.library);
    if (c.status < 0) {
      EXPECT_EQ(step, Step::kFail) << c.line;
      EXPECT_EQ(reader.failure(), "malformed HTTP status line \"" + c.line + "\"");
    } else {
      EXPECT_EQ(step, Step::kGoOn) << c.line;
      EXPECT_EQ(reader.status(), c.status) << c.line;
    }
  }
}

TEST(ResponseReaderTest, ReadsTheStatusCodeTheServerWroteWhereTheLibraryAgrees) {
  // The library's reading is libcurl 7.88's, as the header callback sees it.
  const std::vector<StatusLineCase> cases = {
      {"HTTP/1.1 200 OK", 200, 200},
      {"HTTP/2 204", 204, 204},
      {"HTTP/1.1 404 ", 404, 404},
      {"HTTP/1.0 999 Whatever", 999, 999},
      {"HTTP/2 007", 7, 7},
      {"HTTP/1.1 007 x", 7, 7},
      {"HTTP/1.1 203", 203, 203},
      {"HTTP/1.1  200 OK", 200, 200},
      {"HTTP/1.1 \t202 Accepted", 202, 202},
      {"HTTP/1.1 200\tOK", 200, 200},
      // The library reads these as 200 whatever they hold; the server's code counts.
      {"http/1.1 500 Internal Server Error", 200, 500},
      {"Http/1.1 201 Created", 200, 201},
      {"hTtP/1.0 302 Found", 200, 302},
      {"http/1.1\t500 x", 200, 500},
      {"http/1.1  404", 200, 404},
      {"HTTP/a.1 404", 200, 404},
      {"http/1.1 200 OK", 200, 200},
      // ... but not where the library, reading 200, frames the answer otherwise.
      {"http/1.1 100 Continue", 200, -1},
      {"http/1.1 101 Switching Protocols", 200, -1},
      {"http/1.1 204 No Content", 200, -1},
      {"http/1.1 304 Not Modified", 200, -1},
      // No three digits the server wrote: the library's 200 is its own.
      {"http/1.1 abc", 200, -1},
      {"http/1.1", 200, -1},
      {"http/", 200, -1},
      {"http/1.1 2000", 200, -1},
      {"http/1.1 20", 200, -1},
      {"HTTP/1.1 200x", 200, -1},
      {"HTTP/1.1 200OK", 200, -1},
      {"HTTP/1.1 100x", 100, -1},
      {"HTTP/2 2000", 2000, -1},
      {"HTTP/22000", 2000, -1},
      {"HTTP/2 -200", -200, -1},
      {"HTTP/2 +200", 200, -1},
      {"HTTP/2 99", 99, -1},
      {"HTTP/ 1.1 404 x", 404, -1},
      {"garbage", 200, -1},
      // The library reads another code than the one written.
      {"HTTP/1.1 404 Not Found", 200, -1},
      {"HTTP/1.1 200 OK", 0, -1},
      // Lines the library refuses before the tool sees them.
      {"HTTP/1.1 20 OK", 0, -1},
      {"HTTP/1.1 2000 OK", 0, -1},
      {"HTTP/1.1 2x0 OK", 0, -1},
      {"HTTP/1.1", 0, -1},
  };
  ExpectReadings(LibcurlGeneration::k7, cases);
}

TEST(ResponseReaderTest, ReadsTheStatusLinesOfLibcurl8AsItDoes) {
  // libcurl 8.14's readings of these lines over HTTP/1.1, measured; the
  // lines it refuses before the tool sees them are left out.
  const std::vector<StatusLineCase> cases = {
      {"HTTP/1.1 200 OK", 200, 200},
      {"HTTP/1.1 007 OK", 7, 7},
      {"HTTP/1.1 099 x", 99, 99},
      {"HTTP/1.1 000 x", 0, 0},
      {"HTTP/1.1 999 x", 999, 999},
      {"HTTP/1.1\t204 x", 204, 204},
      {"HTTP/1.1 205", 205, 205},
      // It takes the first three digits, whatever follows them.
      {"HTTP/1.1 2000 OK", 200, -1},
      {"HTTP/1.1 1000", 100, -1},
      {"HTTP/1.1 0200 x", 20, -1},
      {"HTTP/1.1 200x", 200, -1},
      // Lines it reads as 200 whatever they hold: the server's code counts ...
      {"HTTP/2 007", 200, 7},
      {"HTTP/2  201 x", 200, 201},
      {"http/1.1 500 x", 200, 500},
      {"Http/1.1 201 Created", 200, 201},
      {"http/1.1\t503 x", 200, 503},
      // ... but not where the library, reading 200, frames the answer otherwise,
      {"HTTP/2 204", 200, -1},
      {"http/1.1 204 No Content", 200, -1},
      {"http/1.1 100 Continue", 200, -1},
      // nor where the server wrote no three digits.
      {"HTTP/2 2000", 200, -1},
      {"HTTP/22000", 200, -1},
      {"HTTP/2 -200", 200, -1},
      {"HTTP/2 99", 200, -1},
      {"http/1.1 abc", 200, -1},
      {"http/1.1", 200, -1},
      // Lines its strict reading takes: a 200 would not be its fallback's.
      {"HTTP/1.1 404 Not Found", 200, -1},
      {"HTTP/2 201 x", 200, -1},
      {"HTTP/a.1 404", 200, -1},
      // HTTP/2 itself: the library writes the :status it read.
      {"HTTP/2 204 ", 204, 204},
  };
  ExpectReadings(LibcurlGeneration::k8, cases);
}

TEST(ResponseReaderTest, EachAnswersFirstLineIsItsStatusLine) {
  // After an interim answer a lower-case status line is read (the library
  // reads it as 200); within a header a line like a status line is a field
  // line without a colon, as the library takes it too.
  ResponseReader reader(LibcurlGeneration::k7);
  EXPECT_EQ(reader.OnHeaderLine("HTTP/1.1 100 Continue\r\n", 100), Step::kGoOn);
  EXPECT_EQ(reader.OnHeaderLine("\r\n", 100), Step::kGoOn);
  EXPECT_EQ(reader.OnHeaderLine("http/1.1 302 Found\r\n", 200), Step::kGoOn);
  EXPECT_EQ(reader.OnHeaderLine("HTTP/1.1 404 Not Found\r\n", 200), Step::kGoOn);
  EXPECT_EQ(reader.OnHeaderLine("Location: /x\r\n", 200), Step::kGoOn);
  EXPECT_EQ(reader.OnHeaderLine("\r\n", 200), Step::kGoOn);
  EXPECT_TRUE(reader.final_header_seen());
  EXPECT_EQ(reader.status(), 302);
  EXPECT_EQ(reader.location(), "/x");
}

TEST(ResponseReaderTest, SkipsFiveInterimAnswersAndFailsOnTheSixth) {
  for (int interim : {5, 6}) {
    ResponseReader reader(LibcurlGeneration::k7);
    std::vector<std::string> lines;
    for (int i = 0; i < interim; ++i) lines.insert(lines.end(), {"HTTP/1.1 102 Processing", ""});
    lines.insert(lines.end(), {"HTTP/1.1 200 OK", "Content-Length: 0", ""});
    Step step = Feed(reader, lines);
    if (interim == 5) {
      EXPECT_EQ(step, Step::kGoOn);
      EXPECT_TRUE(reader.final_header_seen());
      EXPECT_EQ(reader.status(), 200);
    } else {
      EXPECT_EQ(step, Step::kFail);
      EXPECT_EQ(reader.failure(), "too many interim (1xx) answers");
    }
  }
}

TEST(ResponseReaderTest, SwitchingProtocolsIsAFinalAnswer) {
  ResponseReader reader(LibcurlGeneration::k7);
  EXPECT_EQ(Feed(reader, {"HTTP/1.1 101 Switching Protocols", "Upgrade: x", ""}), Step::kStop);
  EXPECT_TRUE(reader.final_header_seen());
  EXPECT_EQ(reader.status(), 101);
}

TEST(ResponseReaderTest, KeepsTheFirstLocationOfTheFinalAnswer) {
  ResponseReader reader(LibcurlGeneration::k7);
  Feed(reader, {"HTTP/1.1 100 Continue", "Location: /interim", "", "HTTP/1.1 302 Found",
                "location:   /first \t", "Location: /second", "Content-Length: 0", ""});
  EXPECT_EQ(reader.location(), "/first");
}

TEST(ResponseReaderTest, ReadsOnlyAsMuchBodyAsIsWorthIt) {
  struct Case {
    std::vector<std::string> header;
    std::size_t body;  // bytes offered in one piece
    Step end_of_header;
    Step after_body;
  } cases[] = {
      // A small final body is read and dropped; a long or unbounded one is not.
      {{"HTTP/1.1 200 OK", "Content-Length: 3"}, 3, Step::kGoOn, Step::kGoOn},
      {{"HTTP/1.1 200 OK", "Content-Length: 16384"}, 16384, Step::kGoOn, Step::kGoOn},
      {{"HTTP/1.1 200 OK", "Content-Length: 16385"}, 0, Step::kStop, Step::kStop},
      {{"HTTP/1.1 200 OK"}, 0, Step::kStop, Step::kStop},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked"}, 16385, Step::kGoOn, Step::kStop},
      // Transfer-Encoding wins over a Content-Length beside it.
      {{"HTTP/1.1 200 OK", "Content-Length: 3", "Transfer-Encoding: chunked"},
       16385,
       Step::kGoOn,
       Step::kStop},
      // An HTTP/2 answer's body ends with its stream: one of no given length
      // is read as far as a chunked one (the status line as libcurl writes it).
      {{"HTTP/2 200 "}, 16384, Step::kGoOn, Step::kGoOn},
      {{"HTTP/2 200 "}, 16385, Step::kGoOn, Step::kStop},
      {{"HTTP/2 200 ", "content-length: 3"}, 3, Step::kGoOn, Step::kGoOn},
      {{"HTTP/2 200 ", "content-length: 16385"}, 0, Step::kStop, Step::kStop},
      // A redirect's body: up to 2048 bytes, a longer announced one not at all.
      {{"HTTP/1.1 302 Found", "Location: /x", "Content-Length: 2048"},
       2048,
       Step::kGoOn,
       Step::kGoOn},
      {{"HTTP/1.1 302 Found", "Location: /x"}, 2049, Step::kGoOn, Step::kStop},
      {{"HTTP/1.1 302 Found", "Location: /x", "Content-Length: 2049"}, 0, Step::kStop, Step::kStop},
  };
  for (const Case& c : cases) {
    ResponseReader reader(LibcurlGeneration::k7);
    if (c.header.front().starts_with("HTTP/2 ")) reader.OverHttp2Stream();
    std::vector<std::string> lines = c.header;
    lines.push_back("");
    EXPECT_EQ(Feed(reader, lines), c.end_of_header) << c.header.back();
    EXPECT_TRUE(reader.final_header_seen());
    if (std::find(c.header.begin(), c.header.end(), "Transfer-Encoding: chunked") !=
        c.header.end()) {
      EXPECT_EQ(reader.content_length(), -1);
    }
    if (c.end_of_header == Step::kGoOn) {
      EXPECT_EQ(reader.OnBody(c.body), c.after_body) << c.header.back();
    }
  }
}

// A server on an HTTP/1.1 connection whose status line names HTTP/2 (libcurl
// 7.88 takes it) has a close-delimited body, not one that ends with a stream.
TEST(ResponseReaderTest, OnlyAnHttp2StreamEndsABodyOfNoGivenLength) {
  ResponseReader reader(LibcurlGeneration::k7);
  EXPECT_EQ(Feed(reader, {"HTTP/2 200 ", ""}), Step::kStop);
}

}  // namespace
}  // namespace anmelden
