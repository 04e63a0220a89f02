// Rust sample
use std::collections::HashMap;

/// Doc comment for the struct.
#[derive(Debug, Clone)]
pub struct Point<'a, T: Copy> {
    x: T,
    name: &'a str,
}

impl<'a, T: Copy + std::fmt::Debug> Point<'a, T> {
    pub fn new(x: T, name: &'a str) -> Self {
        Self { x, name }
    }
}

fn main() -> Result<(), Box<dyn std::error::Error>> {
    let mut map: HashMap<&str, i32> = HashMap::new();
    map.insert("one", 1_000i32);
    let raw = r#"raw "string""#;
    let ch = 'c';
    let byte = b'x';
    match map.get("one") {
        Some(&v) if v > 0 => println!("{} {:?}", v, raw),
        _ => unreachable!(),
    }
    let closure = |a: f64| -> f64 { a * 2.0e3 };
    /* block /* nested */ comment */
    Ok(())
}
