// A session fixture whose service feeds a structure index, with the identity of a document's
// current revision once the index has built it.
#pragma once

#include "document_session/structure_calls.h"
#include "session_fixture.h"

namespace kova::test {

struct IndexedSession : SessionFixture {
  IndexedSession() { ms::attach_structure_index(*svc); }
  structure_index::StructureIdentity identity(const std::string& id) {
    auto st = ms::document_status(*svc, owner, id);
    auto r = ms::ensure_structure(*svc, owner, id, st.ok() ? st->revision : 0);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    ms::structure_index_of(*svc).wait_idle();
    return r.ok() ? *r : structure_index::StructureIdentity{};
  }
};

}  // namespace kova::test
