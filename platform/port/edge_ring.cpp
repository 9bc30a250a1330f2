/*
 * Rounds the ring's room up to a power of two, and drains waiting edges on the reader's side.
 */
#include "platform/port/edge_ring.h"

#include <bit>

// A capacity of 5 gives 8 slots and mask 7.
EdgeRing::EdgeRing(std::size_t capacity)
    : slots_(std::bit_ceil(capacity == 0 ? std::size_t{1} : capacity)), mask_(slots_.size() - 1) {}

std::size_t EdgeRing::takeInto(std::vector<RecordedEdge>& into) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  for (std::size_t at = tail; at != head; ++at) into.push_back(slots_[at & mask_]);
  // Stored only after the copying: once the writer sees it, it may overwrite those slots.
  tail_.store(head, std::memory_order_release);
  return head - tail;
}
