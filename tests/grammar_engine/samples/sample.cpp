// A small C++ sample for the highlighter.
#include <vector>
#include "local.h"
#define SQUARE(x) ((x) * (x))
// Mixes characters of two, three and four UTF-8 bytes, so byte offsets and UTF-16 offsets drift
// apart within one string.
#define GREETING "héllo, 世界 😀"

namespace demo {

/* A block comment
   over two lines. */
template <typename T, int N = 3>
class Grid : public Base<T> {
 public:
  explicit Grid(const std::vector<T>& cells) : cells_(cells) {}
  T at(size_t i) const noexcept { return cells_[i % N]; }
  virtual ~Grid() override = default;

 private:
  std::vector<T> cells_;
  static constexpr double kRatio = 1.5e-3;
};

enum class Colour : uint8_t { red = 0x1F, green = 0b101, blue = 'b' };

auto lambda = [&](int a, auto&& b) -> int { return a + SQUARE(b); };
// The inner quotes must not end the string; only the closing parenthesis followed by delim and a
// quote does.
const char* raw = R"delim(raw "text" here)delim";
}  // namespace demo

int main(int argc, char** argv) {
  demo::Grid<int> g({1, 2, 3});
  if (argc > 1 && argv[1][0] == '-') return -1;
  for (int i = 0; i < 10; ++i) { g.at(i); }
  return 0;
}
