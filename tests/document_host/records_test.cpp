/*
 * Pins two contracts of the host records without starting a host: the position of chosen
 * alternatives in the three message variants, and the way a session error code becomes an
 * EditWindowError. The values are built in place, so a failure here points at the record
 * definitions or the mapping and not at a running session.
 */
#include <gtest/gtest.h>

#include "document_host/records.h"

namespace kova::host {
namespace {

// An index follows declaration order, so an alternative inserted in the middle shifts all later
// ones. Index 32 with size 33 also proves that StatusError is last, so appending one fails here
// too until the size is raised.
TEST(HostRecords, VariantIndexIsTheContractNumber) {
  EXPECT_EQ(KovaMarkEvent(ev::EditGroupReady{}).index(), 7u);
  EXPECT_EQ(KovaMarkEvent(ev::HandoverGroupReady{}).index(), 8u);
  EXPECT_EQ(KovaMarkEvent(ev::TocGroupReady{}).index(), 9u);
  EXPECT_EQ(KovaMarkEvent(ev::ViewportReport{}).index(), 29u);
  EXPECT_EQ(KovaMarkEvent(ev::StatusError{}).index(), 32u);
  EXPECT_EQ(std::variant_size_v<KovaMarkEvent>, 33u);
  EXPECT_EQ(EditorCommand(cmd::SetHeading{}).index(), 3u);
  EXPECT_EQ(EditorCommand(cmd::DeleteBackward{}).index(), 12u);
  EXPECT_EQ(EditorCommand(cmd::InsertBlock{}).index(), 15u);
  EXPECT_EQ(EditorCommand(cmd::InsertTable{}).index(), 22u);
  EXPECT_EQ(std::variant_size_v<EditorCommand>, 23u);
  EXPECT_EQ(HostEvent(hev::RevisionMoved{}).index(), 3u);
  EXPECT_EQ(HostEvent(hev::Notice{}).index(), 8u);
  EXPECT_EQ(std::variant_size_v<HostEvent>, 9u);
}

TEST(HostRecords, SessionErrorsClassify) {
  using text_document::SessionError;
  struct Case {
    const char* code;
    EditWindowError::Kind kind;
  } cases[] = {{"revision-conflict", EditWindowError::Kind::Stale},
               {"structure-cancelled", EditWindowError::Kind::Stale},
               {"structure-generation-expired", EditWindowError::Kind::Stale},
               {"document-closed", EditWindowError::Kind::Host},
               {"invalid-read-range", EditWindowError::Kind::Host},
               // The index itself failed: named as such, never as a failed commit.
               {"structure-storage", EditWindowError::Kind::Context},
               {"structure-worker", EditWindowError::Kind::Context},
               {"structure-lock-poisoned", EditWindowError::Kind::Context},
               // A request the index refuses is the caller's.
               {"structure-page-limit", EditWindowError::Kind::Host}};
  for (const auto& c : cases) {
    // The message is the same in each case, so the code alone decides the kind.
    auto e = from_session_error(SessionError::make(c.code, "msg"));
    EXPECT_EQ(e.kind, c.kind) << c.code;
    // Host keeps the session's message unchanged, while Context puts a prefix before it.
    if (c.kind == EditWindowError::Kind::Host) {
      EXPECT_EQ(e.detail, "msg");
    }
    if (c.kind == EditWindowError::Kind::Context) {
      EXPECT_EQ(e.detail, "结构索引失败：msg");
    }
  }
  // The prefix shown to the user is added by display_text according to the kind; it is not part of
  // the detail passed in.
  EXPECT_EQ(display_text(EditWindowError::busy()), "窗口仍有组字、草稿或未确认编辑");
  EXPECT_EQ(display_text(EditWindowError::host("x")), "宿主提交失败：x");
  EXPECT_EQ(display_text(EditWindowError::context("y")), "窗口上下文未就绪：y");
}

}  // namespace
}  // namespace kova::host
