/*
 * Sizes the ring to a power of two, so that masking a running position finds its slot.
 */
#include "hardware/event_queue.h"

namespace hw {

EventQueue::EventQueue(size_t capacity) {
  // A capacity of 1000 gives 1024 slots and mask 1023; 0 gives one slot.
  size_t rounded = 1;
  while (rounded < capacity) rounded <<= 1;
  capacity_ = rounded;
  mask_ = rounded - 1;
  slots_ = std::make_unique<PortEvent[]>(rounded);
}

}  // namespace hw
