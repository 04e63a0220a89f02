// comment
def greet(String name) {
    "Hello ${name}"
}
class P { int x = 1 }
def xs = [1, 2, 3].collect { it * 2 }
println greet('w') + xs
