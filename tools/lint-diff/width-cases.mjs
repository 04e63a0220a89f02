#!/usr/bin/env node
// Prints string-width@8.1.0's width of each display-width case beside the width Kova's lint
// expects for it (the table of the lint's display-width unit test). A developer check only.
//
//   node width-cases.mjs
import stringWidth from "string-width";

const cases = [
  ["tab", "\t", 0],
  ["combining accent", "e\u0301", 1],
  ["combining accent alone", "\u0301", 0],
  ["family with ZWJ", "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}", 2],
  ["flag", "\u{1F1E9}\u{1F1EA}", 2],
  ["lone regional indicator", "\u{1F1E9}", 1],
  ["keycap", "1\uFE0F\u20E3", 2],
  ["smiley with FE0F", "\u263A\uFE0F", 2],
  ["smiley without FE0F", "\u263A", 1],
  ["three conjoining jamo", "\u1100\u1161\u11A8", 2],
  ["halfwidth katakana with voiced mark", "\uFF76\uFF9E", 2],
  ["colour escape", "\x1b[31m", 0],
  ["coloured ASCII", "\x1b[31mab\x1b[0m", 2],
  ["Han", "\u8868", 2],
  ["ASCII", "abc", 3],
];

let differences = 0;
for (const [name, text, kova] of cases) {
  const reference = stringWidth(text);
  if (reference !== kova) differences++;
  console.log(`${reference === kova ? "same" : "DIFF"}\t${name}\tkova ${kova}\treference ${reference}`);
}
console.log(`${differences} difference(s)`);
