#include "structure_index/store.h"

namespace kova::structure_index {

Result<void> StructureStore::outline_request(const StructureIdentity&, const StructureQuery&, StructurePage&) {
  return SessionError::make("outline-view-expired", "大纲视图已失效");
}

}  // namespace kova::structure_index
