// Text form of a peer's network address, as the robot list shows tunnels.
#pragma once

#include <string>
#include <string_view>

#include "utils/utils.pb.h"

namespace robotlibs {

// Host text of raw IP bytes: 4 bytes (and IPv4-mapped 16 bytes) dotted
// decimal, other 16 bytes the RFC 5952 compressed form, no bytes nothing,
// any other length "?" and the bytes in lowercase hex.
std::string IpText(std::string_view ip);

// "host:port"; the host is IpText of the v4 or v6 bytes, a non-empty v6
// zone follows it after "%", and a host containing ':' is bracketed:
// "10.0.0.1:80", "[fe80::1%eth0]:22".
// A peer without an address (or with neither form set) has an empty host,
// so it prints ":port"; a missing peer prints "<nil>".
std::string PeerAddressText(const utils::PeerAddress* peer);

}  // namespace robotlibs
