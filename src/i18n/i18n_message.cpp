/*
 * Collects a message's key, arguments and cause, and turns them into a sentence only when a
 * language is given. Rendering works from the inside out: the cause becomes text first, then the
 * argument values, and the template is filled last. One flag runs through the whole recursion and
 * decides whether recognised engine failures are put into the catalogue's words or kept as
 * written. Keys, argument names and the cause's slot are held as views, so their strings must
 * outlive the message.
 */
#include "i18n/i18n_message.h"

#include "i18n/engine_failures.h"
#include "i18n/interface_texts.h"

namespace kova {

LocalizedMessage LocalizedMessage::with_cause(std::string_view key, LocalizedMessage cause, std::string_view slot) {
  LocalizedMessage m(key, false);
  // Held on the heap because a message cannot contain another message by value.
  m.cause_ = std::make_unique<LocalizedMessage>(std::move(cause));
  m.cause_slot_ = slot;
  return m;
}

LocalizedMessage LocalizedMessage::raw(std::string text) {
  return LocalizedMessage("app.raw", false).with_arg("value", std::move(text));
}

LocalizedMessage LocalizedMessage::from_failure(const CatalogueRef& failure, std::string text) {
  // `text` is used only here; a failure with a key drops it.
  if (failure.empty()) return raw(std::move(text));
  LocalizedMessage m(failure.key, false);
  for (const auto& a : failure.args) {
    // Keyed arguments stay keys until rendering, so their text follows the language of that
    // moment.
    if (a.key.empty()) m.args_.push_back(Pair{a.name, a.text});
    else m.localized_args_.push_back(KeyPair{a.name, a.key});
  }
  return m;
}

LocalizedMessage LocalizedMessage::raw_at(std::string text, std::string place) {
  // The "app.raw" template has no "{place}", so the place shows only when the text is recognised
  // as an engine failure.
  return raw(std::move(text)).with_arg("place", std::move(place));
}

LocalizedMessage LocalizedMessage::raw_error(const std::error_code& error) { return raw(io_error_text(error)); }

LocalizedMessage LocalizedMessage::with_arg(std::string_view name, std::string value) && {
  // A repeated name is appended, not replaced, and arg_of returns the first.
  args_.push_back(Pair{name, std::move(value)});
  return std::move(*this);
}

LocalizedMessage LocalizedMessage::with_localized_arg(std::string_view name, std::string_view key) && {
  localized_args_.push_back(KeyPair{name, key});
  return std::move(*this);
}

LocalizedMessage::LocalizedMessage(const LocalizedMessage& other)
    : args_(other.args_),
      localized_args_(other.localized_args_),
      key_(other.key_),
      cause_(other.cause_ ? std::make_unique<LocalizedMessage>(*other.cause_) : nullptr),
      cause_slot_(other.cause_slot_),
      toolbar_(other.toolbar_) {}

LocalizedMessage& LocalizedMessage::operator=(const LocalizedMessage& other) {
  // The copy is complete before the old cause is freed, so assigning a message from its own cause
  // works, and a failed copy leaves the target unchanged.
  if (this != &other) *this = LocalizedMessage(other);
  return *this;
}

std::string LocalizedMessage::to_zh_cn_text() const { return i18n_message::render_as_written(*this, "zh-CN"); }

std::string LocalizedMessage::io_error_text(const std::error_code& error) {
  // recognise_engine_text relies on this ending: value 13 gives "… (os error 13)".
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

namespace i18n_message {

namespace {

// A missing argument reads as empty, which for "place" selects the wording without a place.
std::string_view arg_of(const LocalizedMessage& message, std::string_view name) {
  for (const auto& a : message.args())
    if (a.name == name) return a.value;
  return {};
}

std::string render_message(const LocalizedMessage& message, std::string_view language, bool as_written) {
  // Free text that is an engine's failure reads as the catalogue's words for it.
  if (!as_written && message.key() == "app.raw" && message.cause() == nullptr) {
    if (auto shown = i18n::engine_failure_text(language, arg_of(message, "value"), arg_of(message, "place"))) {
      return *shown;
    }
  }
  std::string cause_text;
  if (const LocalizedMessage* cause = message.cause()) cause_text = render_message(*cause, language, as_written);

  std::vector<i18n::Arg> pairs;
  pairs.reserve(message.args().size() + message.localized_args().size() + 1);
  std::vector<std::string> shown_args;  // engine failures in the failure slots, in words
  shown_args.reserve(message.args().size());
  for (const auto& a : message.args()) {
    std::optional<std::string> shown;
    // Only these two slots hold failures; other values, such as names and paths, stay verbatim. An
    // unlisted failure keeps its own text.
    if (!as_written && (a.name == "error" || a.name == "reason")) shown = i18n::engine_failure_text(language, a.value, {});
    shown_args.push_back(shown ? std::move(*shown) : a.value);
  }
  for (size_t i = 0; i < message.args().size(); ++i) pairs.push_back({message.args()[i].name, shown_args[i]});
  // These keys belong to the application catalogue even when the message's own template is a
  // toolbar text.
  for (const auto& a : message.localized_args()) pairs.push_back({a.name, i18n::app_text(language, a.key)});
  if (message.cause() != nullptr) pairs.push_back({message.cause_slot(), cause_text});

  const std::string_view tmpl = message.is_toolbar() ? i18n::toolbar_text(language, message.key())
                                                     : i18n::app_text(language, message.key());
  return i18n::fill_placeholders(tmpl, pairs);
}

}  // namespace

std::string render(const LocalizedMessage& message, std::string_view language) {
  return render_message(message, language, false);
}

std::string render_as_written(const LocalizedMessage& message, std::string_view language) {
  return render_message(message, language, true);
}

}  // namespace i18n_message

}  // namespace kova
