// The store's json_extract answers as SQLite's own does, for payloads and for anything else.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "structure_index/block_payload.h"
#include "structure_index/payload_extract.h"

namespace kova::structure_index {
namespace {

// json_extract(?1, ?2) on a connection, as "type:value" or "error:message".
std::string extract(sqlite3* db, const std::string& json, const std::string& path) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT json_extract(?1,?2)", -1, &s, nullptr) != SQLITE_OK) return "prepare failed";
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the statement does not lean on the lifetime of
  // the caller's strings.
  sqlite3_bind_text(s, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW) {
    // The type must be read before the text: sqlite3_column_text may convert the value, and the
    // type is undefined after that. A NULL gives "5:" and an empty string "3:", so the two stay
    // apart.
    const int type = sqlite3_column_type(s, 0);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    out = std::to_string(type) + ":" + (text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, 0))) : "");
  } else {
    // Copied before the finalize, since later calls on the connection may replace the message.
    out = "error:" + std::string(sqlite3_errmsg(db));
  }
  sqlite3_finalize(s);
  return out;
}

TEST(PayloadExtract, AnswersAsSQLitesOwnForPayloadsAndEverythingElse) {
  // Only one connection gets the replacement function; the other keeps the built-in one and
  // supplies every expected answer in the loop.
  sqlite3* own = nullptr;
  sqlite3* store = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &own), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(":memory:", &store), SQLITE_OK);
  ASSERT_EQ(install_payload_extract(store), SQLITE_OK);

  records::Block b;
  b.kind = "heading_open";
  b.mode = "semantic";
  b.source_hash = 4294967295u;
  b.headings.push_back({2, "Tab\there \"quoted\" \\ é", "Title", 17021, 358});
  b.references = {"a ref"};
  const std::string encoded = encode_block_payload(b);
  b.semantic_complete = false;
  b.source_hash.reset();
  const std::string unsemantic = encode_block_payload(b);

  // Well-formed payloads come first, then near misses: a leading zero, the largest 64-bit integer
  // and one beyond it, spaces, cut or trailing text, a raw tab and an empty string.
  const std::string payloads[] = {
      encoded,
      unsemantic,
      R"(["paragraph_open","semantic",1,2963596266,1,1,333,336,1,0,[0,0,0,0,0,0,0],1])",
      R"(["fence","raw",0,null,1,1,336,350,1,1,[0,0,0,1,0,0,0],1,[],["\"$RESULT\" -EQ 4"]])",
      R"(["a\u00e9\"b","semantic",0])",
      R"(["x",{"k":1},0])",
      R"(["x","y",01])",
      R"(["x","y",-1])",
      R"(["x","y",1.5])",
      R"(["x","y",1e3])",
      R"(["x","y",9223372036854775807])",
      R"(["x","y",99999999999999999999])",
      R"([ "x", "y", 0 ])",
      R"(["x","y"])",
      R"([])",
      R"(["x","y",0)",
      R"(["x","y",0]trailing)",
      R"({"a":[1,2,3]})",
      R"(["x","y",true])",
      R"(["x","y",nul])",
      "[\"tab\there\",\"y\",0]",
      R"(["x","y",[1,[2]],"z"])",
      "not json",
      "",
  };
  // The same path can hit or miss: $[12] is past the end of the paragraph payload but names the
  // empty array in the fence one.
  const std::string paths[] = {"$[0]", "$[1]", "$[2]", "$[3]", "$[11]", "$", "$.a", "$[12]", "$[9]"};
  for (const auto& json : payloads) {
    for (const auto& path : paths) {
      SCOPED_TRACE(json + " " + path);
      EXPECT_EQ(extract(store, json, path), extract(own, json, path));
    }
  }
  // The answers that do not go to SQLite's own.
  EXPECT_EQ(payload_element(unsemantic, "$[2]"), "0");
  // The element comes back as JSON text, so a string keeps its quotes here, where json_extract
  // would strip them.
  EXPECT_EQ(payload_element(encoded, "$[0]"), "\"heading_open\"");
  EXPECT_EQ(payload_element(unsemantic, "$[3]"), "null");
  sqlite3_close(store);
  sqlite3_close(own);
}

}  // namespace
}  // namespace kova::structure_index
