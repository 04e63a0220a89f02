// Interned scope names and scope stacks.
#include <mutex>
#include <unordered_set>

#include "grammar_engine.h"

namespace kova::grammar_engine {

namespace {

struct Interner {
  std::mutex mutex;
  std::unordered_set<std::string> names;  // node-based: elements never move
};

Interner& interner() {
  // Never deleted, so a Scope held by a static object still points at a live name during exit.
  static Interner* instance = new Interner;  // lives to the end of the process
  return *instance;
}

}  // namespace

Scope Scope::make(std::string_view dotted) {
  if (dotted.empty()) return Scope();
  Interner& in = interner();
  std::lock_guard lock(in.mutex);
  // A name already present yields the existing element, whose address serves as the scope's
  // identity.
  auto it = in.names.emplace(dotted).first;
  return Scope(&*it);
}

bool Scope::is_prefix_of(Scope other) const {
  if (!name_ || !other.name_) return false;
  std::string_view a = *name_, b = *other.name_;
  if (a.size() > b.size() || b.compare(0, a.size(), a) != 0) return false;
  // The size test comes first, so b is indexed only when it is longer than a.
  return a.size() == b.size() || b[a.size()] == '.';
}

bool ScopeStack::apply(const ScopeOp& op) {
  if (op.kind == ScopeOp::Kind::push) {
    scopes_.push_back(op.scope);
    return true;
  }
  // Checked before the unsigned subtraction below, which would otherwise wrap to a huge size.
  if (op.count > scopes_.size()) return false;
  scopes_.resize(scopes_.size() - op.count);
  return true;
}

uint32_t utf16_offset(std::string_view line, uint32_t byte_offset) { return Utf16Offsets(line).at(byte_offset); }

uint32_t Utf16Offsets::at(uint32_t byte_offset) {
  // A backward offset restarts the count from the line's start.
  if (byte_offset < byte_) byte_ = units_ = 0;
  for (; byte_ < byte_offset && byte_ < line_.size(); ++byte_) {
    const auto c = static_cast<unsigned char>(line_[byte_]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    // Lead bytes count the whole character: in "a😀b", at(2) and at(5) both give 3.
    units_ += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units_;
}

}  // namespace kova::grammar_engine
