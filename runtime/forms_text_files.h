// Text files a seller supplies, read where the seller can be asked: when the
// bytes read nearly as well in another encoding, the seller sees what was
// read before anything uses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/forms.h"
#include "runtime/text.h"

namespace rt {

// The bytes of the file `path` read in their own encoding; a doubtful
// reading is shown with the other one, and the seller's answer decides.
DecodedTextFile confirm_text_reading(std::string_view bytes, std::string_view path,
                                     const Window* owner = nullptr);

// A reading as confirm_text_reading settles it, and whether it rests on the
// seller's answer (given now, or kept from an earlier time for these bytes).
struct SellerTextReading {
  DecodedTextFile read;
  bool answered = false;
};
SellerTextReading settle_text_reading(std::string_view bytes, std::string_view path,
                                      const Window* owner = nullptr);
// Takes back the answer kept for these bytes and asks the question again;
// the new answer is kept in its place.
SellerTextReading ask_text_reading_again(std::string_view bytes, std::string_view path,
                                         const Window* owner = nullptr);

// The file last chosen at one place of a window, shown there with a note and
// a button while its reading rests on the seller's answer: an answer given
// by mistake (Enter on a garbled reading) is otherwise kept for good, and
// the seller must be able to see it and ask for the question again where
// the file was chosen.
class ChosenTextFile {
 public:
  ChosenTextFile() = default;
  ChosenTextFile(Label note, Button again) : note_(std::move(note)), again_(std::move(again)) {}
  // Reads `bytes` of `path` (settle_text_reading) and shows or hides the note.
  DecodedTextFile read(std::string path, std::string bytes, const Window* owner);
  // The button's action: the question again for the same bytes, the note
  // updated; nullopt when no file is shown.
  std::optional<DecodedTextFile> ask_again(const Window* owner);

 private:
  void show(const SellerTextReading& reading);
  Label note_;
  Button again_;
  std::string path_, bytes_;
};
// The same for the file itself; false (and `out` empty) when it cannot be read.
bool read_seller_text_file(std::string_view path, std::string& out, const Window* owner = nullptr);
std::string read_seller_text_file(std::string_view path,
                                  const Window* owner = nullptr);  // empty when missing

}  // namespace rt
