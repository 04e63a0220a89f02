// The editor's paste of clipboard images: the files and bytes it found are imported beside the
// document (or uploaded) on the pool, and their markup replaces the selection the paste had,
// provided the window has not moved meanwhile.
#include <algorithm>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "image_import/import.h"
#include "image_upload/upload.h"
#include "objects/image_properties.h"


namespace kova::host {

namespace {

// An empty string counts as blank. Any character other than a space or a tab, a full-width space
// included, counts as text.
bool blank_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The markup of the imported images at [start, end) of the window text: Markdown images joined
// by blanks inside a line, else one image a line (an `<img>` when width or alignment is set).
EditResult<std::string> imported_markup(std::string_view text, uint64_t start, uint64_t end,
                                        const std::vector<image_import::ImportedImage>& images,
                                        const image_import::ImageHandlingSettings& settings) {
  const size_t line_start = text.find_last_of("\r\n", start == 0 ? std::string_view::npos : start - 1);
  const std::string_view before =
      text.substr(line_start == std::string_view::npos ? 0 : line_start + 1,
                  start - (line_start == std::string_view::npos ? 0 : line_start + 1));
  // With no line break after the range the search gives npos, the largest value, and the minimum
  // turns it into the end of the text.
  const size_t line_end = std::min(text.find_first_of("\r\n", end), text.size());
  const std::string_view after = text.substr(end, line_end - end);
  // Text on either side of the range makes the images inline. For "ab\ncd" with start and end at
  // 4, before is "c" and after is "d", so several images are joined by blanks on that line.
  const bool inline_images = !blank_text(before) || !blank_text(after);
  const size_t lf = text.find('\n');
  // The first line feed in the window decides: "a\r\nb" gives "\r\n", while a text without one
  // gives "\n".
  const std::string eol = lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
  std::string out;
  for (const auto& image : images) {
    ImageProperties props{image.target, image.name, "", settings.default_image_width,
                          settings.default_image_align == "none" ? "" : settings.default_image_align};
    auto piece = image_properties::to_markup(props, "", inline_images || (props.width.empty() && props.align.empty()), eol);
    // One image that cannot be written fails the whole markup, so no partial list reaches the
    // document.
    if (!piece) return piece.error();
    if (!out.empty()) out += inline_images ? " " : eol;
    out += *piece;
  }
  return out;
}

// The import's answer, or the pool's own failure as its text.
struct PasteAnswer {
  Expected<image_import::ImageImportOutcome> outcome;
  // Implicit, so that the job can return the import's result as it is.
  PasteAnswer(Expected<image_import::ImageImportOutcome> o) : outcome(std::move(o)) {}  // NOLINT
  PasteAnswer(EditWindowError e)  // NOLINT
      : outcome(Expected<image_import::ImageImportOutcome>::fail(e.detail)) {}
};

}  // namespace

// Turns the pending paste into import items, files first and then raw image data, and queues the
// import. The pending paste stays in the session until finish_image_paste resets it. There is no
// sequence number on this route; the window identity taken with the paste decides whether the
// result may still be inserted.
void DocumentHost::start_image_paste(Selection target) {
  if (!session_.image_paste) return;
  const PendingImagePaste& paste = *session_.image_paste;
  std::vector<image_import::ImageImportItem> items;
  for (const auto& path : paste.images) items.push_back(image_import::ImageImportItem::file(path));
  for (const auto& image : paste.pasted) items.push_back(image_import::ImageImportItem::data(image.name, image.bytes));
  auto settings = image_import::ImageHandlingSettings::from_json(this->settings().value("imageHandlingSettings"));
  auto control = std::make_shared<image_import::ImageImportControl>();
  const std::filesystem::path document = status_.path ? std::filesystem::path(*status_.path) : std::filesystem::path();
  // Copied, as paste refers into the session state that finish_image_paste clears first.
  const WindowIdentity window = paste.identity;
  run_job<PasteAnswer>(
      [items = std::move(items), document, settings, control](framework::CancelToken) -> PasteAnswer {
        const image_import::Uploader upload = [](const std::filesystem::path& p,
                                                 const image_import::ImageHandlingSettings& s,
                                                 const image_import::ImageImportControl& c) {
          return image_upload::upload_image(p, s, c);
        };
        return image_import::import_images(items, document, settings, *control, upload);
      },
      [this, window, target, settings, control](PasteAnswer answer) {
        finish_image_paste(window, target, settings, control, std::move(answer.outcome));
      });
}

// Runs when the import has ended. The pending paste is dropped before anything else, so every exit
// below leaves the session without one.
void DocumentHost::finish_image_paste(const WindowIdentity& window, Selection target,
                                      image_import::ImageHandlingSettings settings,
                                      std::shared_ptr<image_import::ImageImportControl> control,
                                      Expected<image_import::ImageImportOutcome> outcome) {
  session_.image_paste.reset();
  HostedView& view = primary();
  const auto& m = view.projection().window_model;
  // The identity must match in full, since the target offsets belong to the window as it was at
  // the paste. Otherwise the text is left alone, and only images already written or uploaded are
  // reported.
  if (!m || !m->text || !(m->identity == window)) {
    if (const size_t written = control->completed.load(); written > 0 && !session_.resetting)
      show_notice_text("已" + std::string(settings.image_insert_strategy == "upload" ? "上传" : "复制") + " " +
                       std::to_string(written) + " 张图片，但插入位置已失效，文档未插入图片。");
    request_render();
    return;
  }
  if (!outcome) {
    show_notice_text(outcome.message());
    request_render();
    return;
  }
  auto join = [](const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : "；") + t;
    return out;
  };
  if (outcome->inserted.empty()) {
    show_notice_text("图片导入失败（" + std::to_string(outcome->failed) + " 张）：" + join(outcome->errors));
    request_render();
    return;
  }
  const std::string& text = *m->text;
  const uint64_t ws = window.window_start;
  // Turns document offsets into window offsets, cutting off what lies outside. With the window at
  // 1000 and 50 bytes of text, 1012 becomes 12, 990 becomes 0 and 1100 becomes 50.
  const auto local = [&](uint64_t at) { return std::clamp<uint64_t>(at, ws, ws + text.size()) - ws; };
  const uint64_t start = local(std::min(target.anchor, target.head));
  const uint64_t end = local(std::max(target.anchor, target.head));
  auto markup = imported_markup(text, start, end, outcome->inserted, settings);
  if (!markup) {
    show_notice(markup.error());
    request_render();
    return;
  }
  // Worked out before the markup is moved into the plan on the next line. A start of 12 and 20
  // bytes of markup put the caret at 32, right behind the last image.
  const uint64_t caret = start + markup->size();
  EditPlan plan{{Replacement{std::move(*markup), start, end}}, std::nullopt, caret, caret};
  // A single replacement carries all the images. The status text about failed ones is set only
  // once this edit has been accepted, so it does not claim images that were not inserted.
  if (auto st = view.commit_popover_edit(std::move(plan)); !st) {
    show_notice(st.error());
  } else if (outcome->failed > 0) {
    const std::string texts = outcome->errors.empty() ? "" : "：" + join(outcome->errors);
    session_.status_text = "已插入 " + std::to_string(outcome->inserted.size()) + " 张图片，" +
                           std::to_string(outcome->failed) + " 张失败" + texts;
  }
  request_render();
}

}  // namespace kova::host
