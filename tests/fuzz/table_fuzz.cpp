// Boxed tables of any bytes (UTF-8 of every kind, invalid sequences, control
// and format characters) in both forms. For a terminal: every line of the box
// is as wide as the others, holds nothing a terminal would act on or hide,
// and passes the terminal's escaping unchanged (so what was measured is what
// is shown). To a pipe: the lines line up as long as no cell breaks a line.
// The same bytes written through the escaping stream buffer in pieces give
// what they give whole, and with flushes anywhere still let no control or
// format character through.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "framework/table.h"
#include "framework/terminal_text.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Nothing a terminal acts on or hides: no C0 control but the line breaks
// allowed, no DEL, no C1, no format character.
void CheckShowable(const std::string& s, bool tab_and_lf) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t r = base::DecodeRune(s, i, len);
    if (r < 0x20) Check(tab_and_lf && (r == '\t' || r == '\n'));
    Check(r != 0x7F && !(r >= 0x80 && r <= 0x9F) && !fw::IsFormatCharacter(r));
    i += len;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    out.push_back(text.substr(at, nl - at));
  }
  Check(at == text.size());  // ends with a line feed
  return out;
}

std::string Escaped(const std::string& s) {
  std::string out;
  fw::TerminalEscaper e;
  e.Add(s, out);
  e.Flush(out);
  return out;
}

void CheckBox(const std::string& out, size_t rows) {
  auto lines = Lines(out);
  Check(lines.size() == rows);
  size_t width = fw::DisplayWidth(lines[0]);
  for (const auto& line : lines) Check(fw::DisplayWidth(line) == width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  bool line_breaks = false;
  auto cells = [&](size_t n) {
    std::vector<std::string> row;
    for (size_t i = 0; i < n; ++i) {
      row.push_back(in.ConsumeRandomLengthString(48));
      line_breaks |= row.back().find('\n') != std::string::npos;
    }
    return row;
  };
  fw::BoxedTable t(cells(in.ConsumeIntegralInRange<size_t>(0, 4)));
  size_t rows = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t r = 0; r < rows; ++r) t.Append(cells(in.ConsumeIntegralInRange<size_t>(0, 6)));
  bool footer = in.ConsumeBool();
  if (footer) t.SetFooter(cells(in.ConsumeIntegralInRange<size_t>(0, 6)));
  const size_t lines = rows + 4 + (footer ? 2 : 0);

  std::string shown = t.Render(fw::CellText::kTerminal);
  CheckBox(shown, lines);
  CheckShowable(shown, true);
  for (size_t i = 0; i < shown.size();) {  // and valid UTF-8 throughout
    size_t len = 0;
    Check(!(base::DecodeRune(shown, i, len) == 0xFFFD && len == 1));
    i += len;
  }
  Check(Escaped(shown) == shown);

  std::string piped = t.Render();
  if (!line_breaks) CheckBox(piped, lines);

  // The stream buffer, on the rest of the input.
  size_t piece = in.ConsumeIntegralInRange<size_t>(1, 16);
  size_t flush_every = in.ConsumeIntegralInRange<size_t>(0, 8);
  std::string text = in.ConsumeRemainingBytesAsString();
  std::string whole = Escaped(text);
  CheckShowable(whole, true);
  for (bool flushes : {false, true}) {
    std::ostringstream target;
    {
      fw::EscapingStreambuf buf(target.rdbuf());
      std::ostream os(&buf);
      for (size_t at = 0, n = 0; at < text.size(); at += piece, ++n) {
        os.write(text.data() + at, static_cast<std::streamsize>(std::min(piece, text.size() - at)));
        if (flushes && flush_every > 0 && n % flush_every == 0) os.flush();
      }
    }
    if (!flushes || flush_every == 0) Check(target.str() == whole);
    CheckShowable(target.str(), true);
  }
  return 0;
}
