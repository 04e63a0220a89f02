#include "framework/element.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

#include <string_view>
#include <unordered_set>

namespace kova::framework {

void set_element_id(QObject* object, const std::string& id) {
  object->setObjectName(QString::fromStdString(id));
}

void set_element_id(QObject* object, const std::string& id, std::size_t index) {
  object->setObjectName(QString::fromStdString(id));
  object->setProperty("kova-element-index", static_cast<qulonglong>(index));
}

std::string element_id(const QObject* object) { return object->objectName().toStdString(); }

const HitBox* HitBoxList::at(const QPointF& point) const {
  for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
    if (!it->hover_only && it->rect.contains(point)) return &*it;
  }
  return nullptr;
}

const HitBox* HitBoxList::hover_at(const QPointF& point) const {
  for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
    if (it->rect.contains(point)) return &*it;
  }
  return nullptr;
}

const HitBox* HitBoxList::find(const std::string& id, std::size_t index) const {
  for (const auto& b : boxes_) {
    if (b.id == id && b.index == index) return &b;
  }
  return nullptr;
}

namespace {
std::size_t mix(std::size_t seed, std::size_t v) { return seed ^ (v + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2)); }
}  // namespace

void HitBoxList::merge_repainted(HitBoxList fresh, const std::function<bool(const QRectF&)>& repainted) {
  // An old box goes when the paint renews its (id, index), or when a box of the paint stands
  // exactly over it (same id, place and kind): the new one is on top and takes every pointer
  // event the old one could, and a view whose indices shift between paints (an index counted
  // among the paint's boxes) would otherwise pile up copies beneath it on every paint.
  struct Named {
    std::string_view id;
    std::size_t index;
    bool operator==(const Named&) const = default;
  };
  struct Placed {
    std::string_view id;
    double x, y, w, h;
    bool hover_only;
    bool operator==(const Placed&) const = default;
  };
  struct NamedHash {
    std::size_t operator()(const Named& k) const {
      return mix(std::hash<std::string_view>{}(k.id), k.index);
    }
  };
  struct PlacedHash {
    std::size_t operator()(const Placed& k) const {
      std::size_t h = std::hash<std::string_view>{}(k.id);
      for (double d : {k.x, k.y, k.w, k.h}) h = mix(h, std::hash<double>{}(d));
      return mix(h, k.hover_only);
    }
  };
  const auto placed = [](const HitBox& b) {
    return Placed{b.id, b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height(), b.hover_only};
  };
  // The keys point into `fresh`'s strings, which stay in place until the old boxes are sifted.
  std::unordered_set<Named, NamedHash> renewed;
  std::unordered_set<Placed, PlacedHash> covered;
  renewed.reserve(fresh.boxes_.size());
  covered.reserve(fresh.boxes_.size());
  for (const HitBox& box : fresh.boxes_) {
    renewed.insert({box.id, box.index});
    covered.insert(placed(box));
  }
  std::vector<HitBox> merged;
  merged.reserve(boxes_.size() + fresh.boxes_.size());
  for (HitBox& old : boxes_) {
    if (repainted(old.rect) || renewed.contains({old.id, old.index}) || covered.contains(placed(old))) continue;
    merged.push_back(std::move(old));
  }
  renewed.clear();
  covered.clear();
  for (HitBox& box : fresh.boxes_) merged.push_back(std::move(box));
  boxes_ = std::move(merged);
}

namespace {
FoundElement find_in(QObject* node, const QString& qid, const std::string& id, std::size_t index) {
  if (node->objectName() == qid) {
    const QVariant own = node->property("kova-element-index");
    if ((own.isValid() ? own.toULongLong() : 0) == index) return {node, nullptr};
  }
  if (auto* src = dynamic_cast<HitBoxSource*>(node)) {
    if (const HitBox* box = src->hit_boxes().find(id, index)) return {node, box};
  }
  for (QObject* child : node->children()) {
    if (auto found = find_in(child, qid, id, index)) return found;
  }
  return {};
}
}  // namespace

FoundElement find_element(QObject* root, const std::string& id, std::size_t index) {
  if (!root) return {};
  return find_in(root, QString::fromStdString(id), id, index);
}

}  // namespace kova::framework
