// A throwaway certificate authority and a server certificate for localhost,
// 127.0.0.1 and ::1, made in memory with OpenSSL.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct Pem {
  std::string cert, key;
};

// A new self-signed CA (EC P-256) with the given common name.
Pem MakeCa(const std::string& common_name);

// A server certificate signed by ca, valid for the given DNS names and IPs.
Pem MakeServerCert(const Pem& ca, const std::vector<std::string>& dns_names,
                   const std::vector<std::string>& ips);

}  // namespace sandbox
