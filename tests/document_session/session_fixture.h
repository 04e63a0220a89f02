// A session service over a temporary session folder, with short helpers for the tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document_session/ids.h"
#include "document_session/service.h"
#include "temp_dir.h"
#include "text_document/chunk_reader.h"

namespace kova::test {

namespace ms = markdown_session;

// Drives a real session service on disk for one test, acting as a single owner and hiding the
// revision, operation and snapshot bookkeeping. Edits and history steps first ask for the
// document's current revision, so a test can chain them without carrying it along. Members are
// destroyed in reverse order, so svc goes before dir, whose folder it works in.
struct SessionFixture {
  TempDir dir{"kova-session"};
  std::unique_ptr<ms::MarkdownSessionService> svc;
  std::string owner = "window-1";
  int next_op = 0;

  SessionFixture() {
    auto s = ms::service_new(dir / "session");
    EXPECT_TRUE(s.ok());
    svc = std::move(*s);
    svc->snapshots_dir = dir / "snapshots";
  }

  std::filesystem::path folder(const std::string& id) const { return svc->session_folder / id; }

  ms::DocumentStatus open_text(const std::string& text) {
    auto st = ms::open(*svc, owner, std::nullopt, text, false);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    return st.ok() ? *st : ms::DocumentStatus{};
  }

  ms::DocumentStatus open_file(const std::filesystem::path& path) {
    auto st = ms::open(*svc, owner, path, std::nullopt, false);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().code + " " + st.error().message);
    return st.ok() ? *st : ms::DocumentStatus{};
  }

  // The operation number is raised before the group name is built, so both share it: a first call
  // yields op-1 and g-1, and a second with group "typing" yields op-2 and "typing". Passing one
  // group to several calls puts their edits under the same history group.
  ms::EditTransaction tx(const std::string& id, std::vector<ms::SourceEdit> edits, const std::string& group = "") {
    auto st = ms::document_status(*svc, owner, id);
    ms::EditTransaction t;
    t.document_id = id;
    t.base_revision = st.ok() ? st->revision : 0;
    t.operation_id = "op-" + std::to_string(++next_op);
    t.history_group_id = group.empty() ? "g-" + std::to_string(next_op) : group;
    t.edits = std::move(edits);
    return t;
  }

  text_document::Result<ms::DocumentStatus> edit(const std::string& id, uint64_t from, uint64_t to,
                                                 const std::string& text, const std::string& group = "") {
    return ms::commit(*svc, owner, tx(id, {{from, to, text}}, group));
  }

  text_document::Result<ms::DocumentStatus> step(const std::string& id, ms::Direction d) {
    auto st = ms::document_status(*svc, owner, id);
    return ms::step_history(*svc, owner, id, st.ok() ? st->revision : 0, d);
  }

  // Reads the tree directly, with no owner or revision check; a failed lookup reads as "<closed>".
  std::string text(const std::string& id) {
    auto cell = ms::find_document(*svc, id);
    if (!cell.ok()) return "<closed>";
    auto r = chunk_reader::read_range((*cell)->doc.tree, 0, (*cell)->doc.tree.length());
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : "";
  }

  text_document::Result<ms::DocumentStatus> save(const std::string& id, ms::SaveRequest req = {}) {
    // Replaces whatever snapshot_id the caller put in req. The snapshot is released before r is
    // returned, so a refused save does not leave it held.
    auto snap = ms::take_snapshot(*svc, owner, id, false);
    if (!snap.ok()) return snap.error();
    req.snapshot_id = snap->snapshot_id;
    auto r = ms::save(*svc, owner, req);
    EXPECT_TRUE(ms::release_snapshot(*svc, owner, snap->snapshot_id).ok());
    return r;
  }
};

inline std::string code_of(const text_document::SessionError& e) { return e.code; }

}  // namespace kova::test
