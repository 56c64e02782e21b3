#include "runtime/qt_text.h"

#include <algorithm>
#include <cstring>

#include "runtime/text.h"

namespace rt {

QString to_qstring(std::string_view gb) {
  // Numbers, prices, keys and addresses are plain ASCII: nothing to convert.
  if (std::all_of(gb.begin(), gb.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return QString::fromLatin1(gb.data(), static_cast<qsizetype>(gb.size()));
  // Lists fill with many thousand cells at a time: one conversion buffer per thread serves them all.
  thread_local std::string utf16;
  convert_encoding_into(gb, "GB18030", "UTF-16LE", utf16);
  QString s(static_cast<qsizetype>(utf16.size() / 2), Qt::Uninitialized);
  std::memcpy(s.data(), utf16.data(), static_cast<std::size_t>(s.size()) * 2);
  if (utf16.capacity() > (std::size_t{1} << 20)) std::string().swap(utf16);
  return s;
}

std::string from_qstring(const QString& s) {
  return utf16_to_gb(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
}

}  // namespace rt
