// A text over real buffer files in a temporary folder, with a plain string as the model.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"
#include "text_document/chunk_reader.h"
#include "text_document/piece_tree.h"

namespace kova::test {

struct TextFixture {
  TempDir dir{"kova-text"};
  text_document::PieceTree tree;
  std::string model;

  // Builds a tree whose root covers the whole original file, with an empty string giving a length
  // of zero. EXPECT is used because ASSERT cannot return from a constructor.
  explicit TextFixture(const std::string& original = {}) {
    const auto raw = dir.write("raw", original);
    auto doc = document_files::open_for_read(raw, 0);
    EXPECT_TRUE(doc.ok());
    tree.original = *doc;
    auto added = text_document::AddedStore::open(dir / "added");
    EXPECT_TRUE(added.ok());
    tree.added = *added;
    tree.root = piece_tree::new_root(original.size());
    model = original;
  }

  void replace(uint64_t from, uint64_t to, const std::string& text) {
    // The bytes go into the added store before the tree refers to them. A failed ASSERT returns
    // here, leaving both root and model unchanged.
    auto piece = tree.added->append_piece(text);
    ASSERT_TRUE(piece.ok());
    auto root = piece_tree::replace_range(tree.root, from, to, *piece);
    ASSERT_TRUE(root.ok()) << root.error().message;
    tree.root = *root;
    // std::string::replace takes a count, not an end: from 1, to 3 removes two bytes.
    model.replace(from, to - from, text);
  }

  std::string text() const {
    auto r = chunk_reader::read_range(tree, 0, tree.length());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : std::string();
  }
};

}  // namespace kova::test
