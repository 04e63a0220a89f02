#include "document_host/records.h"

namespace kova::host {

std::string display_text(const EditWindowError& e) {
  using K = EditWindowError::Kind;
  switch (e.kind) {
    case K::Range: return "窗口或编辑范围无效";
    case K::Utf8: return "位置不在 UTF-8 字符边界";
    case K::Context: return "窗口上下文未就绪：" + e.detail;
    case K::Stale: return "窗口映射已过期";
    case K::ReadOnly: return "窗口当前不可编辑";
    case K::Busy: return "窗口仍有组字、草稿或未确认编辑";
    case K::Detached: return "窗口已卸载";
    case K::Host: return "宿主提交失败：" + e.detail;
    case K::Unsupported: return "当前控件尚不支持：" + e.detail;
  }
  return {};
}

EditWindowError index_failure(const std::string& message) {
  return EditWindowError::context(kIndexFailedPrefix + message);
}

EditWindowError from_session_error(const text_document::SessionError& e) {
  if (e.code == "revision-conflict" || e.code == "structure-cancelled" || e.code == "structure-generation-expired")
    return EditWindowError::stale();
  // The index's own failures; a request the index refuses stays the caller's (Host).
  static constexpr std::string_view kIndexFailures[] = {"structure-storage",     "structure-worker",
                                                        "structure-worker-start", "structure-read",
                                                        "structure-parse",        "structure-lock-poisoned"};
  for (auto code : kIndexFailures)
    if (e.code == code) return index_failure(e.message);
  return EditWindowError::host(e.message);
}

}  // namespace kova::host
