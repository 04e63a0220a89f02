#include "framework/element.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <string_view>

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

std::size_t named_hash(const HitBox& b) { return mix(std::hash<std::string_view>{}(b.id), b.index); }
std::size_t placed_hash(const HitBox& b) {
  std::size_t h = std::hash<std::string_view>{}(b.id);
  for (double d : {b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height()}) h = mix(h, std::hash<double>{}(d));
  return mix(h, b.hover_only);
}
bool same_name(const HitBox& a, const HitBox& b) { return a.index == b.index && a.id == b.id; }
bool same_place(const HitBox& a, const HitBox& b) {
  return a.rect.x() == b.rect.x() && a.rect.y() == b.rect.y() && a.rect.width() == b.rect.width() &&
         a.rect.height() == b.rect.height() && a.hover_only == b.hover_only && a.id == b.id;
}

// The fresh boxes by one key's hash, sorted: a lookup is a binary search and a compare of the
// few boxes that share the hash, with no allocation per box.
struct Keyed {
  std::size_t hash;
  std::size_t at;
  bool operator<(const Keyed& o) const { return hash < o.hash; }
};
std::vector<Keyed> keyed(const std::vector<HitBox>& boxes, std::size_t (*hash)(const HitBox&)) {
  std::vector<Keyed> keys;
  keys.reserve(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) keys.push_back({hash(boxes[i]), i});
  std::sort(keys.begin(), keys.end());
  return keys;
}
bool holds(const std::vector<Keyed>& keys, const std::vector<HitBox>& boxes, const HitBox& box,
           std::size_t (*hash)(const HitBox&), bool (*same)(const HitBox&, const HitBox&)) {
  const Keyed wanted{hash(box), 0};
  for (auto it = std::lower_bound(keys.begin(), keys.end(), wanted); it != keys.end() && it->hash == wanted.hash; ++it)
    if (same(boxes[it->at], box)) return true;
  return false;
}
}  // namespace

void HitBoxList::merge_repainted(HitBoxList fresh, const std::function<bool(const QRectF&)>& repainted) {
  // An old box goes when the paint renews its (id, index), or when a box of the paint stands
  // exactly over it (same id, place and kind): the new one is on top and takes every pointer
  // event the old one could, and a view whose indices shift between paints (an index counted
  // among the paint's boxes) would otherwise pile up copies beneath it on every paint.
  const std::vector<Keyed> renewed = keyed(fresh.boxes_, named_hash);
  const std::vector<Keyed> covered = keyed(fresh.boxes_, placed_hash);
  // Kept boxes close up in place, then the paint's follow.
  std::erase_if(boxes_, [&](const HitBox& old) {
    return repainted(old.rect) || holds(renewed, fresh.boxes_, old, named_hash, same_name) ||
           holds(covered, fresh.boxes_, old, placed_hash, same_place);
  });
  boxes_.reserve(boxes_.size() + fresh.boxes_.size());
  for (HitBox& box : fresh.boxes_) boxes_.push_back(std::move(box));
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
