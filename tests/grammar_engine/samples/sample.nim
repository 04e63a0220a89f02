# comment
import strutils
type Point = object
  x, y: float
proc dist(p: Point): float =
  result = p.x * p.x + p.y * p.y
let s = "hello"
echo s.toUpperAscii, 42
