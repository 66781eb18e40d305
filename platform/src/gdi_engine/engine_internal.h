// The engine's objects behind the public records it hands a driver. Each
// object begins with its public record, so the record's address is the
// object's; a magic word tells the engine's objects from foreign records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "win/ddi_engine.h"
#include "win/handles.h"

namespace morva::platform::engine {

// A surface: a device surface (no bits) or a bitmap (own or caller memory).
class SurfaceObject final : public KernelObject {
 public:
  SURFOBJ so{};
  struct FreeBits {
    void operator()(BYTE* bits) const { std::free(bits); }
  };
  std::unique_ptr<BYTE[], FreeBits> memory;  // the bits the engine made; zeroed unless BMF_NOZEROINIT
};
std::shared_ptr<SurfaceObject> surface_of(HSURF hsurf);

// Bits per pixel of a BMF_ format, 0 for formats without pixels.
ULONG format_bits(ULONG format);
// Bytes of a DWORD-aligned row.
inline LONG aligned_row(LONG width, ULONG bits) { return static_cast<LONG>(((width * bits + 31) / 32) * 4); }
ULONG read_pixel(const SURFOBJ* so, LONG x, LONG y);
void write_pixel(SURFOBJ* so, LONG x, LONG y, ULONG value);

constexpr std::uint32_t kXlateMagic = 0x584C4154;  // "XLAT"
struct XlateObject {
  XLATEOBJ head{};
  std::uint32_t magic = kXlateMagic;
  enum class Kind { kTrivial, kTable, kBitfields } kind = Kind::kTrivial;
  std::vector<ULONG> table;
  ULONG masks[3]{};
};

constexpr std::uint32_t kBrushMagic = 0x42525348;  // "BRSH"
struct BrushObject {
  BRUSHOBJ head{};
  std::uint32_t magic = kBrushMagic;
  Device* device = nullptr;
  HSURF pattern = nullptr;
  HSURF mask = nullptr;
  XLATEOBJ* xlate = nullptr;
  ULONG hatch = HS_DDI_MAX;
  bool realize_tried = false;
  std::unique_ptr<BYTE[]> realization;
};
BrushObject* brush_of(BRUSHOBJ* pbo);
// The brush's colour at a device pixel, for the engine's own raster
// operations (the pattern repeats from the brush origin).
ULONG brush_color_at(BRUSHOBJ* pbo, const POINTL* origin, LONG x, LONG y);

constexpr std::uint32_t kXformMagic = 0x58464F52;  // "XFOR"
struct XformObject {
  XFORMOBJ head{};
  std::uint32_t magic = kXformMagic;
  XFORML m{};
};

// A few deleted engine objects kept on each thread and handed out again:
// brushes, transforms and paths are made and deleted for every drawing
// call. Once a thread's keeper is gone (the thread or the process ending),
// objects are made and deleted plainly.
template <typename T, std::size_t kKept = 4>
class ThreadSpares {
 public:
  // A kept object, as it was given back (the caller makes it anew), or null.
  static T* take() {
    if (gone()) return nullptr;
    std::vector<T*>& spare = keeper().spare;
    if (spare.empty()) return nullptr;
    T* object = spare.back();
    spare.pop_back();
    return object;
  }
  // Keeps the object for the next take, or deletes it when enough are kept.
  static void give(T* object) {
    if (gone() || keeper().spare.size() >= kKept) {
      delete object;
      return;
    }
    keeper().spare.push_back(object);
  }

 private:
  struct Keeper {
    ~Keeper() {
      gone() = true;
      for (T* object : spare) delete object;
    }
    std::vector<T*> spare;
  };
  static bool& gone() {
    static thread_local bool value = false;
    return value;
  }
  static Keeper& keeper() {
    static thread_local Keeper value;
    return value;
  }
};

}  // namespace morva::platform::engine
