#include "runtime/qt_text.h"

#include "runtime/text.h"

namespace rt {

QString to_qstring(std::string_view gb) {
  const std::u16string u = gb_to_utf16(gb);
  return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string from_qstring(const QString& s) {
  return utf16_to_gb(
      std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
}

}  // namespace rt
