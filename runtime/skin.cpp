/*
 * Loads numbered style sheets from the compiled-in resources and applies them to the whole
 * application; window transparency goes straight to the window.
 */
#include "runtime/skin.h"

#include <QApplication>
#include <QFile>

#include "runtime/forms_internal.h"

namespace rt {
namespace {
QString skin_path(int n) { return QStringLiteral(":/forms/skin%1.qss").arg(n); }
}  // namespace

bool has_skin(int n) { return QFile::exists(skin_path(n)); }

bool apply_skin(int n) {
  QFile file(skin_path(n));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString sheet = QString::fromUtf8(file.readAll());
  // apply_skin returns true once the file has been read; the sheet itself is set inside the posted
  // task, and only when a QApplication exists.
  detail::post([sheet] {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(sheet);
  });
  return true;
}

void set_window_alpha(Window& window, int alpha) { window.set_opacity(alpha); }

}  // namespace rt
