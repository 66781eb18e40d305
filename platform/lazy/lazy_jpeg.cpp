// libjpeg's compression for the graphics library, loaded when first called:
// only a job with a picture worth coding as JPEG uses it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "lazy_library.h"

#define MORVA_JPEG(name, args) MORVA_LAZY("libjpeg.so.62", name, args)

extern "C" {

struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) MORVA_JPEG(jpeg_std_error, (err))

void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t structsize)
    MORVA_JPEG(jpeg_CreateCompress, (cinfo, version, structsize))

void jpeg_destroy_compress(j_compress_ptr cinfo) MORVA_JPEG(jpeg_destroy_compress, (cinfo))

void jpeg_set_defaults(j_compress_ptr cinfo) MORVA_JPEG(jpeg_set_defaults, (cinfo))

void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline)
    MORVA_JPEG(jpeg_set_quality, (cinfo, quality, force_baseline))

void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables)
    MORVA_JPEG(jpeg_start_compress, (cinfo, write_all_tables))

JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines)
    MORVA_JPEG(jpeg_write_scanlines, (cinfo, scanlines, num_lines))

void jpeg_finish_compress(j_compress_ptr cinfo) MORVA_JPEG(jpeg_finish_compress, (cinfo))

}  // extern "C"
