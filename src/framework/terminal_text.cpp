/*
 * Turns control and format characters into visible escapes by two routes that share the same
 * append helpers. Stream output gathers in EscapingStreambuf's buffer, passes through
 * TerminalEscaper into out_ and goes on to the target buffer; a character cut by a piece boundary
 * waits in held_ between calls. A table cell is a whole string, so TerminalCell keeps no state and
 * jumps from one FirstEscape hit to the next. WriteTerminalControl goes round both and flushes the
 * stream first, which keeps the bytes in the order they were written.
 */
#include "framework/terminal_text.h"

#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <iostream>

#include "base/gofmt.h"

namespace fw {

namespace {

const char kHex[] = "0123456789abcdef";

// Takes an unsigned byte so that the shift gives 0..15 for bytes from 0x80 up too: 0x9b splits
// into 9 and b.
void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void AppendControl(std::string& out, unsigned char c) {
  // A null answer means the byte has no short form: carriage return becomes \r, but ESC becomes
  // \x1b.
  if (const char* e = base::ShortEscape(c)) {
    out += e;
  } else {
    AppendHexByte(out, c);
  }
}

// "\u0085", "\u202e", "\U000e0001".
void AppendRuneEscape(std::string& out, char32_t r) {
  if (r < 0x10000) {
    out += "\\u";
    // Four bits a step, highest first, with leading zeros kept: 0x85 gives 0, 0, 8, 5.
    for (int s = 12; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  }
}

bool EscapedRune(char32_t r) { return (r >= 0x80 && r <= 0x9F) || IsFormatCharacter(r); }

bool EscapedAscii(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

// Where the first character a table cell shows escaped starts (s.size() if none).
size_t FirstEscape(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return i;
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t r = base::DecodeRune(s, i, len);
    // A failed decode is U+FFFD with length 1. A real U+FFFD in the text takes three bytes and is
    // left alone.
    if ((r == 0xFFFD && len == 1) || EscapedRune(r)) return i;
    i += len;
  }
  return s.size();
}

bool WriteAllFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool IsFormatCharacter(char32_t r) {
  // The lowest format character is U+00AD, so smaller values need no table lookup.
  return r >= 0xAD && r <= 0x10FFFF &&
         utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

void TerminalEscaper::Add(std::string_view in, std::string& out) {
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (held_len_ > 0) {
      // Only a continuation byte (10xxxxxx) extends what is held. Any other byte ends it and is
      // then handled below as a fresh one: in c2 c2 85 the first c2 goes out alone and the second
      // begins U+0085.
      if ((c & 0xC0) == 0x80) {
        held_[held_len_++] = ch;
        if (held_len_ == need_) Complete(out);
        continue;
      }
      Release(out);  // cut short: as it is
    }
    if (c >= 0xC0) {
      held_[0] = ch;
      held_len_ = 1;
      // The lead byte tells how many bytes to wait for, e2 three and f0 four; four is also all
      // that held_ has room for.
      need_ = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    } else if (c >= 0x80) {
      if (c <= 0x9F) {
        AppendHexByte(out, c);
      } else {
        out += ch;
      }
    } else if (EscapedAscii(c)) {
      AppendControl(out, c);
    } else {
      out += ch;
    }
  }
}

void TerminalEscaper::Complete(std::string& out) {
  std::string_view seq(held_.data(), held_len_);
  size_t len = 0;
  char32_t r = base::DecodeRune(seq, 0, len);
  if (len == held_len_ && EscapedRune(r)) {
    // After a flush the first bytes are already out, so the character can no longer be named as a
    // whole: with e2 80 sent, a final ae is written as \xae.
    if (sent_ == 0) {
      AppendRuneEscape(out, r);
    } else {
      for (size_t i = sent_; i < held_len_; ++i) AppendHexByte(out, static_cast<unsigned char>(held_[i]));
    }
  } else {
    out.append(seq.substr(sent_));
  }
  held_len_ = sent_ = 0;
}

void TerminalEscaper::Release(std::string& out) {
  out.append(held_.data() + sent_, held_len_ - sent_);
  held_len_ = sent_ = 0;
}

void TerminalEscaper::Flush(std::string& out) {
  out.append(held_.data() + sent_, held_len_ - sent_);
  // held_len_ stays, so Add can still recognise the character when its rest arrives. A second
  // flush with nothing new appends nothing.
  sent_ = held_len_;
}

bool ShownAsIs(std::string_view s) { return FirstEscape(s) == s.size(); }

std::string TerminalCell(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0;;) {
    size_t at = i + FirstEscape(s.substr(i));
    out.append(s.substr(i, at - i));
    // Must come before s[at] is read, since at equals the size once nothing is left to escape. An
    // empty cell returns here at once.
    if (at == s.size()) return out;
    auto c = static_cast<unsigned char>(s[at]);
    size_t len = 1;
    if (c < 0x80) {
      AppendControl(out, c);
    } else if (char32_t r = base::DecodeRune(s, at, len); r == 0xFFFD && len == 1) {
      AppendHexByte(out, c);
    } else {
      AppendRuneEscape(out, r);
    }
    i = at + len;
  }
}

EscapingStreambuf::EscapingStreambuf(std::streambuf* target) : target_(target) {
  setp(buf_.data(), buf_.data() + buf_.size());
}

// Writes to the target, which must therefore outlive this object.
EscapingStreambuf::~EscapingStreambuf() { Finish(); }

void EscapingStreambuf::Drain() {
  escaper_.Add(std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())), out_);
  setp(buf_.data(), buf_.data() + buf_.size());
  if (!out_.empty()) {
    target_->sputn(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }
}

EscapingStreambuf::int_type EscapingStreambuf::overflow(int_type c) {
  // Leaves the buffer empty, so c fits without a check.
  Drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize EscapingStreambuf::xsputn(const char* s, std::streamsize n) {
  // Text too long for the room left skips buf_, but only after the buffered text has gone ahead of
  // it.
  if (n > epptr() - pptr()) {
    Drain();
    escaper_.Add(std::string_view(s, static_cast<size_t>(n)), out_);
    target_->sputn(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
    return n;
  }
  traits_type::copy(pptr(), s, static_cast<size_t>(n));
  // n is at most the 4096 bytes of buf_ here, so the cast loses nothing.
  pbump(static_cast<int>(n));
  return n;
}

// A flush writes out a held part of a character too: what has been flushed
// must be on the terminal before anything written to the descriptor directly.
int EscapingStreambuf::sync() {
  // Comes before the escaper's Flush because the buffered bytes may complete the held character.
  Drain();
  escaper_.Flush(out_);
  if (!out_.empty()) {
    target_->sputn(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }
  return target_->pubsync();
}

void EscapingStreambuf::Finish() { sync(); }

TerminalStreams EscapeControlsOnTerminals() {
  TerminalStreams t{isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
  // Never freed: the streams are flushed during exit, after main's objects.
  if (t.out) std::cout.rdbuf(new EscapingStreambuf(std::cout.rdbuf()));
  if (t.err) std::cerr.rdbuf(new EscapingStreambuf(std::cerr.rdbuf()));
  return t;
}

void WriteTerminalControl(std::ostream& os, std::string_view bytes) {
  int fd = &os == &std::cout ? STDOUT_FILENO : &os == &std::cerr ? STDERR_FILENO : -1;
  if (fd < 0) {
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    os.flush();
    return;
  }
  os.flush();
  // A failed direct write marks the stream bad, so callers can check the stream in either case.
  if (!WriteAllFd(fd, bytes)) os.setstate(std::ios::badbit);
}

}  // namespace fw
