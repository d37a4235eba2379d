#include "http/response_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace anmelden {
namespace {

using Step = ResponseReader::Step;

// Feeds header lines until one does not go on; returns that step.
Step Feed(ResponseReader& reader, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    Step step = reader.OnHeaderLine(line + "\r\n");
    if (step != Step::kGoOn) return step;
  }
  return Step::kGoOn;
}

TEST(ResponseReaderTest, ReadsTheStatusFieldAsThreeDigits) {
  struct Case {
    std::string line;
    int status;  // -1: a malformed status line
  } cases[] = {
      {"HTTP/1.1 200 OK", 200},       {"HTTP/2 204", 204},     {"HTTP/1.1 404 ", 404},
      {"HTTP/1.0 999 Whatever", 999}, {"HTTP/1.1 007 x", 7},   {"HTTP/1.1 20 OK", -1},
      {"HTTP/1.1 2000 OK", -1},       {"HTTP/1.1 2x0 OK", -1}, {"HTTP/1.1", -1},
  };
  for (const Case& c : cases) {
    ResponseReader reader;
    Step step = reader.OnHeaderLine(c.line + "\r\n");
    if (c.status < 0) {
      EXPECT_EQ(step, Step::kFail) << c.line;
      EXPECT_EQ(reader.failure(), "malformed HTTP status line \"" + c.line + "\"");
    } else {
      EXPECT_EQ(step, Step::kGoOn) << c.line;
      EXPECT_EQ(reader.status(), c.status) << c.line;
    }
  }
}

TEST(ResponseReaderTest, SkipsFiveInterimAnswersAndFailsOnTheSixth) {
  for (int interim : {5, 6}) {
    ResponseReader reader;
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
  ResponseReader reader;
  EXPECT_EQ(Feed(reader, {"HTTP/1.1 101 Switching Protocols", "Upgrade: x", ""}), Step::kStop);
  EXPECT_TRUE(reader.final_header_seen());
  EXPECT_EQ(reader.status(), 101);
}

TEST(ResponseReaderTest, KeepsTheFirstLocationOfTheFinalAnswer) {
  ResponseReader reader;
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
      // A redirect's body: up to 2048 bytes, a longer announced one not at all.
      {{"HTTP/1.1 302 Found", "Location: /x", "Content-Length: 2048"},
       2048,
       Step::kGoOn,
       Step::kGoOn},
      {{"HTTP/1.1 302 Found", "Location: /x"}, 2049, Step::kGoOn, Step::kStop},
      {{"HTTP/1.1 302 Found", "Location: /x", "Content-Length: 2049"}, 0, Step::kStop, Step::kStop},
  };
  for (const Case& c : cases) {
    ResponseReader reader;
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

}  // namespace
}  // namespace anmelden
