/*
 * Holds one byte block with its size and read start, and records whether the block came from
 * malloc or new[] so that free_block releases it the matching way. attach replaces the block,
 * detach hands it out without freeing it, and allocate and assign build zero-filled new[] blocks.
 */
#include "snmp/message_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

void CPmcMessageBuffer::attach(std::uint8_t* block, std::uint32_t size, std::int32_t owner_kind) {
  // Reattaching the current block does not free it, so a caller may hand back a pointer the buffer
  // already holds.
  if (block != block_) free_block();
  block_ = block;
  size_ = block ? size : 0;
  start_ = 0;
  owner_ = owner_kind == kOwnerMalloc ? kOwnerMalloc : kOwnerEngine;
}

std::uint8_t* CPmcMessageBuffer::detach(std::uint32_t* size) {
  std::uint8_t* b = block_;
  if (size) *size = size_;
  block_ = nullptr;
  size_ = 0;
  start_ = 0;
  owner_ = kOwnerEngine;
  return b;
}

void CPmcMessageBuffer::free_block() {
  if (owner_ == kOwnerMalloc)
    std::free(block_);
  else
    delete[] block_;
  block_ = nullptr;
  size_ = 0;
  start_ = 0;
  owner_ = kOwnerEngine;
}

bool CPmcMessageBuffer::allocate(std::uint32_t n) {
  auto* b = new (std::nothrow) std::uint8_t[n ? n : 1]();
  if (!b) return false;
  attach(b, n, kOwnerEngine);
  return true;
}

bool CPmcMessageBuffer::assign(const void* bytes, std::uint32_t n) {
  if (!allocate(n)) return false;
  if (n) std::memcpy(block_, bytes, n);
  return true;
}

PmsOwn<CPmcMessageBuffer> pmc_create_message_buffer(int* err) {
  auto* b = new (std::nothrow) CPmcMessageBuffer;
  pms::set_err(err, b ? 0 : pms::kNoMemory);
  return PmsOwn<CPmcMessageBuffer>(b);
}
