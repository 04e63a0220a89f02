#include "framework/element.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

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
