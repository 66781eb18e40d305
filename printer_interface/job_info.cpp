// The job-information writer and the chunked record list of its page
// groups.
#include "pi/job_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "win/memory.h"

// ---- chunk list ------------------------------------------------------------------

namespace {
// Upper bound in bytes for one chunk's block. A record size above it is refused, and per_chunk =
// 64000 / record_size, so records of 100 bytes give 640 per chunk.
constexpr DWORD kChunkBytes = 64000;

// One block of records. `used` counts the records handed out from its front and never passes
// `capacity`.
struct Chunk {
  BYTE* block;
  DWORD capacity;
  DWORD used;
};
}  // namespace

// `capacity` and `in_use` are totals over all chunks, so in_use == capacity means every chunk is
// full. `selected` is the 1-based overall position of the record that `selected_block` and
// `selected_index` locate.
struct ChunkList {
  Chunk* chunks;
  DWORD chunk_count;
  DWORD chunks_allocated;
  DWORD capacity;
  DWORD in_use;
  DWORD record_size;
  DWORD growth;
  DWORD per_chunk;
  DWORD selected;  // 1-based, 0 none
  BYTE* selected_block;
  DWORD selected_index;
};

namespace {

// Appends one empty chunk of `records` zero-filled records. When the chunk table is full it first
// doubles it (4, 8, 16, ...). On a failed allocation it returns false and keeps the earlier chunks
// and totals unchanged.
bool add_chunk(ChunkList* l, DWORD records) {
  if (l->chunk_count == l->chunks_allocated) {
    const DWORD n = l->chunks_allocated ? l->chunks_allocated * 2 : 4;
    auto* table = static_cast<Chunk*>(GlobalAlloc(GPTR, sizeof(Chunk) * n));
    if (!table) return false;
    if (l->chunks) {
      // Only the chunk_count entries in use are copied; GPTR leaves the rest of the new table
      // zeroed.
      std::memcpy(table, l->chunks, sizeof(Chunk) * l->chunk_count);
      GlobalFree(l->chunks);
    }
    l->chunks = table;
    l->chunks_allocated = n;
  }
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(records) * l->record_size));
  if (!block) return false;
  l->chunks[l->chunk_count++] = {block, records, 0};
  l->capacity += records;
  return true;
}

}  // namespace

// Preallocates `records` records in chunks of at most per_chunk. For example, 1500 records of 100
// bytes become chunks of 640, 640 and 220. Zero records gives an empty list whose first Append
// builds the first chunk. A growth below 1 is raised to 1.
ChunkList* ChunkList_Create(DWORD records, DWORD record_size, DWORD growth) {
  if (record_size == 0 || record_size > kChunkBytes) return nullptr;
  auto* l = static_cast<ChunkList*>(GlobalAlloc(GPTR, sizeof(ChunkList)));
  if (!l) return nullptr;
  l->record_size = record_size;
  l->growth = std::max<DWORD>(growth, 1);
  l->per_chunk = kChunkBytes / record_size;
  for (DWORD left = records; left > 0;) {
    const DWORD n = std::min(left, l->per_chunk);
    if (!add_chunk(l, n)) {
      // Freeing the partly built list works because chunk_count counts only blocks that were
      // actually allocated.
      ChunkList_Free(l);
      return nullptr;
    }
    left -= n;
  }
  return l;
}

void ChunkList_Free(ChunkList* l) {
  if (!l) return;
  for (DWORD i = 0; i < l->chunk_count; ++i) GlobalFree(l->chunks[i].block);
  if (l->chunks) GlobalFree(l->chunks);
  GlobalFree(l);
}

// Returns a zeroed record at the end of the list and makes it the selected record, or null when an
// allocation fails.
void* ChunkList_Append(ChunkList* l) {
  if (!l) return nullptr;
  if (l->in_use == l->capacity) {
    // Enlarge the last chunk within its limit, else add chunks for the
    // growth step.
    DWORD wanted = l->growth;
    if (l->chunk_count > 0) {
      Chunk& last = l->chunks[l->chunk_count - 1];
      // The last chunk may grow only up to per_chunk records, and room is 0 once it reaches that
      // cap. For example, per_chunk 640, last capacity 220 and growth 16 give room 16, so no new
      // chunk is needed.
      const DWORD room = std::min(l->per_chunk - last.capacity, wanted);
      if (room > 0) {
        const SIZE_T bytes = static_cast<SIZE_T>(last.capacity + room) * l->record_size;
        auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
        if (!block) return nullptr;
        // The records move to the larger block, so any record pointer obtained earlier from this
        // chunk points into freed memory afterwards.
        std::memcpy(block, last.block, static_cast<SIZE_T>(last.capacity) * l->record_size);
        // Keeps the selection on the moved block so ChunkList_Current still returns the right
        // record.
        if (l->selected_block == last.block) l->selected_block = block;
        GlobalFree(last.block);
        last.block = block;
        last.capacity += room;
        l->capacity += room;
        wanted -= room;
      }
    }
    // Runs only when enlarging did not free space. It adds a chunk for the rest of the growth
    // step, at least 1 and at most per_chunk records; with room 0 and growth 16 the new chunk
    // holds 16.
    if (l->in_use == l->capacity && !add_chunk(l, std::min(std::max<DWORD>(wanted, 1), l->per_chunk))) return nullptr;
  }
  // Chunks fill strictly in order, because a chunk only grows or is added when all records are in
  // use. The first chunk with space therefore receives the next record, and Seek's summing of
  // `used` matches append order.
  for (DWORD i = 0; i < l->chunk_count; ++i) {
    Chunk& c = l->chunks[i];
    if (c.used < c.capacity) {
      BYTE* record = c.block + static_cast<SIZE_T>(c.used) * l->record_size;
      std::memset(record, 0, l->record_size);
      l->selected_block = c.block;
      l->selected_index = c.used;
      ++c.used;
      ++l->in_use;
      // The new record is always last, so its position equals the new count.
      l->selected = l->in_use;
      return record;
    }
  }
  return nullptr;
}

// Finds the n-th record by subtracting each chunk's used count in turn. For example, with used
// counts 640 and 5, n = 642 leaves 641, which lands at index 1 of the second chunk. Returns n, or
// 0 for n of 0 or beyond the count, and then the selection is unchanged.
DWORD ChunkList_Seek(ChunkList* l, DWORD n) {
  if (!l || n == 0 || n > l->in_use) return 0;
  DWORD left = n - 1;
  for (DWORD i = 0; i < l->chunk_count; ++i) {
    if (left < l->chunks[i].used) {
      l->selected = n;
      l->selected_block = l->chunks[i].block;
      l->selected_index = left;
      return n;
    }
    left -= l->chunks[i].used;
  }
  return 0;
}

// Returns null until an Append or successful Seek has selected a record. The pointer stays valid
// only until an Append enlarges that record's chunk.
void* ChunkList_Current(ChunkList* l) {
  if (!l || l->selected == 0) return nullptr;
  return l->selected_block + static_cast<SIZE_T>(l->selected_index) * l->record_size;
}

DWORD ChunkList_Count(const ChunkList* l) { return l ? l->in_use : 0; }
DWORD ChunkList_Position(const ChunkList* l) { return l ? l->selected : 0; }

// Copies record_size bytes, so `out` must have at least that much room.
BOOL ChunkList_CopyCurrent(ChunkList* l, void* out) {
  void* current = ChunkList_Current(l);
  if (!current || !out) return FALSE;
  std::memcpy(out, current, l->record_size);
  return TRUE;
}

// ---- the writer ---------------------------------------------------------------------

namespace {

// Items 1..26 are the output lines in order. Flags 27..33 switch parts inside each PAGEINFO line
// and share the same `enabled` array.
constexpr int kItemCount = 26;
constexpr int kFlagCount = 33;
constexpr const char kPrefix[] = "@PJL COMMENT QZJOBINFO ";

// Gives null for a negative or out-of-range code, and callers treat null as "write nothing".
template <std::size_t N>
const char* name_of(const char* const (&table)[N], INT code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : nullptr;
}

const char* const kPdl[] = {"UNKNOWN", "VANTIQ", "POSTSCRIPT", "PCLXL"};
const char* const kJobType[] = {"PRINT", "DIRECTFAX", "INTERNETFAX", "FORMREGISTRATION"};
const char* const kStored[] = {"IMMEDIATE", "SECURITY", "PROOF", "DELAY", "QUICKCOPY", "PERSONALBOX"};
const char* const kDuplex[] = {"SIMPLEX", "DUPLEX", "TUMBLE"};
const char* const kBooklet[] = {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"};
const char* const kTray[] = {"MAINTRAY", "SIDETRAY", "OUTBIN", "BOOKLETTRAY", "FOLDERTRAY"};
const char* const kOrder[] = {"1TON", "NTO1"};
const char* const kStaple[] = {"NOSTAPLE",    "TOPLEFT",    "TOPDUAL",    "TOPRIGHT", "RIGHTDUAL",
                               "BOTTOMRIGHT", "BOTTOMDUAL", "BOTTOMLEFT", "LEFTDUAL", "SADDLE"};
const char* const kHoles[] = {"NOPUNCH", "UNKNOWN", "TWO", "THREE", "FOUR"};
const char* const kPunchPos[] = {"TOP", "LEFT", "RIGHT", "BOTTOM"};
const char* const kFold[] = {"NOFOLD",         "BIFOLDINSIDE",   "BIFOLDOUTSIDE",  "ZFOLDLEFT",      "ZFOLDRIGHT",
                             "TRIZFOLDINSIDE", "TRIZFOLDOUTSIDE", "TRICFOLDINSIDE", "TRICFOLDOUTSIDE"};
const char* const kSlip[] = {"NOSLIPSHEET", "EMPTY", "COPY"};
const char* const kOnOff[] = {"OFF", "ON"};
const char* const kMode[] = {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"};
const char* const kOrientation[] = {"UNKNOWN", "PORTRAIT", "LANDSCAPE", "REVPORTRAIT", "REVLANDSCAPE"};

}  // namespace

struct JobInfoWriter {
  ChunkList* groups;
  INT pdl_code;
  CHAR pdl_version[65];
  INT job_type, stored_job_type, job_copies, page_copies, duplex_type, nup, poster;
  INT booklet_type, booklet_threshold, out_tray, out_bin;
  INT page_order, staple, punch_holes, punch_position, fold, slip_sheet, toner_save;
  UINT logical_pages, physical_pages, estimated_sheets;
  INT pass_through;
  CHAR line_end[2];
  DWORD line_end_length;
  // Index 0 is unused, 1..26 are items and 27..33 are page-info parts.
  INT enabled[kFlagCount + 1];  // 1-based
  INT cursor_item, cursor_group, group_count;
  WORD status;
};

namespace {

void enable(JobInfoWriter* w, int item) { w->enabled[item] = 1; }

// Returns the group last appended or sought, or null when none is selected.
PageGroupRecord* current_group(JobInfoWriter* w) {
  return static_cast<PageGroupRecord*>(ChunkList_Current(w->groups));
}

// The text of one item (without prefix and line end); empty when the item
// writes nothing.
std::string item_text(JobInfoWriter* w, int item) {
  char text[256] = {};
  const char* name = nullptr;
  // An enum-valued item whose code has no table name yields an empty string, and WriteLines then
  // writes no line for it.
  switch (item) {
    case 1: return "VERSION=1.2.0";
    case 2: return "BEGIN";
    case 3:
      if (!(name = name_of(kPdl, w->pdl_code))) return {};
      std::snprintf(text, sizeof text, "PDLTYPE=PDL[%s]:VERSION[%s]", name, w->pdl_version);
      return text;
    case 4: return (name = name_of(kJobType, w->job_type)) ? std::string("JOBTYPE=") + name : std::string();
    case 5: return (name = name_of(kStored, w->stored_job_type)) ? std::string("STOREDJOBTYPE=") + name : std::string();
    case 6: return w->job_copies > 0 ? "JOBCOPIES=" + std::to_string(w->job_copies) : std::string();
    case 7: return w->page_copies > 0 ? "PAGECOPIES=" + std::to_string(w->page_copies) : std::string();
    case 8: return (name = name_of(kDuplex, w->duplex_type)) ? std::string("DUPLEXTYPE=") + name : std::string();
    case 9: return w->nup > 0 ? "NUP=" + std::to_string(w->nup) : std::string();
    case 10: return w->poster > 0 ? "POSTER=" + std::to_string(w->poster) : std::string();
    case 11:
      if (!(name = name_of(kBooklet, w->booklet_type))) return {};
      // Booklet codes 2 and above also need a positive threshold, otherwise the whole line is
      // dropped.
      if (w->booklet_type >= 2) {
        if (w->booklet_threshold <= 0) return {};
        std::snprintf(text, sizeof text, "BOOKLETTYPE=TYPE[%s]:THRESHOLD[%d]", name, w->booklet_threshold);
        return text;
      }
      return std::string("BOOKLETTYPE=TYPE[") + name + "]";
    case 12:
      if (!(name = name_of(kTray, w->out_tray))) return {};
      // Tray code 2 appends the bin number directly, so bin 3 gives "OUTTRAY=OUTBIN3". A bin of 0
      // or less drops the line.
      if (w->out_tray == 2) return w->out_bin > 0 ? std::string("OUTTRAY=") + name + std::to_string(w->out_bin) : "";
      return std::string("OUTTRAY=") + name;
    case 13: return (name = name_of(kOrder, w->page_order)) ? std::string("PAGEORDER=") + name : std::string();
    case 14: return (name = name_of(kStaple, w->staple)) ? std::string("STAPLE=") + name : std::string();
    case 15: {
      if (!(name = name_of(kHoles, w->punch_holes))) return {};
      // Code 0 is written without a position. Any other hole count needs a valid position, or the
      // line is dropped.
      if (w->punch_holes == 0) return std::string("PUNCH=HOLES[") + name + "]";
      const char* pos = name_of(kPunchPos, w->punch_position);
      return pos ? std::string("PUNCH=HOLES[") + name + "]:POSITION[" + pos + "]" : std::string();
    }
    case 16: return (name = name_of(kFold, w->fold)) ? std::string("FOLD=") + name : std::string();
    case 17: return (name = name_of(kSlip, w->slip_sheet)) ? std::string("SLIPSHEET=") + name : std::string();
    case 18: return (name = name_of(kOnOff, w->toner_save)) ? std::string("TONERSAVE=") + name : std::string();
    // No setter here fills this value; WriteLines computes it on its first call.
    case 19: return "PHYSICALPAGES=" + std::to_string(w->physical_pages);
    case 20: return "LOGICALPAGES=" + std::to_string(w->logical_pages);
    case 21: return "ESTIMATEDSHEETS=" + std::to_string(w->estimated_sheets);
    case 22: return w->pass_through ? "PASSTHROUGH=ON" : "PASSTHROUGH=OFF";
    case 23: return "PAGEINFOBEGIN";
    case 24: {
      // cursor_group picks the group to write. A failed seek gives an empty line, which WriteLines
      // skips.
      if (ChunkList_Seek(w->groups, static_cast<DWORD>(w->cursor_group)) == 0) return {};
      const PageGroupRecord* g = current_group(w);
      std::string out = "PAGEINFO=";
      out.reserve(160);
      bool first = true;
      // Each part the writer has switched on takes its place, empty or
      // not, after a ':' from the part before it; the writer shows
      // `value` in its place only when `show` holds.
      auto part = [&](int flag, bool show, auto&& value) {
        if (!w->enabled[flag]) return;
        if (!first) out += ':';
        first = false;
        if (show) value();
      };
      auto number = [&](long long v) {
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", v);
        out.append(digits, static_cast<size_t>(n));
      };
      // A size that fills the whole field has no terminator, so strnlen bounds it.
      const size_t size = strnlen(g->size, sizeof g->size);
      part(27, size != 0, [&] {
        out += "SIZE[";
        out.append(g->size, size);
        out += ']';
      });
      const char* mode = name_of(kMode, g->mode);
      part(28, mode != nullptr, [&] {
        out += "MODE[";
        out += mode;
        out += ']';
      });
      // COLORS is shown only in mode 1 with a non-negative count, but its ':' slot remains
      // whenever flag 29 is on. With flags 27 and 30 on, an empty size and intray 2 give
      // "PAGEINFO=:INTRAY[2]".
      part(29, g->mode == 1 && g->colors >= 0, [&] {
        out += "COLORS[";
        number(g->colors);
        out += ']';
      });
      part(30, true, [&] {
        out += "INTRAY[";
        number(g->intray);
        out += ']';
      });
      const char* duplex = name_of(kDuplex, g->duplex);
      part(31, duplex != nullptr, [&] {
        out += "DUPLEX[";
        out += duplex;
        out += ']';
      });
      const char* orientation = name_of(kOrientation, g->orientation);
      part(32, orientation != nullptr, [&] {
        out += "ORIENTATION[";
        out += orientation;
        out += ']';
      });
      part(33, true, [&] {
        out += "POS[";
        number(g->pos);
        out += ']';
      });
      // A group with no page size marks the job incomplete, yet its line is still written.
      if (!w->enabled[27] || size == 0) w->status |= kJobInfoIncomplete;
      return out;
    }
    case 25: return "PAGEINFOEND";
    case 26: return "END";
    default: return {};
  }
}

// Returns true when a required item was never switched on. Job type 0 needs the PDL, job type,
// both copy counts, page info and page size; types 1 to 3 need only the PDL, job type, page info
// and size. Any other job type is never reported incomplete here.
bool is_incomplete(const JobInfoWriter* w) {
  static const int kPrint[] = {3, 4, 6, 7, 24, 27};
  static const int kOther[] = {3, 4, 24, 27};
  if (w->job_type == 0) {
    for (int i : kPrint)
      if (!w->enabled[i]) return true;
  } else if (w->job_type >= 1 && w->job_type <= 3) {
    for (int i : kOther)
      if (!w->enabled[i]) return true;
  }
  return false;
}

}  // namespace

// GPTR zeroes every field, so only VERSION, BEGIN and END start switched on. cursor_item is 0
// until the first WriteLines call, which uses that to run its one-time setup.
JobInfoWriter* JobInfo_Create(DWORD initial_records, DWORD growth) {
  auto* w = static_cast<JobInfoWriter*>(GlobalAlloc(GPTR, sizeof(JobInfoWriter)));
  if (!w) return nullptr;
  w->groups = ChunkList_Create(initial_records, sizeof(PageGroupRecord), growth);
  if (!w->groups) {
    GlobalFree(w);
    return nullptr;
  }
  enable(w, 1);
  enable(w, 2);
  enable(w, 26);
  JobInfo_SetLineEnd(w, FALSE);
  return w;
}

void JobInfo_Destroy(JobInfoWriter* w) {
  if (!w) return;
  ChunkList_Free(w->groups);
  GlobalFree(w);
}

// With FALSE, line_end[1] is left as it was; only line_end_length decides how many bytes are
// written.
void JobInfo_SetLineEnd(JobInfoWriter* w, BOOL crlf) {
  if (crlf) {
    w->line_end[0] = '\r';
    w->line_end[1] = '\n';
    w->line_end_length = 2;
  } else {
    w->line_end[0] = '\n';
    w->line_end_length = 1;
  }
}

// A null version is stored as empty, and one longer than 64 characters is cut short.
void JobInfo_SetPdlType(JobInfoWriter* w, INT code, const char* version) {
  w->pdl_code = code;
  std::snprintf(w->pdl_version, sizeof w->pdl_version, "%s", version ? version : "");
  enable(w, 3);
}
// Generates setters that accept any value and switch the item on. A code without a name is dropped
// later by item_text.
#define MORVA_JOBINFO_SETTER(name, field, item) \
  void name(JobInfoWriter* w, INT value) {      \
    w->field = value;                           \
    enable(w, item);                            \
  }
MORVA_JOBINFO_SETTER(JobInfo_SetJobType, job_type, 4)
MORVA_JOBINFO_SETTER(JobInfo_SetStoredJobType, stored_job_type, 5)
MORVA_JOBINFO_SETTER(JobInfo_SetJobCopies, job_copies, 6)
MORVA_JOBINFO_SETTER(JobInfo_SetPageCopies, page_copies, 7)
MORVA_JOBINFO_SETTER(JobInfo_SetDuplexType, duplex_type, 8)
MORVA_JOBINFO_SETTER(JobInfo_SetNup, nup, 9)
MORVA_JOBINFO_SETTER(JobInfo_SetPoster, poster, 10)
MORVA_JOBINFO_SETTER(JobInfo_SetPageOrder, page_order, 13)
MORVA_JOBINFO_SETTER(JobInfo_SetStaple, staple, 14)
MORVA_JOBINFO_SETTER(JobInfo_SetFold, fold, 16)
MORVA_JOBINFO_SETTER(JobInfo_SetSlipSheet, slip_sheet, 17)
MORVA_JOBINFO_SETTER(JobInfo_SetTonerSave, toner_save, 18)
MORVA_JOBINFO_SETTER(JobInfo_SetPassThrough, pass_through, 22)
#undef MORVA_JOBINFO_SETTER

void JobInfo_SetBookletType(JobInfoWriter* w, INT type, INT threshold) {
  w->booklet_type = type;
  w->booklet_threshold = threshold;
  enable(w, 11);
}
void JobInfo_SetOutTray(JobInfoWriter* w, INT tray, INT bin) {
  w->out_tray = tray;
  w->out_bin = bin;
  enable(w, 12);
}
void JobInfo_SetPunch(JobInfoWriter* w, INT holes, INT position) {
  w->punch_holes = holes;
  w->punch_position = position;
  enable(w, 15);
}
void JobInfo_SetLogicalPages(JobInfoWriter* w, UINT pages) {
  w->logical_pages = pages;
  enable(w, 20);
}
void JobInfo_SetEstimatedSheets(JobInfoWriter* w, UINT sheets) {
  w->estimated_sheets = sheets;
  enable(w, 21);
}

// The new record is zeroed and becomes the selected group, so the page setters below act on it
// until another record is added or sought.
BOOL JobInfo_AddPageGroupRecord(JobInfoWriter* w) { return w && ChunkList_Append(w->groups) ? TRUE : FALSE; }

namespace {
// With no selected group, it switches nothing on and returns null. Otherwise it switches on the
// PAGEINFO line and this part, and the part then appears in every group's line.
PageGroupRecord* sub_item(JobInfoWriter* w, int flag) {
  PageGroupRecord* g = w ? current_group(w) : nullptr;
  if (!g) return nullptr;
  enable(w, 24);
  enable(w, flag);
  return g;
}
}  // namespace

// A size longer than the record's field is cut short.
BOOL JobInfo_SetPageSize(JobInfoWriter* w, const char* size) {
  PageGroupRecord* g = sub_item(w, 27);
  if (!g) return FALSE;
  std::snprintf(g->size, sizeof g->size, "%s", size ? size : "");
  return TRUE;
}
BOOL JobInfo_SetPageMode(JobInfoWriter* w, INT mode) {
  PageGroupRecord* g = sub_item(w, 28);
  if (g) g->mode = mode;
  return g != nullptr;
}
BOOL JobInfo_SetPageColors(JobInfoWriter* w, INT colors) {
  PageGroupRecord* g = sub_item(w, 29);
  if (g) g->colors = colors;
  return g != nullptr;
}
BOOL JobInfo_SetPageInTray(JobInfoWriter* w, UINT tray) {
  PageGroupRecord* g = sub_item(w, 30);
  if (g) g->intray = tray;
  return g != nullptr;
}
BOOL JobInfo_SetPageDuplex(JobInfoWriter* w, INT duplex) {
  PageGroupRecord* g = sub_item(w, 31);
  if (g) g->duplex = duplex;
  return g != nullptr;
}

// Writes "prefix + text + line end" lines with no trailing NUL and returns the byte count. When a
// line no longer fits, *more is 1 and the cursors keep their place, so the caller repeats the call
// with a fresh buffer until *more is 0.
DWORD JobInfo_WriteLines(JobInfoWriter* w, char* buffer, DWORD capacity, DWORD* more, WORD* status) {
  if (more) *more = 0;
  if (!w || !buffer) return 0;
  // Runs once: marks missing required items, counts groups and physical pages, and switches on the
  // page lines.
  if (w->cursor_item == 0) {
    if (is_incomplete(w)) w->status |= kJobInfoIncomplete;
    w->group_count = static_cast<INT>(ChunkList_Count(w->groups));
    w->physical_pages = 0;
    for (INT g = 1; g <= w->group_count; ++g) {
      ChunkList_Seek(w->groups, static_cast<DWORD>(g));
      // Groups in mode 3 are not counted as pages, so modes 1, 3, 2 give 2 physical pages.
      if (current_group(w)->mode != 3) ++w->physical_pages;
    }
    // With no groups, PHYSICALPAGES and the page-info block stay off.
    if (w->group_count > 0) {
      enable(w, 19);
      enable(w, 23);
      enable(w, 25);
    }
    w->cursor_item = 1;
    w->cursor_group = 1;
  }
  DWORD written = 0;
  while (w->cursor_item <= kItemCount) {
    const int item = w->cursor_item;
    // Skips disabled items, and skips item 24 once every group is written, resetting the group
    // cursor.
    if (!w->enabled[item] || (item == 24 && w->cursor_group > w->group_count)) {
      ++w->cursor_item;
      w->cursor_group = item == 24 ? 1 : w->cursor_group;
      continue;
    }
    const WORD status_before = w->status;
    std::string line = item_text(w, item);
    if (!line.empty()) {
      const size_t prefix = sizeof kPrefix - 1;
      const size_t length = prefix + line.size() + w->line_end_length;
      // Lines are never split; a line that does not fit ends this call.
      if (written + length > capacity) {
        if (written > 0) {
          // The next call goes on with this line.
          w->status = status_before;
          if (more) *more = 1;
          if (status) *status = w->status;
          return written;
        }
        // A line that no buffer of this size holds is left out, so the
        // block still ends.
        w->status |= kJobInfoIncomplete;
      } else {
        std::memcpy(buffer + written, kPrefix, prefix);
        std::memcpy(buffer + written + prefix, line.data(), line.size());
        if (w->line_end_length) std::memcpy(buffer + written + prefix + line.size(), w->line_end, w->line_end_length);
        written += static_cast<DWORD>(length);
      }
    }
    // Item 24 repeats once per group before the cursor moves on.
    if (item == 24 && w->cursor_group < w->group_count) {
      ++w->cursor_group;
    } else {
      ++w->cursor_item;
      if (item == 24) w->cursor_group = 1;
    }
  }
  // After a full pass the cursors restart at item 1, so a further call writes the whole block
  // again but skips the one-time setup.
  w->cursor_item = 1;
  w->cursor_group = 1;
  if (status) *status = w->status;
  return written;
}
