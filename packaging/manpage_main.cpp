// Writes the manual page of quillmere-cli to standard output, from a roff
// template and the tool's own command tree. Run by the build; not installed.
// Usage: qm_manpage TEMPLATE VERSION DATE
#include <fstream>
#include <iostream>
#include <sstream>

#include "cmd/families.h"
#include "packaging/manpage.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qm_manpage TEMPLATE VERSION DATE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream page_template;
  if (!(page_template << in.rdbuf())) {
    std::cerr << "qm_manpage: cannot read " << argv[1] << "\n";
    return 2;
  }
  try {
    std::cout << packaging::ManPage(page_template.str(), cmd::RootCommand(), argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "qm_manpage: " << e.what() << "\n";
    return 2;
  }
  return std::cout.flush() ? 0 : 2;
}
