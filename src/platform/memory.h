#pragma once

namespace quillon {

// A converting process allocates and frees picture and packet buffers of a few hundred kilobytes
// at a steady rate. Served from fresh memory maps each time, every buffer costs page faults;
// kept in the heap, they are reused. Call once at the start of a converting program.
void KeepLargeAllocations();

}  // namespace quillon
