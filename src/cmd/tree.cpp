/*
 * Registers a command that writes the whole command tree to standard error.
 */
#include <ostream>

#include "cmd/families.h"

namespace cmd {

void AddTree(fw::Command& root) {
  root.Sub("tree", "tree").Run([](fw::Invocation& inv) {
    *inv.io.err << fw::TreeText(inv.command.Root());
  });
}

}  // namespace cmd
