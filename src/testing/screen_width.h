// For tests: how many columns a terminal gives a line, by the C library's
// UTF-8 locale (wcswidth), a second opinion that owes nothing to the tool's
// own DisplayWidth.
#pragma once

#include <locale.h>
#include <wchar.h>

#include <cstdlib>
#include <string>

namespace testing_support {

// The columns of the line, or -1 when it holds a character a terminal does
// not print (a control character, invalid UTF-8).
inline int ScreenWidth(const std::string& line) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) std::abort();
  locale_t old = uselocale(utf8);
  std::wstring wide(line.size(), L'\0');
  size_t n = mbstowcs(wide.data(), line.c_str(), wide.size());
  int w = n == static_cast<size_t>(-1) ? -1 : wcswidth(wide.c_str(), n);
  uselocale(old);
  return w;
}

}  // namespace testing_support
