#pragma once
// Keeps freed memory mapped while a batch runs. Every item allocates buffers of tens of
// megabytes; handed back to the system after each item, they would be faulted in afresh for
// the next one, which on these machines costs more than the resize itself. Only one item's
// images are alive at a time either way. At the end the memory is given back.
namespace orvandel {

class BatchMemory {
 public:
  BatchMemory();
  ~BatchMemory();
  BatchMemory(const BatchMemory&) = delete;
  BatchMemory& operator=(const BatchMemory&) = delete;
};

}  // namespace orvandel
