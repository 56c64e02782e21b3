// What the publishing tests share: a job whose log is recorded,
// the loopback open platform, and a loopback picture host at a real host name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/codings.h"
#include "publish/publish_job.h"
#include "runtime/image.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_open_platform.h"

namespace publishtest {

inline constexpr const char* kImageHost = "img.alicdn.com";

// The log lines (without their CR LF) of one job.
class RecordingJob {
 public:
  lark::PublishJob job(bool fast_upload = false) {
    return lark::PublishJob{
        .log =
            [this](std::string_view text) {
              std::lock_guard<std::mutex> guard(lock_);
              std::string line(text);
              if (line.ends_with("\r\n")) line.resize(line.size() - 2);
              lines_.push_back(line);
            },
        .fast_upload = fast_upload,
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // Lines that are exactly `text`.
  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const std::string& line : lines()) n += line == text;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A picture with a soft pattern; `texture` adds fine detail that JPEG
// cannot squeeze (0 for none, up to 255).
inline rt::Picture pattern(int width, int height, int texture = 0) {
  rt::Picture p;
  p.width = width;
  p.height = height;
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = texture ? static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(texture)) : 0;
      p.rgba.push_back(static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF));
      p.rgba.push_back(static_cast<std::uint8_t>((y * 255 / height + noise) & 0xFF));
      p.rgba.push_back(static_cast<std::uint8_t>((128 + noise) & 0xFF));
      p.rgba.push_back(0xFF);
    }
  return p;
}

inline std::string jpeg(int width, int height, int texture = 0) {
  return rt::encode_image(pattern(width, height, texture), rt::ImageEncoding::jpeg, 95);
}

inline void picture_size(const std::string& bytes, int& width, int& height) {
  rt::Picture p;
  width = height = 0;
  if (rt::decode_image(bytes, p)) {
    width = p.width;
    height = p.height;
  }
}

// The platform and the picture host of one test. Every request the platform
// gets must pass its checks unless the test clears `expect_accepted`.
class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.start();
    images_.add_host(kImageHost);
    images_.start();
  }
  void TearDown() override {
    if (!expect_accepted) return;
    for (const auto& r : platform_.requests()) EXPECT_TRUE(r.accepted()) << r.method << ": " << r.verdict;
  }

  // https://img.alicdn.com/<name> answering `reply`.
  std::string serve(const std::string& name, testsupport::FakeReply reply) {
    images_.on("GET", kImageHost, "/" + name, std::move(reply));
    return std::string("https://") + kImageHost + "/" + name;
  }
  std::string serve_jpeg(const std::string& name, int width = 300, int height = 300) {
    return serve(name, testsupport::FakeReply{.body = jpeg(width, height), .content_type = "image/jpeg"});
  }

  testsupport::FakeOpenPlatform platform_;
  testsupport::FakeHttpServer images_{testsupport::FakeHttpServer::Https};
  RecordingJob recorder_;
  bool expect_accepted = true;
};

}  // namespace publishtest
