package demo
// comment
object Main extends App {
  case class P(x: Int, y: Int)
  val ps = List(P(1, 2), P(3, 4))
  def sum(xs: List[P]): Int = xs.map(p => p.x + p.y).sum
  println(s"total ${sum(ps)}")
}
