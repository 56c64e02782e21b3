// Units copied at run time, the handlers they share with their templates, and
// panels' background pictures.
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <cstring>

#include "runtime/forms_internal.h"
#include "runtime/qt_text.h"

namespace rt {
namespace detail {
namespace {

// What is bound to one widget; a child object, so it goes with the widget.
class Bindings : public QObject {
 public:
  // Parented to the owner, so Qt deletes it with that widget; the object name is what bindings_of
  // looks for.
  explicit Bindings(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("__rt_bindings")); }
  // One connection per key: rebind disconnects the one stored under a key before storing the new
  // one, so rebinding never stacks handlers.
  std::map<std::string, QMetaObject::Connection> connections;
  // Binders by key; each runs on the template and on every copy, including copies made later.
  std::map<std::string, Binder> binders;
  // Guarded pointers: a deleted copy reads as null here until copies_of prunes it.
  std::vector<QPointer<QWidget>> copies;
};

// Searches direct children only, so a Bindings of some inner widget is never taken for this one's;
// with create false, a widget never bound gives null.
Bindings* bindings_of(QObject* object, bool create) {
  auto* b = object->findChild<Bindings*>(QStringLiteral("__rt_bindings"), Qt::FindDirectChildrenOnly);
  if (!b && create) b = new Bindings(object);
  return b;
}

// Paints a panel's picture after its background is filled and before its frame is drawn.
class BackgroundPainter : public QObject {
 public:
  // Parented to the widget it paints, so it dies with it; the name lets paint_background and
  // make_copy see that a painter is already installed.
  explicit BackgroundPainter(QWidget* widget) : QObject(widget) {
    setObjectName(QStringLiteral("__rt_background"));
  }
  // Always returns false, so the widget still gets its own paint event after the picture is drawn
  // and paints its frame on top.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || watched != parent()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // The picture is read from the "rt_background" property on every paint; a null pixmap leaves
    // the normal painting alone.
    const QPixmap source = w->property("rt_background").value<QPixmap>();
    if (source.isNull()) return false;
    // Rescales only when the picture or the widget size changed; a widget resized from 200x100 to
    // 300x100 rescales once, then reuses scaled_.
    if (scaled_.isNull() || key_ != source.cacheKey() || size_ != w->size()) {
      scaled_ = source.scaled(w->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      key_ = source.cacheKey();
      size_ = w->size();
    }
    QPainter painter(w);
    // Centred: a 400x300 picture in a 200x200 panel scales to 200x150 and is drawn at (0, 25).
    painter.drawPixmap((w->width() - scaled_.width()) / 2, (w->height() - scaled_.height()) / 2, scaled_);
    return false;
  }

 private:
  QPixmap scaled_;
  qint64 key_ = 0;
  QSize size_;
};

// The unit kinds a form may copy: plain units without items of their own.
template <class W>
QWidget* make_widget(QWidget* parent) {
  return new W(parent);
}
using Factory = QWidget* (*)(QWidget*);
// The map is built once; the lookup uses the most derived class name, so a subclass of a listed
// class gets no factory.
Factory factory_for(const QWidget* from) {
  static const std::map<QString, Factory> factories = {
      {QStringLiteral("QWidget"), &make_widget<QWidget>},
      {QStringLiteral("QFrame"), &make_widget<QFrame>},
      {QStringLiteral("QLabel"), &make_widget<QLabel>},
      {QStringLiteral("QCheckBox"), &make_widget<QCheckBox>},
      {QStringLiteral("QRadioButton"), &make_widget<QRadioButton>},
      {QStringLiteral("QPushButton"), &make_widget<QPushButton>},
      {QStringLiteral("QToolButton"), &make_widget<QToolButton>},
      {QStringLiteral("QGroupBox"), &make_widget<QGroupBox>},
      {QStringLiteral("QLineEdit"), &make_widget<QLineEdit>},
      {QStringLiteral("QProgressBar"), &make_widget<QProgressBar>},
  };
  auto it = factories.find(QString::fromLatin1(from->metaObject()->className()));
  return it == factories.end() ? nullptr : it->second;
}

// Units inside a template that a copy takes along: the form's own, not the
// widgets' inner parts (unnamed or "qt_…") nor earlier copies.
bool form_unit(const QWidget* w) {
  // A '#' in the name marks a copy (see copy_name), so copies of copies are never taken along.
  const QString name = w->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !name.contains(QLatin1Char('#')) &&
         !dropped(w);
}

// Both widgets come from the same factory, so every property of from's class exists on to.
void copy_properties(const QWidget* from, QWidget* to) {
  const QMetaObject* meta = from->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    // Only properties a form would save; read-only or computed ones are skipped.
    if (!p.isReadable() || !p.isWritable() || !p.isStored()) continue;
    const char* name = p.name();
    // Window-only properties would give a child window data it never uses.
    if (std::strcmp(name, "objectName") == 0 || std::strcmp(name, "visible") == 0 ||
        std::strncmp(name, "window", 6) == 0)
      continue;
    p.write(to, p.read(from));
  }
  // Qt's internal "_q_" properties are left out, and so is rt_copy, which make_copy sets itself.
  for (const QByteArray& name : from->dynamicPropertyNames())
    if (!name.startsWith("_q_") && name != "rt_copy")
      to->setProperty(name.constData(), from->property(name.constData()));
}

// For example "row" and 3 give "row#3".
QString copy_name(const QString& name, int copy) { return name + QLatin1Char('#') + QString::number(copy); }

// Callers check factory_for(from) first. Names and rt_copy are set after the property copy so they
// overwrite it; share_bindings comes last, so binders run on a copy that already holds its inner
// units.
QWidget* make_copy(QWidget* from, QWidget* parent, int copy, bool with_inside) {
  QWidget* to = factory_for(from)(parent);
  copy_properties(from, to);
  to->setObjectName(copy_name(from->objectName(), copy));
  to->setProperty("rt_copy", copy);
  // The picture itself came with the copied "rt_background" property; only the painter is missing.
  if (from->findChild<BackgroundPainter*>(QStringLiteral("__rt_background"), Qt::FindDirectChildrenOnly))
    paint_background(to);
  if (with_inside) {
    for (QObject* child : from->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // Inner units whose kind cannot be copied are left out of the copy without an error.
      if (!w || !form_unit(w) || !factory_for(w)) continue;
      QWidget* inner = make_copy(w, to, copy, true);
      // isHidden is the unit's own flag, not its visibility through parents, so a unit hidden in
      // the template stays hidden in the copy.
      inner->setVisible(!w->isHidden());
    }
  }
  share_bindings(from, to);
  return to;
}

// Throws UnitError naming the form and the template.
[[noreturn]] void copy_fail(const std::string& form, std::string_view name, const std::string& why) {
  throw UnitError("window \"" + form + "\", unit \"" + std::string(name) + "\": " + why);
}

}  // namespace

// The first time a key is used the stored connection is an empty one, and disconnecting it does
// nothing.
void rebind(QObject* object, const char* key, QMetaObject::Connection connection) {
  auto& slot = bindings_of(object, true)->connections[key];
  QObject::disconnect(slot);
  slot = std::move(connection);
}

// 0 for templates and any widget without rt_copy, since copy numbers start at 1.
int copy_index(const QWidget* widget) { return widget->property("rt_copy").toInt(); }

// A binder stored again under the same key replaces the old one for later copies; what the old one
// did to existing copies stays.
void bind_shared(QWidget* widget, const char* key, Binder binder) {
  Bindings* b = bindings_of(widget, true);
  b->binders[key] = binder;
  binder(widget);
  for (QWidget* copy : copies_of(widget)) binder(copy);
}

// Registers the copy first, then runs every stored binder on it, in key order.
void share_bindings(QWidget* from, QWidget* copy) {
  Bindings* b = bindings_of(from, true);
  b->copies.emplace_back(copy);
  for (const auto& [key, binder] : b->binders) binder(copy);
}

// Prunes deleted copies for good and skips dropped ones that still await deletion.
std::vector<QWidget*> copies_of(QWidget* widget) {
  std::vector<QWidget*> live;
  Bindings* b = bindings_of(widget, false);
  if (!b) return live;
  auto& copies = b->copies;
  copies.erase(
      std::remove_if(copies.begin(), copies.end(), [](const QPointer<QWidget>& c) { return c.isNull(); }),
      copies.end());
  for (const auto& c : copies)
    if (!dropped(c.data())) live.push_back(c.data());
  return live;
}

// Template units moved into a copy have copy number 0 under a parent whose number is not 0; they
// go back beside the dropped copy so its deletion does not take them along.
void mark_dropped(QWidget* widget) {
  widget->hide();
  // Form units moved into a copy (a highlight frame) outlive it, hidden beside it.
  for (QWidget* inner : widget->findChildren<QWidget*>())
    if (form_unit(inner) && copy_index(inner) == 0 && inner->parentWidget() != nullptr &&
        copy_index(inner->parentWidget()) != 0) {
      inner->hide();
      inner->setParent(widget->parentWidget());
    }
  // Gathered after that rescue, so the rescued units keep their names; findChildren descends
  // through every level.
  QList<QWidget*> all = widget->findChildren<QWidget*>();
  all.prepend(widget);
  for (QWidget* w : all) {
    w->setObjectName(QString());  // no longer found by name
    w->setProperty("rt_dropped", true);
    // Keeps the dropped widgets off screen even if something shows them before deleteLater runs.
    w->setAttribute(Qt::WA_DontShowOnScreen);
  }
  // Deleted later: it may be in the middle of its own event.
  widget->deleteLater();
}

// Installs at most one painter per widget, however often it is called.
void paint_background(QWidget* widget) {
  if (widget->findChild<BackgroundPainter*>(QStringLiteral("__rt_background"), Qt::FindDirectChildrenOnly))
    return;
  widget->installEventFilter(new BackgroundPainter(widget));
}

}  // namespace detail

Unit Window::copy_unit(std::string_view template_name, int copy) const {
  return copy_unit(template_name, copy, CopyOptions{});
}

// The work runs on the window thread; problems are collected there and thrown afterwards on the
// caller's thread. A closing window or a vanished container yields a unit with no widget, not an
// error.
Unit Window::copy_unit(std::string_view template_name, int copy, CopyOptions options) const {
  if (!core_) throw UnitError("unit \"" + std::string(template_name) + "\" asked of an empty window handle");
  // 0 is the number copy_index gives templates, so it cannot name a copy.
  if (copy < 1) detail::copy_fail(core_->form, template_name, "copy numbers start at 1");
  auto unit = std::make_shared<detail::UnitCore>();
  unit->form = core_->form;
  unit->name = std::string(template_name);
  std::shared_ptr<const detail::UnitCore> container =
      options.container ? UnitAccess::core(*options.container) : nullptr;
  std::string problem;
  detail::run_blocking([&] {
    QWidget* top = core_->widget.data();
    // The unit's widget stays null, so later calls on it find nothing.
    if (!top || core_->closing) return;  // a destroyed window's copies do nothing
    auto* from = top->findChild<QWidget*>(to_qstring(template_name));
    if (!from) {
      problem = "no such unit";
      return;
    }
    if (!detail::factory_for(from)) {
      problem = std::string("a ") + from->metaObject()->className() + " cannot be copied";
      return;
    }
    QWidget* parent = from->parentWidget();
    if (container) {
      parent = detail::widget_as<QWidget>(container);
      if (!parent) return;  // the container is gone: so is the copy
      // A container inside the template, or the template itself, would make the copy part of what
      // it copies.
      if (parent->window() != top || parent == from || from->isAncestorOf(parent)) {
        problem = "cannot be copied into \"" + container->name + "\"";
        return;
      }
    }
    // Copying under a number already used drops the earlier copy: copying "row" as 2 twice leaves
    // one "row#2".
    if (auto* earlier = top->findChild<QWidget*>(detail::copy_name(from->objectName(), copy)))
      detail::mark_dropped(earlier);
    QWidget* made = detail::make_copy(from, parent, copy, options.with_units_inside);
    // Copies start hidden; the caller shows them when they are ready.
    made->hide();
    unit->widget = made;
  });
  if (!problem.empty()) detail::copy_fail(core_->form, template_name, problem);
  return UnitAccess::make<Unit>(unit);
}

// Posted without waiting; the lambda holds the core, so it works after the handle is gone. Only
// live copies are dropped, and the template stays.
void Window::destroy_copies(std::string_view template_name) const {
  if (!core_) return;
  detail::post([core = core_, name = to_qstring(template_name)] {
    QWidget* top = core->widget.data();
    QWidget* from = top ? top->findChild<QWidget*>(name) : nullptr;
    if (!from) return;
    for (QWidget* copy : detail::copies_of(from)) detail::mark_dropped(copy);
  });
}

}  // namespace rt
