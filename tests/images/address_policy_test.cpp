#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "images/address_policy.h"

namespace kova::images {
namespace {

// Zero-filled, so the port and other unset fields are 0. The pointer from get() is valid only
// while this object lives.
struct Address {
  sockaddr_storage storage{};
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

Address address_of(const std::string& text) {
  Address a;
  if (text.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    in6->sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr), 1) << text;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
    in->sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &in->sin_addr), 1) << text;
  }
  return a;
}

TEST(AddressPolicy, LocalNetworksAreRefusedAndPublicHostsPass) {
  struct Case {
    const char* address;
    bool local;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true, true},        {"127.9.9.9", true, true},      {"0.0.0.0", true, false},
      {"10.0.0.1", true, false},        {"172.16.0.1", true, false},    {"172.31.255.255", true, false},
      {"172.32.0.1", false, false},     {"192.168.1.1", true, false},   {"169.254.169.254", true, false},
      {"100.64.0.1", true, false},      {"100.127.255.255", true, false}, {"100.128.0.1", false, false},
      {"224.0.0.1", true, false},       {"255.255.255.255", true, false}, {"8.8.8.8", false, false},
      {"93.184.216.34", false, false},  {"::", true, false},          {"::1", true, true},
      {"fe80::1", true, false},         {"fc00::1", true, false},       {"fd12:3456::1", true, false},
      {"ff02::1", true, false},         {"::ffff:127.0.0.1", true, true}, {"::ffff:10.0.0.1", true, false},
      {"::ffff:169.254.169.254", true, false}, {"::ffff:8.8.8.8", false, false}, {"::10.0.0.1", true, false},
      {"64:ff9b::10.0.0.1", true, false}, {"64:ff9b::8.8.8.8", false, false}, {"2001:4860:4860::8888", false, false},
  };
  for (const auto& c : cases) {
    const Address a = address_of(c.address);
    EXPECT_EQ(is_local_network_address(a.get()), c.local) << c.address;
    EXPECT_EQ(is_loopback_address(a.get()), c.loopback) << c.address;
  }
}

TEST(AddressPolicy, AnotherFamilyCountsAsLocal) {
  sockaddr_storage s{};
  // Neither IPv4 nor IPv6, so there is no address to judge; the answer falls to local, as for a
  // null pointer.
  s.ss_family = AF_UNIX;
  EXPECT_TRUE(is_local_network_address(reinterpret_cast<const sockaddr*>(&s)));
  EXPECT_TRUE(is_local_network_address(nullptr));
}

}  // namespace
}  // namespace kova::images
