// CPmcMessageBuffer: one datagram's bytes in a block that the buffer owns.
// The encoder writes a message backwards from the end of the block and sets
// the message start to its first byte; a received datagram fills the block
// from its start.
//
// A block is freed the way it was made, as its owner kind says: kind 1
// blocks come from the engine's allocator (allocate), kind 2 blocks from
// malloc (a received datagram, attached by the request channel).
#pragma once

#include <cstdint>

#include "snmp/pms_base.h"

class CPmcMessageBuffer {
 public:
  enum OwnerKind : std::int32_t { kOwnerEngine = 1, kOwnerMalloc = 2 };

  CPmcMessageBuffer() = default;
  ~CPmcMessageBuffer() { free_block(); }
  CPmcMessageBuffer(const CPmcMessageBuffer&) = delete;
  CPmcMessageBuffer& operator=(const CPmcMessageBuffer&) = delete;

  void release() { delete this; }
  // Takes over `block` of `size` bytes, to be freed by `owner_kind` (1 or
  // 2; anything else counts as 1); the current block is freed first and
  // the message starts at the block's start.
  void attach(std::uint8_t* block, std::uint32_t size, std::int32_t owner_kind);
  // Hands the block over (its size into *size when given) and forgets it:
  // the caller frees it by the owner kind it had (owner_kind() before).
  std::uint8_t* detach(std::uint32_t* size);
  // Frees the block by its owner kind; no block, size 0, owner kind 1.
  void free_block();

  std::uint8_t* block() { return block_; }
  const std::uint8_t* block() const { return block_; }
  std::uint32_t size() const { return size_; }
  std::int32_t owner_kind() const { return owner_; }
  // A new zero-filled block of n bytes (owner kind 1) replaces the current
  // one; false when memory is exhausted (the current block then stays).
  bool allocate(std::uint32_t n);
  // A new block with a copy of n bytes, message start 0; false when memory
  // is exhausted.
  bool assign(const void* bytes, std::uint32_t n);

  // The message start as an offset from the block start.
  std::uint32_t message_start() const { return start_; }
  // Moves the message start (kept inside the block); returns the offset.
  std::uint32_t set_message_start(std::uint32_t offset) {
    start_ = offset <= size_ ? offset : size_;
    return start_;
  }
  // Bytes from the message start to the end of the block.
  std::uint32_t remaining() const { return size_ - start_; }
  const std::uint8_t* message() const { return block_ + start_; }

 private:
  std::uint8_t* block_ = nullptr;
  std::uint32_t start_ = 0;
  std::uint32_t size_ = 0;
  std::int32_t owner_ = kOwnerEngine;
};

// An empty message buffer; -3 through err when memory is exhausted.
PmsOwn<CPmcMessageBuffer> pmc_create_message_buffer(int* err);
