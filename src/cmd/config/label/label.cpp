/*
 * Declares the label commands under config and turns the flags of one run into that command's
 * options. AddLabel sets up the command tree, and the ParseLabel functions read back the flags
 * declared there by the same constants. A single id goes through ParseUuidOrThrow, the id list of
 * the delete command through ParseIds.
 */
#include "cmd/config/config.h"
#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

LabelCreateOptions ParseLabelCreate(const fw::Invocation& inv) {
  return {inv.Str(flag::kLabelName), inv.Str(flag::kLabelPath)};
}

LabelGetOptions ParseLabelGet(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kLabelId))};
}

LabelUpdateOptions ParseLabelUpdate(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kLabelId)), inv.Str(flag::kLabelName),
          inv.Str(flag::kLabelPath)};
}

LabelDelOptions ParseLabelDel(const fw::Invocation& inv) {
  return {ParseIds(inv, flag::kLabelsId)};
}

void AddLabel(fw::Command& config) {
  using namespace flag;
  fw::Command& label = config.Sub("label", "label config");
  label.Sub(Verb(kLabelList), "list label value").Run(Service());

  fw::Command& create = label.Sub(Verb(kLabelCreate), "create label value").Run(Service());
  create.Flags().String(kLabelName, 'n', "", "config file name").Required();
  create.Flags().String(kLabelPath, 'p', "", "config template file path").Required();

  fw::Command& get = label.Sub(Verb(kLabelGet), "get label value").Run(Service());
  get.Flags().String(kLabelId, 'l', "", "config file name").Required();

  fw::Command& update = label.Sub(Verb(kLabelUpdate), "update label value").Run(Service());
  update.Flags().String(kLabelId, 'l', "", "config file name").Required();
  // Name and path are optional here, unlike in create. The default is empty, so an explicit empty
  // string and a flag left out look the same in LabelUpdateOptions.
  update.Flags().String(kLabelName, 'n', "", "config file name");
  update.Flags().String(kLabelPath, 'p', "", "config template file path");

  fw::Command& del = label.Sub(Verb(kLabelDel), "del label value").Run(Service());
  del.Flags().StringSlice(kLabelsId, 'l', "config file label id").Required();
}

}  // namespace cmd::config
