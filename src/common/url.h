// URLs parsed and serialised by the WHATWG URL rules, the way browsers read a link's href:
// special schemes (http, https, ws, wss, ftp, file) with hosts through IDNA (UTS #46), IPv4
// and IPv6 hosts, default ports dropped; other schemes with opaque hosts or opaque paths.
//
//   auto u = url::parse("HTTP://Example.COM:80/a/../b?q#f");  // href "http://example.com/b?q#f"
//   auto rel = url::parse("../c", &*u);                         // resolved against a base
//   if (url::is_absolute("mailto:a@b")) ...                     // parses without a base
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::url {

enum class HostKind : uint8_t { domain, ipv4, ipv6, opaque, empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised (IPv6 in brackets); nullopt when there is none
  HostKind host_kind = HostKind::empty;
  std::optional<uint16_t> port;  // nullopt for none or the scheme's default
  bool opaque_path = false;      // "mailto:x": the whole path is one string
  std::vector<std::string> path;  // segments; an opaque path is its single entry
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  std::string href() const;
  std::string pathname() const;
};

bool is_special_scheme(std::string_view scheme);
// 80 for http and ws, 443 for https and wss, 21 for ftp; none otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);

// nullopt on failure. Invalid UTF-8 in the input reads as U+FFFD.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// Whether the text parses as a URL without a base.
bool is_absolute(std::string_view input);

}  // namespace kova::url
