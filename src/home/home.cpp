#include "home/home.h"

namespace kova::home {

Home::Home(std::shared_ptr<library::Library> library) : library_(std::move(library)) {}

void Home::refresh_home_sections(bool starts_on_home) {
  starts_on_home_ = starts_on_home;
  notify();
}

void Home::set_library_mode(bool on) {
  if (library_mode_ == on) return;
  library_mode_ = on;
  notify();
}

}  // namespace kova::home
