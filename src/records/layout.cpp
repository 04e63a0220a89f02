/*
 * Maps tab layouts and window placement to and from JSON through field tables that the shared
 * record reader and writer walk. Nested records, maps and optionals are reached by recursion on a
 * member's type, so reading a LayoutBook gets to its windows, their items and their documents with
 * no further code here. The tab item alone has hand-written functions, because its tag decides
 * which alternative of the variant to build. The order of the tag tables matters: it must agree
 * with the enumerator values and with the index test in read_item.
 */
#include "records/record_list.h"

namespace kova::records {
namespace {

// The position is the enumerator's value. Reading casts the index it finds to EditorMode and
// writing indexes this table with the value, so "Split" at 2 has to stay EditorMode::Split.
constexpr std::string_view kEditorModes[] = {"Semantic", "Source", "Split"};
constexpr std::string_view kItemTags[] = {"Pair", "Single"};
// Runs parallel to kItemTags. Newtype makes read_tag refuse a bare "Pair" string and stop inside
// the object, at the payload.
constexpr engine::Shape kItemShapes[] = {engine::Shape::Newtype, engine::Shape::Newtype};

void read_item(engine::Source& s, void* dst) {
  static constexpr engine::TagList tags{kItemTags, kItemShapes};
  bool opened = false;
  size_t i = engine::read_tag(s, tags, opened);
  auto& item = *static_cast<SavedLayoutItem*>(dst);
  // Index 0 is "Pair" in kItemTags, so {"Single":7} gives index 1 and stores the number 7. The
  // item is assigned only after its payload has been read in full.
  if (i == 0) {
    Pair pair;
    engine::read_into(s, pair);
    item = pair;
  } else {
    uint64_t id = 0;
    engine::read_into(s, id);
    item = id;
  }
  // read_tag left the object open, so this has to follow the payload. It also rejects a second
  // key.
  engine::end_tagged(s);
}

void write_item(engine::Sink& k, const void* src) {
  const auto& item = *static_cast<const SavedLayoutItem*>(src);
  k.begin_object();
  if (const Pair* pair = std::get_if<Pair>(&item)) {
    k.key("Pair");
    engine::write_from(k, *pair);
  } else {
    k.key("Single");
    k.u64(std::get<uint64_t>(item));
  }
  k.end_object();
}

}  // namespace
}  // namespace kova::records

using namespace kova::records;

const kova::records::engine::TagList& kova::records::engine::EnumTraits<EditorMode>::tags() {
  // With no shapes given, the tags are all units: "Source" and {"Source":null} both read as
  // EditorMode::Source.
  static constexpr TagList list{kEditorModes, {}};
  return list;
}

const kova::records::engine::TypeOps& kova::records::engine::CustomOps<SavedLayoutItem>::ops() {
  // read_into and write_from call the first two entries only; the emptiness test for a field of
  // this type comes from OpsOf.
  static constexpr TypeOps ops{&read_item, &write_item, nullptr};
  return ops;
}

// Table order is both the key order on writing and the element order when a record is read from an
// array, so moving a line changes both forms.
KOVA_RECORD_DESC(Pair, "struct Pair",
                 field<&Pair::left>("left"),
                 field<&Pair::right>("right"),
                 field<&Pair::focused>("focused"),
                 field<&Pair::ratio>("ratio"))

KOVA_RECORD_DESC(SavedDocument, "struct SavedDocument",
                 field<&SavedDocument::path>("path", Presence::Nullable),
                 field<&SavedDocument::session>("session"),
                 field<&SavedDocument::mode>("mode"),
                 field<&SavedDocument::dirty>("dirty"),
                 field<&SavedDocument::revision>("revision", Presence::Defaulted),
                 field<&SavedDocument::byte>("byte"),
                 field<&SavedDocument::fraction>("fraction"),
                 field<&SavedDocument::selection>("selection"),
                 field<&SavedDocument::legacy_line>("legacy_line", Presence::Defaulted, Emit::UnlessEmpty))

KOVA_RECORD_DESC(SavedLayout, "struct SavedLayout",
                 field<&SavedLayout::id>("id"),
                 field<&SavedLayout::items>("items"),
                 field<&SavedLayout::documents>("documents"),
                 field<&SavedLayout::active>("active", Presence::Nullable),
                 field<&SavedLayout::folder>("folder", Presence::Nullable))

KOVA_RECORD_DESC(LayoutBook, "struct LayoutBook",
                 field<&LayoutBook::windows>("windows"),
                 field<&LayoutBook::legacy_imported>("legacy_imported", Presence::Defaulted))

KOVA_RECORD_DESC(Point, "struct Point", field<&Point::x>("x"), field<&Point::y>("y"))
KOVA_RECORD_DESC(Size, "struct Size", field<&Size::width>("width"), field<&Size::height>("height"))
KOVA_RECORD_DESC(Bounds, "struct Bounds", field<&Bounds::origin>("origin"), field<&Bounds::size>("size"))

KOVA_RECORD_DESC(WindowPlacement, "struct WindowPlacement",
                 field<&WindowPlacement::bounds>("bounds"),
                 field<&WindowPlacement::display>("display", Presence::Nullable),
                 field<&WindowPlacement::maximized>("maximized"))

KOVA_RECORD_READ_IMPL(LayoutBook);
KOVA_RECORD_TRY_WRITE_IMPL(LayoutBook);
KOVA_RECORD_READ_IMPL(SavedLayout);
KOVA_RECORD_TRY_WRITE_IMPL(SavedLayout);
KOVA_RECORD_READ_IMPL(SavedDocument);
KOVA_RECORD_TRY_WRITE_IMPL(SavedDocument);
KOVA_RECORD_READ_IMPL(SavedLayoutItem);
KOVA_RECORD_WRITE_IMPL(SavedLayoutItem);
KOVA_RECORD_READ_IMPL(Pair);
KOVA_RECORD_READ_IMPL(EditorMode);
KOVA_RECORD_READ_IMPL(WindowPlacement);
KOVA_RECORD_WRITE_IMPL(WindowPlacement);
