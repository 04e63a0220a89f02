// The bytes of one image key, local or downloaded, within the 32 MiB budget, then decoded.
//
//   images::LoadResult r = images::load_job(key, settings.load_remote_images);
//
// Runs on the blocking-I/O pool: a download blocks its thread for at most the total time-out.
// Remote keys connect only when the caller passes the user's consent (loadRemoteImages).
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "images/image_decode.h"
#include "images/image_source.h"

namespace kova::images {

using LoadResult = DecodeResult;
using BytesResult = std::variant<QByteArray, ImageLoadError>;

inline constexpr int64_t kMaxImageBytes = 33'554'432;

struct FetchLimits {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds total_timeout{15000};  // connecting, the response and the whole body
  long max_redirects = 3;
  // For tests only: a server on 127.0.0.1 stands in for a host on the internet.
  bool admit_loopback = false;
};

// A regular file only: FIFOs, devices and folders are Unreadable without blocking.
BytesResult read_local(const std::string& path);

// HTTP GET of an http or https URL: no cookies, no user agent, no content encoding, no disk
// cache. Error statuses, network failures and time-outs are Unreadable; more than 32 MiB,
// announced or streamed, is Budget. A connection to this machine or a local network (every
// hop of a redirect included, checked on the resolved address) is refused: Refused.
BytesResult fetch_remote(const std::string& url, const FetchLimits& limits = {});

LoadResult load_job(const ImageSource& key, bool allow_remote, const FetchLimits& limits = {});

}  // namespace kova::images
