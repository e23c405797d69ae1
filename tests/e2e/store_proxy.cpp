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

std::string WithoutConnectionHeader(const std::string& head) {
  std::string out;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    std::string line = head.substr(pos, end - pos);
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (!line.empty() && lower.rfind("connection:", 0) != 0) out += line + "\r\n";
    pos = end + 2;
  }
  return out;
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

  if (action == Action::kSlowDown) {
    ++failed_;
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SlowDown</Code>"
        "<Message>Please reduce your request rate.</Message></Error>";
    std::string resp = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/xml\r\n"
                       "Content-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
    SendAll(client, resp.data(), resp.size());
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
  std::string out = WithoutConnectionHeader(head) + "Connection: close\r\n\r\n" +
                    buf.substr(head_end);
  SendAll(up, out.data(), out.size());
  std::string answer;
  for (;;) {
    ssize_t n = ::recv(up, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    answer.append(tmp, static_cast<size_t>(n));
  }
  ::close(up);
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

}  // namespace e2e
