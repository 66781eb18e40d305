// The DMA_ exports as an outside tool calls them: a run of set and get
// calls by public id over a caller's context (a zeroed driver DEVMODE and
// PrinterData block and a fax-book header), with texts, LOGFONTs,
// per-user records and buffer sizes taken from the input. Every buffer
// handed in is a heap block of exactly its stated size, so a write or read
// past what the caller said it holds is caught.
//
// Input: a list of calls, each one op byte, a public id (2 bytes, LE) and
// the op's own bytes.
// fuzz-max-len: 8192
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ddm/ddmid.h"
#include "ddm/dma.h"
#include "fax/fax_blob.h"
#include "fuzz_machine_root.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  WORD word() { return static_cast<WORD>(byte() | (byte() << 8)); }
  DWORD dword() { return static_cast<DWORD>(word() | (DWORD{word()} << 16)); }
  // Up to `n` bytes, fewer at the end of the input.
  std::vector<std::uint8_t> bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A NUL-terminated text in a heap block of exactly its length and the NUL.
std::unique_ptr<char[]> text_of(const std::vector<std::uint8_t>& b) {
  std::unique_ptr<char[]> t(new char[b.size() + 1]);
  std::copy(b.begin(), b.end(), t.get());
  t[b.size()] = '\0';
  return t;
}

// A caller's buffer of `size` bytes, or none for a size query.
std::unique_ptr<char[]> buffer_of(DWORD size) {
  return size ? std::unique_ptr<char[]>(new char[size]) : nullptr;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::fuzz::machine_root();
  std::vector<BYTE> dm(morva::ddm::kPrivateDevmodeSize), pd(morva::ddm::kPrinterDataSize);
  std::vector<BYTE> book(morva::fax::kFaxBookHeaderSize);
  morva::fax::FaxBook_WriteTag(book.data(), morva::fax::kTagDfax002);
  auto ctx = std::make_unique<DMA_CONTEXT>();
  ctx->devmode = dm.data();
  ctx->printerData = pd.data();
  ctx->faxBook = book.data();

  Input in(data, size);
  for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
    const std::uint8_t op = in.byte();
    const WORD id = in.word();
    switch (op % 14) {
      case 0:
        DMA_SetValue(ctx.get(), id, in.dword());
        break;
      case 1: {
        const DWORD length = in.byte();
        auto text = text_of(in.bytes(in.byte()));
        DMA_SetStringData(ctx.get(), id, text.get(), length);
        break;
      }
      case 2: {
        auto text = text_of(in.bytes(in.byte()));
        DMA_SetStringData_StrLength(ctx.get(), id, text.get(), 0);
        break;
      }
      case 3: {
        LOGFONTA font{};
        const auto b = in.bytes(sizeof font);
        std::copy(b.begin(), b.end(), reinterpret_cast<std::uint8_t*>(&font));
        DMA_SetLogFontData(ctx.get(), id, &font, in.byte());
        break;
      }
      case 4:
        DMA_SetFaxAddressNum(ctx.get(), static_cast<SHORT>(id), in.byte() & 1);
        break;
      case 5: {
        // A caller's record holds what its version (the first word) says;
        // the whole largest record is handed in, the input filling its front.
        std::vector<BYTE> record(kUserSettingInfoSize);
        const auto b = in.bytes(id % (kUserSettingInfoSize + 1));
        std::copy(b.begin(), b.end(), record.begin());
        DMA_SetUserSettingInfo(ctx.get(), record.data(), 0);
        break;
      }
      case 6: {
        DWORD value = 0;
        DMA_GetValue(ctx.get(), id, &value);
        break;
      }
      case 7: {
        const DWORD given = in.word() % 600;
        DWORD room = given;
        auto buffer = buffer_of(given);
        const LONG rc = DMA_GetStringData(ctx.get(), id, buffer.get(), &room);
        if (rc == DMA_OK && buffer) check(std::memchr(buffer.get(), 0, given) != nullptr);
        break;
      }
      case 8: {
        const DWORD given = in.word() % 600;
        DWORD room = given;
        auto buffer = buffer_of(given);
        const LONG rc = DMA_GetStringData_StrLength(ctx.get(), id, buffer.get(), &room);
        if (rc == DMA_OK && buffer) check(std::memchr(buffer.get(), 0, given) != nullptr);
        break;
      }
      case 9: {
        DWORD room = in.byte() % 2 ? sizeof(LOGFONTA) : 0;
        LOGFONTA font{};
        DMA_GetLogFontData(ctx.get(), id, room ? &font : nullptr, &room);
        break;
      }
      case 10: {
        DWORD room = id % (kUserSettingInfoSize + 8);
        auto buffer = buffer_of(room);
        DMA_GetUserSettingInfo(ctx.get(), reinterpret_cast<BYTE*>(buffer.get()), &room);
        break;
      }
      case 11: {
        // The attributes of up to 8 ids, the first the call's own.
        WORD count = static_cast<WORD>(1 + in.byte() % 8);
        std::vector<WORD> ids(count, id);
        for (WORD i = 1; i < count; ++i) ids[i] = in.word();
        std::vector<DmaAttribute> attributes(count);
        DMA_QueryAttributes(ctx.get(), &count, ids.data(), attributes.data());
        break;
      }
      case 12: {
        WORD count = 0;
        const DWORD target = id % 9;
        if (DMA_EnumDMAID_ByTargetInfo(ctx.get(), target, &count, nullptr) == DMA_ERR_BUFFER && count > 0) {
          // A table one pair short is refused; one that fits is filled.
          std::vector<DWORD> pairs(2 * count);
          WORD shorter = static_cast<WORD>(count - 1);
          std::vector<DWORD> fewer(2 * shorter);
          check(DMA_EnumDMAID_ByTargetInfo(ctx.get(), target, &shorter, fewer.data()) != DMA_OK);
          DMA_EnumDMAID_ByTargetInfo(ctx.get(), target, &count, pairs.data());
        }
        DMA_QuerySWSupportInfo(ctx.get(), id, 0);
        WORD entries = 0;
        DMA_GetFaxAddressNum(ctx->faxBook, &entries);
        break;
      }
      case 13: {
        // The per-user record's name.
        const auto b = in.bytes(id % sizeof ctx->name);
        std::memset(ctx->name, 0, sizeof ctx->name);
        std::copy(b.begin(), b.end(), ctx->name);
        break;
      }
    }
  }
  return 0;
}
