// The one multipart upload loop, shared by the object put and the map
// uploader: a file's bytes in parts of a fixed size, each part of a file of
// known size read (and digested) while the one before it is sent, when asked.
// What the callers differ in (part size, read-ahead, user metadata, what
// they show of its progress, the texts of their failures) is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "robot-libs/s3/client.h"

namespace robotlibs::s3 {

struct PartUpload {
  size_t part_size = 0;
  // Two buffers, the next part read while one is sent; without, one buffer
  // and each part read once the one before it has gone.
  bool read_ahead = true;
  std::vector<std::pair<std::string, std::string>> metadata;  // x-amz-meta-*
  // Told the size of each part once the store has it.
  std::function<void(int64_t bytes)> sent;
  // Called when the upload cannot start, before its error goes on.
  std::function<void()> not_started;
  // The failure of a read (its errno), and of a file that ends at `at` of
  // the `size` bytes it had when the upload started.
  std::function<base::Error(int err)> read_failed;
  std::function<base::Error(int64_t at, int64_t size)> ended_early;
};

// Uploads size bytes of fd as bucket/key (a file that grew since is sent up
// to that size, one that ends sooner is an error and no object); with size
// below zero, whatever fd gives until its end, each part read once the one
// before it has gone (a pipe's next part may never come). Nothing to send is
// one empty part: a completion always names a part. Returns the bytes sent.
int64_t UploadInParts(Client& client, const std::string& bucket, const std::string& key, int fd,
                      int64_t size, const PartUpload& how);

}  // namespace robotlibs::s3
