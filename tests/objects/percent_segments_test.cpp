/*
 * Tables for decoding the percent escapes of an address. PercentSegments cuts a whole destination
 * into literal and decoded pieces, decode_percent_char reads one character by the same field rule,
 * and decode_escape_at reads one within given bounds by the wider display rule. Escapes that are
 * refused stay as written.
 */
#include <gtest/gtest.h>

#include "objects/link_display.h"

namespace kova {
namespace {

// Drains the iterator until next gives nothing, so an empty destination makes an empty list.
std::vector<link_display::PercentSegment> percent_pieces_of(std::string_view destination) {
  std::vector<link_display::PercentSegment> out;
  link_display::PercentSegments it(destination);
  while (auto piece = it.next()) out.push_back(std::move(*piece));
  return out;
}

TEST(PercentSegments, PiecesTable) {
  using S = link_display::PercentSegment;
  struct Case {
    const char* destination;
    std::vector<S> want;
  };
  // Offsets count bytes of the destination, not of the shown text: three escapes of three bytes
  // each make one decoded piece from 1 to 10. Refused escapes join the literal text around them,
  // so "a%20b" is a single piece of five bytes.
  const Case cases[] = {
      {"", {}},
      {"plain.md", {{"plain.md", 0, 8, false}}},
      {"a%E4%B8%ADb", {{"a", 0, 1, false}, {"中", 1, 10, true}, {"b", 10, 11, false}}},
      {"%e4%b8%ad", {{"中", 0, 9, true}}},
      {"a%20b", {{"a%20b", 0, 5, false}}},  // an escaped blank stays literal
      {"%41%2d", {{"A", 0, 3, true}, {"%2d", 3, 6, false}}},
      {"%E4%B8", {{"%E4%B8", 0, 6, false}}},            // incomplete
      {"%E2%80%A8x", {{"%E2%80%A8x", 0, 10, false}}},   // line separator
      {"%E2%80%8Dx", {{"\u200d", 0, 9, true}, {"x", 9, 10, false}}},  // joiner kept decoded
      {"%E2%80%8Ex", {{"%E2%80%8Ex", 0, 10, false}}},   // another format character
      {"%C2%85", {{"%C2%85", 0, 6, false}}},            // a control character
      {"%C0%80", {{"%C0%80", 0, 6, false}}},            // overlong lead
      {"100%", {{"100%", 0, 4, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_pieces_of(c.destination), c.want) << c.destination;
  }
}

// The document's display of an address decodes a blank and the unreserved marks too, never past
// the address; the destination field's rule keeps them as written.
TEST(PercentSegments, AddressEscapesAgainstTheFieldRule) {
  struct Case {
    const char* text;
    std::optional<std::string> shown, field;
  };
  // The two rules differ in the rows for %20, %2d and %7E; in the others both decode alike or both
  // refuse.
  const Case cases[] = {
      {"%41", "A", "A"},
      {"%20", " ", std::nullopt},
      {"%2d", "-", std::nullopt},
      {"%7E", "~", std::nullopt},
      {"%2F", std::nullopt, std::nullopt},
      {"%25", std::nullopt, std::nullopt},
      {"%E4%B8%AD", "中", "中"},
      {"%E4%B8", std::nullopt, std::nullopt},
      {"%E4%B8%4x", std::nullopt, std::nullopt},
      {"%E2%80%8C", "\u200c", "\u200c"},
      {"%E2%80%8B", std::nullopt, std::nullopt},
      {"%C2%85", std::nullopt, std::nullopt},
      {"%C0%80", std::nullopt, std::nullopt},
      {"%F5%80%80%80", std::nullopt, std::nullopt},
  };
  auto text_of = [](std::optional<link_display::PercentChar> c) {
    return c ? std::optional<std::string>(c->text) : std::nullopt;
  };
  for (const Case& c : cases) {
    const std::string_view t = c.text;
    EXPECT_EQ(text_of(link_display::decode_escape_at(t, 0, t.size(), 0)), c.shown) << c.text;
    EXPECT_EQ(text_of(link_display::decode_percent_char(t, 0)), c.field) << c.text;
  }
  // The escapes must end inside the address.
  EXPECT_EQ(link_display::decode_escape_at("x%E4%B8%ADy", 1, 7, 1), std::nullopt);
  // The three escapes fill bytes 1 to 9, so an end of 10 just takes them in, while the end of 7
  // above cuts off the last one.
  EXPECT_EQ(text_of(link_display::decode_escape_at("x%E4%B8%ADy", 1, 10, 1)), "中");
  // Position 0 lies before the start of the range, so nothing is decoded although the escape is
  // complete.
  EXPECT_EQ(link_display::decode_escape_at("%41", 1, 3, 0), std::nullopt);
}

}  // namespace
}  // namespace kova
