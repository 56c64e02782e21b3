/*
 * Runs gzip streams through rt::GzipStream in fixed-size pieces. load checks once whether an
 * inflate stream can be made. decompress and compress both feed the whole input through
 * run_stream, which caps the output at kMaxOutput.
 */
#include "foundation/gzip_codec.h"

#include <algorithm>

#include "runtime/gzip_stream.h"

namespace lark {
namespace {

std::string run_stream(rt::GzipStream::Mode mode, const std::string& data) {
  std::string result;
  rt::GzipStream stream(mode);
  if (!stream.ready()) return result;
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  unsigned char out[GzipCodec::kPieceSize];
  std::size_t read = 0;
  for (;;) {
    // Each step offers at most kPieceSize input bytes, starting where the last step stopped.
    // Output beyond the room left under kMaxOutput is dropped and ends the loop, so the result
    // never passes 64 MiB.
    const std::size_t piece = std::min(GzipCodec::kPieceSize, data.size() - read);
    std::size_t consumed = 0, produced = 0;
    const int rc = stream.step(in + read, piece, out, sizeof out, consumed, produced);
    const std::size_t room = GzipCodec::kMaxOutput - result.size();
    result.append(reinterpret_cast<const char*>(out), std::min(produced, room));
    read += consumed;
    if (rc != 0 || produced > room) break;
    // Input used up without an end marker: another step would change nothing.
    if (consumed == 0 && produced == 0) break;
  }
  return result;
}

}  // namespace

bool GzipCodec::load() {
  rt::GzipStream probe(rt::GzipStream::Mode::inflate);
  ready_ = probe.ready();
  return ready_;
}

std::string GzipCodec::decompress(const std::string& data) const {
  if (!ready_) return {};
  return run_stream(rt::GzipStream::Mode::inflate, data);
}

std::string GzipCodec::compress(const std::string& data) const {
  if (!ready_) return {};
  return run_stream(rt::GzipStream::Mode::deflate, data);
}

}  // namespace lark
