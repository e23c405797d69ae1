// The standard "help" and "completion" commands, the hidden "__complete"
// command that completion scripts call back into, and the scripts.
//
// Protocol of __complete: the words typed so far after the program name, the
// last one being the word under the cursor (possibly empty). It prints one
// candidate per line, optionally followed by a tab and a description, and a
// last line ":<directive>": bit 4 set means "offer no file names".
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>

#include "framework/command.h"
#include "base/error.h"
#include "base/gofmt.h"

namespace fw {

namespace {

// The four shell scripts below write this 4 out as a literal, so a change here has to be made in
// them too.
constexpr int kNoFileComp = 4;

// compare() clamps the range to the length of s, so a word shorter than the prefix simply compares
// unequal. An empty prefix matches any word, which is how an empty word under the cursor lists
// everything.
bool HasPrefix(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Go's %#q for a list of words: [`a` `b`].
std::string GoSharpQuoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += " ";
    const std::string& w = words[i];
    // Backticks allow no escapes, so they are used only if the word contains none itself and
    // quoting would leave it unchanged; otherwise the quoted form is printed.
    bool plain = w.find('`') == std::string::npos && base::Quote(w) == "\"" + w + "\"";
    out += plain ? "`" + w + "`" : base::Quote(w);
  }
  return out + "]";
}

// The value a flag word gives, in each written form ("--name v",
// "--name=v", "-n v", "-nv", "-n=v"), recorded under the flag's long name.
// Returns how many of the following words it consumed.
size_t NoteFlag(const FlagSet& fs, const std::vector<std::string>& words, size_t i, size_t count,
                std::map<std::string, std::string>* given) {
  const std::string& w = words[i];
  const Flag* f = nullptr;
  std::optional<std::string> value;
  // For "--id=X" the "=" is at index 4, so the name is the two characters from index 2, "id", and
  // the value is what follows. Without "=" the whole rest is the name and the value stays unset,
  // which is different from the empty value of "--id=".
  if (HasPrefix(w, "--")) {
    auto eq = w.find('=');
    f = fs.Lookup(w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
    if (eq != std::string::npos) value = w.substr(eq + 1);
  } else if (w.size() >= 2) {
    f = fs.LookupShort(w[1]);
    // Drops one "=" after the letter, so "-i=X" and "-iX" both give "X". Boolean flags are left
    // out because what follows them, as in "-yv", is further flags and not a value.
    if (f && f->type != FlagType::kBool && w.size() > 2) value = w.substr(w[2] == '=' ? 3 : 2);
  }
  // Unknown and boolean flags take no following word, so the next word is read on its own.
  if (!f || f->type == FlagType::kBool) return 0;
  size_t used = 0;
  if (!value) {
    // The flag is the last word before the limit, so its value is the one being typed. Nothing is
    // recorded, and a live query therefore does not contain the flag it is asked about.
    if (i + 1 >= count) return 0;
    value = words[i + 1];
    used = 1;
  }
  // A flag given twice keeps the later value. The map may be null when the caller wants only the
  // count.
  if (given) (*given)[f->name] = *value;
  return used;
}

// Returns the deepest visible command named by the first count words. The caller leaves the word
// under the cursor out of count, since it may be unfinished. Words that name no child are passed
// over as arguments. If given is set, it receives the flag values met on the way.
const Command* Walk(const Command& root, const std::vector<std::string>& words, size_t count,
                    std::map<std::string, std::string>* given = nullptr) {
  // Follows subcommand words, skipping flags and the values of flags that
  // take one, the same way the command line is read.
  const Command* cmd = &root;
  for (size_t i = 0; i < count; ++i) {
    const std::string& w = words[i];
    // What follows "--" is arguments, even if it looks like a flag or a command name.
    if (w == "--") break;
    if (!w.empty() && w[0] == '-') {
      // Built for the command reached so far, because that decides which flags are known and which
      // of them take a value.
      FlagSet fs = cmd->BuildFlagSet();
      // Skips the value as well. With "grp -i X leaf", i is 1 at "-i", becomes 2 here and 3 in the
      // loop, so "X" is not tried as a command name.
      i += NoteFlag(fs, words, i, count, given);
      continue;
    }
    const Command* next = cmd->Child(w);
    if (next && !next->hidden()) {
      cmd = next;
      // Only the help command directly below the root gets this treatment; a deeper command of
      // that name is walked like any other.
      if (cmd->name() == "help" && cmd->parent() == &root) {
        // "help a b <TAB>" completes command paths.
        std::vector<std::string> rest(words.begin() + static_cast<long>(i) + 1,
                                      words.begin() + static_cast<long>(count));
        // Starts again at the root with the words after "help", so "help grp" followed by the
        // cursor ends at grp and offers its children. The rest is at least one word shorter, so
        // the recursion ends.
        return Walk(root, rest, rest.size(), given);
      }
    }
  }
  return cmd;
}

// Platform values for the word: those whose value starts with it, or, when
// none does, the one whose description starts with it (ignoring ASCII
// case), so that a robot's name finds its id. Several such would have the
// shell replace the typed name with whatever their values share.
std::string LiveCandidates(const Flag& f, const std::string& partial,
                           std::map<std::string, std::string> given, const LiveSource& live,
                           const IO& io) {
  // An empty source is legal and means that no values are known; the caller still forbids file
  // names.
  if (!live) return "";
  std::string all;
  // Catches whatever the source throws, so that a failed lookup ends as an empty list and the
  // completion itself still succeeds.
  try {
    all = live(LiveQuery{f.live, std::move(given)}, io);
  } catch (...) {
    return "";  // nothing on the terminal while the user types
  }
  // Views into the answer held in all, which must stay unchanged while they are in use; anything
  // returned is copied out first.
  struct Line {
    std::string_view whole, value, description;
  };
  // Calls fn for each line; stops early when fn returns false.
  auto each = [&all](auto&& fn) {
    std::string_view text(all);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      // A last line without a newline counts as a line too.
      if (nl == std::string_view::npos) nl = text.size();
      std::string_view whole = text.substr(pos, nl - pos);
      pos = nl + 1;
      if (whole.empty()) continue;
      // Without a tab, substr up to npos takes the whole line, so "77" becomes a value with an
      // empty description.
      size_t tab = whole.find('\t');
      Line line{whole, whole.substr(0, tab),
                tab == std::string_view::npos ? std::string_view() : whole.substr(tab + 1)};
      if (!fn(line)) return;
    }
  };
  std::string out;
  out.reserve(all.size());
  // First pass, by value and with case respected. The whole line is copied, so the description
  // goes along to the shell.
  each([&](const Line& l) {
    if (l.value.substr(0, partial.size()) == partial) out.append(l.whole).push_back('\n');
    return true;
  });
  // An empty word has already matched every non-blank line, so there is nothing left to find by
  // name.
  if (!out.empty() || partial.empty()) return out;
  auto starts_folded = [&partial](std::string_view s) {
    // The length is checked first, as a description shorter than the typed text cannot start with
    // it.
    return s.size() >= partial.size() && base::EqualFoldAscii(s.substr(0, partial.size()), partial);
  };
  std::string_view found;
  bool several = false;
  // Second pass, by description. For "ki" the line of Kitchen sets found, kiosk then sets several,
  // and the scan stops with no result; "KITC" matches Kitchen alone and yields its line.
  each([&](const Line& l) {
    if (!starts_folded(l.description)) return true;
    // Blank lines are skipped by each, so a non-empty found reliably means an earlier match.
    if (!found.empty()) several = true;
    found = l.whole;
    return !several;
  });
  if (several || found.empty()) return "";
  // The views exclude the newline, and callers rely on each candidate ending in one.
  return std::string(found) + "\n";
}

}  // namespace

// Adds one candidate in the form that LiveCandidates and the scripts split again. Nothing is
// escaped, so a value must contain no tab or newline and a description no newline. An empty
// description leaves the tab out as well.
void AppendCandidate(std::string& lines, std::string_view value, std::string_view description) {
  lines.append(value);
  if (!description.empty()) lines.append("\t").append(description);
  lines.push_back('\n');
}

// Decides what the word under the cursor can be, in this order: the value of a flag, the name of a
// flag, a subcommand, a fixed argument, and failing these a file name. The command and the values
// typed earlier come from Walk over the words before the cursor. Each way out ends with the
// directive line.
std::string CompleteWords(const Command& root, const std::vector<std::string>& words,
                          const LiveSource& live, const IO& io) {
  if (words.empty()) return ":" + std::to_string(kNoFileComp) + "\n";
  const std::string& partial = words.back();
  // Number of words before the one under the cursor; it may be 0, which the index arithmetic below
  // has to respect.
  size_t prior = words.size() - 1;
  std::map<std::string, std::string> given;
  const Command* cmd = Walk(root, words, prior, &given);
  FlagSet fs = cmd->BuildFlagSet();
  std::string out;

  // The flag whose value is under the cursor, the value typed so far, and
  // what the word holds before it. "--name=value" reaches us as one word
  // (zsh, fish, bash with bash-completion) or, from bash alone, as
  // "--name" "=" "value" with "=" a word of its own.
  const Flag* f = nullptr;
  std::string value = partial, lead;
  // Accepts only a bare "--name". A word containing "=" already has its value, and "--" alone ends
  // the flags.
  auto long_flag = [&fs](const std::string& w) -> const Flag* {
    if (!HasPrefix(w, "--") || w.size() <= 2 || w.find('=') != std::string::npos) return nullptr;
    return fs.Lookup(w.substr(2));
  };
  if (prior > 0) {
    const std::string& last = words[prior - 1];
    if ((f = long_flag(last))) {
      // The cursor is on the "=" itself. No value is typed yet, and since the shell replaces the
      // "=", it has to be put back in front of each candidate.
      if (partial == "=") {
        value.clear();
        lead = "=";
      }
    } else if (last.size() == 2 && last[0] == '-' && last[1] != '-') {
      f = fs.LookupShort(last[1]);
    } else if (last == "=" && prior > 1) {
      f = long_flag(words[prior - 2]);
    }
  }
  // For "--tunnel=t-" the "=" is at index 8: the name is the six characters from index 2, lead is
  // "--tunnel=" and value is "t-". Without lead, the shell would replace the whole word with the
  // bare value.
  if (!f && HasPrefix(partial, "--") && partial.find('=') != std::string::npos) {
    size_t eq = partial.find('=');
    if ((f = fs.Lookup(partial.substr(2, eq - 2)))) {
      lead = partial.substr(0, eq + 1);
      value = partial.substr(eq + 1);
    }
  }
  // A boolean flag takes no separate value, so the word after it goes on to be completed as a
  // flag, command or argument.
  if (f && f->type != FlagType::kBool) {
    std::string lines;
    // Live values take precedence over a fixed list if a flag has both.
    if (!f->live.empty()) {
      lines = LiveCandidates(*f, value, given, live, io);
    } else {
      // Nothing is known about the value, so it may well be a path and file names are allowed.
      if (f->values.empty()) return ":0\n";
      for (const auto& v : f->values) {
        if (HasPrefix(v, value)) lines += v + "\n";
      }
    }
    if (lead.empty()) return lines + ":" + std::to_string(kNoFileComp) + "\n";
    // Puts lead before each line, giving "--id=0a1b" for the value 0a1b. Both sources of lines end
    // each one with a newline, so the search succeeds for as long as pos is inside the text.
    for (size_t pos = 0; pos < lines.size();) {
      size_t nl = lines.find('\n', pos);
      out += lead;
      out.append(lines, pos, nl + 1 - pos);
      pos = nl + 1;
    }
    return out + ":" + std::to_string(kNoFileComp) + "\n";
  }

  if (!partial.empty() && partial[0] == '-') {
    // Either the flag is unknown or it is boolean. No flag name contains the typed "=", so the
    // choice is left to the shell.
    if (partial.find('=') != std::string::npos) return ":0\n";
    std::vector<const Flag*> flags = fs.ordered();
    // Sorts a local list of pointers, so the order inside the flag set is untouched.
    std::sort(flags.begin(), flags.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });
    for (const Flag* f : flags) {
      if (f->hidden) continue;
      std::string word = "--" + f->name;
      if (HasPrefix(word, partial)) out += word + "\t" + f->usage + "\n";
    }
    // A single dash fits both forms. The loop above has already listed the long names, since
    // "--id" starts with "-" too, and the short ones follow here. A shorthand of 0 means there is
    // none.
    if (partial == "-") {
      for (const Flag* f : flags) {
        if (!f->hidden && f->shorthand) {
          out += std::string("-") + f->shorthand + "\t" + f->usage + "\n";
        }
      }
    }
    return out + ":" + std::to_string(kNoFileComp) + "\n";
  }

  bool group = false;
  for (const Command* c : cmd->Children()) {
    if (c->hidden()) continue;
    // Set before the availability check: one visible child is enough to make this a group, even if
    // that child is not offered.
    group = true;
    // help is offered even where IsAvailable says no.
    if (!c->IsAvailable() && c->name() != "help") continue;
    if (HasPrefix(c->name(), partial)) out += c->name() + "\t" + c->short_desc() + "\n";
  }
  // A group that has no match for the typed word still forbids file names, because only a command
  // name can stand here.
  if (group) return out + ":" + std::to_string(kNoFileComp) + "\n";
  if (!cmd->valid_args().empty()) {
    for (const auto& w : cmd->valid_args()) {
      if (HasPrefix(w, partial)) out += w + "\n";
    }
    return out + ":" + std::to_string(kNoFileComp) + "\n";
  }
  // A command without children or fixed arguments takes free ones, so file names are welcome.
  return ":0\n";
}

namespace {

// Makes a shell function name out of a program name: "my-app" becomes "my_app". The cast is needed
// because isalnum is undefined for negative char values.
std::string Ident(const std::string& name) {
  std::string id;
  for (char c : name) {
    id += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return id;
}

// Takes no descriptions switch, as COMPREPLY holds bare words and the script cuts each line at its
// tab.
std::string BashScript(const std::string& prog) {
  std::string fn = "__" + Ident(prog) + "_complete";
  // With bash-completion loaded, cur is "--id=0a" while bash's own word is "0a". The script
  // computes trim as 7 - 2 = 5 and cuts that much from "--id=0a1b", leaving "0a1b" to insert.
  // Otherwise it passes bash's split words on, and CompleteWords deals with the separate "=". The
  // quotes around $cur matter: an empty last word must still arrive as an argument.
  return "# bash completion for " + prog + "\n"
         "# Load it with:  source <(" + prog + " completion bash)\n" +
         fn + "() {\n"
         "    local cur cword\n"
         "    local -a words\n"
         "    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then\n"
         "        _get_comp_words_by_ref -n =: cur words cword\n"
         "    else\n"
         "        words=(\"${COMP_WORDS[@]}\")\n"
         "        cword=$COMP_CWORD\n"
         "        cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "    fi\n"
         "    local prog=\"${words[0]}\"\n"
         "    command -v \"$prog\" >/dev/null 2>&1 || prog=" + prog + "\n"
         "    local out\n"
         "    out=$(\"$prog\" __complete \"${words[@]:1:cword-1}\" \"$cur\" 2>/dev/null) || return 0\n"
         "    local -a lines=()\n"
         "    local line\n"
         "    while IFS= read -r line; do lines+=(\"$line\"); done <<<\"$out\"\n"
         "    local n=${#lines[@]}\n"
         "    (( n > 0 )) || return 0\n"
         "    local directive=${lines[n-1]#:}\n"
         "    # bash replaces only its own word, which stops at \"=\" and \":\"\n"
         "    local word=${COMP_WORDS[COMP_CWORD]} trim=0\n"
         "    [[ $cur != \"$word\" && $cur == *\"$word\" ]] && trim=$(( ${#cur} - ${#word} ))\n"
         "    COMPREPLY=()\n"
         "    local i\n"
         "    for (( i = 0; i < n - 1; i++ )); do\n"
         "        line=${lines[i]%%$'\\t'*}\n"
         "        (( trim )) && line=${line:trim}\n"
         "        [[ -n $line ]] && COMPREPLY+=(\"$line\")\n"
         "    done\n"
         "    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then\n"
         "        local IFS=$'\\n'\n"
         "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "        compopt -o filenames 2>/dev/null\n"
         "    fi\n"
         "    return 0\n"
         "}\n"
         "complete -F " + fn + " " + prog + "\n";
}

// With descriptions the entries have the form name:description. _describe splits at the first
// unescaped colon, so colons in the name get a backslash.
std::string ZshScript(const std::string& prog, bool descriptions) {
  std::string fn = "_" + Ident(prog);
  return "#compdef " + prog + "\n"
         "# zsh completion for " + prog + "\n"
         "# Load it with:  source <(" + prog + " completion zsh)\n" +
         fn + "() {\n"
         "    local out line name desc directive\n"
         "    local -a completions lines\n"
         "    out=$(\"${words[1]}\" __complete \"${(@)words[2,CURRENT-1]}\" \"${words[CURRENT]}\" 2>/dev/null) || return 1\n"
         "    lines=(\"${(@f)out}\")\n"
         "    directive=${lines[-1]#:}\n"
         "    for line in \"${(@)lines[1,-2]}\"; do\n"
         "        name=${line%%$'\\t'*}\n"
         "        desc=\"\"\n"
         "        [[ $line == *$'\\t'* ]] && desc=${line#*$'\\t'}\n"
         "        [[ -z $name ]] && continue\n" +
         (descriptions ? "        completions+=(\"${name//:/\\\\:}:${desc}\")\n"
                       : "        completions+=(\"${name//:/\\\\:}\")\n") +
         "    done\n"
         "    if (( ${#completions} )); then\n"
         "        _describe -t commands '" + prog + "' completions\n"
         "    elif (( (directive & 4) == 0 )); then\n"
         "        _files\n"
         "    fi\n"
         "}\n"
         // Installed as the file _<prog> in $fpath, the script is the body of
         // the function of that name, autoloaded at the first TAB: it then
         // completes at once rather than only from the second TAB on.
         "if [[ \"${funcstack[1]}\" == \"" + fn + "\" ||\n"
         "      \"${funcstack[1]}\" == \"_" + prog + "\" ]]; then\n"
         "    " + fn + " \"$@\"\n"
         "else\n"
         "    compdef " + fn + " " + prog + "\n"
         "fi\n";
}

// fish reads text after a tab as the description, so the lines pass through unchanged, or are cut
// at the tab when descriptions are off.
std::string FishScript(const std::string& prog, bool descriptions) {
  std::string fn = "__" + Ident(prog) + "_complete";
  // "-e" removes earlier completions of the program, so loading the script twice does not double
  // the entries. "-f" turns off fish's own file names, which is why the function has to call
  // __fish_complete_path itself when there are no candidates and the directive allows it.
  return "# fish completion for " + prog + "\n"
         "# Load it with:  " + prog + " completion fish | source\n"
         "function " + fn + "\n"
         "    set -l tokens (commandline -opc)\n"
         "    set -l current (commandline -ct)\n"
         "    set -l out ($tokens[1] __complete $tokens[2..-1] \"$current\" 2>/dev/null)\n"
         "    test (count $out) -gt 0; or return\n"
         "    set -l directive (string replace -r '^:' '' -- $out[-1])\n"
         "    set -l n 0\n"
         "    for line in $out[1..-2]\n"
         "        set n (math $n + 1)\n" +
         (descriptions ? "        echo $line\n" : "        string replace -r '\\t.*' '' -- $line\n") +
         "    end\n"
         "    if test $n -eq 0; and test (math \"bitand($directive, 4)\") -eq 0\n"
         "        __fish_complete_path \"$current\"\n"
         "    end\n"
         "end\n"
         "complete -c " + prog + " -e\n"
         "complete -c " + prog + " -f -a '(" + fn + ")'\n";
}

std::string PowerShellScript(const std::string& prog, bool descriptions) {
  // The word under the cursor is dropped from the parsed elements if it is not empty, then added
  // back as the last argument, so it is sent once and is last even when empty. CompletionResult
  // refuses an empty tooltip, so the name stands in for a lacking description; "-or $true" does
  // the same for every entry when descriptions are off.
  return "# powershell completion for " + prog + "\n"
         "# Load it with:  " + prog + " completion powershell | Out-String | Invoke-Expression\n"
         "Register-ArgumentCompleter -Native -CommandName '" + prog + "' -ScriptBlock {\n"
         "    param($wordToComplete, $commandAst, $cursorPosition)\n"
         "    $elements = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })\n"
         "    $words = @()\n"
         "    if ($elements.Count -gt 1) { $words = $elements[1..($elements.Count - 1)] }\n"
         "    if ($wordToComplete -ne '' -and $words.Count -gt 0) {\n"
         "        if ($words.Count -gt 1) { $words = $words[0..($words.Count - 2)] } else { $words = @() }\n"
         "    }\n"
         "    $arguments = @('__complete') + $words + @(\"$wordToComplete\")\n"
         "    $arguments = $arguments | ForEach-Object { if ($_ -eq '') { '\"\"' } else { $_ } }\n"
         "    $out = @(& $elements[0] @arguments 2>$null)\n"
         "    if ($out.Count -eq 0) { return }\n"
         "    $directive = [int]($out[-1].TrimStart(':'))\n"
         "    $results = @()\n"
         "    if ($out.Count -gt 1) {\n"
         "        foreach ($line in $out[0..($out.Count - 2)]) {\n"
         "            $name, $desc = $line -split \"`t\", 2\n"
         "            if (-not $desc" + (descriptions ? "" : " -or $true") + ") { $desc = $name }\n"
         "            $results += [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $desc)\n"
         "        }\n"
         "    }\n"
         "    if ($results.Count -eq 0 -and ($directive -band 4) -eq 0) { return }\n"
         "    $results\n"
         "}\n";
}

}  // namespace

// The scripts embed the root's name both as the command to complete and, made into an identifier,
// in their function names. The descriptions switch has no effect for bash. Shell names are matched
// exactly, and any other name throws.
std::string CompletionScript(const Command& root, const std::string& shell, bool descriptions) {
  const std::string& prog = root.name();
  if (shell == "bash") return BashScript(prog);
  if (shell == "zsh") return ZshScript(prog, descriptions);
  if (shell == "fish") return FishScript(prog, descriptions);
  if (shell == "powershell") return PowerShellScript(prog, descriptions);
  throw base::Error("unsupported shell: " + shell);
}

// Call it on a root that stays in place: the handlers keep a reference to it and look at the tree
// when they run, so commands added afterwards are still found. The live source is copied into the
// __complete handler; if it is empty, flags marked live get no candidates.
void AddStandardCommands(Command& root, LiveSource live) {
  const std::string prog = root.name();
  Command& help = root.Sub("help", "Help about any command",
                           "Help provides help for any command in the application.\n"
                           "Simply type " + prog + " help [path to command] for full details.");
  help.ArgsHint("[command]").Run([&root](Invocation& inv) {
    // The same lookup as the command line itself, so "help x y" shows what
    // "x y --help" would.
    const Command* cmd = &root;
    std::vector<std::string> words = inv.args;
    for (const auto& w : words) {
      const Command* next = cmd->Child(w);
      // Hidden commands count as unknown, so help does not reveal __complete.
      if (!next || next->hidden()) {
        // If the very first word is unknown there is no command to describe, so the topic and the
        // root's usage go to the error stream. The handler returns normally, and the run counts as
        // a success.
        if (cmd == &root) {
          *inv.io.err << "Unknown help topic " << GoSharpQuoteList(inv.args) << "\n"
                      << root.UsageString();
          return;
        }
        // A wrong word further down ends the search, and the help of the last command found is
        // shown: "help grp nosuch" prints that of grp.
        break;
      }
      cmd = next;
    }
    *inv.io.out << cmd->HelpString();
  });

  Command& completion = root.Sub(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + prog + " for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n");
  // The text is an owned std::string because it is put together with the program name at run time.
  struct ShellDoc {
    const char* shell;
    std::string how;
  };
  const ShellDoc docs[] = {
      {"bash", "To load completions in your current shell session:\n\n\tsource <(" + prog +
                   " completion bash)\n\nTo load completions for every new session, execute once:\n\n\t" +
                   prog + " completion bash > /etc/bash_completion.d/" + prog +
                   "\n\nYou will need to start a new shell for this setting to take effect.\n"},
      {"fish", "To load completions in your current shell session:\n\n\t" + prog +
                   " completion fish | source\n\nTo load completions for every new session, execute once:\n\n\t" +
                   prog + " completion fish > ~/.config/fish/completions/" + prog +
                   ".fish\n\nYou will need to start a new shell for this setting to take effect.\n"},
      {"powershell", "To load completions in your current shell session:\n\n\t" + prog +
                         " completion powershell | Out-String | Invoke-Expression\n\nTo load "
                         "completions for every new session, add the output of the above command\n"
                         "to your powershell profile.\n"},
      {"zsh", "If shell completion is not already enabled in your environment you will need\n"
              "to enable it.  You can execute the following once:\n\n\techo \"autoload -U compinit; "
              "compinit\" >> ~/.zshrc\n\nTo load completions in your current shell session:\n\n\t"
              "source <(" + prog + " completion zsh)\n\nTo load completions for every new session, "
              "execute once:\n\n\t" + prog + " completion zsh > \"${fpath[1]}/_" + prog +
              "\"\n\nYou will need to start a new shell for this setting to take effect.\n"},
  };
  for (const auto& d : docs) {
    // An owned copy, since docs is gone by the time the handler runs.
    std::string shell = d.shell;
    Command& sub = completion.Sub(shell, "Generate the autocompletion script for " + shell,
                                  "Generate the autocompletion script for the " + shell +
                                      " shell.\n\n" + d.how);
    sub.Flags().Bool("no-descriptions", 0, "disable completion descriptions");
    // Captures shell by value for that reason, and root by reference because its name is read when
    // the script is printed.
    sub.Run([&root, shell](Invocation& inv) {
      *inv.io.out << CompletionScript(root, shell, !inv.Bool("no-descriptions"));
    });
  }

  // RawArgs hands the words over unparsed. They belong to the command line being completed, and
  // flags such as "-i" are unknown to this command and would otherwise be rejected. Hidden keeps
  // it out of help, and out of the candidates and the command walk above.
  root.Sub("__complete", "Request completion choices for the words typed so far")
      .Hidden()
      .RawArgs()
      .Run([&root, live](Invocation& inv) {
        *inv.io.out << CompleteWords(root, inv.args, live, inv.io);
      });
}

}  // namespace fw
