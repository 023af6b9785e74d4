#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/handles.h"

namespace quillon {

// Packets of one stream between the read thread and a decoder. Besides packets it carries the
// flush marker, put after every seek so that the decoder drops what it holds, and empty packets
// that ask a decoder for its delayed pictures at the end of the file.
class PacketQueue {
public:
  enum class TGet { Aborted = -1, Empty = 0, Got = 1 };
  struct TItem {
    PacketPtr Packet;  // null for the flush marker
    bool Flush = false;
  };

  // Takes a reference to the packet's data; false when the queue is aborted or out of memory.
  bool Put(const AVPacket& packet);
  void PutFlush();
  // An empty packet: the decoder is to give out what it still holds.
  void PutEmpty();

  // Blocking: waits while the queue is empty and not aborted.
  TGet Get(TItem& item, bool block);
  void Flush();
  // Wakes every waiter; later Gets answer Aborted.
  void Abort();
  bool Aborted() const;

  int Count() const;
  // The sum of the packets' sizes plus the bookkeeping of each node.
  int64_t Size() const;

private:
  static constexpr int64_t kNodeBytes = 72;
  void Append(TItem item, int64_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TItem> items_;
  int64_t size_ = 0;
  bool abort_ = false;
};

}  // namespace quillon
