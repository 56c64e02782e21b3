// The QString bridge for the forms layer. Only runtime code includes Qt.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace rt {

QString to_qstring(std::string_view gb);
std::string from_qstring(const QString& s);

}  // namespace rt
