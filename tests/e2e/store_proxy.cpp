/*
 * Listens on a loopback port between a client and an S3-style store, refuses requests whose
 * digests or signature do not hold, and spoils chosen exchanges on purpose. One thread accepts
 * connections and starts a worker for each; the worker reads a request, parses it, checks it,
 * records it and then asks the rule for an action. That action decides whether the worker answers
 * by itself, stalls, or forwards to the upstream store and alters the request or the answer. Heads
 * pass between the helpers as plain text with CRLF line ends, so the helpers that cut and rebuild
 * them depend on each other's handling of the final blank line.
 */
#include "store_proxy.h"

#include "sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// send may take fewer bytes than offered, so the loop advances until all are handed over.
// MSG_NOSIGNAL makes a peer that hung up a false return; without it SIGPIPE could end the whole
// test process.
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
  // One recv can bring body bytes along with the head, and they stay in buf. After the step of 4
  // below, head_end is the offset of the first body byte: for "GET / HTTP/1.1" and a blank line,
  // 14 becomes 18.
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
  // The name must be given in lower case. Searching from the preceding CRLF ties the match to the
  // start of a line, so neither the request line nor the tail of a longer header name can match.
  // Lowering keeps the offsets, so the value is cut from head with its case intact.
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
  // The head must end in CRLF, because each step skips two bytes past a line end.
  std::string out;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    std::string line = head.substr(pos, end - pos);
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // Dropping empty lines also removes the blank line that closes a head. The result is therefore
    // open for one more header, and the caller must add the final CRLF.
    if (!line.empty() && lower.rfind(name + ":", 0) != 0) out += line + "\r\n";
    pos = end + 2;
  }
  if (!value.empty()) out += name + ": " + value + "\r\n";
  return out;
}

std::string ErrorAnswer(const std::string& status, const std::string& code,
                        const std::string& message = "Please reduce your request rate.") {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                     "</Code><Message>" + message + "</Message></Error>";
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Returns raw bytes, not text: 16 for MD5, 32 for SHA-256. Callers wrap it in Hex or Base64 as the
// header they compare with requires.
std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Hmac(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &n);
  // The explicit length keeps zero bytes inside the result, which matters because SignatureFor
  // feeds one result in as the next key.
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps the shift from giving a negative index for bytes of 0x80 and above.
  // 0xAF gives "af"; the lower case matters, as the digests and signatures are compared as text.
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands, and so is a plus
    // sign. "a%2Fb" becomes "a/b", while "5%" stays "5%".
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// RFC 3986 escaping, as the canonical query of Signature V4 wants it.
std::string UriEscape(const std::string& s) {
  // Upper-case digits here, unlike Hex, because the escaped text is itself hashed. The slash is
  // escaped too: "a/b" becomes "a%2Fb".
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += d[c >> 4];
      out += d[c & 15];
    }
  }
  return out;
}

// Also squeezes inner runs of blanks to one space, as Signature V4 does with header values: "  a
// b " becomes "a b".
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t");
  std::string out;
  bool space = false;
  for (char c : s.substr(b, e - b + 1)) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Reads a request head into its parts: headers by lower-case name (repeated
// ones joined by commas, as Signature V4 joins them).
StoreRequest Parse(const std::string& head, const std::string& body) {
  StoreRequest r;
  std::string line = head.substr(0, head.find("\r\n"));
  r.method = line.substr(0, line.find(' '));
  std::string target = line.substr(line.find(' ') + 1);
  // Cuts the protocol version off after the last space, leaving path and query.
  target = target.substr(0, target.rfind(' '));
  auto q = target.find('?');
  // The path stays escaped as the client sent it, since SignatureFor puts it into the canonical
  // request unchanged. Query names and values are decoded here and escaped afresh there; a
  // repeated query name keeps its last value.
  r.path = target.substr(0, q);
  if (q != std::string::npos) {
    std::stringstream ss(target.substr(q + 1));
    std::string pair;
    while (std::getline(ss, pair, '&')) {
      auto eq = pair.find('=');
      r.query[PercentDecode(pair.substr(0, eq))] =
          eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
    }
  }
  size_t pos = head.find("\r\n") + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    std::string h = head.substr(pos, end - pos);
    pos = end + 2;
    auto colon = h.find(':');
    // This also skips the blank line that ends the head.
    if (colon == std::string::npos) continue;
    std::string name = h.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = Trim(h.substr(colon + 1));
    auto [it, fresh] = r.headers.emplace(name, value);
    if (!fresh) it->second += "," + value;
  }
  r.body_size = body.size();
  // Bodies over 64 KiB are recorded by size only, so big uploads do not pile up in the request
  // list. Check gets the full body as a separate argument for this reason.
  if (body.size() <= (64u << 10)) r.body = body;
  return r;
}

// A request's header value, "" when it has none.
std::string HeaderOf(const StoreRequest& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

// Authorization: AWS4-HMAC-SHA256 Credential=AK/DATE/REGION/s3/aws4_request,
//                SignedHeaders=a;b, Signature=HEX
std::string AuthField(const StoreRequest& r, const std::string& name) {
  std::string auth = HeaderOf(r, "authorization");
  auto p = auth.find(name + "=");
  if (p == std::string::npos) return std::string();
  p += name.size() + 1;
  // For the last field no separator is found, and the huge count that results makes substr run to
  // the end of the header.
  return auth.substr(p, auth.find_first_of(", ", p) - p);
}

// The Signature V4 that the secret gives the request as it stands, "" when
// its Authorization has no usable scope.
std::string SignatureFor(const StoreRequest& r, const std::string& secret) {
  auto h = [&](const std::string& n) { return HeaderOf(r, n); };
  // The payload hash is taken from the header, not computed; Check has compared it with the body
  // before it calls this.
  std::string payload = h("x-amz-content-sha256");
  std::string credential = AuthField(r, "Credential"), signed_headers = AuthField(r, "SignedHeaders");
  auto slash = credential.find('/');
  if (slash == std::string::npos) return "";
  std::string scope = credential.substr(slash + 1);  // DATE/REGION/s3/aws4_request
  std::vector<std::string> parts;
  std::stringstream ss(scope);
  for (std::string p; std::getline(ss, p, '/');) parts.push_back(p);
  if (parts.size() != 4) return "";

  std::string canonical_query;
  for (const auto& [k, v] : r.query) {  // std::map: sorted by name
    if (!canonical_query.empty()) canonical_query += '&';
    canonical_query += UriEscape(k) + "=" + UriEscape(v);
  }
  std::string canonical_headers;
  std::stringstream names(signed_headers);
  // The headers follow the order the client listed them in, and one that is listed but absent
  // counts as an empty value. A header outside the list has no influence on the signature.
  for (std::string n; std::getline(names, n, ';');) canonical_headers += n + ":" + h(n) + "\n";
  // Each canonical header line already ends in a newline, so the one added after them makes the
  // empty line the format requires.
  std::string canonical = r.method + "\n" + r.path + "\n" + canonical_query + "\n" +
                          canonical_headers + "\n" + signed_headers + "\n" + payload;
  std::string to_sign = "AWS4-HMAC-SHA256\n" + h("x-amz-date") + "\n" + scope + "\n" +
                        Hex(Digest(EVP_sha256(), canonical));
  // The signing key is a chain: date, region, service and the closing word of the scope are each
  // hashed with the previous raw result as key. Changing the order changes the signature.
  std::string key = Hmac("AWS4" + secret, parts[0]);
  key = Hmac(key, parts[1]);
  key = Hmac(key, parts[2]);
  key = Hmac(key, parts[3]);
  return Hex(Hmac(key, to_sign));
}

// What a strict store answers the request: "" when it passes, else the
// error code (BadDigest, XAmzContentSHA256Mismatch, SignatureDoesNotMatch).
std::string Check(const StoreRequest& r, const std::string& body, const std::string& secret) {
  auto h = [&](const std::string& n) { return HeaderOf(r, n); };
  std::string md5 = h("content-md5");
  // The digests are checked before the signature, so a body damaged on its way is reported as
  // such. Content-MD5 is optional and only checked when present.
  if (!md5.empty() && md5 != Base64(Digest(EVP_md5(), body))) return "BadDigest";
  std::string payload = h("x-amz-content-sha256");
  if (payload.empty()) return "InvalidRequest";  // Signature V4 needs it
  // With UNSIGNED-PAYLOAD the body is not hashed, but the literal word still enters the signature.
  if (payload != "UNSIGNED-PAYLOAD" && payload != Hex(Digest(EVP_sha256(), body))) {
    return "XAmzContentSHA256Mismatch";
  }
  if (h("authorization").rfind("AWS4-HMAC-SHA256 ", 0) != 0) return "AccessDenied";
  std::string expected = SignatureFor(r, secret);
  if (expected.empty()) return "AccessDenied";
  if (expected != AuthField(r, "Signature")) return "SignatureDoesNotMatch";
  // A POST with an uploadId completes a multipart upload, and one that names no part is refused
  // even when correctly signed.
  if (r.method == "POST" && r.query.count("uploadId") && body.find("<Part>") == std::string::npos) {
    return "MalformedXML";
  }
  return "";
}

}  // namespace

StoreProxy::StoreProxy(std::string upstream, Rule rule, std::string secret)
    : rule_(std::move(rule)), secret_(std::move(secret)) {
  // Expects "host:port". The host has to be a numeric IPv4 address, because Serve converts it with
  // inet_pton and looks up no names.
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
  // The port was left at zero in bind, so the system picked a free one; getsockname is how port_
  // learns it.
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, once the socket and port are set up. The 100 ms poll limit lets the loop notice
  // stop_ even when nobody connects.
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
  // The flag comes first: it ends the accept loop and releases stalled requests. Joining the
  // accept thread next means no worker can be added while the list is walked.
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
  // A client that hangs up early leaves the body short, and the checks below then judge what did
  // arrive.
  while (buf.size() < head_end + body_len) {
    ssize_t n = ::recv(client, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    buf.append(tmp, static_cast<size_t>(n));
  }
  std::string line = head.substr(0, head.find("\r\n"));
  std::string method = line.substr(0, line.find(' '));
  std::string target = line.substr(line.find(' ') + 1);
  target = target.substr(0, target.rfind(' '));
  std::string body = buf.substr(head_end);
  StoreRequest request = Parse(head, body);
  // Refused requests are recorded too, with their error code, but never reach the rule and do not
  // count in failed_.
  request.refused = Check(request, body, secret_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
  }
  if (!request.refused.empty()) {
    std::string resp = request.refused == "SignatureDoesNotMatch" || request.refused == "AccessDenied"
                           ? ErrorAnswer("403 Forbidden", request.refused, "refused by the proxy")
                           : ErrorAnswer("400 Bad Request", request.refused, "refused by the proxy");
    SendAll(client, resp.data(), resp.size());
    ::close(client);
    return;
  }
  // Runs on the worker's thread without the lock, so a rule that keeps state must cope with
  // concurrent calls. The target includes the query.
  Action action = rule_(method, target, Header(head, "range"));

  if (action == Action::kSlowDown || action == Action::kTooMany || action == Action::kInternal) {
    ++failed_;
    std::string resp = action == Action::kSlowDown ? ErrorAnswer("503 Service Unavailable", "SlowDown")
                       : action == Action::kTooMany
                           ? ErrorAnswer("429 Too Many Requests", "TooManyRequests")
                           : ErrorAnswer("500 Internal Server Error", "InternalError");
    SendAll(client, resp.data(), resp.size());
    ::close(client);
    return;
  }
  if (action == Action::kStall) {
    ++failed_;
    // Holds the request until the client hangs up or the proxy ends.
    char c;
    while (!stop_) {
      pollfd p{client, POLLIN, 0};
      // Bytes that still arrive are read and dropped; only an end of stream or an error counts as
      // hanging up.
      if (::poll(&p, 1, 100) > 0 && ::recv(client, &c, 1, 0) <= 0) break;
    }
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
  // The answer is read until the store closes, so a connection kept alive would leave that loop
  // waiting.
  std::string forward = ReplaceHeader(head, "connection", "close");
  if (action == Action::kOtherBytes) {
    // As many bytes as asked, from the object's start.
    ++failed_;
    // This action needs a range with both ends given. "bytes=100-199" turns into "bytes=0-99": the
    // same length, so only the content can tell the client that something is off.
    std::string range = Header(head, "range");  // bytes=a-b
    auto eq = range.find('='), dash = range.find('-');
    long long a = std::stoll(range.substr(eq + 1, dash - eq - 1));
    long long b = std::stoll(range.substr(dash + 1));
    std::string other = "bytes=0-" + std::to_string(b - a);
    forward = ReplaceHeader(forward, "range", other);
    // Signed again, as the client would have signed it: a store that checks
    // signatures answers with the other bytes instead of refusing.
    StoreRequest changed = request;
    changed.headers["range"] = other;
    std::string auth = Header(head, "authorization");
    std::string old_sig = AuthField(request, "Signature");
    // The copy keeps the client's scope and list of signed headers, so only the range differs in
    // what is signed. The search runs from the end, where the signature stands.
    auth.replace(auth.rfind(old_sig), old_sig.size(), SignatureFor(changed, secret_));
    forward = ReplaceHeader(forward, "authorization", auth);
  }
  // Puts back the blank line that ReplaceHeader removed.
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
    // Keeps the CRLF of the last header line, as ReplaceHeader needs complete lines.
    std::string h = answer.substr(0, body_at + 2);
    long long n = std::stoll(Header(h, "content-length"));
    // A length of 100 becomes 116 with 16 extra bytes behind the body, so the answer is consistent
    // in itself and only the requested range shows the excess. A HEAD answer gets the new length
    // alone.
    answer = ReplaceHeader(h, "content-length", std::to_string(n + 16)) + "\r\n" +
             answer.substr(body_at + 4) + (method == "HEAD" ? "" : std::string(16, 'X'));
  }
  if (action == Action::kShortHead) {
    // A HEAD answer (no body) whose length is 16 bytes short of the object's.
    ++failed_;
    size_t body_at = answer.find("\r\n\r\n");
    std::string h = answer.substr(0, body_at + 2);
    long long n = std::stoll(Header(h, "content-length"));
    answer = ReplaceHeader(h, "content-length", std::to_string(n - 16)) + "\r\n";
  }
  if (action == Action::kCut) {
    ++failed_;
    size_t body_at = answer.find("\r\n\r\n");
    // Content-Length is left alone, so the client is promised more than it gets: of a 100-byte
    // body, 50 bytes arrive before the close. An answer without a complete head is halved as a
    // whole.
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
  // Matches only when "uploads" comes first in the query; "?uploadId=" does not match and gets the
  // completion shape.
  bool initiate = method == "POST" && target.find("?uploads") != std::string::npos;
  std::string open = initiate ? "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>"
                              : "<CompleteMultipartUploadResult><Location>";
  std::string close = initiate ? "</UploadId></InitiateMultipartUploadResult>"
                               : "</Location></CompleteMultipartUploadResult>";
  // The stated length covers the tags as well. For a completion they take 41 and 43 bytes, so a
  // huge_body_ of 1000 gives 1084.
  int64_t total = static_cast<int64_t>(open.size() + close.size()) + huge_body_;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                     std::to_string(total) + "\r\nConnection: close\r\n\r\n" + open;
  if (!SendAll(client, head.data(), head.size())) return;
  std::string chunk(1 << 16, initiate ? 'A' : ' ');
  // Sends from one reused 64 KiB block, so memory stays small whatever the size: 100000 bytes go
  // out as 65536 and 34464.
  for (int64_t left = huge_body_; left > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    if (!SendAll(client, chunk.data(), n)) return;  // the client stopped reading
    // Counts padding handed to the socket, without the tags, and so shows how far the sending got
    // before the client gave up.
    huge_sent_ += static_cast<int64_t>(n);
    left -= static_cast<int64_t>(n);
  }
  SendAll(client, close.data(), close.size());
}

}  // namespace e2e
