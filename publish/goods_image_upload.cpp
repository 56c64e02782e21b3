#include "publish/goods_image_upload.h"

#include "foundation/codings.h"
#include "foundation/json_document.h"
#include "images/image_pipeline.h"
#include "images/upload_resize.h"
#include "platform/router_api.h"
#include "publish/publish_result_text.h"
#include "publish/publish_text_utils.h"
#include "runtime/jobs.h"

namespace lark {

namespace {

constexpr int kCallsPerImage = 3;
constexpr int kTriesPerCall = 3;
constexpr std::string_view kLogPrefix = "图片上传模块：";

// How many pictures of one list a use takes; 0 for no limit.
std::size_t upload_limit(std::string_view kind) {
  if (kind == "主图" || kind == "SKU图" || kind == "缩略图200" || kind == "缩略图400") return 1;
  if (kind == "轮播图") return 10;
  if (kind == "详情图") return 20;
  return 0;
}

}  // namespace

std::string read_image_upload_answer(const CallAnswer& answer, std::string& url) {
  JsonDocument reply;
  if (!is_json_answer(answer.text, reply)) return unusable_answer_text(answer);
  constexpr std::string_view kResponse = "goods_image_upload_response";
  const AnswerBody body = router_answer_body(reply, kResponse, [&](JsonDocument& doc) {
    url = doc.get_string(std::string(kResponse) + ".image_url");
    return !url.empty();
  });
  std::string why = answer_failure(answer, body);
  if (!why.empty()) url.clear();
  return why;
}

PreparedPicture fit_image_to_kind(const PublishJob& job, std::string& bytes, std::string_view kind) {
  const UploadBox box = upload_box_for_group(kind);
  return resize_image_for_upload(bytes, box.width, box.height, box.kind, job.fast_upload);
}

std::string upload_goods_image(const PublishJob& job, std::string& location, std::string_view kind,
                               PictureTrouble* trouble) {
  PictureTrouble told;
  const auto fails = [&](PictureTrouble::What what, std::string cause, bool ran_out = false) {
    told = PictureTrouble{what, std::move(cause), 0, ran_out};
    if (trouble) *trouble = told;
    return std::string();
  };
  if (trouble) *trouble = {};
  ImageFetch got = fetch_image(location);
  if (!got.ok()) return fails(PictureTrouble::What::NotHad, got.cause, got.ran_out);
  std::string bytes = std::move(got.bytes);
  const rt::DecodeFailure why = fit_image_to_kind(job, bytes, kind).failure;
  if (bytes.empty()) {
    const std::string cause = rt::decode_failure_text(why);
    return fails(PictureTrouble::What::Unusable, cause.empty() ? "图片过小或无法处理" : cause);
  }
  // Base64 holds no character that JSON escapes, so the member is the template as it stands.
  const std::string members = "\"image\":\"data:image/jpeg;base64," + base64_encode(bytes) + "\"";
  bytes = {};
  std::string refused;
  for (int attempt = 0; attempt < kTriesPerCall; ++attempt) {
    const CallAnswer answer = call_router_api_signed("pdd.goods.image.upload", members);
    std::string url;
    refused = read_image_upload_answer(answer, url);
    if (refused.empty()) return url;
    job.log_line(std::string(kLogPrefix) + refused);
    if (rt::job_stop_requested()) break;
  }
  return fails(PictureTrouble::What::NotUploaded, refused);
}

KindUpload upload_images_of_kind(const PublishJob& job, TextArray& images, std::string_view kind,
                                 const PictureListUse& use) {
  const std::size_t n = images.size();
  const std::size_t limit = upload_limit(kind);
  std::size_t uploaded = 0;
  KindUpload out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string line = log_time_prefix() + " 正在上传" + std::string(kind);
    line += use.label.empty() ? std::to_string(i + 1) + "/" + std::to_string(n) : std::string(use.label);
    job.log_line(line);

    std::string url;
    PictureTrouble why;
    // Only the platform's refusal is tried again: a picture that did not
    // come was already asked for with the transfer's own limits.
    for (int call = 0; call < kCallsPerImage && url.empty(); ++call) {
      url = upload_goods_image(job, images[i], kind, &why);
      if (url.empty() && (rt::job_stop_requested() || why.what != PictureTrouble::What::NotUploaded)) break;
    }
    // The pictures gathered so far go with the stop: a stopped product is not sent.
    if (rt::job_stop_requested()) return {{}, publish_stopped()};
    // A picture that did not come, cannot be used or was not taken ends the
    // list whatever its kind: the product is not sent with another in its
    // place, nor a picture short.
    if (url.empty()) {
      // Pictures that did not come within the item's time are told at the item.
      if (why.ran_out) return {{}, publish_refused(kItemPicturesRanOut)};
      why.position = use.name.empty() ? i + 1 : 0;
      return {{}, publish_refused(picture_trouble_text(use.name.empty() ? kind : use.name, why))};
    }
    ++uploaded;
    out.urls += out.urls.empty() ? url : "," + url;
    if ((limit != 0 && uploaded >= limit) || uploaded >= n) break;
  }
  out.urls = normalize_commas(out.urls);
  if (!use.none_text.empty() && out.urls.find_first_not_of(',') == std::string::npos)
    out.ended = publish_refused(use.none_text);
  return out;
}

}  // namespace lark
