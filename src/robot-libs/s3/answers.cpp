#include "robot-libs/s3/answers.h"

#include <pugixml.hpp>

#include "base/gofmt.h"
#include "robot-libs/utils/http_client.h"

namespace robotlibs::s3 {

// A store's text cut for an error message, never inside a UTF-8 sequence.
std::string Shown(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + "... (" + std::to_string(s.size()) + " bytes)";
}

// A decimal count: digits only, no sign, no blanks, within int64.
bool ParseCount(const std::string& s, int64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Checks a 206 answer against the range asked: "bytes a-b/total" must start
// at first and end at last, or at the object's end when that comes sooner;
// its Content-Length, when given, must match. Returns what is wrong, or "".
std::string CheckContentRange(const std::map<std::string, std::string>& headers, int64_t first,
                              int64_t last, int64_t& answer_last, int64_t& total) {
  auto it = headers.find("content-range");
  std::string cr = it == headers.end() ? "" : it->second;
  auto bad = [&] {
    return "the answer holds the range " + base::Quote(Shown(cr, 64)) + ", not bytes " +
           std::to_string(first) + "-" + std::to_string(last);
  };
  if (cr.rfind("bytes ", 0) != 0) return bad();
  auto dash = cr.find('-', 6);
  auto slash = cr.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return bad();
  int64_t a = 0, b = 0, t = 0;
  if (!ParseCount(cr.substr(6, dash - 6), a) || !ParseCount(cr.substr(dash + 1, slash - dash - 1), b) ||
      !ParseCount(cr.substr(slash + 1), t)) {
    return bad();
  }
  if (a != first || b < a || b >= t || (b != last && !(b < last && b == t - 1))) return bad();
  if (auto cl = headers.find("content-length"); cl != headers.end()) {
    int64_t n = 0;
    if (!ParseCount(cl->second, n) || n != b - a + 1) {
      return "the answer's length " + base::Quote(Shown(cl->second, 32)) + " does not match its range " +
             base::Quote(cr);
    }
  }
  answer_last = b;
  total = t;
  return "";
}

// "Code: Message (status code: N)" from an S3 error document, or from the
// status alone when the answer has no body (HEAD).
Error ErrorFromAnswer(long status, const std::string& body, const char* what) {
  std::string code, message;
  pugi::xml_document doc;
  if (!body.empty() && doc.load_buffer(body.data(), body.size())) {
    pugi::xml_node e = doc.child("Error");
    code = e.child_value("Code");
    message = e.child_value("Message");
  }
  code = Shown(code, 64);
  message = Shown(message);
  if (code.empty()) {
    std::string text = util::StatusText(status);
    auto sp = text.find(' ');
    for (char c : sp == std::string::npos ? std::string() : text.substr(sp + 1)) {
      if (c != ' ') code += c;
    }
    if (code.empty()) code = "HTTP" + std::to_string(status);
  }
  std::string text = std::string(what) + ": " + code;
  if (!message.empty()) text += ": " + message;
  text += " (status code: " + std::to_string(status) + ")";
  return Error(text, status, code);
}

std::string UploadIdFrom(long status, const std::string& body) {
  pugi::xml_document doc;
  doc.load_buffer(body.data(), body.size());
  std::string id = doc.child("InitiateMultipartUploadResult").child_value("UploadId");
  if (id.empty()) throw Error("CreateMultipartUpload: the answer holds no upload id", status);
  if (id.size() > kMaxToken) {
    throw Error("CreateMultipartUpload: the answer's upload id is " + std::to_string(id.size()) +
                    " bytes long",
                status);
  }
  return id;
}

bool HoldsError(const std::string& body) {
  pugi::xml_document doc;
  return doc.load_buffer(body.data(), body.size()) && doc.child("Error");
}

// An entity tag goes back to the store (parts) or into a record: a store's
// tag is a quoted digest, never kilobytes.
std::string CheckedETag(const std::string& etag, long status, const char* what) {
  if (etag.size() > kMaxToken) {
    throw Error(std::string(what) + ": the answer's ETag is " + std::to_string(etag.size()) +
                    " bytes long",
                status);
  }
  return etag;
}

}  // namespace robotlibs::s3
