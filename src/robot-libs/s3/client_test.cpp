#include "robot-libs/s3/client.h"

#include <gtest/gtest.h>

#include "robot-libs/s3/answers.h"
#include "testing/canned_http.h"

namespace robotlibs::s3 {
namespace {

using testing_support::CannedHttp;
using testing_support::HttpAnswer;

// A part's tag goes back to the store in the completion: one longer than
// any store's fails the part instead.
TEST(S3Client, APartsTagIsTakenOnlyWithinItsBound) {
  for (size_t length : {kMaxToken, kMaxToken + 1}) {
    SCOPED_TRACE(length);
    const std::string etag(length, 'e');
    CannedHttp store(HttpAnswer("200 OK", "", "ETag: " + etag + "\r\n"));
    Client client(ClientConfig(store.endpoint(), "AK", "SK", 1));
    const std::string part = "part bytes";
    try {
      EXPECT_EQ(client.UploadPart("bucket", "key", "upload", 1, part.data(), part.size()), etag);
      EXPECT_LE(length, kMaxToken);
    } catch (const Error& e) {
      EXPECT_GT(length, kMaxToken) << e.message();
      EXPECT_EQ(e.message(),
                "UploadPart: the answer's ETag is " + std::to_string(length) + " bytes long");
    }
  }
}

}  // namespace
}  // namespace robotlibs::s3
