// What the encoding guess (runtime/text_encodings.cpp) takes from the
// character weights (runtime/text_weights.cpp); no other code includes it.
#pragma once

#include <cstddef>
#include <vector>

namespace rt::text_weights {

bool ascii_lower(char32_t c);
bool ascii_upper(char32_t c);
bool ascii_digit(char32_t c);
bool accented(char32_t c);
bool letter(char32_t c);
bool cjk_punctuation(char32_t c);
bool han(char32_t c);
bool chinese(char32_t c);
bool everyday_chinese(char32_t c);
bool seller_character(char32_t c);
bool letter_or_sign(char32_t c);
bool script_character(char32_t c);
bool scattered_letters(const std::vector<char32_t>& cs);
int cost(const std::vector<char32_t>& cs, std::size_t i, bool utf8);
long long weigh(const std::vector<char32_t>& cs, bool utf8);
int lone_character_first(const std::vector<char32_t>& utf8, const std::vector<char32_t>& gb18030);

}  // namespace rt::text_weights
