#include "framework/table.h"

#include <algorithm>

#include "framework/gofmt.h"

namespace fw {

namespace {

bool ZeroWidth(char32_t r) {
  return (r >= 0x0300 && r <= 0x036F) || (r >= 0x1AB0 && r <= 0x1AFF) ||
         (r >= 0x1DC0 && r <= 0x1DFF) || (r >= 0x20D0 && r <= 0x20FF) ||
         (r >= 0xFE20 && r <= 0xFE2F) || (r >= 0x200B && r <= 0x200F) || r == 0xFEFF;
}

bool Wide(char32_t r) {
  return (r >= 0x1100 && r <= 0x115F) || (r >= 0x2E80 && r <= 0x303E) ||
         (r >= 0x3041 && r <= 0x33FF) || (r >= 0x3400 && r <= 0x4DBF) ||
         (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0xA000 && r <= 0xA4CF) ||
         (r >= 0xAC00 && r <= 0xD7A3) || (r >= 0xF900 && r <= 0xFAFF) ||
         (r >= 0xFE30 && r <= 0xFE4F) || (r >= 0xFF00 && r <= 0xFF60) ||
         (r >= 0xFFE0 && r <= 0xFFE6) || (r >= 0x1F300 && r <= 0x1F64F) ||
         (r >= 0x1F900 && r <= 0x1F9FF) || (r >= 0x20000 && r <= 0x3FFFD);
}

std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string PadRight(std::string_view s, size_t width) {
  size_t n = RuneCount(s);
  std::string out(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string Rule(size_t n) { return std::string(n, '-') + "\n"; }

size_t DisplayWidth(std::string_view s) {
  // Most cells are ASCII (ids, times): one column per byte.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return s.size();
  }
  size_t w = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t r = DecodeRune(s, i, len);
    i += len;
    if (ZeroWidth(r)) continue;
    w += Wide(r) ? 2 : 1;
  }
  return w;
}

std::string BoxedTable::Render() const {
  std::vector<std::string> header;
  for (const auto& h : header_) header.push_back(Upper(h));
  std::vector<std::string> footer;
  for (const auto& f : footer_) footer.push_back(Upper(f));

  size_t columns = header.size();
  for (const auto& r : rows_) columns = std::max(columns, r.size());
  if (has_footer_) columns = std::max(columns, footer.size());
  // Each cell is measured once; rendering pads by the stored width.
  std::vector<size_t> cell_widths;
  cell_widths.reserve(rows_.size() * columns);
  std::vector<size_t> widths(columns, 0);
  auto measure = [&](const std::vector<std::string>& row, bool keep) {
    for (size_t i = 0; i < row.size(); ++i) {
      size_t w = DisplayWidth(row[i]);
      widths[i] = std::max(widths[i], w);
      if (keep) cell_widths.push_back(w);
    }
  };
  measure(header, false);
  for (const auto& r : rows_) measure(r, true);
  if (has_footer_) measure(footer, false);

  std::string line = "+";
  for (size_t w : widths) line += std::string(w + 2, '-') + "+";
  line += "\n";
  std::string out;
  out.reserve(line.size() * (rows_.size() + 6));
  const size_t* next_width = cell_widths.data();
  auto row = [&](const std::vector<std::string>& cells, bool stored) {
    out += '|';
    for (size_t i = 0; i < columns; ++i) {
      size_t w = 0;
      if (i < cells.size()) {
        w = stored ? *next_width++ : DisplayWidth(cells[i]);
        out += ' ';
        out += cells[i];
      } else {
        out += ' ';
      }
      out.append(widths[i] - w, ' ');
      out += " |";
    }
    out += '\n';
  };
  out += line;
  row(header, false);
  out += line;
  for (const auto& r : rows_) row(r, true);
  if (has_footer_) {
    out += line;
    row(footer, false);
  }
  out += line;
  return out;
}

}  // namespace fw
