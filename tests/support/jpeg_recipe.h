// JPEGs as libjpeg's own encoder writes them, in any coding and scan script
// a test asks for, and where their coded data starts: shared by the picture
// tests and the fuzz target that cuts such pictures.
#pragma once

#include <jpeglib.h>
#include <cstdio>  // before the JPEG library's header, which uses FILE

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/image.h"

namespace testsupport {

// How libjpeg's own encoder is asked to write a picture: grey or in three
// components with the first sampled `h` x `v` times the others, in the
// given scans (none: one scan, or libjpeg's standard progression when
// `progressive`), with restart markers every `restart_rows` rows of blocks.
struct JpegRecipe {
  bool grey = false;
  int h = 2, v = 2;
  int quality = 90;
  bool arithmetic = false;
  bool progressive = false;
  int restart_rows = 0;
  std::vector<jpeg_scan_info> scans;
};

inline std::string encoded_jpeg(const rt::Picture& picture, const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = recipe.grey ? 1 : 4;
  cinfo.in_color_space = recipe.grey ? JCS_GRAYSCALE : JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, recipe.quality, TRUE);
  if (!recipe.grey) cinfo.comp_info[0].h_samp_factor = recipe.h, cinfo.comp_info[0].v_samp_factor = recipe.v;
  cinfo.arith_code = recipe.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = recipe.restart_rows;
  if (recipe.progressive) jpeg_simple_progression(&cinfo);
  if (!recipe.scans.empty()) {
    cinfo.scan_info = recipe.scans.data();
    cinfo.num_scans = static_cast<int>(recipe.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 4;
  std::vector<JSAMPLE> grey_row(static_cast<std::size_t>(picture.width));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(picture.rgba.data() + cinfo.next_scanline * row_bytes);
    if (recipe.grey) {
      for (std::size_t x = 0; x < grey_row.size(); ++x) grey_row[x] = row[4 * x];
      row = grey_row.data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A scan of `components` (all of the picture's, or one) coding
// coefficients `from` to `to`, refining from bit `ah` down to `al`.
inline jpeg_scan_info scan_of(std::vector<int> components, int from, int to, int ah, int al) {
  jpeg_scan_info one{};
  one.comps_in_scan = static_cast<int>(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) one.component_index[i] = components[i];
  one.Ss = from, one.Se = to, one.Ah = ah, one.Al = al;
  return one;
}

// Where the first scan's coded data starts: the headers before it are whole.
inline std::size_t first_scan_data(const std::string& jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
               static_cast<unsigned char>(jpeg[at + 3]));
    if (marker == 0xDA) return at;
  }
  return jpeg.size();
}

}  // namespace testsupport
