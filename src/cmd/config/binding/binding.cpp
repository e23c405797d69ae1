#include "cmd/config/config.h"
#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

BindingOptions ParseAssociate(const fw::Invocation& inv) {
  Ids labels = ParseIds(inv, flag::kLabelsId);
  return {std::move(labels), ParseIds(inv, flag::kRobotsId)};
}

BindingOptions ParseDisassociate(const fw::Invocation& inv) {
  Ids labels = ParseIds(inv, flag::kLabelsIdLower);
  return {std::move(labels), ParseIds(inv, flag::kRobotsId)};
}

void AddBinding(fw::Command& config) {
  using namespace flag;
  fw::Command& binding = config.Sub("binding", "binding config");

  fw::Command& associate =
      binding.Sub(Verb(kBindingAssociate), "associate robot to label").Run(Service());
  associate.Flags().StringSlice(kRobotsId, 'r', "update configs to robots").Required();
  associate.Flags().StringSlice(kLabelsId, 'l', "config file label id").Required();

  fw::Command& disassociate =
      binding.Sub(Verb(kBindingDisassociate), "disassociate robot from lable").Run(Service());
  disassociate.Flags().StringSlice(kRobotsId, 'r', "update configs to robots").Required();
  disassociate.Flags().StringSlice(kLabelsIdLower, 'l', "config file label id").Required();
}

}  // namespace cmd::config
