// Image insertion: quick insert's Image option, workspace::InsertImage, and images pasted or
// dropped on the editor. The files are chosen, an untitled document is saved first when they
// are to be copied beside it, the import runs on the pool, and the links replace the range the
// insertion captured, provided that range still holds what it held.
#include <algorithm>
#include <atomic>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "document_host/projection.h"
#include "i18n/interface_texts.h"
#include "image_import/image_checks.h"
#include "image_import/import.h"
#include "image_upload/upload.h"

namespace kova::host {

namespace {

// The failure text that both chooser answers show, on_quick_insert_images_answer and
// on_insert_image_answer.
constexpr const char* kChooserFailed = "无法打开图片选择窗口";

// Numbers each insertion so that a late answer can be matched to the one that asked. The counters
// are shared by all hosts in the process. The second starts at 4294967296, so the two sequences
// stay apart until the first has handed out that many; image_insertion_is compares nothing but
// this number.
std::atomic<uint64_t> quick_insert_seq{1};
std::atomic<uint64_t> insert_image_seq{uint64_t{1} << 32};

bool is_upload(const image_import::ImageHandlingSettings& s) { return s.image_insert_strategy == "upload"; }

// start_quick_insert_image asks this before it touches any state, so a refused strategy leaves an
// insertion already under way as it was.
bool known_strategy(std::string_view s) {
  return s == "upload" || s == "copy-assets" || s == "copy-current-folder" || s == "copy-document-assets";
}

// Compared component by component: "a//b.md" and "a/./b.md" name one file.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The comparison is on the text of the paths and never reads the disk, so a link and its target
  // count as two different files.
  return a.lexically_normal() == b.lexically_normal();
}

std::vector<image_import::ImageImportItem> chosen_files(const std::vector<std::string>& paths) {
  std::vector<image_import::ImageImportItem> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(image_import::ImageImportItem::file(p));
  return out;
}

// The separator goes in front of a text once something has been written: "a" and "b" give "a；b",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : "；") + t;
  return out;
}

// The import's answer, or the pool's own failure as its text.
struct ImportAnswer {
  Expected<image_import::ImageImportOutcome> outcome;
  // Implicit, so that the pool job can return the result of import_images directly.
  ImportAnswer(Expected<image_import::ImageImportOutcome> o) : outcome(std::move(o)) {}  // NOLINT
  // Only the detail text survives, so on_image_import_finished handles a pool failure and a failed
  // import in one branch.
  ImportAnswer(EditWindowError e)  // NOLINT
      : outcome(Expected<image_import::ImageImportOutcome>::fail(e.detail)) {}
};

}  // namespace

uint64_t next_quick_insert_image_seq() { return quick_insert_seq.fetch_add(1); }
uint64_t next_insert_image_seq() { return insert_image_seq.fetch_add(1); }

// Ends whatever insertion is under way. The cancel flag must be raised before the reset, while the
// pointer is still at hand. The pool job holds its own reference to the same control, so it can
// still read the flag after the state is gone. Dropping pending_save keeps a save that has not
// begun from starting.
void QuickInsertState::clear() {
  if (image_insertion && image_insertion->progress) image_insertion->progress->cancelled.store(true);
  image_insertion.reset();
  pending_save.reset();
}

// Every asynchronous answer passes through this test. It is false both when the insertion was
// cleared and when a newer one took its place, and the caller must then leave the state alone.
bool DocumentHost::image_insertion_is(uint64_t seq) const {
  const auto& ins = session_.quick_insert.image_insertion;
  return ins && ins->seq == seq;
}

// Clearing first cancels the previous insertion and makes its outstanding answers stale. Settings
// and path are captured here, so a change of settings during a long import has no effect on this
// insertion. An untitled document leaves document_path empty, which quick_insert_target_valid
// takes as no path to compare.
void DocumentHost::begin_image_insertion(QuickInsertRequest request, uint64_t seq) {
  auto settings = image_import::ImageHandlingSettings::from_json(this->settings().value("imageHandlingSettings"));
  session_.quick_insert.clear();
  ImageInsertion ins;
  ins.request = std::move(request);
  ins.settings = std::move(settings);
  if (status_.path) ins.document_path = std::filesystem::path(*status_.path);
  ins.progress = std::make_shared<image_import::ImageImportControl>();
  ins.seq = seq;
  session_.quick_insert.image_insertion = std::move(ins);
}

// Success only means that the chooser was asked for; the images arrive later in
// on_quick_insert_images_answer, matched by seq.
EditStatus DocumentHost::start_quick_insert_image(const QuickInsertRequest& request) {
  // 1. Nothing changes for a strategy the import would not know.
  auto settings = image_import::ImageHandlingSettings::from_json(this->settings().value("imageHandlingSettings"));
  if (!known_strategy(settings.image_insert_strategy)) return EditWindowError::host("图片处理方式无效");
  // 2–4.
  const uint64_t seq = next_quick_insert_image_seq();
  begin_image_insertion(request, seq);
  // 5.
  if (session_.primary_view) primary().close_quick_insert_panel();
  // 6.
  QPointer<DocumentHost> self(this);
  // The answer can arrive after the host is destroyed. The QPointer is null by then, so the
  // handler does nothing.
  platform::path_prompt().prompt(std::string(i18n::toolbar_text(options_.language, "quick_choose_images")),
                                 [self, seq](platform::PathPromptAnswer answer) {
                                   if (self) self->on_quick_insert_images_answer(seq, std::move(answer));
                                 });
  request_render();
  return {};
}

// A stale answer returns before any clear, since a clear would cancel the newer insertion. A
// dismissed chooser, with no paths or an empty list, ends the insertion without a notice.
void DocumentHost::on_quick_insert_images_answer(uint64_t seq, platform::PathPromptAnswer answer) {
  if (!image_insertion_is(seq)) return;
  if (answer.failed) {
    session_.quick_insert.clear();
    show_notice(EditWindowError::host(kChooserFailed));
  } else if (!answer.paths || answer.paths->empty()) {
    session_.quick_insert.clear();
  } else {
    quick_insert_images_chosen(seq, chosen_files(*answer.paths));
  }
  request_render();
}

// The identity is captured before the chooser opens, so the images go where the request was made.
// Unlike start_quick_insert_image, no insertion is begun yet, so dismissing the chooser does not
// disturb one that is running.
void DocumentHost::choose_quick_insert_images() {
  auto identity = capture_request();
  if (!identity) return show_notice(identity.error());
  QPointer<DocumentHost> self(this);
  platform::path_prompt().prompt(std::string(i18n::toolbar_text(options_.language, "quick_choose_images")),
                                 [self, id = *identity](platform::PathPromptAnswer answer) {
                                   if (self) self->on_insert_image_answer(id, std::move(answer));
                                 });
}

// There is no state to clear on failure or dismissal, because the insertion begins only in
// insert_chosen_images.
void DocumentHost::on_insert_image_answer(const RequestIdentity& identity, platform::PathPromptAnswer answer) {
  if (answer.failed) return show_notice(EditWindowError::host(kChooserFailed));
  if (!answer.paths || answer.paths->empty()) return;
  insert_chosen_images(identity, chosen_files(*answer.paths));
}

// All checks come before begin_image_insertion, which cancels the previous insertion; a refused
// request therefore costs nothing. Once past them, this joins the quick insert route at
// quick_insert_images_chosen. The own_line flag is only stored here and reaches the view in
// insert_image_links.
void DocumentHost::insert_chosen_images(const RequestIdentity& identity,
                                        std::vector<image_import::ImageImportItem> files, bool own_line) {
  auto refuse = [this](const EditWindowError& e) {
    // A stale request is dropped silently; every other refusal is shown.
    if (e.kind != EditWindowError::Kind::Stale) show_notice(e);
  };
  // 1, 2.
  if (auto st = check_request(identity); !st) return refuse(st.error());
  const LocalProjection& p = primary().projection();
  if (p.status != ProjectionStatus::Editable || p.read_only || !p.window_model || !p.window_model->text)
    return refuse(EditWindowError::read_only());
  // 3.
  if (auto refusal = image_import::check_batch_limits(files)) return refuse(EditWindowError::unsupported(*refusal));
  // 4, 5.
  const auto& m = *p.window_model;
  // The head may lie before the anchor, so the two are ordered first. The result indexes the
  // window text, not the document, and the request keeps a copy of the text it covers for
  // request_range_holds to compare later.
  auto range = inline_commands::window_local_range(*m.text, m.identity.window_start,
                                                   std::min(identity.anchor, identity.head),
                                                   std::max(identity.anchor, identity.head));
  if (!range) return refuse(range.error());
  if (identity.surface == 1)
    if (auto st = primary().check_object_range(range->first, range->second); !st) return refuse(st.error());
  // 6.
  QuickInsertRequest request{identity, m.text->substr(range->first, range->second - range->first), range->first,
                             range->second, session_.active_pane, own_line};
  const uint64_t seq = next_insert_image_seq();
  begin_image_insertion(std::move(request), seq);
  if (primary().quick_insert_panel()) primary().close_quick_insert_panel();
  // 7.
  quick_insert_images_chosen(seq, std::move(files));
}

// Asked again at each step, because the document can change while a chooser, a save or an import
// is pending.
bool DocumentHost::quick_insert_target_valid(const ImageInsertion& ins) const {
  // Quick insert's own requests are rendered-only; a paste or InsertImage keeps the surface it had.
  if (!request_context_valid(ins.request, ins.request.identity.surface == 1)) return false;
  // An insertion begun in an untitled document has no path to compare, so the save made for its
  // sake does not invalidate it. start_image_import fills the path in afterwards, and from then on
  // another file under the host fails the test.
  if (!ins.document_path) return true;
  return status_.path && same_path(*ins.document_path, *status_.path);
}

// Both routes meet here. A document with a path, or the upload strategy, goes straight to the
// import. Otherwise the chain is request_save_path, on_image_save_path_answer,
// image_save_first_step, on_image_save_finished and then start_image_import.
void DocumentHost::quick_insert_images_chosen(uint64_t seq, std::vector<image_import::ImageImportItem> files) {
  // 1, 2.
  if (!image_insertion_is(seq)) return;
  if (!quick_insert_target_valid(*session_.quick_insert.image_insertion)) {
    session_.quick_insert.clear();
    request_render();
    return;
  }
  // 3.
  if (status_.path || is_upload(session_.quick_insert.image_insertion->settings))
    return start_image_import(seq, std::move(files));
  // 4. Copies need a folder: save the document first.
  QPointer<DocumentHost> self(this);
  // The shared holder lets the non-mutable handler move the list out, and copying the handler does
  // not copy image bytes. The list is good for one answer only.
  auto files_kept = std::make_shared<std::vector<image_import::ImageImportItem>>(std::move(files));
  auto asked = request_save_path([self, seq, files_kept](EditResult<std::optional<std::filesystem::path>> answer) {
    if (self) self->on_image_save_path_answer(seq, std::move(*files_kept), std::move(answer));
  });
  // The request itself can be refused at once; the insertion is then ended here instead of being
  // left waiting.
  if (!asked) {
    session_.quick_insert.clear();
    show_notice(asked.error());
  }
}

// The answer has two layers: a failed result is an error, while a good result holding no path
// means that no place was chosen and ends the insertion quietly.
void DocumentHost::on_image_save_path_answer(uint64_t seq, std::vector<image_import::ImageImportItem> files,
                                             EditResult<std::optional<std::filesystem::path>> answer) {
  if (!image_insertion_is(seq)) return;
  if (!answer) {
    session_.quick_insert.clear();
    if (answer.error().kind != EditWindowError::Kind::Stale) show_notice(answer.error());
  } else if (!*answer) {
    session_.quick_insert.clear();
  } else {
    // The save is only noted here. image_save_first_step picks it up when the session is free.
    session_.quick_insert.pending_save = PendingImageSave{std::move(files), seq, **answer};
  }
  request_render();
}

// Meant to be called repeatedly: each return before pending_save is taken leaves it in place, so a
// later call can try again.
void DocumentHost::image_save_first_step() {
  auto& state = session_.quick_insert;
  // 1.
  if (!state.pending_save || session_.saving || session_.session_busy) return;
  // 2. The saved file should hold the refreshed table of contents; when no refresh will come
  // (a revision already settled, a host that cannot take one) the save goes on without it.
  if (!status_.read_only && !session_.locked && session_.session_ready) {
    // With both revisions at 7 and edit_blocker(false) testing true, the next condition skips
    // schedule_toc_update and the save goes on. If the document is at 8, an update is asked for,
    // and the save waits for a later call when one was scheduled.
    const bool settled = toc_.toc_settled_revision == status_.revision;
    if (!(settled && edit_blocker(false)) && schedule_toc_update(0, true)) return;
    // Reached when no update was scheduled. If the test is false the save stays pending.
    if (!edit_blocker(false)) return;
  }
  // 3, 4.
  PendingImageSave pending = std::move(*state.pending_save);
  // Taken out before the checks, so that a second call during the preparation finds nothing to
  // start.
  state.pending_save.reset();
  if (!image_insertion_is(pending.seq)) return;
  if (!quick_insert_target_valid(*state.image_insertion)) {
    state.clear();
    request_render();
    return;
  }
  // 5.
  QPointer<DocumentHost> self(this);
  // Copied out because pending is moved into the handler, which needs the number on its own.
  const uint64_t seq = pending.seq;
  prepare_save([self, seq, pending = std::move(pending)](EditResult<SaveJob> job) mutable {
    if (!self) return;
    DocumentHost& host = *self;
    auto& st = host.session_.quick_insert;
    if (!job) {
      st.clear();
      // Each exit before the job is queued must lower the saving flag itself; after that,
      // on_image_save_finished leaves it to finish_save.
      host.set_saving(false);
      host.show_notice(job.error());
      return;
    }
    // The preparation leaves a snapshot that the save would use. Exits that do not save give it
    // back here, and a failed release is only reported.
    auto release = [&] {
      if (auto r = markdown_session::release_snapshot(*job->context.service, job->context.owner,
                                                       job->snapshot.snapshot_id);
          !r)
        host.show_notice(EditWindowError::host(r.error().message));
    };
    // The state may now belong to a newer insertion, so only the flag and the snapshot are dealt
    // with and st is not cleared.
    if (!host.image_insertion_is(seq)) {
      host.set_saving(false);
      release();
      host.request_render();
      return;
    }
    // 6. The preparation may have edited the document: the range must still hold its text;
    // the identity is then the window's as it is now.
    ImageInsertion& ins = *st.image_insertion;
    const LocalProjection& p = host.primary().projection();
    const auto& m = p.window_model;
    QuickInsertRequest& r = ins.request;
    if (!m || !m->text || !request_range_holds(*m->text, r)) {
      st.clear();
      host.set_saving(false);
      release();
      host.request_render();
      return;
    }
    r.identity = request_identity(m->identity, p.anchor, p.head, r.identity.surface);
    // 7.
    const bool keep_snapshot = host.settings().bool_value("createSnapshotBeforeSave");
    host.run_job<EditResult<DocumentStatus>>(
        [ctx = job->context, id = job->snapshot.snapshot_id, path = pending.path,
         keep_snapshot](framework::CancelToken) {
          return session_calls::save_to_path(ctx, id, path, keep_snapshot);
        },
        [self, seq, files = std::move(pending.files)](EditResult<DocumentStatus> saved) mutable {
          if (self) self->on_image_save_finished(seq, std::move(files), std::move(saved));
        });
  });
}

// finish_save runs whatever became of the insertion, because the file was saved in its own right.
// The images follow only if the save succeeded and the insertion is still the current one.
void DocumentHost::on_image_save_finished(uint64_t seq, std::vector<image_import::ImageImportItem> files,
                                          EditResult<DocumentStatus> saved) {
  std::optional<EditWindowError> error;
  if (!saved) error = saved.error();
  const bool ok = finish_save(error);
  // The workspace follows the new file (its title, the recent list, its change watch).
  if (ok) emit_event(hev::FileWritten{});
  if (image_insertion_is(seq)) {
    if (ok) return start_image_import(seq, std::move(files));
    session_.quick_insert.clear();
  }
  request_render();
}

void DocumentHost::start_image_import(uint64_t seq, std::vector<image_import::ImageImportItem> files) {
  // 1, 2.
  if (!image_insertion_is(seq)) return;
  ImageInsertion& ins = *session_.quick_insert.image_insertion;
  if (!quick_insert_target_valid(ins)) {
    session_.quick_insert.clear();
    request_render();
    return;
  }
  // 3, 4.
  std::optional<std::filesystem::path> path;
  // Read afresh, since a save may have given the document its path after the insertion began.
  if (status_.path) path = std::filesystem::path(*status_.path);
  // A copy strategy has no folder to copy into without a path, so the insertion ends; an upload
  // goes on with an empty one.
  if (!path && !is_upload(ins.settings)) {
    session_.quick_insert.clear();
    request_render();
    return;
  }
  ins.document_path = path;
  // 5, 6.
  run_job<ImportAnswer>(
      [files = std::move(files), document = path.value_or(std::filesystem::path()), settings = ins.settings,
       progress = ins.progress](framework::CancelToken) -> ImportAnswer {
        const image_import::Uploader upload = [](const std::filesystem::path& p,
                                                 const image_import::ImageHandlingSettings& s,
                                                 const image_import::ImageImportControl& c) {
          return image_upload::upload_image(p, s, c);
        };
        // The job owns its files and settings. The control is the one thing shared with the host:
        // the cancel flag goes in and the count of completed images comes out.
        return image_import::import_images(files, document, settings, *progress, upload);
      },
      [this, seq, progress = ins.progress, upload = is_upload(ins.settings)](ImportAnswer answer) {
        on_image_import_finished(seq, progress, upload, std::move(answer.outcome));
      });
}

// progress and upload are passed in separately because the insertion they came from may be gone by
// now, and the closing message still needs them.
void DocumentHost::on_image_import_finished(uint64_t seq, std::shared_ptr<image_import::ImageImportControl> progress,
                                            bool upload, Expected<image_import::ImageImportOutcome> outcome) {
  auto& state = session_.quick_insert;
  const bool current = image_insertion_is(seq);
  if (current && quick_insert_target_valid(*state.image_insertion)) {
    // A copy, because the clear on the next line destroys the original while its range and
    // settings are still needed.
    const ImageInsertion ins = *state.image_insertion;
    state.clear();
    std::optional<EditWindowError> error;
    if (!outcome) {
      error = EditWindowError::host(outcome.message());
    } else if (outcome->inserted.empty()) {
      error = EditWindowError::host("图片导入失败（" + std::to_string(outcome->failed) + " 张）：" + joined(outcome->errors));
    } else {
      std::vector<ImageProperties> images;
      const std::string align = ins.settings.default_image_align == "none" ? "" : ins.settings.default_image_align;
      for (const auto& image : outcome->inserted)
        images.push_back(ImageProperties{image.target, image.name, "", ins.settings.default_image_width, align});
      // All links go in with one call. If it is refused, that error is shown and the message about
      // partly failed imports is not.
      if (auto st = primary().insert_image_links(ins.request.range_start, ins.request.range_end, images,
                                                   ins.request.own_line);
          !st) {
        error = st.error();
      } else if (outcome->failed > 0) {
        // Two images in and one failed with the text "x" gives "已插入 2 张图片，1 张失败：x"; without error
        // texts the colon is left out as well.
        const std::string texts = outcome->errors.empty() ? "" : "：" + joined(outcome->errors);
        session_.status_text = "已插入 " + std::to_string(outcome->inserted.size()) + " 张图片，" +
                               std::to_string(outcome->failed) + " 张失败" + texts;
        emit_event(hev::ImageInsertMessage{session_.status_text});
      }
    }
    if (error) show_notice(*error);
    focus_pane(1);
    request_render();
    return;
  }
  // Gone or replaced: what was already written stays, and the person hears of it.
  if (current) state.clear();
  // The count comes from the control rather than the outcome, so images finished before a cancel
  // or failure are reported too. Nothing is said when none was written or the session is
  // resetting.
  if (const size_t written = progress->completed.load(); written > 0 && !session_.resetting) {
    session_.status_text = std::string(upload ? "已上传 " : "已复制 ") + std::to_string(written) +
                           " 张图片，但插入位置已失效，文档未插入图片。";
    emit_event(hev::ImageInsertMessage{session_.status_text});
  }
  request_render();
}

}  // namespace kova::host
