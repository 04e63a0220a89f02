# comment
module Demo
function f(x::Int, y=2.5)
    s = "x is $x"
    return x^2 + y
end
const xs = [1, 2, 3]
println(map(f, xs))
end
