#include "cli/s3/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "robot-libs/utils/signal_cleanup.h"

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
// Each write is one the truncation on an ending signal waits for, and moves
// the length it cuts to.
class ProgressWriter {
 public:
  ProgressWriter(int fd, int64_t size, std::ostream& out, robotlibs::util::SignalCleanup& cut)
      : fd_(fd), size_(size), out_(out), cut_(cut) {}

  void Track(ReceivedPrefix* prefix) { prefix_ = prefix; }

  bool WriteAt(const char* data, size_t n, int64_t offset) {
    int64_t written = written_.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    float pct = static_cast<float>(written) * 100.0f / static_cast<float>(size_);
    std::string line = "File size:" + std::to_string(size_) + " downloaded:" +
                       std::to_string(written) + " percentage:" + Percent(pct) + "%\r";
    {
      std::lock_guard<std::mutex> lock(mu_);
      fw::WriteTerminalControl(out_, line);
    }
    if (!cut_.BeginWrite()) {
      errno = EINTR;  // the process is ending
      return false;
    }
    bool ok = robotlibs::util::PwriteAll(fd_, data, n, offset);
    if (ok && prefix_) cut_.SetLength(prefix_->Written(offset, static_cast<int64_t>(n)));
    cut_.EndWrite();
    return ok;
  }
  int64_t written() const { return written_.load(); }

 private:
  int fd_;
  int64_t size_;
  std::ostream& out_;
  robotlibs::util::SignalCleanup& cut_;
  ReceivedPrefix* prefix_ = nullptr;
  std::mutex mu_;
  std::atomic<int64_t> written_{0};
};

// Pieces handed to the progress writer: contiguous bytes gathered up to this
// size (the client's receive buffer), so a 5 MiB part is twenty writes, not
// hundreds. No larger: the kernel gives each write a page-cache folio as
// large, and on a virtual machine large folios come from the free blocks its
// host has taken back, each page paid for again on first touch.
constexpr size_t kPiece = 256 << 10;

}  // namespace

ReceivedPrefix::ReceivedPrefix(int64_t length, int64_t part_size)
    : length_(length), part_size_(part_size),
      done_(static_cast<size_t>((length + part_size - 1) / part_size), 0) {}

int64_t ReceivedPrefix::Written(int64_t offset, int64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  const int64_t part = offset / part_size_;
  int64_t& done = done_[static_cast<size_t>(part)];
  // Only bytes that continue the part's own count it: a part's bytes come in order.
  if (offset == part * part_size_ + done) done += n;
  while (frontier_ < done_.size() && done_[frontier_] == PartLength(frontier_)) ++frontier_;
  prefix_ = frontier_ == done_.size()
                ? length_
                : static_cast<int64_t>(frontier_) * part_size_ + done_[frontier_];
  return prefix_;
}

int64_t ReceivedPrefix::bytes() {
  std::lock_guard<std::mutex> lock(mu_);
  return prefix_;
}

int64_t ReceivedPrefix::PartLength(size_t part) const {
  return std::min(part_size_, length_ - static_cast<int64_t>(part) * part_size_);
}

s3c::Config ClientConfig(const S3Token& token, int max_attempts) {
  return s3c::ClientConfig(token.Endpoint, token.AK, token.SK, max_attempts, token.CaBundle);
}

void Download(const S3Token& token, const std::string& file, int64_t size, std::ostream& out,
              const DownloadOptions& options) {
  robotlibs::util::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) {
    throw base::Error("failed to create file " + base::Quote(file) + ", " + base::ErrnoText(errno));
  }
  // A download cut short keeps the bytes received from the start and no
  // more: a file of the object's length with holes would look complete.
  robotlibs::util::SignalCleanup cut = robotlibs::util::SignalCleanup::Truncate(fd.get(), 0);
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
  ProgressWriter progress(fd.get(), size, out, cut);
  if (length == 0) return;
  ReceivedPrefix prefix(length, options.part_size);
  progress.Track(&prefix);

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

  // Every range on a thread of its own with the ending signals blocked: the
  // handler then runs on another thread, never on one it waits for.
  int workers = static_cast<int>(std::min<int64_t>(options.concurrency, parts));
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      robotlibs::util::BlockEndingSignals blocked;
      if (w == 0) {
        worker(head_client);  // its connection is open already
        return;
      }
      s3c::Client client(ClientConfig(token, options.max_attempts));
      worker(client);
    });
  }
  for (auto& t : threads) t.join();
  auto cut_to_prefix = [&] {
    if (::ftruncate(fd.get(), prefix.bytes()) != 0) {
    }
  };
  if (!first_error.empty()) {
    cut_to_prefix();
    throw fail(first_error);
  }
  if (progress.written() != length) {
    cut_to_prefix();
    throw fail("received " + std::to_string(progress.written()) + " of " + std::to_string(length) +
               " bytes");
  }
  cut.Release();
}

}  // namespace cli::s3
