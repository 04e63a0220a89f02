// Handing freed heap memory back to the system, for long jobs that build and drop large
// structures piece after piece: without it the freed pages between the ones still in use stay
// resident.
#pragma once

namespace kova::platform {

// Returns the whole free pages of the heap to the system; no-op where the allocator keeps none.
void release_free_memory();

}  // namespace kova::platform
