// The compiled-in phrase models (resources/phrases/), for phrases.cpp only.
#pragma once

#include <string_view>

#include "framework/phrases.h"

namespace kova::framework::detail {

// The model's JSON text: a map of feature groups ("UW1" ... "TW4") to weights.
std::string_view phrase_model_json(PhraseModel model);

}  // namespace kova::framework::detail
