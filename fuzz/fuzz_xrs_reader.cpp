// Resource containers come from files: the reader (and the dialog-template
// parser over what it finds) must refuse or read any bytes without leaving
// them. The same bytes are also opened as files by path: as a container,
// and as a bitmap file loaded by name.
// fuzz-max-len: 16384
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_machine_root.h"
#include "win/dialog_template.h"
#include "win/endian.h"
#include "win/resource_container.h"
#include "win/resources.h"

namespace {

// A typed resource by number: its bytes read to the end, a dialog template
// parsed.
void load(HMODULE m, WORD type, WORD id) {
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (!r) return;
  const auto* p = static_cast<const volatile BYTE*>(LockResource(LoadResource(m, r)));
  DWORD n = SizeofResource(m, r);
  if (p && n) (void)p[n - 1];
  morva::platform::DialogTemplate t;
  if (type == 5 && p) morva::platform::parse_dialog_template(const_cast<const BYTE*>(p), n, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> bytes(data, data + size);
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  if (morva::fuzz::write_drive_c_file("x.xrs", file)) {
    if (HMODULE by_path = morva::platform::open_resource_container(morva::fuzz::machine_root() + "/drive_c/x.xrs")) {
      WCHAR first[16];
      LoadStringW(by_path, 1, first, 16);
      morva::platform::close_resource_container(by_path);
    }
    if (HANDLE b = LoadImageW(nullptr, u"C:\\x.xrs", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))
      morva::platform::release_resource_image(b);
  }
  HMODULE m = morva::platform::open_resource_container(bytes);
  if (!m) return 0;
  WCHAR text[64];
  for (UINT id = 0; id < 48; ++id) LoadStringW(m, id, text, 64);
  for (WORD id = 1; id < 8; ++id) {
    if (HBITMAP b = LoadBitmapW(m, MAKEINTRESOURCEW(id))) morva::platform::release_resource_image(b);
    if (HICON i = LoadIconW(m, MAKEINTRESOURCEW(id))) DestroyIcon(i);
    for (WORD type : {5, 10, 260}) load(m, type, id);
  }
  // What a caller asks for is what the container holds: every numbered
  // entry of its directory (an opened container's directory lies within
  // its bytes) is asked for as its type is used.
  const std::size_t count = morva::load_le32(data + morva::xrs::header::count);
  const std::size_t dir = morva::load_le32(data + morva::xrs::header::directory);
  for (std::size_t i = 0; i < count && i < 256; ++i) {
    const std::uint8_t* e = data + dir + i * morva::xrs::kEntrySize;
    const std::uint32_t type = morva::load_le32(e + morva::xrs::entry::type);
    const std::uint32_t name = morva::load_le32(e + morva::xrs::entry::name);
    if ((type | name) & morva::xrs::kNamedResource) continue;
    const auto id = static_cast<WORD>(name);
    switch (type) {
      case 2:  // RT_BITMAP
        if (HBITMAP b = LoadBitmapW(m, MAKEINTRESOURCEW(id))) morva::platform::release_resource_image(b);
        break;
      case 6:  // RT_STRING: the block of strings (id - 1) * 16 to (id - 1) * 16 + 15
        for (UINT s = 0; s < 16; ++s) {
          LoadStringW(m, (id - 1u) * 16 + s, text, 64);
          LoadStringW(m, (id - 1u) * 16 + s, text, 2);
        }
        break;
      case 14:  // RT_GROUP_ICON
        if (HICON ic = LoadIconW(m, MAKEINTRESOURCEW(id))) DestroyIcon(ic);
        break;
      default:
        load(m, static_cast<WORD>(type), id);
    }
  }
  morva::platform::close_resource_container(m);
  return 0;
}
