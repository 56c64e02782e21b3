// Gzip (RFC 1952) streams in steps, the way the codec drives them: each step
// takes some input and fills some output, and says whether to go on.
#pragma once

#include <cstddef>
#include <memory>

namespace rt {

class GzipStream {
 public:
  enum class Mode { inflate, deflate };
  explicit GzipStream(Mode mode);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // False when the stream could not be set up (no memory).
  bool ready() const;

  // One step. Inflating, the input must be gzip; the result is 0 while the
  // stream goes on and non-zero once it has ended (end marker, or data that
  // is not gzip or is damaged). Deflating, an empty input finishes the stream
  // and the result turns non-zero once the end has been written.
  int step(const unsigned char* in, std::size_t in_len, unsigned char* out, std::size_t out_cap,
           std::size_t& consumed, std::size_t& produced);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rt
