/*
 * Records each page of a print job into a temporary spool file, so that pages can be played back
 * later one at a time and in any order. BeginDocumentRecordingTables sets up two growable tables,
 * both indexed by page minus the base page. One holds fixed-size entries defined by the caller;
 * the other holds the byte span each page covers in the file. Pages are recorded strictly in order
 * between BeginPageRecording and EndPageRecording, and WritePageRecord appends headed records
 * chained by patching each previous head's distance field. Playback walks that chain through one
 * shared cursor, which must be idle before recording or playback starts.
 */
#include "output/page_recording.h"

#include <cstdint>
#include <cstring>

#include "settings/gfx/graphics_module.h"
#include "win/msgbox.h"
#include "win/memory.h"

namespace {

// A cursor does one thing at a time: recording and playback both need it idle to start, and
// EndPageRecording or reaching the page end in ReadRecordHead leaves it idle again.
constexpr WORD kCursorIdle = 0;
constexpr WORD kCursorReading = 1;
constexpr WORD kCursorWriting = 2;

// Fails and leaves an empty table when capacity or entry_size is zero or the block cannot be
// allocated; the first capacity is also kept as the growth step.
bool table_init(RecordTable* t, WORD entry_size, DWORD capacity) {
  t->entries = capacity && entry_size
                   ? static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(entry_size) * capacity))
                   : nullptr;
  if (!t->entries) {
    *t = RecordTable{};
    return false;
  }
  t->capacity = capacity;
  t->entry_size = entry_size;
  t->growth = capacity;
  return true;
}

void table_free(RecordTable* t) {
  if (t->entries) GlobalFree(t->entries);
  *t = RecordTable{};
}

// One growth step: a new zeroed block with the old entries copied. The
// step is the initial capacity, or the capacity so far when that is more,
// so that a long document copies its tables a few times, not once every
// few dozen pages.
bool table_grow(RecordTable* t) {
  // With an initial capacity of 16, capacity goes 16, 32, 64, 128. Growth fails on a freed table,
  // or when the sum would pass the 32-bit range.
  const DWORD step = t->capacity > t->growth ? t->capacity : t->growth;
  if (!t->entries || t->growth == 0 || t->capacity > 0xFFFFFFFFu - step) return false;
  const DWORD capacity = t->capacity + step;
  auto* bigger = static_cast<BYTE*>(ResizeGlobalBlock(t->entries, static_cast<SIZE_T>(t->entry_size) * t->capacity,
                                                      static_cast<SIZE_T>(t->entry_size) * capacity));
  if (!bigger) return false;
  t->entries = bigger;
  t->capacity = capacity;
  return true;
}

// An index at or past capacity gives null rather than a pointer past the block, and callers check
// for it.
BYTE* table_at(RecordTable* t, DWORD index) {
  return index < t->capacity ? t->entries + static_cast<std::size_t>(index) * t->entry_size : nullptr;
}

PageSpan* span_at(SpoolStream* s, DWORD index) { return reinterpret_cast<PageSpan*>(table_at(&s->page_spans, index)); }

// -1 marks every offset and head as unset.
void cursor_idle(PageRecordCursor* c) {
  c->mode = kCursorIdle;
  c->first_head = c->last_head = c->next_head = -1;
  c->end = c->read_position = -1;
}

// The recording file's offsets are 32-bit signed numbers: it holds at most
// 2 GB. A write that would take it past that stops the job, and the user is
// told why once: the file is no longer used, so later writes fail quietly.
constexpr std::uint64_t kRecordingBytes = 0x7FFFFFFF;

bool room_for(SpoolStream* s, DWORD length) {
  const LONG size = GetTempSpoolFileSize(&s->page_file);
  if (size < 0) return false;
  if (static_cast<std::uint64_t>(size) + length <= kRecordingBytes) return true;
  MarkTempSpoolFileUnusable(&s->page_file);
  MessageBoxW(nullptr,
              u"The pages this job records before it prints them (in reverse order, as copies, a booklet, a poster "
              u"or a stored job) take more than 2 GB, the most the driver's page recording holds, so the job was "
              u"stopped. Print the document in parts, or with fewer or smaller pictures.",
              nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return false;
}

bool append(SpoolStream* s, const void* bytes, DWORD length) {
  return AppendRecordingBytes(s, bytes, length) == 0;
}

// Succeeds only when the seek lands exactly on offset and all length bytes are read back.
bool read_at(SpoolStream* s, LONG offset, void* buffer, DWORD length) {
  if (SeekTempSpoolFile(&s->page_file, static_cast<DWORD>(offset)) != offset) return false;
  return ReadTempSpoolFile(&s->page_file, buffer, length) == static_cast<INT>(length);
}

}  // namespace

// Every write goes at the end of the file after the 2 GB check; returns 0 on success and -1
// otherwise.
INT AppendRecordingBytes(SpoolStream* s, const void* bytes, DWORD length) {
  if (!s || !room_for(s, length) || SeekTempSpoolFileEnd(&s->page_file) < 0) return -1;
  return WriteTempSpoolFile(&s->page_file, bytes, length) == static_cast<INT>(length) ? 0 : -1;
}

// Drops any earlier tables first. If either table or the recording file cannot be made, it frees
// both, so a failed start leaves no half-built tables.
INT BeginDocumentRecordingTables(SpoolStream* s, DWORD base, WORD entry_size, DWORD capacity) {
  if (!s) return -1;
  ClearRecordingTables(s);
  s->recorded_pages = 0;
  s->base_page = base;
  cursor_idle(&s->cursor);
  if (!table_init(&s->page_records, entry_size, capacity) ||
      !table_init(&s->page_spans, sizeof(PageSpan), capacity) || CreateTempSpoolFile(&s->page_file) != 0) {
    table_free(&s->page_records);
    table_free(&s->page_spans);
    return -1;
  }
  return 0;
}

// Pages must come in order: with base 5 and 3 pages recorded, only page 8 is accepted. Pending
// stream output is flushed before the span's start is taken. Both tables then grow until the
// page's index fits, and the page's entry is zeroed for PutPageRecord.
INT BeginPageRecording(SpoolStream* s, DWORD page) {
  if (!s || !s->page_spans.entries || page < s->base_page || page - s->base_page != s->recorded_pages) return -1;
  if (s->cursor.mode != kCursorIdle || IsTempSpoolFileOpen(&s->page_file) != 1) return -1;
  if (s->state == kStreamClosed || FlushSpoolStream(s) != 0) return -1;
  const DWORD index = page - s->base_page;
  while (s->page_records.capacity < index + 1)
    if (!table_grow(&s->page_records)) return -1;
  while (s->page_spans.capacity < index + 1)
    if (!table_grow(&s->page_spans)) return -1;
  std::memset(table_at(&s->page_records, index), 0, s->page_records.entry_size);
  LONG size = SeekTempSpoolFileEnd(&s->page_file);
  if (size < 0) return -1;
  *span_at(s, index) = PageSpan{size, size, -1};
  s->cursor.mode = kCursorWriting;
  s->cursor.first_head = s->cursor.last_head = -1;
  s->cursor.end = size;
  return SetSpoolStreamState(s, kStreamPageRecord);
}

// Each record is a head followed by length bytes of data. A head's distance starts at zero, which
// marks the last record of the page.
INT WritePageRecord(SpoolStream* s, WORD kind, WORD length, const void* data) {
  if (!s || s->cursor.mode != kCursorWriting || IsTempSpoolFileOpen(&s->page_file) != 1) return -1;
  if (length && !data) return -1;
  if (FlushSpoolStream(s) != 0) return -1;
  LONG at = SeekTempSpoolFileEnd(&s->page_file);
  if (at < 0) return -1;
  PageRecordHead head{kind, length, 0};
  if (!append(s, &head, sizeof head) || (length && !append(s, data, length))) return -1;
  if (s->cursor.first_head < 0) {
    s->cursor.first_head = at;
  } else {
    // The distance from the previous head to this one is written into the previous head at offset
    // 4. For example, a head at 100 followed by one at 140 writes 40 into the first head.
    DWORD distance = static_cast<DWORD>(at - s->cursor.last_head);
    if (SeekTempSpoolFile(&s->page_file, static_cast<DWORD>(s->cursor.last_head + 4)) < 0 ||
        WriteTempSpoolFile(&s->page_file, &distance, sizeof distance) != static_cast<INT>(sizeof distance))
      return -1;
  }
  s->cursor.last_head = at;
  s->cursor.end = at + static_cast<LONG>(sizeof head) + length;
  // The patch write moved the file position, so the end is sought again; it must equal the
  // recorded end, or something else was appended.
  LONG size = SeekTempSpoolFileEnd(&s->page_file);
  return size == s->cursor.end ? 0 : -1;
}

// Flushes before checking the state. It then closes the span at the current file end and stores
// the first head so playback can find the chain. Finally it counts the page and returns the stream
// to printer state.
INT EndPageRecording(SpoolStream* s) {
  if (!s) return -1;
  if (FlushSpoolStream(s) != 0) return -1;
  if (s->state != kStreamPageRecord || s->cursor.mode != kCursorWriting) return -1;
  LONG size = SeekTempSpoolFileEnd(&s->page_file);
  PageSpan* span = span_at(s, s->recorded_pages);
  if (size < 0 || !span) return -1;
  span->end = size;
  span->first_head = s->cursor.first_head;
  cursor_idle(&s->cursor);
  ++s->recorded_pages;
  return SetSpoolStreamState(s, kStreamPrinter);
}

// Only the table's capacity bounds the page, and entry_size must equal the size given when the
// document began; GetPageRecord follows the same rules.
INT PutPageRecord(SpoolStream* s, DWORD page, WORD entry_size, const void* data) {
  if (!s || !data || page < s->base_page || entry_size != s->page_records.entry_size) return -1;
  BYTE* at = table_at(&s->page_records, page - s->base_page);
  if (!at) return -1;
  std::memcpy(at, data, entry_size);
  return 0;
}

INT GetPageRecord(SpoolStream* s, DWORD page, WORD entry_size, void* data) {
  if (!s || !data || page < s->base_page || entry_size != s->page_records.entry_size) return -1;
  BYTE* at = table_at(&s->page_records, page - s->base_page);
  if (!at) return -1;
  std::memcpy(data, at, entry_size);
  return 0;
}

// Only recorded pages can be played, and in any order. A page with no records has its span end as
// the next head, so all of its bytes are raw.
INT BeginPagePlayback(SpoolStream* s, DWORD page) {
  if (!s || s->cursor.mode != kCursorIdle || page < s->base_page || page - s->base_page >= s->recorded_pages)
    return -1;
  const PageSpan* span = span_at(s, page - s->base_page);
  if (!span) return -1;
  s->cursor.mode = kCursorReading;
  s->cursor.read_position = span->start;
  s->cursor.end = span->end;
  s->cursor.next_head = span->first_head >= 0 ? span->first_head : span->end;
  return 0;
}

// Raw bytes are those before the next head. Reads stop there and return the count read, or zero
// once the head is reached, which is when ReadRecordHead may be called.
INT ReadRecordedRaw(SpoolStream* s, DWORD length, void* buffer) {
  if (!s || !buffer || s->cursor.mode != kCursorReading) return -1;
  LONG room = s->cursor.next_head - s->cursor.read_position;
  if (room < 0) return -1;
  DWORD n = length < static_cast<DWORD>(room) ? length : static_cast<DWORD>(room);
  if (n == 0) return 0;
  if (!read_at(s, s->cursor.read_position, buffer, n)) return -1;
  s->cursor.read_position += static_cast<LONG>(n);
  return static_cast<INT>(n);
}

// Callable only with the read position on the next head. Once that position reaches the span end,
// it returns kRecordPageEnd and idles the cursor; a zero distance makes the span end the next
// head.
INT ReadRecordHead(SpoolStream* s, PageRecordHead* head) {
  if (!s || !head || s->cursor.mode != kCursorReading) return -1;
  if (s->cursor.read_position != s->cursor.next_head) return -1;
  if (s->cursor.read_position >= s->cursor.end) {
    cursor_idle(&s->cursor);
    return kRecordPageEnd;
  }
  if (!read_at(s, s->cursor.read_position, head, sizeof *head)) return -1;
  s->cursor.read_position += static_cast<LONG>(sizeof *head);
  // The head comes from a file on disk: work in 64 bits, so that no distance
  // wraps. A distance that leads back, past the page or into this record's
  // own data would make the reader loop or read another page.
  const std::int64_t next = head->distance ? std::int64_t{s->cursor.next_head} + head->distance : s->cursor.end;
  if (next > s->cursor.end || next < std::int64_t{s->cursor.read_position} + head->length) return -1;
  s->cursor.next_head = static_cast<LONG>(next);
  return 0;
}

// Data may be read in parts but never past the next head. Bytes left between a record's data and
// the next head are reached through ReadRecordedRaw.
INT ReadRecordData(SpoolStream* s, DWORD length, void* buffer) {
  if (!s || s->cursor.mode != kCursorReading) return -1;
  if (length == 0) return 0;
  if (!buffer || std::int64_t{s->cursor.read_position} + length > s->cursor.next_head) return -1;
  if (!read_at(s, s->cursor.read_position, buffer, length)) return -1;
  s->cursor.read_position += static_cast<LONG>(length);
  return static_cast<INT>(length);
}

INT IsRecordingOpen(SpoolStream* s) { return s && IsTempSpoolFileOpen(&s->page_file) == 1 ? 1 : 0; }

// Also resets the base and count and deletes the recording file, unless the absence of both a
// handle and a path shows that none was made.
INT EndDocumentRecordingTables(SpoolStream* s) {
  if (!s) return -1;
  s->base_page = 0;
  s->recorded_pages = 0;
  table_free(&s->page_records);
  table_free(&s->page_spans);
  cursor_idle(&s->cursor);
  if (s->page_file.file == INVALID_HANDLE_VALUE && s->page_file.path[0] == 0) return 0;
  return DeleteTempSpoolFile(&s->page_file) == 0 ? 0 : -1;
}

// Unlike EndDocumentRecordingTables, this leaves the recording file and the page counters as they
// are.
void ClearRecordingTables(SpoolStream* s) {
  if (!s) return;
  table_free(&s->page_records);
  table_free(&s->page_spans);
  cursor_idle(&s->cursor);
}
