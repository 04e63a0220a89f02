/*
 * Judges a socket address by its bytes against fixed network prefixes. IPv4 addresses are compared
 * as host-order numbers; IPv6 addresses are first checked for an embedded IPv4 address, so that
 * one cannot slip past the IPv4 table in another notation. The two sockaddr entries answer
 * doubtful input in opposite ways: null or an unknown family counts as local, but not as loopback.
 */
#include "images/address_policy.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kova::images {

namespace {

bool address_in_prefix(uint32_t address, uint32_t network, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (address & mask) == (network & mask);
}

uint32_t address_embedded_ipv4(std::span<const uint8_t, 16> b) {
  return uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15];
}

enum class Ipv4Form : uint8_t { None, Mapped, Compatible, Nat64 };

// Which IPv6 form that stands for an IPv4 address the bytes have.
Ipv4Form address_ipv4_form(std::span<const uint8_t, 16> b) {
  // Each pattern covers the first 12 bytes; the last 4 carry the IPv4 address and are free.
  static constexpr std::array<uint8_t, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr std::array<uint8_t, 12> compatible{};
  static constexpr std::array<uint8_t, 12> nat64{0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::equal(mapped.begin(), mapped.end(), b.begin())) return Ipv4Form::Mapped;
  if (std::equal(compatible.begin(), compatible.end(), b.begin())) return Ipv4Form::Compatible;
  if (std::equal(nat64.begin(), nat64.end(), b.begin())) return Ipv4Form::Nat64;
  return Ipv4Form::None;
}

}  // namespace

bool is_local_ipv4(uint32_t a) {
  struct Range {
    uint32_t network;
    int bits;
  };
  static constexpr Range ranges[] = {
      {0x00000000, 8},   // "this network", 0.0.0.0 included
      {0x0A000000, 8},   // 10/8
      {0x64400000, 10},  // 100.64/10 shared address space
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local, cloud metadata included
      {0xAC100000, 12},  // 172.16/12
      {0xC0A80000, 16},  // 192.168/16
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved and broadcast
  };
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [a](const Range& r) { return address_in_prefix(a, r.network, r.bits); });
}

bool is_local_ipv6(std::span<const uint8_t, 16> b) {
  switch (address_ipv4_form(b)) {
    case Ipv4Form::Mapped:
    case Ipv4Form::Nat64: return is_local_ipv4(address_embedded_ipv4(b));
    case Ipv4Form::Compatible: return true;  // ::, ::1 and the retired ::a.b.c.d form
    case Ipv4Form::None: break;
  }
  if (b[0] == 0xff) return true;                          // multicast
  if ((b[0] & 0xfe) == 0xfc) return true;                 // unique-local fc00::/7
  // Only the top two bits of the second byte belong to the prefix, so 0x80 to 0xBF match here and
  // 0xC0 to 0xFF on the next line.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;  // old site-local fec0::/10
  return false;
}

bool is_local_network_address(const sockaddr* address) {
  if (!address) return true;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copying avoids reading through a pointer of another type or alignment. The caller's buffer
    // must hold the full structure for its family.
    std::memcpy(&in, address, sizeof in);
    return is_local_ipv4(ntohl(in.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    return is_local_ipv6(std::span<const uint8_t, 16>(in6.sin6_addr.s6_addr, 16));
  }
  return true;
}

bool is_loopback_address(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::span<const uint8_t, 16> b(in6.sin6_addr.s6_addr, 16);
    static constexpr std::array<uint8_t, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::equal(one.begin(), one.end(), b.begin())) return true;
    if (address_ipv4_form(b) == Ipv4Form::Mapped) return (address_embedded_ipv4(b) >> 24) == 127;
  }
  return false;
}

}  // namespace kova::images
