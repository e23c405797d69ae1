// The manual page's command reference, written in roff (man(7) macros) from
// the command tree itself, so that it lists exactly what the tool accepts.
#pragma once

#include <string>
#include <string_view>

#include "framework/command.h"

namespace packaging {

// Text made safe for roff: backslashes and dashes escaped (a dash stays a
// dash that can be copied into a shell), a leading dot or quote disarmed.
std::string Roff(std::string_view text);

// One subsection per command under root (hidden ones left out), in tree
// order: its path, one-line description, long description where it says
// more, and its own flags with short forms, types, defaults, and whether
// they are required or inherited by the commands under it.
std::string CommandReference(const fw::Command& root);

// The template with its line "@COMMANDS@" replaced by the reference, and
// "@VERSION@" and "@DATE@" by the given texts; std::runtime_error when one
// is missing.
std::string ManPage(std::string page_template, const fw::Command& root, const std::string& version,
                    const std::string& date);

}  // namespace packaging
