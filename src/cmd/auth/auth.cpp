#include "cmd/auth/auth.h"

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace auth {

PasswordOptions ParsePassword(const fw::Invocation& inv) {
  return {inv.Str(flag::kIdentifier), inv.Str(flag::kPassword)};
}

}  // namespace auth

void AddAuth(fw::Command& root) {
  using namespace auth::flag;
  fw::Command& auth = root.Sub("auth", "Authentication");
  auth.Sub(Verb(auth::path::kOauth), "Login via Oauth2").Run(Service());
  fw::Command& password =
      auth.Sub(Verb(auth::path::kPassword), "Login via email/password").Run(Service());
  password.PersistentFlags().String(kIdentifier, 'i', "", "Set user identifier").Required();
  password.PersistentFlags().String(kPassword, 'p', "", "Set user password").Required().Secret();
  auth.Sub(Verb(auth::path::kWhoami), "Show current user information").Run(Service());
}

}  // namespace cmd
