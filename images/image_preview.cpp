/*
 * Re-encodes pictures as smaller JPEG previews and fills the two preview boxes from window jobs. A
 * request reads the shared preview location, takes a fresh ticket for its box and starts a job
 * that fetches, compresses and delivers the bytes. The job compares its ticket with the box's
 * latest both during the fetch and at delivery, so a newer request for the same box cuts the older
 * fetch short and keeps its bytes out of the box.
 */
#include "images/image_preview.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "images/gdip_image.h"
#include "images/image_pipeline.h"
#include "runtime/guarded.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

rt::Guarded<std::string> g_preview_location;

// One per box: the newest request's ticket, and the jobs still running for it.
struct PreviewBox {
  std::atomic<std::uint64_t> latest{0};
  rt::Guarded<std::vector<rt::Job>> jobs;
};
PreviewBox g_boxes[2];

constexpr const char* kBoxNames[2] = {"图片框_主图预览", "图片框_详情图预览"};

}  // namespace

// Whole KB by integer division: 1,600,000 bytes gives 1562 KB, which is at least 1500, so quality
// 30.
int preview_quality(std::size_t byte_count) {
  const std::size_t kb = byte_count / 1024;
  if (kb >= 2000) return 20;
  if (kb >= 1500) return 30;
  if (kb < 100) return 50;
  return 40;
}

std::string compress_image_for_preview(std::string& picture) {
  const int quality = preview_quality(picture.size());
  GdipImage image;
  image.load_bytes(picture);
  picture = image.save_bytes(kEncoderJpeg, quality);
  return picture;
}

void set_preview_image_location(std::string_view location) { g_preview_location.set(std::string(location)); }

std::string preview_image_location() { return g_preview_location.get(); }

void show_image_preview_thread(const rt::Window& window, int target) {
  const std::string requested = g_preview_location.get();
  if (requested.empty()) return;
  const int index = target == 0 ? 0 : 1;
  // Pre-increment, so the first ticket is 1 and the box's initial 0 matches no request.
  const std::uint64_t ticket = ++g_boxes[index].latest;
  rt::Job job = window.start_job([window, index, ticket, requested] {
    PreviewBox& box = g_boxes[index];
    auto superseded = [&box, ticket] { return box.latest.load() != ticket; };
    // A newer request for this box ends this fetch the way a stop would.
    rt::JobStopScope scope(
        [outer = rt::job_stop_check(), superseded] { return superseded() || (outer && outer()); });
    std::string location = requested;
    std::string bytes = load_image_bytes(location);
    // The fetch may have completed the address; it is stored back only while the shared location
    // still holds the request, so a newer location is never overwritten.
    if (location != requested) {
      g_preview_location.with([&](std::string& held) {
        if (held == requested) held = location;
      });
    }
    if (superseded()) return;
    compress_image_for_preview(bytes);
    rt::job_deliver([window, index, ticket, bytes] {
      // Checked again on delivery: a newer request may have started after the compression.
      if (g_boxes[index].latest.load() != ticket) return;
      rt::PictureBox picture = window.picture_box(kBoxNames[index]);
      if (bytes.empty())
        picture.clear_image();
      else
        picture.set_image(bytes);
    });
  });
  // Handles of ended jobs go; dropping a running one would wait for it.
  g_boxes[index].jobs.with([&](std::vector<rt::Job>& jobs) {
    std::erase_if(jobs, [](const rt::Job& j) { return !j.running(); });
    jobs.push_back(std::move(job));
  });
}

}  // namespace lark
