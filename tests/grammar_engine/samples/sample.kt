package demo
// comment
data class User(val name: String, var age: Int = 0)
fun main(args: Array<String>) {
    val xs = listOf(1, 2, 3).map { it * 2 }
    println("Sum: ${xs.sum()} and $args")
    when (xs.size) { 3 -> println("three") else -> {} }
}
