// State a window keeps for an element from frame to frame, by the element's id: created on the
// first render under an id, kept while each frame renders that id, dropped by the sweep after a
// frame that did not.
//
//   ElementStates<Fade> fades;
//   fades.sweep();                                       // a frame begins: last frame's rest go
//   Fade& f = fades.get("table-row-add-1-hover", [] { return Fade{}; });
#pragma once

#include <functional>
#include <map>
#include <string>

namespace kova::framework {

template <class T>
class ElementStates {
 public:
  // The state under `id`, made with `make` on first use; marks it rendered this frame.
  T& get(const std::string& id, const std::function<T()>& make = [] { return T{}; }) {
    auto it = states_.find(id);
    if (it == states_.end()) it = states_.emplace(id, Entry{make(), true}).first;
    it->second.rendered = true;
    return it->second.state;
  }
  const T* find(const std::string& id) const {
    const auto it = states_.find(id);
    return it == states_.end() ? nullptr : &it->second.state;
  }
  // Drops the states no render asked for since the last sweep.
  void sweep() {
    for (auto it = states_.begin(); it != states_.end();) {
      if (!it->second.rendered) {
        it = states_.erase(it);
      } else {
        it->second.rendered = false;
        ++it;
      }
    }
  }
  void clear() { states_.clear(); }
  size_t size() const { return states_.size(); }

 private:
  struct Entry {
    T state;
    bool rendered = false;
  };
  std::map<std::string, Entry> states_;
};

}  // namespace kova::framework
