#include "framework/terminal_text.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace fw {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

bool WriteAllFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

EscapingStreambuf::EscapingStreambuf(std::streambuf* target) : target_(target) {
  setp(buf_.data(), buf_.data() + buf_.size());
}

EscapingStreambuf::~EscapingStreambuf() { Finish(); }

void EscapingStreambuf::Escape(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (held_c2_) {
      held_c2_ = false;
      if (c >= 0x80 && c <= 0x9F) {
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
        continue;
      }
      out_ += '\xC2';
      continuation_ = 1;
    }
    if (c >= 0x80 && c <= 0xBF) {
      if (continuation_ > 0) {
        --continuation_;
        out_ += static_cast<char>(c);
      } else if (c <= 0x9F) {
        AppendControl(out_, c);
      } else {
        out_ += static_cast<char>(c);
      }
      continue;
    }
    continuation_ = 0;
    if (c == 0xC2) {
      held_c2_ = true;
      continue;
    }
    if (c >= 0xC0) {
      continuation_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      out_ += static_cast<char>(c);
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      AppendControl(out_, c);
    } else {
      out_ += static_cast<char>(c);
    }
  }
}

void EscapingStreambuf::Drain() {
  Escape(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buf_.data(), buf_.data() + buf_.size());
  if (!out_.empty()) {
    target_->sputn(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }
}

EscapingStreambuf::int_type EscapingStreambuf::overflow(int_type c) {
  Drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize EscapingStreambuf::xsputn(const char* s, std::streamsize n) {
  if (n > epptr() - pptr()) {
    Drain();
    Escape(s, static_cast<size_t>(n));
    target_->sputn(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
    return n;
  }
  traits_type::copy(pptr(), s, static_cast<size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

// A flush writes out a held 0xC2 too: what has been flushed must be on the
// terminal before anything written to the descriptor directly.
int EscapingStreambuf::sync() {
  Drain();
  if (held_c2_) {
    held_c2_ = false;
    target_->sputc('\xC2');
  }
  return target_->pubsync();
}

void EscapingStreambuf::Finish() { sync(); }

void EscapeControlsOnTerminals() {
  // Never freed: the streams are flushed during exit, after main's objects.
  if (isatty(STDOUT_FILENO)) std::cout.rdbuf(new EscapingStreambuf(std::cout.rdbuf()));
  if (isatty(STDERR_FILENO)) std::cerr.rdbuf(new EscapingStreambuf(std::cerr.rdbuf()));
}

void WriteTerminalControl(std::ostream& os, std::string_view bytes) {
  int fd = &os == &std::cout ? STDOUT_FILENO : &os == &std::cerr ? STDERR_FILENO : -1;
  if (fd < 0) {
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    os.flush();
    return;
  }
  os.flush();
  if (!WriteAllFd(fd, bytes)) os.setstate(std::ios::badbit);
}

}  // namespace fw
