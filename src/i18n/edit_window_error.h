// The error of an edit through an editor window; the editor turns session errors into
// it and the interface shows it through i18n::edit_error_text.
//
//   std::string shown;  EditWindowError::host("").fmt(shown);   // "宿主提交失败："
//   EditWindowError::from_session_error(session_error);          // Stale or Host
#pragma once

#include <string>

#include "common/catalogue_ref.h"
#include "text_document/session_error.h"

namespace kova {

struct EditWindowError {
  enum class Kind { Range, Utf8, Context, Stale, ReadOnly, Busy, Detached, Host, Unsupported };

  Kind kind = Kind::Range;
  std::string detail;  // only Context, Host and Unsupported carry one; kept for records and logs
  // The key a Host detail is shown by, when the layer that failed gave one (the file writer).
  CatalogueRef catalogue;

  static EditWindowError range() { return {Kind::Range, {}}; }
  static EditWindowError utf8() { return {Kind::Utf8, {}}; }
  static EditWindowError context(std::string detail) { return {Kind::Context, std::move(detail)}; }
  static EditWindowError stale() { return {Kind::Stale, {}}; }
  static EditWindowError read_only() { return {Kind::ReadOnly, {}}; }
  static EditWindowError busy() { return {Kind::Busy, {}}; }
  static EditWindowError detached() { return {Kind::Detached, {}}; }
  static EditWindowError host(std::string detail, CatalogueRef catalogue = {}) {
    return {Kind::Host, std::move(detail), std::move(catalogue)};
  }
  static EditWindowError unsupported(std::string detail) { return {Kind::Unsupported, std::move(detail)}; }

  // The three expiry codes are Stale (message and revision dropped); every other code is
  // Host with the session's message as it stands and the key it goes by.
  static EditWindowError from_session_error(text_document::SessionError e) {
    if (e.code == "revision-conflict" || e.code == "structure-cancelled" || e.code == "structure-generation-expired")
      return stale();
    return host(std::move(e.message), std::move(e.catalogue));
  }

  // Appends the display text: the payload follows the full-width colon as it stands.
  void fmt(std::string& sink) const {
    switch (kind) {
      case Kind::Range: sink += "窗口或编辑范围无效"; return;
      case Kind::Utf8: sink += "位置不在 UTF-8 字符边界"; return;
      case Kind::Context: sink += "窗口上下文未就绪："; break;
      case Kind::Stale: sink += "窗口映射已过期"; return;
      case Kind::ReadOnly: sink += "窗口当前不可编辑"; return;
      case Kind::Busy: sink += "窗口仍有组字、草稿或未确认编辑"; return;
      case Kind::Detached: sink += "窗口已卸载"; return;
      case Kind::Host: sink += "宿主提交失败："; break;
      case Kind::Unsupported: sink += "当前控件尚不支持："; break;
    }
    sink += detail;
  }

  bool operator==(const EditWindowError&) const = default;
};

// Refusals of the table paste and insert paths.
namespace table_clipboard {
inline EditWindowError local_budget_error() { return EditWindowError::context("粘贴表格超过局部编辑预算；原文已保留"); }
inline EditWindowError invalid_grid_error() { return EditWindowError::host("粘贴表格产生无效网格，原文已保留"); }
}  // namespace table_clipboard
namespace html_table {
// A table inserted across the paragraphs of an HTML block.
inline EditWindowError paragraph_table_refusal() {
  return EditWindowError::unsupported("请在同一个 HTML 正文段落内插表；原文已保留");
}
}  // namespace html_table

}  // namespace kova
