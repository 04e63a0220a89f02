import 'dart:math';
// comment
class Point {
  final double x, y;
  const Point(this.x, this.y);
  double dist() => sqrt(x * x + y * y);
}
void main() {
  var p = Point(3, 4);
  print('dist: ${p.dist()}');
}
