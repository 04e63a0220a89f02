// The home screen's view state over the document library. A first form: it knows whether its
// window started on it and whether it shows the library; its sections come with the home
// screen itself.
#pragma once

#include <memory>

#include "framework/model.h"
#include "library/library.h"

namespace kova::home {

class Home : public framework::Model {
 public:
  explicit Home(std::shared_ptr<library::Library> library);

  // Builds the sections over the library; `starts_on_home` tells whether the window starts on
  // the home screen.
  void refresh_home_sections(bool starts_on_home);
  void set_library_mode(bool on);

  bool starts_on_home() const { return starts_on_home_; }
  bool library_mode() const { return library_mode_; }
  const std::shared_ptr<library::Library>& library() const { return library_; }

 private:
  std::shared_ptr<library::Library> library_;
  bool starts_on_home_ = false;
  bool library_mode_ = false;
};

}  // namespace kova::home
