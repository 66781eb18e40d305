// pixman and libpng for the platform library, loaded when first called: it
// draws with pixman and writes PNG files only for screen and memory DCs, so
// a print job maps neither (nor zlib).
#include <pixman.h>
#include <png.h>

#include "lazy_library.h"

// MORVA_PIXMAN ties a function to the pixman shared object by soname. Through MORVA_LAZY, the body
// it expands to looks up the symbol on the first call only and keeps the pointer in a
// function-local static; later calls go straight to it. C++ runs that static's initialisation
// once, even when threads race on the first call. If the library or the symbol cannot be found,
// the process aborts with a line on stderr instead of returning, so no caller ever sees a null
// pointer.
#define MORVA_PIXMAN(name, args) MORVA_LAZY("libpixman-1.so.0", name, args)
// The same binding for libpng. The soname names major version 16, so the signatures below have to
// be the ones png.h declares for that series. Otherwise the pointer type taken from
// decltype(&name) would not match what the loaded library exports.
#define MORVA_PNG(name, args) MORVA_LAZY("libpng16.so.16", name, args)

extern "C" {

// Each definition repeats, parameter for parameter, the signature its library header declares.
// That does two jobs: callers of that name link to this definition, and decltype(&name) in
// MORVA_LAZY yields the matching pointer type for the cast. The arguments are passed on unchanged
// and in the same order, and the result is returned as is. The name is stringised for the lookup,
// so it must be spelled exactly as the library exports it. For example, the first
// pixman_image_create_bits call opens libpixman-1.so.0, resolves "pixman_image_create_bits" in it
// and stores the pointer. A second call does no lookup at all.
pixman_fixed_t* pixman_filter_create_separable_convolution(int* n_values, pixman_fixed_t scale_x,
                                                           pixman_fixed_t scale_y, pixman_kernel_t reconstruct_x,
                                                           pixman_kernel_t reconstruct_y, pixman_kernel_t sample_x,
                                                           pixman_kernel_t sample_y, int subsample_bits_x,
                                                           int subsample_bits_y)
    MORVA_PIXMAN(pixman_filter_create_separable_convolution,
                 (n_values, scale_x, scale_y, reconstruct_x, reconstruct_y, sample_x, sample_y, subsample_bits_x,
                  subsample_bits_y))

void pixman_image_composite32(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dest,
                              int32_t src_x, int32_t src_y, int32_t mask_x, int32_t mask_y, int32_t dest_x,
                              int32_t dest_y, int32_t width, int32_t height)
    MORVA_PIXMAN(pixman_image_composite32,
                 (op, src, mask, dest, src_x, src_y, mask_x, mask_y, dest_x, dest_y, width, height))

pixman_image_t* pixman_image_create_bits(pixman_format_code_t format, int width, int height, uint32_t* bits,
                                         int rowstride_bytes)
    MORVA_PIXMAN(pixman_image_create_bits, (format, width, height, bits, rowstride_bytes))

pixman_bool_t pixman_image_set_filter(pixman_image_t* image, pixman_filter_t filter,
                                      const pixman_fixed_t* filter_params, int n_filter_params)
    MORVA_PIXMAN(pixman_image_set_filter, (image, filter, filter_params, n_filter_params))

void pixman_image_set_repeat(pixman_image_t* image, pixman_repeat_t repeat)
    MORVA_PIXMAN(pixman_image_set_repeat, (image, repeat))

pixman_bool_t pixman_image_set_transform(pixman_image_t* image, const pixman_transform_t* transform)
    MORVA_PIXMAN(pixman_image_set_transform, (image, transform))

pixman_bool_t pixman_image_unref(pixman_image_t* image) MORVA_PIXMAN(pixman_image_unref, (image))

pixman_bool_t pixman_region32_contains_point(const pixman_region32_t* region, int x, int y, pixman_box32_t* box)
    MORVA_PIXMAN(pixman_region32_contains_point, (region, x, y, box))

pixman_bool_t pixman_region32_copy(pixman_region32_t* dest, const pixman_region32_t* source)
    MORVA_PIXMAN(pixman_region32_copy, (dest, source))

pixman_bool_t pixman_region32_equal(const pixman_region32_t* region1, const pixman_region32_t* region2)
    MORVA_PIXMAN(pixman_region32_equal, (region1, region2))

pixman_box32_t* pixman_region32_extents(const pixman_region32_t* region)
    MORVA_PIXMAN(pixman_region32_extents, (region))

void pixman_region32_fini(pixman_region32_t* region) MORVA_PIXMAN(pixman_region32_fini, (region))

void pixman_region32_init(pixman_region32_t* region) MORVA_PIXMAN(pixman_region32_init, (region))

void pixman_region32_init_rect(pixman_region32_t* region, int x, int y, unsigned int width, unsigned int height)
    MORVA_PIXMAN(pixman_region32_init_rect, (region, x, y, width, height))

pixman_bool_t pixman_region32_init_rects(pixman_region32_t* region, const pixman_box32_t* boxes, int count)
    MORVA_PIXMAN(pixman_region32_init_rects, (region, boxes, count))

pixman_bool_t pixman_region32_intersect(pixman_region32_t* new_reg, const pixman_region32_t* reg1,
                                        const pixman_region32_t* reg2)
    MORVA_PIXMAN(pixman_region32_intersect, (new_reg, reg1, reg2))

int pixman_region32_n_rects(const pixman_region32_t* region) MORVA_PIXMAN(pixman_region32_n_rects, (region))

pixman_bool_t pixman_region32_not_empty(const pixman_region32_t* region)
    MORVA_PIXMAN(pixman_region32_not_empty, (region))

pixman_box32_t* pixman_region32_rectangles(const pixman_region32_t* region, int* n_rects)
    MORVA_PIXMAN(pixman_region32_rectangles, (region, n_rects))

pixman_bool_t pixman_region32_subtract(pixman_region32_t* reg_d, const pixman_region32_t* reg_m,
                                       const pixman_region32_t* reg_s)
    MORVA_PIXMAN(pixman_region32_subtract, (reg_d, reg_m, reg_s))

void pixman_region32_translate(pixman_region32_t* region, int x, int y)
    MORVA_PIXMAN(pixman_region32_translate, (region, x, y))

pixman_bool_t pixman_region32_union(pixman_region32_t* new_reg, const pixman_region32_t* reg1,
                                    const pixman_region32_t* reg2)
    MORVA_PIXMAN(pixman_region32_union, (new_reg, reg1, reg2))

void pixman_transform_init_scale(struct pixman_transform* t, pixman_fixed_t sx, pixman_fixed_t sy)
    MORVA_PIXMAN(pixman_transform_init_scale, (t, sx, sy))

png_structp png_create_write_struct(png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,
                                    png_error_ptr warn_fn)
    MORVA_PNG(png_create_write_struct, (user_png_ver, error_ptr, error_fn, warn_fn))

png_infop png_create_info_struct(png_const_structrp png_ptr) MORVA_PNG(png_create_info_struct, (png_ptr))

void png_destroy_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr)
    MORVA_PNG(png_destroy_write_struct, (png_ptr_ptr, info_ptr_ptr))

void png_init_io(png_structrp png_ptr, png_FILE_p fp) MORVA_PNG(png_init_io, (png_ptr, fp))

void png_set_IHDR(png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height,
                  int bit_depth, int color_type, int interlace_method, int compression_method, int filter_method)
    MORVA_PNG(png_set_IHDR,
              (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method,
               filter_method))

void png_set_compression_level(png_structrp png_ptr, int level)
    MORVA_PNG(png_set_compression_level, (png_ptr, level))

void png_set_filter(png_structrp png_ptr, int method, int filters)
    MORVA_PNG(png_set_filter, (png_ptr, method, filters))

jmp_buf* png_set_longjmp_fn(png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size)
    MORVA_PNG(png_set_longjmp_fn, (png_ptr, longjmp_fn, jmp_buf_size))

void png_write_info(png_structrp png_ptr, png_const_inforp info_ptr)
    MORVA_PNG(png_write_info, (png_ptr, info_ptr))

void png_write_row(png_structrp png_ptr, png_const_bytep row) MORVA_PNG(png_write_row, (png_ptr, row))

void png_write_end(png_structrp png_ptr, png_inforp info_ptr) MORVA_PNG(png_write_end, (png_ptr, info_ptr))

}  // extern "C"
