// The notice of a failed tray operation (hiding to the tray, showing from it).
#pragma once

#include <string>

namespace kova::shell {

// "tray.operationFailed" with `error`, in the interface language.
std::string tray_failure_message(std::string error);

}  // namespace kova::shell
