const std = @import("std");
// comment
pub fn main() !void {
    const x: u32 = 42;
    var list = [_]i32{ 1, 2, 3 };
    std.debug.print("x = {}\n", .{x});
    _ = list;
}
