// Whether the session bus answers, asked with a deadline before anything connects to it.
//
//   platform::keep_silent_session_bus_away(std::chrono::milliseconds(1000));  // first in main()
//
// The bus library's own connect waits without end for a bus that takes the connection and
// never answers, and Qt's calls to the bus (ours, the accessibility bridge's, the tray's) all
// wait behind that one connect, on the UI thread among others: a stalled bus would keep the
// window from ever opening.
#pragma once

#include <chrono>
#include <string>

namespace kova::platform {

enum class BusProbe {
  Answered,  // the bus took the handshake and answered the first call
  Silent,    // it took the connection and said nothing before the deadline
  Absent,    // nothing listens there (or it hung up): the library fails at once by itself
  Unknown,   // an address of a kind this probe does not speak; left to the library
};

// Probes the first of `address`'s entries that can be reached ("unix:path=…;unix:abstract=…").
BusProbe probe_bus_address(const std::string& address, std::chrono::milliseconds timeout);

// The address the bus library would use: DBUS_SESSION_BUS_ADDRESS, else the runtime folder's
// "bus" socket when it exists; empty when neither.
std::string session_bus_address();

// When the session bus is silent, or none is set up at all (the library would try to launch
// one), points this process's bus address at one that fails at once, so every later connect
// gives up instead of waiting. True when it did. Reads and may write the
// environment: call it before any other thread starts.
bool keep_silent_session_bus_away(std::chrono::milliseconds timeout);

}  // namespace kova::platform
