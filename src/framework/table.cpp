/*
 * Lays out text tables whose columns line up. BoxedTable::Render capitalises header and footer,
 * escapes cells when the output is a terminal, and hands the result to RenderBox, which measures
 * every cell before drawing a line. Escaping must come before measuring, since the escaped text is
 * what takes up columns. Box cells are measured by DisplayWidth, while PadRight and CellPad count
 * code points, so the two can differ for wide characters.
 */
#include "framework/table.h"

#include <utf8proc.h>

#include <algorithm>

#include "framework/command.h"
#include "base/gofmt.h"
#include "framework/terminal_text.h"

namespace fw {

namespace {

std::string Upper(const std::string& s) {
  std::string out = s;
  // Only ASCII letters change; the bytes of multi-byte UTF-8 characters are all 0x80 or above and
  // pass through.
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string PadRight(std::string_view s, size_t width) {
  size_t n = base::RuneCount(s);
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
    char32_t r = base::DecodeRune(s, i, len);
    i += len;
    // Controls count one column each, as in the all-ASCII case; format
    // characters none (utf8proc gives the soft hyphen one).
    if (r < 0xA0) {
      ++w;
    } else if (!IsFormatCharacter(r)) {
      w += static_cast<size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(r)));
    }
  }
  return w;
}

namespace {

using Row = std::vector<std::string>;

// The box of already shown cells.
std::string RenderBox(const Row& header, const std::vector<Row>& rows, const Row* footer) {
  size_t columns = header.size();
  for (const auto& r : rows) columns = std::max(columns, r.size());
  if (footer) columns = std::max(columns, footer->size());
  // Each cell is measured once; rendering pads by the stored width.
  std::vector<size_t> cell_widths;
  cell_widths.reserve(rows.size() * columns);
  std::vector<size_t> widths(columns, 0);
  // Body widths are kept row by row, with no entry for a missing cell; drawing must read them in
  // the same order.
  auto measure = [&](const Row& row, bool keep) {
    for (size_t i = 0; i < row.size(); ++i) {
      size_t w = DisplayWidth(row[i]);
      widths[i] = std::max(widths[i], w);
      if (keep) cell_widths.push_back(w);
    }
  };
  measure(header, false);
  for (const auto& r : rows) measure(r, true);
  if (footer) measure(*footer, false);

  std::string line = "+";
  for (size_t w : widths) line += std::string(w + 2, '-') + "+";
  line += "\n";
  std::string out;
  // The 6 covers up to four rules, the header and the footer.
  out.reserve(line.size() * (rows.size() + 6));
  const size_t* next_width = cell_widths.data();
  auto row = [&](const Row& cells, bool stored) {
    out += '|';
    for (size_t i = 0; i < columns; ++i) {
      size_t w = 0;
      if (i < cells.size()) {
        // The pointer moves only for cells that exist, matching what measure stored.
        w = stored ? *next_width++ : DisplayWidth(cells[i]);
        out += ' ';
        out += cells[i];
      } else {
        out += ' ';
      }
      // widths[i] is the column's maximum, so this cannot wrap; a missing cell has w 0 and is
      // filled with spaces.
      out.append(widths[i] - w, ' ');
      out += " |";
    }
    out += '\n';
  };
  out += line;
  row(header, false);
  out += line;
  for (const auto& r : rows) row(r, true);
  if (footer) {
    out += line;
    row(*footer, false);
  }
  out += line;
  return out;
}

Row Shown(Row row, CellText cells) {
  if (cells == CellText::kTerminal) {
    for (auto& c : row) c = TerminalCell(c);
  }
  return row;
}

}  // namespace

CellText CellsFor(const IO& io) { return io.out_terminal ? CellText::kTerminal : CellText::kAsIs; }

std::string CellPad::operator()(std::string_view s, size_t width) const {
  return cells_ == CellText::kTerminal ? PadRight(TerminalCell(s), width) : PadRight(s, width);
}

std::string BoxedTable::Render(CellText cells) const {
  Row header;
  // Capitals come before escaping, or an escape such as \x1b would be shown as \X1B.
  for (const auto& h : header_) header.push_back(Upper(h));
  Row footer;
  for (const auto& f : footer_) footer.push_back(Upper(f));
  header = Shown(std::move(header), cells);
  footer = Shown(std::move(footer), cells);
  // The flag decides, not the size, so a footer set with no cells still draws its row.
  const Row* foot = has_footer_ ? &footer : nullptr;
  // Most bodies (ids, times, plain names) look the same escaped: no copy then.
  auto plain = [](const Row& r) { return std::all_of(r.begin(), r.end(), ShownAsIs); };
  // Header and footer are already in their shown form, so only the body matters here.
  if (cells == CellText::kAsIs || std::all_of(rows_.begin(), rows_.end(), plain)) {
    return RenderBox(header, rows_, foot);
  }
  std::vector<Row> rows;
  rows.reserve(rows_.size());
  for (const auto& r : rows_) rows.push_back(Shown(r, cells));
  return RenderBox(header, rows, foot);
}

}  // namespace fw
