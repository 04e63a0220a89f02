import std.stdio;
// comment
struct Point { int x, y; }
void main() {
    auto p = Point(1, 2);
    /* block */
    writeln("p = ", p.x + p.y, 3.5);
}
