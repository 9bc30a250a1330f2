// A record of a port's edges that the thread writing the port fills and another thread
// empties: one writer, one reader, a fixed room set aside at the start. Putting an edge in
// takes no lock, no allocation and no system call, and never wakes the reader, so a record
// taken on the pulse path leaves the edges where they would have been without it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

struct RecordedEdge {
  long long nanoseconds;
  std::uint8_t value;
};

class EdgeRing {
 public:
  // Room for at least `capacity` edges (at least one) not yet taken.
  explicit EdgeRing(std::size_t capacity);
  EdgeRing(const EdgeRing&) = delete;
  EdgeRing& operator=(const EdgeRing&) = delete;

  // The writer's side. When the reader has left no room, the edge is counted as lost and
  // false returned: the record is then short, and whoever reads it must say so.
  bool put(const RecordedEdge& edge) noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == slots_.size()) {
      lost_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    slots_[head & mask_] = edge;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // The reader's side: appends every edge put in so far to `into`, oldest first, and frees
  // their room. Returns how many it took.
  std::size_t takeInto(std::vector<RecordedEdge>& into);

  // Edges the writer found no room for; read it after the writer is done for a final figure.
  long long lost() const noexcept { return lost_.load(std::memory_order_relaxed); }
  std::size_t capacity() const noexcept { return slots_.size(); }

 private:
  std::vector<RecordedEdge> slots_;  // a power of two of them, so an index wraps by a mask
  std::size_t mask_;
  // Counts of edges ever put in and ever taken out; their difference is what waits. Each on
  // a cache line of its own, so the writer's stores do not stall the reader's and back.
  alignas(64) std::atomic<std::size_t> head_ = 0;
  alignas(64) std::atomic<std::size_t> tail_ = 0;
  alignas(64) std::atomic<long long> lost_ = 0;
  static_assert(std::atomic<std::size_t>::is_always_lock_free);
};
