/*
 * Feeds the readers of store answers with headers and XML bodies written out by hand, both well
 * formed and not. The cases pin down which byte ranges count as the one asked for, how error text
 * is composed and cut, and where the length limits on ids and tags begin.
 */
#include "robot-libs/s3/answers.h"

#include <gtest/gtest.h>

namespace robotlibs::s3 {
namespace {

TEST(S3Answers, ARangedAnswerMustHoldTheBytesAsked) {
  // An early end is accepted only at the object's last byte: 90-99/100 passes for 90 to 104
  // because 99 is 100 - 1, while 10-18/100 fails for 10 to 19. In "bytes -5-19/100" the first
  // hyphen is taken as the separator, which leaves the start empty. The last total is refused for
  // having more than 18 digits.
  const struct {
    const char* content_range;
    const char* content_length;  // nullptr: none
    int64_t first, last;
    bool ok;
    int64_t answer_last, total;
  } cases[] = {
      {"bytes 0-9/100", "10", 0, 9, true, 9, 100},
      {"bytes 5-9/100", nullptr, 5, 9, true, 9, 100},
      {"bytes 90-99/100", "10", 90, 104, true, 99, 100},  // the object ends first
      {"bytes 0-9/100", "10", 10, 19, false, 0, 0},       // other bytes
      {"bytes 10-19/100", "11", 10, 19, false, 0, 0},     // longer than its range
      {"bytes 10-18/100", "9", 10, 19, false, 0, 0},      // ends early, object does not
      {"bytes 10-19/15", "10", 10, 19, false, 0, 0},      // past the object's end
      {"bytes 0-100/100", "101", 0, 100, false, 0, 0},    // ends at the total, not before it
      {"bytes 15-19/100", "5", 10, 19, false, 0, 0},      // starts later than asked
      {"bytes 10-19/*", "10", 10, 19, false, 0, 0},
      {"bytes -5-19/100", nullptr, -5, 19, false, 0, 0},
      {"bytes 10-19/100 ", nullptr, 10, 19, false, 0, 0},
      {"bytes 10-19/+100", nullptr, 10, 19, false, 0, 0},
      {"items 10-19/100", nullptr, 10, 19, false, 0, 0},
      {"", nullptr, 0, 9, false, 0, 0},
      {"bytes 0-9/99999999999999999999", nullptr, 0, 9, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_range);
    std::map<std::string, std::string> h;
    // An empty string stands for a missing header, which the check treats like a malformed one.
    if (*c.content_range) h["content-range"] = c.content_range;
    if (c.content_length) h["content-length"] = c.content_length;
    int64_t answer_last = 0, total = 0;
    std::string why = CheckContentRange(h, c.first, c.last, answer_last, total);
    EXPECT_EQ(why.empty(), c.ok) << why;
    // The two outputs are written only on success, so they are compared only then.
    if (c.ok) {
      EXPECT_EQ(answer_last, c.answer_last);
      EXPECT_EQ(total, c.total);
    }
  }
}

TEST(S3Answers, WhatAStoreSaysIsShownWithinBounds) {
  std::string huge(1 << 20, 'x');
  std::string doc = "<Error><Code>" + huge + "</Code><Message>" + huge + "</Message></Error>";
  Error e = ErrorFromAnswer(400, doc, "UploadPart");
  // The code is cut to 64 bytes and the message to 256, each followed by a 19-byte length note;
  // with the prefix and the status that makes 391 bytes.
  EXPECT_LT(e.message().size(), 512u);
  EXPECT_EQ(e.message().rfind("UploadPart: xxx", 0), 0u);
  EXPECT_NE(e.message().find("(1048576 bytes)"), std::string::npos);

  // With no body the code comes from the status text, its spaces removed, and no message part is
  // added.
  EXPECT_EQ(ErrorFromAnswer(503, "", "HeadObject").message(),
            "HeadObject: ServiceUnavailable (status code: 503)");
  EXPECT_EQ(ErrorFromAnswer(404, "<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>",
                            "GetObject")
                .message(),
            "GetObject: NoSuchKey: gone (status code: 404)");
  // A cut never splits a character.
  EXPECT_EQ(Shown("\xe4\xb8\xad\xe6\x96\x87", 4), "\xe4\xb8\xad... (6 bytes)");
}

TEST(S3Answers, UploadIdsAndTagsHaveBounds) {
  auto answer = [](const std::string& id) {
    return "<InitiateMultipartUploadResult><UploadId>" + id + "</UploadId></InitiateMultipartUploadResult>";
  };
  EXPECT_EQ(UploadIdFrom(200, answer("abc")), "abc");
  // One byte past the limit; an id of exactly kMaxToken bytes would be accepted.
  std::string long_id(kMaxToken + 1, 'A');
  try {
    UploadIdFrom(200, answer(long_id));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "CreateMultipartUpload: the answer's upload id is 1025 bytes long");
  }
  EXPECT_THROW(UploadIdFrom(200, "<InitiateMultipartUploadResult/>"), Error);
  // Text that is not XML leaves the document without the expected element, so it ends in the same
  // error as a missing id.
  EXPECT_THROW(UploadIdFrom(200, "not xml"), Error);
  EXPECT_EQ(CheckedETag("\"0123\"", 200, "UploadPart"), "\"0123\"");
  EXPECT_THROW(CheckedETag(std::string(kMaxToken + 1, 'e'), 200, "UploadPart"), Error);
  EXPECT_TRUE(HoldsError("<Error><Code>InternalError</Code></Error>"));
  EXPECT_FALSE(HoldsError("<CompleteMultipartUploadResult/>"));
}

}  // namespace
}  // namespace robotlibs::s3
