/* The image bench's anchor: decodes a JPEG file and codes it again with
 * libjpeg-turbo alone, as a lean program that streams would (each row
 * coded as soon as it is decoded; no page held whole). It links nothing but
 * libjpeg and the C library, so its start-up is what any such program pays.
 *
 *   jpeg-recode-anchor IN OUT QUALITY
 *
 * The coding settings are the graphics driver's: the fast integer DCT at
 * the given quality. Exit 0, or 1 with a message on stderr. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

struct failure {
  struct jpeg_error_mgr mgr;
  jmp_buf back;
};

static void fail(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  fprintf(stderr, "jpeg-recode-anchor: %s\n", text);
  longjmp(((struct failure*)cinfo->err)->back, 1);
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("usage: jpeg-recode-anchor IN OUT QUALITY\n"
           "Decodes the JPEG file IN and codes it again into OUT at QUALITY with libjpeg\n"
           "alone, row by row (the image bench's anchor).\n");
    return 0;
  }
  if (argc != 4) {
    fprintf(stderr, "usage: jpeg-recode-anchor IN OUT QUALITY\n");
    return 1;
  }
  FILE* source = fopen(argv[1], "rb");
  FILE* sink = source ? fopen(argv[2], "wb") : NULL;
  if (!sink) {
    fprintf(stderr, "jpeg-recode-anchor: cannot open %s or %s\n", argv[1], argv[2]);
    if (source) fclose(source);
    return 1;
  }
  struct jpeg_decompress_struct dinfo;
  struct jpeg_compress_struct cinfo;
  struct failure derr, cerr;
  /* Kept across the error's longjmp. */
  unsigned char* volatile row = NULL;
  volatile int code = 0;
  dinfo.err = jpeg_std_error(&derr.mgr);
  derr.mgr.error_exit = fail;
  cinfo.err = jpeg_std_error(&cerr.mgr);
  cerr.mgr.error_exit = fail;
  jpeg_create_decompress(&dinfo);
  jpeg_create_compress(&cinfo);
  if (setjmp(derr.back) || setjmp(cerr.back)) {
    code = 1;
  } else {
    jpeg_stdio_src(&dinfo, source);
    jpeg_read_header(&dinfo, TRUE);
    dinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&dinfo);
    jpeg_stdio_dest(&cinfo, sink);
    cinfo.image_width = dinfo.output_width;
    cinfo.image_height = dinfo.output_height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_set_quality(&cinfo, atoi(argv[3]), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    row = malloc((size_t)dinfo.output_width * 3);
    if (!row) {
      fprintf(stderr, "jpeg-recode-anchor: out of memory\n");
      code = 1;
    } else {
      while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW line = (JSAMPROW)row;
        jpeg_read_scanlines(&dinfo, &line, 1);
        jpeg_write_scanlines(&cinfo, &line, 1);
      }
      jpeg_finish_decompress(&dinfo);
      jpeg_finish_compress(&cinfo);
    }
  }
  free((void*)row);
  jpeg_destroy_decompress(&dinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(source);
  if (fclose(sink) != 0) code = 1;
  return code;
}
