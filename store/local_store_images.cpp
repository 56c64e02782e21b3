// The store's image download services. The work lives in the image pipeline,
// which calls it directly; these are the store's entry points to it.
#include "images/image_pipeline.h"
#include "store/local_store.h"

namespace lark {

ItemPictures LocalStore::download_images(const std::vector<std::string>& images, std::string_view folder,
                                         bool quiet, std::vector<std::string>* out, int mode,
                                         std::string_view prefix) {
  return download_image_list(images, folder, quiet, out, mode, prefix);
}

SavedIfLarge LocalStore::save_image_if_large(std::string_view picture, std::string_view path,
                                             std::int32_t minimum) {
  return save_image_jpeg_if_large(picture, path, minimum);
}

}  // namespace lark
