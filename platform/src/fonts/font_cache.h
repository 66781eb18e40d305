// The font-list cache of a machine root: what reading each font file with
// FreeType found, kept with the key that shows whether the file changed, so
// that a process whose font files did not change lists the faces without
// opening any of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/fonts.h"

namespace morva::platform::fonts {

// What shows that a font file changed: its identity, size and times.
struct FontFileKey {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified_ns = 0, changed_ns = 0;
  bool operator==(const FontFileKey&) const = default;
};

// The key of a file (following links); false when there is none.
bool font_file_key(const std::string& path, FontFileKey* out);
// Whether a file with this key, looked at no earlier than now_ns (realtime
// clock), cannot change again without its key changing: its time stamps'
// tick has passed. A file just written may be rewritten within the same
// tick, so it is read again until then.
bool font_key_settled(const FontFileKey& key, long long now_ns);

struct CachedFontFile {
  std::string path;
  FontFileKey key;
  std::vector<Face> faces;  // the file's faces as reading it gave them; none for a file without one
};

// The cache file of a machine root.
std::string font_cache_path(const std::string& root);
// The bytes of the cache file; empty when it is missing, not a regular file,
// unreadable or too large to be one.
std::string read_font_cache_file(const std::string& path);
// The files of a cache; false, with nothing, when the bytes are not a whole
// and intact cache of this version.
bool decode_font_cache(std::string_view bytes, std::vector<CachedFontFile>* out);
std::string encode_font_cache(const std::vector<CachedFontFile>& files);
// Replaces the cache file by a temporary one renamed over it; false when the
// folder cannot be written.
bool write_font_cache_file(const std::string& path, const std::string& bytes);

}  // namespace morva::platform::fonts
