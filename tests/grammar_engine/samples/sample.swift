import Foundation
// comment
struct Point { var x: Double; let y: Double = 0 }
func greet(_ name: String) -> String {
    let s = "Hello, \(name)!"
    guard !name.isEmpty else { return "" }
    return s
}
enum Kind: Int { case a = 1, b }
