// Which connected addresses a download of a document's picture may use: never this machine,
// its local networks or anything that is not one host on the public internet. Callers check
// the address a socket is about to connect to, after name resolution, so a name that resolves
// differently on a second look still meets the same check.
//
//   if (images::is_local_network_address(addr)) refuse();   // 127.0.0.1, 10.0.0.1, fe80::1 ...
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <span>

namespace kova::images {

// Loopback, private (RFC 1918), link-local, shared address space (100.64/10), unique-local,
// multicast, broadcast and unspecified addresses, also inside IPv4-mapped, IPv4-compatible and
// NAT64 IPv6 forms. Any family other than IPv4 and IPv6 counts as local.
bool is_local_network_address(const sockaddr* address);
bool is_local_ipv4(uint32_t host_order);
bool is_local_ipv6(std::span<const uint8_t, 16> bytes);
// 127.0.0.0/8 and ::1 (also IPv4-mapped).
bool is_loopback_address(const sockaddr* address);

}  // namespace kova::images
