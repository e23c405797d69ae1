/*
 * Carries out one HTTP request at a time through libcurl and turns the outcome into an
 * HttpResponse or a base::Error. Do sets up the reused curl handle and a Transfer on its stack,
 * then blocks in curl_easy_perform, which calls back into OnRead and OnSeek for a streamed request
 * body and into OnHeader and OnBody for the answer. A callback can only tell curl to stop, so it
 * leaves the reason in the Transfer, and Do reads those marks before it falls back on curl's own
 * error text. The small text helpers escape form data and name methods and statuses.
 */
#include "robot-libs/utils/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/trace/trace.h"
#include "robot-libs/utils/file.h"

namespace robotlibs::util {

namespace trace = robotlibs::trace;

struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

// The state of a single perform, shared by Do and the callbacks. The flags exist because curl
// reports a stopped callback with a general code that does not say which limit, sink or file
// caused it.
struct Transfer {
  const HttpRequest* req;
  HttpResponse* resp;
  CURL* curl;
  size_t max_error_body;
  size_t max_body;
  // Bytes of the request body given to curl so far, counted from the body's start and not from the
  // file's.
  int64_t sent = 0;
  bool accepted = false;
  bool sink_failed = false;
  bool too_large = false;
  int read_errno = 0;
};

// Sends each piece to one of three places: the sink, a bounded copy of an answer the sink does not
// want, or the bounded body when there is no sink. Curl takes any return value other than len as a
// failure and ends the transfer.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->req->sink) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // With sink_status 206, a 200 is not wanted although it is a success; with 0, every status
    // from 200 to 299 is.
    bool wanted = t->req->sink_status ? code == t->req->sink_status : code >= 200 && code < 300;
    if (wanted) {
      // The headers are complete once body bytes arrive, but Do fills in the status only after the
      // transfer, so it is set here for accept to see. An answer without a body never gets here,
      // so accept is not called for it.
      if (!t->accepted) {
        t->accepted = true;
        if (t->req->accept) {
          t->resp->status = code;
          if (!t->req->accept(*t->resp)) {
            t->sink_failed = true;
            return CURL_WRITEFUNC_ERROR;
          }
        }
      }
      if (!t->req->sink(data, len)) {
        t->sink_failed = true;
        return CURL_WRITEFUNC_ERROR;
      }
      t->resp->sunk += static_cast<int64_t>(len);
      return len;
    }
  }
  if (t->req->sink) {
    // An error answer's body is kept for its message, within bounds.
    size_t room =
        t->resp->body.size() < t->max_error_body ? t->max_error_body - t->resp->body.size() : 0;
    // The full len is returned even when part is dropped, as a smaller count would abort the
    // transfer and lose the status. With a bound of 100, 90 bytes kept and 30 arriving, room is 10
    // and 20 bytes are dropped.
    t->resp->body.append(data, std::min(len, room));
    return len;
  }
  // Tested before appending, so the body never exceeds max_body and the subtraction cannot wrap.
  // With a bound of 100 and 99 bytes held, one more byte fits, while a piece of 2 fails and none
  // of it is kept.
  if (len > t->max_body - t->resp->body.size()) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->resp->body.append(data, len);
  return len;
}

// Supplies the next piece of a streamed body. Each read position is worked out from sent, which is
// why OnSeek needs to change nothing else.
size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const HttpRequest& r = *t->req;
  // Never past the declared length: with body_length 10, sent 8 and a large buffer, want is 2, and
  // the next call returns 0, which is the end of the body to curl.
  size_t want = std::min<int64_t>(static_cast<int64_t>(size * n), r.body_length - t->sent);
  if (want == 0) return 0;
  // Memory wins when both body_data and body_fd are set.
  if (r.body_data) {
    std::memcpy(buf, r.body_data + t->sent, want);
  } else {
    ssize_t got = PreadFull(r.body_fd, buf, want, r.body_offset + static_cast<off_t>(t->sent));
    if (got <= 0) {
      // A count of 0 means the file ended before body_length bytes were read. That sets no errno,
      // so EIO stands in and read_errno is non-zero for either failure.
      t->read_errno = got < 0 ? errno : EIO;
      return CURL_READFUNC_ABORT;
    }
    want = static_cast<size_t>(got);
  }
  t->sent += static_cast<int64_t>(want);
  return want;
}

// A rewind when a connection is re-established mid-request.
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  // An offset equal to body_length is accepted: it is the end of the body, where OnRead returns 0.
  if (origin != SEEK_SET || offset < 0 || offset > t->req->body_length) return CURL_SEEKFUNC_FAIL;
  t->sent = offset;
  return CURL_SEEKFUNC_OK;
}

// Receives one header line per call, not zero-terminated, hence the copy with an explicit length.
// A name that comes twice keeps only its last value.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  auto* headers = static_cast<std::map<std::string, std::string>*>(user);
  if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new answer (after 100 Continue)
  // Splitting at the first colon keeps later ones in the value, as in a URL with a port. Lines
  // without a colon, such as the blank line that ends the headers, store nothing.
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = base::LowerAscii(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    auto b = value.find_first_not_of(" \t");
    auto e = value.find_last_not_of(" \t\r\n");
    (*headers)[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
  }
  return size * n;
}

}  // namespace

std::string MethodName(const std::string& m) {
  return m.empty() ? m : m.substr(0, 1) + base::LowerAscii(m.substr(1));
}

// A status not in the table gives the bare number, so 418 becomes "418".
std::string StatusText(long status) {
  static const std::map<long, const char*> names = {
      {200, "OK"}, {201, "Created"}, {204, "No Content"}, {206, "Partial Content"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {416, "Requested Range Not Satisfiable"},
      {422, "Unprocessable Entity"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}};
  auto it = names.find(status);
  return std::to_string(status) + (it == names.end() ? "" : std::string(" ") + it->second);
}

std::string QueryEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and a wrong index into
  // hex. The byte 0xC3 gives hex[12] and hex[3], so "%C3".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Every pair adds at least "=", so an empty out means the first pair even when names are
    // empty.
    if (!out.empty()) out += '&';
    out += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return out;
}

HttpClient::HttpClient(std::string ca_bundle) {
  options_.ca_bundle = std::move(ca_bundle);
}
HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}
// Defined here and not in the header because unique_ptr needs the complete Handle to delete it.
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpResponse HttpClient::Do(const std::string& method, const std::string& url,
                            const std::vector<std::string>& headers,
                            const std::string& body) const {
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.headers = headers;
  req.body = body;
  return Do(req);
}

HttpResponse HttpClient::Do(const HttpRequest& req) const {
  static std::once_flag init;
  // Once per process, before the first easy handle of whichever client comes first.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto fail = [&](const std::string& reason) {
    return base::Error(MethodName(req.method) + " " + base::Quote(base::RedactedUrl(req.url)) + ": " + reason);
  };

  if (!handle_) {
    handle_ = std::make_unique<Handle>();
    handle_->curl = curl_easy_init();
    if (!handle_->curl) {
      // Otherwise the next call would find a non-null handle_ and go on with a null curl pointer.
      handle_.reset();
      throw fail("cannot start HTTP client");
    }
  }
  CURL* c = handle_->curl;
  // Drops the last request's options, with their pointers into that call's locals, but keeps the
  // open connection for reuse.
  curl_easy_reset(c);

  curl_slist* list = nullptr;
  for (const auto& h : req.headers) list = curl_slist_append(list, h.c_str());
  // Curl does not copy the list, so it has to outlive the perform; hold frees it on a throw as
  // well.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hold(list, curl_slist_free_all);

  HttpResponse resp;
  Transfer t{&req, &resp, c, options_.max_error_body,
             req.max_body ? req.max_body : options_.max_body};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // No option to follow redirects is set, so a 302 or 303 is returned to the caller like any other
  // answer.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  if (!options_.ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_bundle.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &resp.headers);
  if (options_.connect_timeout_ms > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
  }
  if (options_.receive_buffer > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, options_.receive_buffer);
  if (options_.low_speed_seconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.low_speed_seconds);
  }
  bool streamed = req.body_fd >= 0 || req.body_data;
  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (streamed) {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // An upload is a PUT unless told otherwise; this puts the caller's method in its place.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
    // Gives the request its Content-Length; with an unknown size curl would send the body chunked
    // over HTTP/1.1.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.body_length));
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // Curl keeps only the pointer, so req.body must stay unchanged until the perform returns. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  // Read once, so that a start line and its end line are written together or not at all.
  const bool traced = trace::Api();
  auto started = std::chrono::steady_clock::now();
  int64_t body_out = streamed ? req.body_length : static_cast<int64_t>(req.body.size());
  if (traced) {
    trace::Line("http start " + req.method + " " + trace::RedactUrl(req.url) + " sending=" +
                std::to_string(body_out) + (req.trace_note.empty() ? "" : " " + req.trace_note));
  }
  CURLcode rc = curl_easy_perform(c);
  if (traced) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    trace::Line("http end " + req.method + " " + trace::RedactUrl(req.url) + " status=" +
                std::to_string(status) + (rc == CURLE_OK ? "" : " error=" + trace::Quoted(errbuf[0] ? errbuf : curl_easy_strerror(rc))) +
                " received=" + std::to_string(resp.sunk + static_cast<int64_t>(resp.body.size())) +
                " duration=" + trace::Took(took));
  }
  if (rc != CURLE_OK) {
    // The marks left by the callbacks come first: they name the real cause, where curl would only
    // report a failed write or an aborted callback.
    if (t.too_large) {
      throw base::Error(MethodName(req.method) + " " + base::Quote(base::RedactedUrl(req.url)) +
                          ": the answer's body is longer than " + std::to_string(t.max_body) +
                          " bytes",
                      kAnswerTooLarge);
    }
    if (t.read_errno) throw fail(base::ErrnoText(t.read_errno));
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) {
      // Which roots were used tells a wrong bundle from a wrong server.
      std::string roots = options_.ca_bundle.empty() ? std::string("the system's trusted roots")
                                                     : "CA bundle " + options_.ca_bundle;
      // fail gives an error without a kind, so its message is wrapped again to add kUntrustedPeer.
      throw base::Error(fail(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)) +
                             " (checked against " + roots + ")")
                            .message(),
                        kUntrustedPeer);
    }
    if (t.sink_failed) throw fail("writing the answer failed");
    throw fail(errbuf[0] ? errbuf : curl_easy_strerror(rc));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  resp.status_text = StatusText(resp.status);
  return resp;
}

}  // namespace robotlibs::util
