namespace kova {}
