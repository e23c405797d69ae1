#include "store_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads until the head is complete; returns false on end of stream.
bool ReadHead(int fd, std::string& buf, size_t& head_end) {
  char tmp[65536];
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
  }
  head_end += 4;
  return true;
}

std::string Header(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  auto pos = lower.find("\r\n" + name + ":");
  if (pos == std::string::npos) return "";
  pos += name.size() + 3;
  auto end = head.find("\r\n", pos);
  std::string v = head.substr(pos, end - pos);
  v.erase(0, v.find_first_not_of(' '));
  return v;
}

// The head without the named header (lower-case name), and with the line
// "name: value" appended when a value is given.
std::string ReplaceHeader(const std::string& head, const std::string& name,
                          const std::string& value = {}) {
  std::string out;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    std::string line = head.substr(pos, end - pos);
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (!line.empty() && lower.rfind(name + ":", 0) != 0) out += line + "\r\n";
    pos = end + 2;
  }
  if (!value.empty()) out += name + ": " + value + "\r\n";
  return out;
}

std::string ErrorAnswer(const std::string& status, const std::string& code) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                     "</Code><Message>Please reduce your request rate.</Message></Error>";
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

StoreProxy::StoreProxy(std::string upstream, Rule rule) : rule_(std::move(rule)) {
  auto colon = upstream.rfind(':');
  upstream_host_ = upstream.substr(0, colon);
  upstream_port_ = std::stoi(upstream.substr(colon + 1));
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0) {
    throw std::runtime_error("proxy: cannot listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  accept_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard<std::mutex> lock(mu_);
      workers_.emplace_back([this, c] { Serve(c); });
    }
  });
}

StoreProxy::~StoreProxy() {
  stop_ = true;
  accept_.join();
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& t : workers_) t.join();
  ::close(listen_);
}

// One request per connection: the answer says "Connection: close".
void StoreProxy::Serve(int client) {
  std::string buf;
  size_t head_end = 0;
  if (!ReadHead(client, buf, head_end)) {
    ::close(client);
    return;
  }
  std::string head = buf.substr(0, head_end);
  size_t body_len = 0;
  if (auto cl = Header(head, "content-length"); !cl.empty()) body_len = std::stoul(cl);
  char tmp[65536];
  while (buf.size() < head_end + body_len) {
    ssize_t n = ::recv(client, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    buf.append(tmp, static_cast<size_t>(n));
  }
  std::string line = head.substr(0, head.find("\r\n"));
  std::string method = line.substr(0, line.find(' '));
  std::string target = line.substr(line.find(' ') + 1);
  target = target.substr(0, target.rfind(' '));
  Action action = rule_(method, target, Header(head, "range"));

  if (action == Action::kSlowDown || action == Action::kTooMany) {
    ++failed_;
    std::string resp = action == Action::kSlowDown
                           ? ErrorAnswer("503 Service Unavailable", "SlowDown")
                           : ErrorAnswer("429 Too Many Requests", "TooManyRequests");
    SendAll(client, resp.data(), resp.size());
    ::close(client);
    return;
  }
  if (action == Action::kHugeBody) {
    ++failed_;
    SendHuge(client, method, target);
    ::close(client);
    return;
  }

  int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(upstream_port_));
  inet_pton(AF_INET, upstream_host_.c_str(), &a.sin_addr);
  if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(up);
    ::close(client);
    return;
  }
  std::string forward = ReplaceHeader(head, "connection", "close");
  if (action == Action::kOtherBytes) {
    // As many bytes as asked, from the object's start.
    ++failed_;
    std::string range = Header(head, "range");  // bytes=a-b
    auto eq = range.find('='), dash = range.find('-');
    long long a = std::stoll(range.substr(eq + 1, dash - eq - 1));
    long long b = std::stoll(range.substr(dash + 1));
    forward = ReplaceHeader(forward, "range", "bytes=0-" + std::to_string(b - a));
  }
  std::string out = forward + "\r\n" + buf.substr(head_end);
  SendAll(up, out.data(), out.size());
  std::string answer;
  for (;;) {
    ssize_t n = ::recv(up, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    answer.append(tmp, static_cast<size_t>(n));
  }
  ::close(up);
  if (action == Action::kOverlong) {
    // The body runs past its range and its stated length grows with it.
    ++failed_;
    size_t body_at = answer.find("\r\n\r\n");
    std::string h = answer.substr(0, body_at + 2);
    long long n = std::stoll(Header(h, "content-length"));
    answer = ReplaceHeader(h, "content-length", std::to_string(n + 16)) + "\r\n" +
             answer.substr(body_at + 4) + (method == "HEAD" ? "" : std::string(16, 'X'));
  }
  if (action == Action::kCut) {
    ++failed_;
    size_t body_at = answer.find("\r\n\r\n");
    size_t keep = body_at == std::string::npos ? answer.size() / 2
                                               : body_at + 4 + (answer.size() - body_at - 4) / 2;
    answer.resize(keep);
  }
  SendAll(client, answer.data(), answer.size());
  ::close(client);
}

// A 200 answer of huge_body_ bytes shaped like the store's answer to the
// request: an upload id that long, or a completion padded with blanks.
void StoreProxy::SendHuge(int client, const std::string& method, const std::string& target) {
  bool initiate = method == "POST" && target.find("?uploads") != std::string::npos;
  std::string open = initiate ? "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>"
                              : "<CompleteMultipartUploadResult><Location>";
  std::string close = initiate ? "</UploadId></InitiateMultipartUploadResult>"
                               : "</Location></CompleteMultipartUploadResult>";
  int64_t total = static_cast<int64_t>(open.size() + close.size()) + huge_body_;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                     std::to_string(total) + "\r\nConnection: close\r\n\r\n" + open;
  if (!SendAll(client, head.data(), head.size())) return;
  std::string chunk(1 << 16, initiate ? 'A' : ' ');
  for (int64_t left = huge_body_; left > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    if (!SendAll(client, chunk.data(), n)) return;  // the client stopped reading
    huge_sent_ += static_cast<int64_t>(n);
    left -= static_cast<int64_t>(n);
  }
  SendAll(client, close.data(), close.size());
}

}  // namespace e2e
