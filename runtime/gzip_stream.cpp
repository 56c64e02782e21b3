#include "runtime/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace rt {

struct GzipStream::State {
  Mode mode;
  z_stream z{};
  bool ok = false;
};

namespace {
// 16 on top of the window size selects the gzip wrapper only: raw deflate or
// zlib data is refused as "not gzip".
constexpr int kGzipWindow = 15 + 16;
}  // namespace

GzipStream::GzipStream(Mode mode) : state_(std::make_unique<State>()) {
  state_->mode = mode;
  if (mode == Mode::inflate)
    state_->ok = inflateInit2(&state_->z, kGzipWindow) == Z_OK;
  else
    state_->ok = deflateInit2(&state_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8,
                              Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipStream::~GzipStream() {
  if (!state_->ok) return;
  if (state_->mode == Mode::inflate)
    inflateEnd(&state_->z);
  else
    deflateEnd(&state_->z);
}

bool GzipStream::ready() const { return state_->ok; }

int GzipStream::step(const unsigned char* in, std::size_t in_len, unsigned char* out, std::size_t out_cap,
                     std::size_t& consumed, std::size_t& produced) {
  consumed = 0;
  produced = 0;
  if (!state_->ok) return -1;
  z_stream& z = state_->z;
  z.next_in = const_cast<unsigned char*>(in);
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in_len, UINT_MAX));
  z.next_out = out;
  z.avail_out = static_cast<uInt>(std::min<std::size_t>(out_cap, UINT_MAX));
  const uInt in_before = z.avail_in, out_before = z.avail_out;
  int rc;
  if (state_->mode == Mode::inflate) {
    rc = inflate(&z, Z_NO_FLUSH);
  } else {
    rc = deflate(&z, in_len == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  consumed = in_before - z.avail_in;
  produced = out_before - z.avail_out;
  if (rc == Z_OK) return 0;
  // Z_BUF_ERROR only says no progress was possible in this step; the caller
  // sees that from the counts and decides.
  if (rc == Z_BUF_ERROR) return 0;
  return rc == Z_STREAM_END ? 1 : -1;
}

}  // namespace rt
