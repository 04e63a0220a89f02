// Writes tests/common/url_cases.tsv: each input (and optional base) with the href Node's
// WHATWG URL gives, or "FAIL". Run by hand with Node when the table changes; the test reads
// the checked-in file. Inputs are written with \t, \n and \\ escapes.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const cases = [
  // scheme and host case
  ["HTTP://EXAMPLE.com/Path"], ["HtTpS://Example.ORG"], ["Foo://Host.Example/x"],
  // default ports
  ["http://a:80/"], ["https://a:443/"], ["https://a:80/"], ["ws://a:80"], ["wss://a:443"],
  ["ftp://a:21/f"], ["foo://a:80/"], ["http://a:/"], ["http://a:0065535/"], ["http://a:65536/"],
  ["http://a:8x/"],
  // IDNA
  ["http://bücher.example/"], ["http://faß.de/"], ["http://xn--bcher-kva.example/"],
  ["http://EXAMPLE.中国/"], ["http://xn--a.com/"], ["http://a\u00ADb.com/"], ["http://%41.com/"],
  ["http://%zz.com/"], ["http://a%2Fb.com/"], ["http://-x.com/"], ["http://ｅｘａｍｐｌｅ.com/"],
  // percent-encoding
  ["http://a/b c/d\"e<f>`{g}"], ["http://a/?q=a b'c\"d<e>"], ["foo://a/?q=a b'c"],
  ["http://a/#f g\"<>`"], ["http://a/ü?ü#ü"], ["http://a/%2e%2E/x"], ["http://a/b/./c/../d"],
  ["http://a/b/%2e/c"], ["http://a/a%zz"], ["http://a/^|"],
  // opaque paths
  ["mailto:someone@example.com"], ["mailto:A B?subject=hi there#x y"], ["mailto:"],
  ["javascript:alert(1)"], ["data:text/plain,hello world"], ["urn:isbn:0451450523"],
  // a bare scheme
  ["x:"], ["x:/"], ["x://"], ["x:y"], ["a+b.c-d:e"], ["1x:y"], ["x"], [":foo"], [""],
  // user and password
  ["http://user:pass@host/"], ["http://user@host/"], ["http://:pass@host/"], ["http://u:@host/"],
  ["http://a@b@host/"], ["http://us er:p@ss@host/"], ["http://@host/"], ["http://user@/"],
  ["foo://u:p@h/"], ["http://user:pa:ss@host/"],
  // backslashes
  ["http:\\\\host\\a\\b"], ["https:/\\host/"], ["foo:\\\\host\\a"], ["http://host\\path?a\\b#c\\d"],
  // invalid hosts
  ["http://"], ["http:///x"], ["http://a b/"], ["http://a<b/"], ["http://a^b/"], ["http://[::1/"],
  ["http://[x]/"], ["foo://a b/"], ["foo://a%20b/"], ["http://a%00b/"], ["http://xn--/"],
  // IPv4
  ["http://192.168.0.1/"], ["http://0x7f.1/"], ["http://0177.0.0.1/"], ["http://4294967295/"],
  ["http://4294967296/"], ["http://1.2.3.4.5/"], ["http://1.2.3.256/"], ["http://1.2.3.4./"],
  ["http://999999999999999999999/"], ["http://1.2.3.09/"], ["http://example.0x/"], ["foo://1.2.3/"],
  // IPv6
  ["http://[::1]/"], ["http://[0:0:0:0:0:0:0:1]:8080/"], ["http://[1:0:0:2:0:0:0:3]/"],
  ["http://[::ffff:192.168.0.1]/"], ["http://[1::2::3]/"], ["http://[1:2:3:4:5:6:7:8:9]/"],
  ["http://[ABCD:EF01::]/"], ["http://[::1.2.3]/"], ["foo://[::1]/"],
  // file URLs
  ["file:///home/a/b.md"], ["file://localhost/x"], ["file:c:/x"], ["file:///C|/x"], ["file://host/share"],
  ["file:/a/../../b"], ["FILE:///x y"],
  // paths without host
  ["foo:/a/b"], ["foo:/.//p"], ["web+x://h/p"],
  // spaces and controls around
  ["  http://a/  "], ["http://a/\tb\nc"],
  // relative against a base
  ["../c", "http://a/b/d/e"], ["/x?y", "http://u:p@a:81/b"], ["//h2/p", "https://a/b"], ["?q", "http://a/b?z#f"],
  ["#f", "http://a/b?z"], ["#f", "mailto:x"], ["y", "mailto:x"], ["c.md", "file:///home/a/b.md"],
  ["\\x", "http://a/b/c"], ["C|/x", "file:///a/b"], ["http:x", "http://a/b/c"], ["x", ""],
];

const esc = (s) => s.replace(/\\/g, "\\\\").replace(/\t/g, "\\t").replace(/\n/g, "\\n");
const lines = ["# input\tbase\thref (FAIL: does not parse) - written by scripts/gen-url-cases.mjs"];
for (const [input, base] of cases) {
  let href;
  try {
    href = (base === undefined ? new URL(input) : new URL(input, base)).href;
  } catch {
    href = "FAIL";
  }
  lines.push([esc(input), base === undefined ? "-" : esc(base), esc(href)].join("\t"));
}
const out = fileURLToPath(new URL("../tests/common/url_cases.tsv", import.meta.url));
writeFileSync(out, lines.join("\n") + "\n");
