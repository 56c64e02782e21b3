// Turning a product's picture locations into pictures in the platform's own
// image space: each picture is fetched or read, brought to the box of its use,
// re-encoded as JPEG and uploaded through the signed router call. Runs on the
// publish worker; a stop of the job ends a list and the product.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "images/image_pipeline.h"
#include "images/upload_resize.h"
#include "platform/platform_answers.h"
#include "publish/publish_checks.h"
#include "publish/publish_job.h"

namespace lark {

// How one list of a product's pictures is used.
struct PictureListUse {
  // Shown in the progress line in place of "<i>/<n>".
  std::string_view label;
  // Names a refused picture by this instead of its kind and place in the
  // list: a SKU's picture by the SKU's values ("SKU“蓝 S”的图片"), as every
  // other message about a SKU names it.
  std::string_view name;
  // With it, a list of which none uploaded ends the product with this refusal.
  std::string_view none_text;
};

// What one list of pictures came to.
struct KindUpload {
  std::string urls;  // the platform URLs joined by ","; "" when none uploaded
  // Set when the product ends at this list: stopped, or refused naming the
  // picture that did not come, cannot be used or was not taken and why.
  std::optional<PublishOutcome> ended;
};

// Uploads the pictures of one list for one use ("主图", "SKU图", "轮播图",
// "缩略图200", "缩略图400", "详情图"; any other name is treated as a detail
// picture without a count limit). Locations completed while loading are
// written back into `images`. A stop of the job drops what was gathered. A
// picture that did not come, does not decode (damaged, too large) or that the
// platform would not take ends the list and the product, whatever the kind.
KindUpload upload_images_of_kind(const PublishJob& job, TextArray& images, std::string_view kind,
                                 const PictureListUse& use = {});

// The image URL an upload's answer gives, or answer_failure() of it when
// it gives none ("" then).
std::string read_image_upload_answer(const CallAnswer& answer, std::string& url);

// One picture, up to three tries: the platform URL, or "" when the picture
// cannot be had (nothing is sent then) or the platform refused every try;
// `trouble` says which of these and why.
std::string upload_goods_image(const PublishJob& job, std::string& location, std::string_view kind,
                               PictureTrouble* trouble = nullptr);

// The picture fitted to the box of the use and re-encoded as JPEG within the
// use's size limit (the fast-upload limit when the job asks for it); also
// left in `bytes`. Empty when the picture does not decode (the failure says why).
PreparedPicture fit_image_to_kind(const PublishJob& job, std::string& bytes, std::string_view kind);

}  // namespace lark
