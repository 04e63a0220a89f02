// The compact block payload: every field of a block comes back as it was written, and
// text that is no payload is refused.
#include <gtest/gtest.h>

#include "structure_index/block_payload.h"

namespace kova::structure_index {
namespace {

// Builds the block that the tests below start from. Its scalar numbers all differ, so two fields
// swapped between encoding and decoding would break the comparison, and its four lists stay empty
// until a case fills them. The hash is 4294967295, the largest value that 32 bits hold.
records::Block payload_test_block() {
  records::Block b;
  b.id = "native-block-7";
  b.version = 3;
  b.content_version = 2;
  b.from_byte = 100;
  b.to_byte = 180;
  b.from_line = 4;
  b.to_line = 9;
  b.kind = "paragraph_open";
  b.mode = "semantic";
  b.layout_units = 5;
  b.enhancement_objects = 6;
  b.enhancements = {1, 2, 3, 4, 5, 6, 7};
  b.metrics_complete = true;
  b.semantic_complete = true;
  b.source_hash = 4294967295u;
  return b;
}

// Each case changes a fresh copy of the base block, then goes through encode and decode and is
// compared whole, so a field lost on either side fails under the case's name.
TEST(BlockPayload, EveryFieldComesBack) {
  std::vector<std::pair<std::string, records::Block>> cases;
  cases.emplace_back("plain", payload_test_block());
  {
    auto b = payload_test_block();
    // An unset hash has to come back unset, not as 0, which is a hash value of its own.
    b.source_hash.reset();
    b.metrics_complete = false;
    b.semantic_complete = false;
    b.mode = "raw";
    cases.emplace_back("no hash, raw", b);
  }
  {
    auto b = payload_test_block();
    // Quotes and a backslash must be escaped inside a JSON string, and the umlauts take more than
    // one byte in UTF-8.
    b.headings.push_back({2, "Über \"Maß\"\\", "Über \"Maß\"\\", 101, 4});
    cases.emplace_back("heading only", b);
  }
  {
    auto b = payload_test_block();
    // With no headings in front of them, the references must still come back as references and not
    // slide into the place of another list.
    b.references = {"a", "line\nbreak"};
    cases.emplace_back("references only", b);
  }
  {
    auto b = payload_test_block();
    b.definitions["b"] = {"https://example.com/\t", "T"};
    // An empty title must survive as an empty string beside the href.
    b.definitions["a"] = {"/x", ""};
    cases.emplace_back("definitions only", b);
  }
  {
    auto b = payload_test_block();
    b.headings.push_back({1, "H", "H", 100, 4});
    b.references = {"r"};
    b.definitions["d"] = {"h", "t"};
    // The two footnotes carry opposite flags, so a decoder that gave a fixed value would fail on
    // one of them.
    b.footnotes.push_back({"1", 120, 130, true});
    b.footnotes.push_back({"2", 140, 141, false});
    cases.emplace_back("everything", b);
  }
  for (const auto& [name, block] : cases) {
    const std::string payload = encode_block_payload(block);
    // The id and byte range are not part of the payload; the caller hands them in, as the store
    // keeps them in columns of their own.
    auto back = decode_block_payload(payload, block.id, block.from_byte, block.to_byte);
    ASSERT_TRUE(back.ok()) << name << ": " << back.error().message << " " << payload;
    EXPECT_EQ(*back, block) << name << ": " << payload;
  }
  // The common block carries no lists, and the members statements read stand first.
  EXPECT_EQ(encode_block_payload(payload_test_block()),
            "[\"paragraph_open\",\"semantic\",1,4294967295,3,2,4,9,5,6,[1,2,3,4,5,6,7],1]");
}

TEST(BlockPayload, TextThatIsNoPayloadIsRefused) {
  const std::string good = encode_block_payload(payload_test_block());
  // In order: an empty array, an object, no JSON, a missing closing bracket, a flag of 2, six
  // enhancement counts where seven belong, a negative hash, a heading with two of its five
  // members, and a footnote whose flag is 3.
  for (const std::string& text :
       {std::string("[]"), std::string("{\"kind\":\"paragraph_open\"}"), std::string("not json"),
        good.substr(0, good.size() - 1), std::string("[\"p\",\"semantic\",2,null,0,0,0,0,0,0,[0,0,0,0,0,0,0],1]"),
        std::string("[\"p\",\"semantic\",1,null,0,0,0,0,0,0,[0,0,0,0,0,0],1]"),
        std::string("[\"p\",\"semantic\",1,-1,0,0,0,0,0,0,[0,0,0,0,0,0,0],1]"),
        std::string("[\"p\",\"semantic\",1,null,0,0,0,0,0,0,[0,0,0,0,0,0,0],1,[[1,\"a\"]]]"),
        std::string("[\"p\",\"semantic\",1,null,0,0,0,0,0,0,[0,0,0,0,0,0,0],1,[],[],[],[[\"f\",1,2,3]]]")}) {
    auto r = decode_block_payload(text, "id", 0, 1);
    EXPECT_FALSE(r.ok()) << text;
    // EXPECT_FALSE lets the loop go on, so the error is read only when there is one.
    if (!r.ok()) {
      EXPECT_EQ(r.error().code, "structure-storage");
    }
  }
  // The enhancement counts can also be decoded alone, from an array of seven; an object with named
  // counts is refused.
  EXPECT_TRUE(decode_enhancements("[0,1,2,3,4,5,6]").ok());
  EXPECT_FALSE(decode_enhancements("{\"inlineCode\":0}").ok());
}

// Most payloads are read without the JSON parser; a leading space sends the same text through
// the parser, so each case must come out of both alike: the same block, or refused by both.
TEST(BlockPayload, TheShortReadAgreesWithTheParserOnEveryText) {
  // Everything after the hash, from the version on, so that many cases below vary only the first
  // four members.
  const std::string tail = ",3,2,4,9,5,6,[1,2,3,4,5,6,7],1]";
  // Several texts are valid JSON spelled differently from the encoder's output, such as 7.0, 7e0
  // or a space before a comma. Others sit on a limit: 18446744073709551615 is the largest 64-bit
  // number, and the next text is one more.
  const std::vector<std::string> texts = {
      encode_block_payload(payload_test_block()),
      "[\"p\",\"raw\",0,null,0,0,0,0,0,0,[0,0,0,0,0,0,0],0]",
      "[\"p\",\"semantic\",1,0" + tail,
      "[\"p\",\"semantic\",1,4294967296" + tail,                          // a hash past 32 bits
      "[\"p\",\"semantic\",1,null,18446744073709551615,0,0,0,0,0,[0,0,0,0,0,0,0],1]",
      "[\"p\",\"semantic\",1,null,18446744073709551616,0,0,0,0,0,[0,0,0,0,0,0,0],1]",  // past 64 bits
      "[\"p\",\"semantic\",1,null,07,0,0,0,0,0,[0,0,0,0,0,0,0],1]",        // a leading zero
      "[\"p\",\"semantic\",1,null,7.0,0,0,0,0,0,[0,0,0,0,0,0,0],1]",
      "[\"p\",\"semantic\",1,null,7e0,0,0,0,0,0,[0,0,0,0,0,0,0],1]",
      "[\"p\",\"semantic\",true,null" + tail,
      "[\"p\",\"semantic\",1,nul" + tail,
      "[\"p\",\"semantic\",2,null" + tail,
      "[\"\\u0070\",\"semantic\",1,null" + tail,                          // an escape
      "[\"\u00e9\",\"semantic\",1,null" + tail,                          // not ASCII
      "[\"\xff\",\"semantic\",1,null" + tail,                             // no UTF-8
      "[\"a\tb\",\"semantic\",1,null" + tail,                             // a raw control character
      "[\"p\" ,\"semantic\",1,null" + tail,
      "[\"p\",\"semantic\",1,null" + tail + "x",
      "[\"p\",\"semantic\",1,null" + tail.substr(0, tail.size() - 1) + ",[[1,\"a\",\"a\",0,0]]]",
      "[\"p\",\"semantic\",1,null,3,2,4,9,5,6,[1,2,3,4,5,6],1]",
      "[\"p\",\"semantic\",1,null,3,2,4,9,5,6,[1,2,3,4,5,6,7,8],1]",
      "[\"p\",\"semantic\",1,null,3,2,4,9,5,6,1,1]",
      "[\"p\",\"semantic\"",
  };
  for (const std::string& text : texts) {
    auto short_read = decode_block_payload(text, "id", 10, 20);
    auto parsed = decode_block_payload(" " + text, "id", 10, 20);
    // Stops at the first disagreement, so past this line parsed.ok() also answers for short_read
    // and both may be dereferenced.
    ASSERT_EQ(short_read.ok(), parsed.ok()) << text;
    if (parsed.ok()) {
      EXPECT_EQ(*short_read, *parsed) << text;
    }
  }
}

}  // namespace
}  // namespace kova::structure_index
