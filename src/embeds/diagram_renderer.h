// The Mermaid diagram renderer as the embed renderers reach it: source, a JSON configuration,
// a text measurer (or none: estimated measurement), an element id prefix and an optional
// deadline give an SVG document, "not a diagram", or an error text. The Mermaid library fills
// it; until one is installed every render is an error.
//
//   embeds::set_diagram_renderer(std::make_shared<MyRenderer>());
//   DiagramOutput out = embeds::shared_diagram_renderer()->render({source, config, measurer, "kova-mermaid-0", deadline});
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kova::embeds {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Text measurement over a font set, in pixels at a font size. A text or size the measurer
// refuses (beyond its limits) measures as not-a-number.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  struct Size {
    float width = 0;
    float height = 0;
  };
  struct Extents {
    float ascent = 0;
    float descent = 0;  // positive, below the baseline
  };
  // Bold texts are measured with the bold weight.
  virtual Size measure(std::string_view text, float font_size, bool bold) const = 0;
  Size measure(std::string_view text, float font_size) const { return measure(text, font_size, false); }
  virtual Extents extents(float font_size) const = 0;
  // Whether bold texts are shaped with a bold face of their own rather than emboldened.
  virtual bool has_bold_face() const { return false; }
};

struct DiagramInput {
  std::string_view source;
  std::string_view configuration;  // JSON object
  const TextMeasurer* measurer = nullptr;  // none: the renderer estimates
  std::string_view id_prefix;
  Deadline deadline;  // on the clock the caller passes with the request
};

struct DiagramSvg { std::string svg; };
struct NotADiagram {};
struct DiagramError { std::string message; };
using DiagramOutput = std::variant<DiagramSvg, NotADiagram, DiagramError>;

class DiagramRenderer {
 public:
  virtual ~DiagramRenderer() = default;
  // Called from any thread, several at a time.
  virtual DiagramOutput render(const DiagramInput& input) const = 0;
};

// The error every render gives while no renderer is installed.
inline constexpr std::string_view kNoRenderer = "diagram renderer not available";

// The process's renderer; installing replaces it for later renders (tests install fakes).
std::shared_ptr<const DiagramRenderer> shared_diagram_renderer();
void set_diagram_renderer(std::shared_ptr<const DiagramRenderer> renderer);

}  // namespace kova::embeds
