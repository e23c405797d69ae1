// Text tables: printf-style padding, rule lines, and the boxed table with a
// header, body rows and an optional footer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct IO;

// How a table shows its cells. On a terminal, text from servers is escaped
// (TerminalCell), so padding must count the escaped form; pipes and files
// get every byte as it is.
enum class CellText { kAsIs, kTerminal };

// The form for the tables a handler writes to io.out.
CellText CellsFor(const IO& io);

// printf's %-Ns with the width counted in code points (Go's fmt counts runes);
// longer texts stay whole.
std::string PadRight(std::string_view s, size_t width);

// PadRight for the cells of a table written to io.out: on a terminal a cell
// is escaped first, so the padding counts what is shown.
class CellPad {
 public:
  explicit CellPad(const IO& io) : cells_(CellsFor(io)) {}
  std::string operator()(std::string_view s, size_t width) const;

 private:
  CellText cells_;
};

// n hyphens and a line feed.
std::string Rule(size_t n);

// Columns a terminal gives the text, by utf8proc's width tables: wide East
// Asian characters and emoji take two, combining marks and format
// characters none, controls and bytes that are not UTF-8 one each.
size_t DisplayWidth(std::string_view s);

// A box of cells:
//   +----+------+
//   | ID | NAME |
//   +----+------+
//   | 1  | a    |
//   +----+------+
//   |    | FOOT |
//   +----+------+
// Columns are as wide as their widest cell as shown (by DisplayWidth), cells
// are left-aligned with one space either side, header and footer are shown
// in capitals, and a row longer than the header adds an unlabelled column.
class BoxedTable {
 public:
  explicit BoxedTable(std::vector<std::string> header) : header_(std::move(header)) {}
  void Append(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void SetFooter(std::vector<std::string> footer) {
    footer_ = std::move(footer);
    has_footer_ = true;
  }
  std::string Render(CellText cells = CellText::kAsIs) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> footer_;
  bool has_footer_ = false;
};

}  // namespace fw
