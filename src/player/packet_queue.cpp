/*
 * Holds a stream's packets in a locked deque with a byte total that Append and Get adjust by the
 * same amounts; Abort wakes all waiters for good.
 */
#include "player/packet_queue.h"

namespace quillon {

void PacketQueue::Append(TItem item, int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    // Each item also counts kNodeBytes, so a flush marker adds 72 to the size and a 1000-byte
    // packet adds 1072.
    size_ += bytes + kNodeBytes;
  }
  changed_.notify_one();
}

bool PacketQueue::Put(const AVPacket& packet) {
  if (Aborted()) return false;
  PacketPtr copy(ff.av_packet_alloc());
  if (!copy || ff.av_packet_ref(copy.get(), &packet) < 0) return false;
  const int64_t bytes = copy->size;
  Append({std::move(copy), false}, bytes);
  return true;
}

void PacketQueue::PutFlush() { Append({nullptr, true}, 0); }

void PacketQueue::PutEmpty() {
  PacketPtr empty(ff.av_packet_alloc());
  if (empty) Append({std::move(empty), false}, 0);
}

PacketQueue::TGet PacketQueue::Get(TItem& item, bool block) {
  std::unique_lock lock(mutex_);
  if (block) changed_.wait(lock, [this] { return abort_ || !items_.empty(); });
  // Abort is checked before the items, so an aborted queue answers Aborted even while packets
  // remain.
  if (abort_) return TGet::Aborted;
  if (items_.empty()) return TGet::Empty;
  item = std::move(items_.front());
  items_.pop_front();
  size_ -= (item.Packet ? item.Packet->size : 0) + kNodeBytes;
  return TGet::Got;
}

void PacketQueue::Flush() {
  std::lock_guard lock(mutex_);
  // Flush markers go too, since everything queued is dropped.
  items_.clear();
  size_ = 0;
}

void PacketQueue::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

bool PacketQueue::Aborted() const {
  std::lock_guard lock(mutex_);
  return abort_;
}

int PacketQueue::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_.size());
}

int64_t PacketQueue::Size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace quillon
