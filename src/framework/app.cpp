// placeholder; replaced by the framework layer
namespace kova::framework {}
