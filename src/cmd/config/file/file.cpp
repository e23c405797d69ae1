/*
 * Declares the config file commands with their flags and turns a parsed command line into the
 * option struct of one command. AddFile hangs the commands under config, and the ParseFile
 * functions read the same flags back through the shared flag constants, so a flag has to change on
 * both sides. Ids are parsed as UUIDs here, so a malformed one throws before any options exist.
 */
#include "cmd/config/config.h"
#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

FileCreateOptions ParseFileCreate(const fw::Invocation& inv) {
  // Values are matched to the struct by position; all three are read with Str, so a swapped pair
  // would still compile.
  return {inv.Str(flag::kFileName), inv.Str(flag::kDescription), inv.Str(flag::kTemplatePath)};
}

FileGetOptions ParseFileGet(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kFileId))};
}

FileUpdateOptions ParseFileUpdate(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kFileId)), inv.Str(flag::kFileName),
          inv.Str(flag::kDescription), inv.Str(flag::kTemplatePath)};
}

FileDelOptions ParseFileDel(const fw::Invocation& inv) { return {ParseIds(inv, flag::kFilesId)}; }

void AddFile(fw::Command& config) {
  using namespace flag;
  fw::Command& file = config.Sub("file", "config file management");
  file.Sub(Verb(kFileList), "list config files").Run(Service());

  fw::Command& create = file.Sub(Verb(kFileCreate), "create config files").Run(Service());
  create.Flags().String(kFileName, 'n', "", "config file name").Required();
  create.Flags().String(kDescription, 'd', "", "config file description").Required();
  create.Flags().String(kTemplatePath, 'p', "", "config template file path").Required();

  fw::Command& get = file.Sub(Verb(kFileGet), "get config file template").Run(Service());
  get.Flags().String(kFileId, 'f', "", "config file id").Required();

  fw::Command& update = file.Sub(Verb(kFileUpdate), "update config files").Run(Service());
  update.Flags().String(kFileId, 'f', "", "config file id").Required();
  // Optional in update, so a flag left out reaches FileUpdateOptions as the empty default.
  update.Flags().String(kFileName, 'n', "", "config file name");
  update.Flags().String(kDescription, 'd', "", "config file description");
  update.Flags().String(kTemplatePath, 'p', "", "config template file path");

  fw::Command& del = file.Sub(Verb(kFileDel), "del config files").Run(Service());
  del.Flags().StringSlice(kFilesId, 'f', "config file id").Required();
}

}  // namespace cmd::config
