// Turning a product's picture locations into pictures in the platform's own
// image space: each picture is fetched or read, brought to the box of its use,
// re-encoded as JPEG and uploaded through the signed router call. Runs on the
// publish worker; a stop of the job ends a list with "停止发布".
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "images/image_pipeline.h"
#include "images/upload_resize.h"
#include "publish/publish_job.h"

namespace lark {

inline constexpr std::string_view kPublishStopped = "停止发布";

// Uploads the pictures of one list for one use ("主图", "SKU图", "轮播图",
// "缩略图200", "缩略图400", "详情图"; any other name is treated as a detail
// picture without a count limit) and returns the platform URLs joined by ","
// ("" when none uploaded), or "停止发布" when the job was stopped. Locations
// completed while loading are written back into `images`. With a non-empty
// `label` the progress line shows it in place of "<i>/<n>". A picture that
// did not come, does not decode (damaged, too large) or that the platform
// would not take ends the list with "", whatever the kind; `trouble` says
// which and why.
std::string upload_images_of_kind(const PublishJob& job, TextArray& images, std::string_view kind,
                                  std::string_view label = {}, PictureTrouble* trouble = nullptr);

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
