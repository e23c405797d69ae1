#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

void AddAuth(fw::Command& root) {
  fw::Command& auth = root.Sub("auth", "Authentication");
  auth.Sub("oauth", "Login via Oauth2").Run(Service());
  fw::Command& password = auth.Sub("password", "Login via email/password").Run(Service());
  password.PersistentFlags().String("identifier", 'i', "", "Set user identifier").Required();
  password.PersistentFlags().String("password", 'p', "", "Set user password").Required().Secret();
  auth.Sub("whoami", "Show current user information").Run(Service());
}

}  // namespace cmd
