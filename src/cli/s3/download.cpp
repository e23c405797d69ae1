#include "cli/s3/download.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"
#include "framework/terminal_text.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/file.h"

namespace cli::s3 {

namespace {

namespace s3c = robotlibs::s3;

// Go prints non-finite floats as +Inf, -Inf and NaN.
std::string Percent(float p) {
  if (std::isnan(p)) return "NaN";
  if (std::isinf(p)) return p > 0 ? "+Inf" : "-Inf";
  char buf[64];
  snprintf(buf, sizeof buf, "%.2f", static_cast<double>(p));
  return buf;
}

// Counts what has been written and shows it before each positional write.
class ProgressWriter {
 public:
  ProgressWriter(int fd, int64_t size, std::ostream& out) : fd_(fd), size_(size), out_(out) {}

  bool WriteAt(const char* data, size_t n, int64_t offset) {
    int64_t written = written_.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    float pct = static_cast<float>(written) * 100.0f / static_cast<float>(size_);
    std::string line = "File size:" + std::to_string(size_) + " downloaded:" +
                       std::to_string(written) + " percentage:" + Percent(pct) + "%\r";
    {
      std::lock_guard<std::mutex> lock(mu_);
      fw::WriteTerminalControl(out_, line);
    }
    return robotlibs::util::PwriteAll(fd_, data, n, offset);
  }
  int64_t written() const { return written_.load(); }

 private:
  int fd_;
  int64_t size_;
  std::ostream& out_;
  std::mutex mu_;
  std::atomic<int64_t> written_{0};
};

// Pieces handed to the progress writer: contiguous bytes gathered up to this
// size, so a 5 MiB part is a few writes, not hundreds.
constexpr size_t kPiece = 1 << 20;

}  // namespace

s3c::Config ClientConfig(const S3Token& token, int max_attempts) {
  return s3c::ClientConfig(token.Endpoint, token.AK, token.SK, max_attempts);
}

void Download(const S3Token& token, const std::string& file, int64_t size, std::ostream& out,
              const DownloadOptions& options) {
  robotlibs::util::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) {
    throw base::Error("failed to create file " + base::Quote(file) + ", " + base::ErrnoText(errno));
  }
  out << "Starting download, size: " << SizeText(size) << "\n";
  auto fail = [](const std::string& why) { return base::Error("failed to download file, " + why); };

  // The record's size is what progress is shown against; what is fetched,
  // and checked, is the object as the store holds it.
  s3c::Client head_client(ClientConfig(token, options.max_attempts));
  int64_t length = 0;
  try {
    length = head_client.HeadObject(token.Bucket, token.ObjKey).content_length;
  } catch (const s3c::Error& e) {
    throw fail(e.message());
  }
  ProgressWriter progress(fd.get(), size, out);
  if (length == 0) return;

  const int64_t parts = (length + options.part_size - 1) / options.part_size;
  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex err_mu;
  std::string first_error;
  auto record_error = [&](const std::string& e) {
    std::lock_guard<std::mutex> lock(err_mu);
    if (first_error.empty()) first_error = e;
    stop = true;
  };

  auto worker = [&](s3c::Client& client) {
    std::vector<char> piece;
    piece.reserve(kPiece);
    int64_t piece_at = 0;
    bool write_failed = false;
    auto flush = [&]() -> bool {
      if (piece.empty()) return true;
      if (!progress.WriteAt(piece.data(), piece.size(), piece_at)) {
        write_failed = true;
        record_error("write " + file + ": " + base::ErrnoText(errno));
        return false;
      }
      piece_at += static_cast<int64_t>(piece.size());
      piece.clear();
      return true;
    };
    while (!stop) {
      int64_t i = next.fetch_add(1);
      if (i >= parts) break;
      int64_t first = i * options.part_size;
      int64_t last = std::min(length, first + options.part_size) - 1;
      piece_at = first;
      try {
        int64_t total = client.GetObjectRange(
            token.Bucket, token.ObjKey, first, last,
            [&](int64_t offset, const char* data, size_t n) {
              if (stop) return false;
              if (offset != piece_at + static_cast<int64_t>(piece.size()) && !flush()) return false;
              if (piece.empty()) piece_at = offset;
              while (n > 0) {
                size_t take = std::min(n, kPiece - piece.size());
                piece.insert(piece.end(), data, data + take);
                data += take;
                n -= take;
                if (piece.size() == kPiece && !flush()) return false;
              }
              return true;
            });
        if (!flush()) break;
        if (total != length) {
          record_error("the object changed during the download: it holds " +
                       std::to_string(total) + " bytes, " + std::to_string(length) +
                       " at the start");
          break;
        }
      } catch (const s3c::Error& e) {
        if (!write_failed && !stop) record_error(e.message());
        if (!write_failed) stop = true;
        break;
      }
    }
  };

  int workers = static_cast<int>(std::min<int64_t>(options.concurrency, parts));
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) {
    threads.emplace_back([&] {
      s3c::Client client(ClientConfig(token, options.max_attempts));
      worker(client);
    });
  }
  worker(head_client);  // its connection is open already
  for (auto& t : threads) t.join();
  if (!first_error.empty()) throw fail(first_error);
  if (progress.written() != length) {
    throw fail("received " + std::to_string(progress.written()) + " of " + std::to_string(length) +
               " bytes");
  }
}

}  // namespace cli::s3
