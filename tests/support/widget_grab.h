#pragma once

#include <filesystem>
#include <string>

class QWidget;
class QObject;

namespace kova::test {

// Renders a widget (shown or not) to a PNG file; returns false when writing fails.
// KOVA_TEST_SHOTS names a folder where tests may drop screenshots for review.
bool grab_png(QWidget* widget, const std::filesystem::path& file);

// Runs the Qt event loop until idle (posted events and zero timers).
void process_events();

}  // namespace kova::test
