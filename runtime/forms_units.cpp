/*
 * Wraps Qt widgets as the program's units (plain units, buttons, check boxes, edit boxes, labels,
 * links, pictures, panels, bars, tabs, combos and date pickers). Each method reaches its widget
 * through detail::get, which returns a value and falls back to the given default when no widget of
 * that type is reached, or through detail::act, which returns nothing. Event handlers are attached
 * with bind_unit and rebind under one name per event. A Programmatic guard marks changes made by
 * code, so handlers wrapped by user_only, or that test detail::programmatic(), skip them. Text
 * crosses as std::string through to_qstring and from_qstring, and multi-line text is converted
 * between CR LF and "\n".
 */
#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>

#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_internal.h"
#include "runtime/image.h"
#include "runtime/qt_text.h"

namespace rt {

using detail::act;
using detail::bind_unit;
using detail::get;
using detail::Programmatic;
using detail::rebind;

namespace {

// Multi-line units speak CR LF to the program and "\n" to the window system.
QString to_lines(std::string_view text) {
  // Only "\r\n" pairs are replaced, so a lone "\r" reaches the widget unchanged. For example,
  // "a\r\nb" becomes "a\nb".
  QString s = to_qstring(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}
// Every "\n" becomes "\r\n", so text read back from a multi-line unit always uses CR LF. For
// example, "a\nb" becomes "a\r\nb".
std::string from_lines(QString s) {
  s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return from_qstring(s);
}

// A handler bound to a signal that code also fires: it runs only for the user.
template <class... A>
auto user_only(std::function<void(A...)> handler) {
  // The check runs when the signal fires, not when the handler is bound. A change made while a
  // Programmatic guard is alive is therefore filtered out, and an empty handler is skipped as
  // well.
  return [handler](A... args) {
    if (!detail::programmatic() && handler) handler(args...);
  };
}

// Views and edit boxes draw their text on the base colour; the rest on the window colour.
bool draws_on_base(QWidget* w) {
  // QAbstractScrollArea covers multi-line edits and views. QLineEdit is not a scroll area, so it
  // is named on its own. The colour getters use this to read the palette role the widget actually
  // paints with.
  return qobject_cast<QAbstractScrollArea*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr;
}

void set_colour(QWidget* w, std::uint32_t colour, bool background) {
  QPalette pal = w->palette();
  const QColor c = detail::to_qcolor(colour);
  // Both roles of each pair are set, so text_colour and background_colour read back the value just
  // set whatever kind the widget is. Without auto-fill, a plain widget would not paint its Window
  // colour.
  if (background) {
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    w->setAutoFillBackground(true);
  } else {
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
  }
  w->setPalette(pal);
}

}  // namespace

// ---- Unit ----

bool Unit::valid() const {
  // True only when get reaches a QWidget for this core, because the fallback is false.
  return get<QWidget>(core_, false, [](QWidget*) { return true; });
}
const std::string& Unit::name() const {
  // The method returns a reference, so a null core needs an empty string that outlives the call.
  static const std::string empty;
  return core_ ? core_->name : empty;
}
bool Unit::visible() const {
  // Visibility is checked relative to the unit's own window. A unit on a window not yet shown
  // still reads as visible unless it or a parent is hidden.
  return get<QWidget>(core_, false, [](QWidget* w) { return w->isVisibleTo(w->window()); });
}
void Unit::set_visible(bool on) {
  act<QWidget>(core_, [on](QWidget* w) { w->setVisible(on); });
}
bool Unit::enabled() const {
  return get<QWidget>(core_, false, [](QWidget* w) { return w->isEnabled(); });
}
void Unit::set_enabled(bool on) {
  act<QWidget>(core_, [on](QWidget* w) { w->setEnabled(on); });
}
void Unit::set_focus() {
  act<QWidget>(core_, [](QWidget* w) { w->setFocus(Qt::OtherFocusReason); });
}
void Unit::set_text_colour(std::uint32_t colour) {
  act<QWidget>(core_, [colour](QWidget* w) { set_colour(w, colour, false); });
}
void Unit::set_background_colour(std::uint32_t colour) {
  act<QWidget>(core_, [colour](QWidget* w) { set_colour(w, colour, true); });
}
std::uint32_t Unit::text_colour() const {
  // Reads the same role that set_text_colour wrote for this kind of widget. Gives 0 when no widget
  // is reached.
  return get<QWidget>(core_, std::uint32_t{0}, [](QWidget* w) {
    return detail::from_qcolor(w->palette().color(draws_on_base(w) ? QPalette::Text : QPalette::WindowText));
  });
}
std::uint32_t Unit::background_colour() const {
  return get<QWidget>(core_, std::uint32_t{0}, [](QWidget* w) {
    return detail::from_qcolor(w->palette().color(draws_on_base(w) ? QPalette::Base : QPalette::Window));
  });
}
void Unit::set_tooltip(std::string_view text) {
  act<QWidget>(core_, [t = to_qstring(text)](QWidget* w) { w->setToolTip(t); });
}
void Unit::set_hand_cursor(bool on) {
  act<QWidget>(core_, [on](QWidget* w) {
    if (on)
      w->setCursor(Qt::PointingHandCursor);
    else
      w->unsetCursor();
  });
}
bool Unit::hand_cursor() const {
  return get<QWidget>(core_, false, [](QWidget* w) { return w->cursor().shape() == Qt::PointingHandCursor; });
}
int Unit::left() const {
  return get<QWidget>(core_, 0, [](QWidget* w) { return w->x(); });
}
int Unit::top() const {
  return get<QWidget>(core_, 0, [](QWidget* w) { return w->y(); });
}
int Unit::width() const {
  return get<QWidget>(core_, 0, [](QWidget* w) { return w->width(); });
}
int Unit::height() const {
  return get<QWidget>(core_, 0, [](QWidget* w) { return w->height(); });
}
void Unit::move(int left, int top, int width, int height) {
  // Coordinates are relative to the parent widget.
  act<QWidget>(core_, [=](QWidget* w) { w->setGeometry(left, top, width, height); });
}
void Unit::set_width(int width) {
  // setFixedWidth sets both the minimum and maximum width to this value.
  act<QWidget>(core_, [width](QWidget* w) { w->setFixedWidth(width); });
}
void Unit::move_into(const Unit& container, int left, int top) {
  act<QWidget>(core_, [target = container.core_, left, top](QWidget* w) {
    QWidget* parent = detail::widget_as<QWidget>(target);
    // Refuses a container in another window, the unit itself, or one of its own descendants, since
    // moving into a descendant would make the parent chain loop. In any of these cases the unit
    // stays where it is.
    if (!parent || parent->window() != w->window() || parent == w || w->isAncestorOf(parent)) return;
    // setParent hides the widget, so its explicit hidden state is taken first and restored after
    // the move.
    const bool shown = !w->isHidden();
    w->setParent(parent);  // leaves it hidden
    w->move(left, top);
    w->setVisible(shown);
  });
}
void Unit::on_right_click(std::function<void(Point)> handler) {
  // Adapts a handler that takes only a point by dropping the copy number.
  on_right_click(std::function<void(int, Point)>([handler](int, Point p) {
    if (handler) handler(p);
  }));
}
void Unit::on_right_click(std::function<void(int, Point)> handler) {
  bind_unit<QWidget>(core_, "right_click", [handler](QWidget* w) {
    // With CustomContextMenu, Qt emits customContextMenuRequested instead of showing its own menu.
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    rebind(w, "right_click",
           QObject::connect(w, &QWidget::customContextMenuRequested, w, [w, handler](const QPoint&) {
             // The signal's point is in widget coordinates. The handler instead gets the global
             // cursor position at the moment of the request.
             const QPoint p = QCursor::pos();
             if (handler) handler(detail::copy_index(w), Point{p.x(), p.y()});
           }));
  });
}
namespace {
// The handler, or nothing, taking the copy number it does not need.
std::function<void(int)> ignoring_copy(std::function<void()> handler) {
  // An empty handler gives an empty function, not a wrapper that would test as set.
  if (!handler) return {};
  return [handler](int) { handler(); };
}
}  // namespace
void Unit::on_left_down(std::function<void()> handler) { on_left_down(ignoring_copy(std::move(handler))); }
void Unit::on_left_down(std::function<void(int)> handler) {
  // The handler is stored in the widget's mouse handler record rather than connected to a signal.
  // Assigning it replaces any handler set before.
  bind_unit<QWidget>(core_, "left_down",
                     [handler](QWidget* w) { detail::mouse_handlers(w).left_down = handler; });
}

void Unit::on_wheel(std::function<void(int)> handler) {
  bind_unit<QWidget>(core_, "wheel", [handler](QWidget* w) { detail::watch_wheel(w, handler); });
}

// ---- Button ----

std::string Button::text() const {
  return get<QAbstractButton>(core_, std::string(),
                              [](QAbstractButton* b) { return from_qstring(b->text()); });
}
void Button::set_text(std::string_view text) {
  act<QAbstractButton>(core_, [t = to_qstring(text)](QAbstractButton* b) { b->setText(t); });
}
namespace {
void bind_button_click(const std::shared_ptr<const detail::UnitCore>& core,
                       std::function<void(int)> handler) {
  // Shared by Button and CheckBox, since both are QAbstractButton. Qt emits clicked for user
  // clicks but not for setChecked, so set_checked does not reach these handlers.
  bind_unit<QAbstractButton>(core, "click", [handler](QAbstractButton* b) {
    rebind(b, "click", QObject::connect(b, &QAbstractButton::clicked, b, [b, handler] {
             if (handler) handler(detail::copy_index(b));
           }));
  });
}
}  // namespace
void Button::on_click(std::function<void()> handler) {
  bind_button_click(core_, ignoring_copy(std::move(handler)));
}
void Button::on_click(std::function<void(int)> handler) { bind_button_click(core_, std::move(handler)); }

// ---- CheckBox / Radio ----

std::string CheckBox::text() const {
  return get<QAbstractButton>(core_, std::string(),
                              [](QAbstractButton* b) { return from_qstring(b->text()); });
}
void CheckBox::set_text(std::string_view text) {
  act<QAbstractButton>(core_, [t = to_qstring(text)](QAbstractButton* b) { b->setText(t); });
}
bool CheckBox::checked() const {
  return get<QAbstractButton>(core_, false, [](QAbstractButton* b) { return b->isChecked(); });
}
void CheckBox::set_checked(bool on) {
  act<QAbstractButton>(core_, [on](QAbstractButton* b) {
    // Marks the state change as made by code, for handlers that test detail::programmatic().
    Programmatic guard;
    b->setChecked(on);
  });
}
void CheckBox::on_click(std::function<void()> handler) {
  bind_button_click(core_, ignoring_copy(std::move(handler)));
}
void CheckBox::on_click(std::function<void(int)> handler) { bind_button_click(core_, std::move(handler)); }

// ---- EditBox ----

std::string EditBox::text() const {
  return get<QWidget>(core_, std::string(), [](QWidget* w) {
    // The widget's actual class decides how text is read. Only the multi-line kinds go through
    // from_lines; any other widget gives an empty string.
    if (auto* line = qobject_cast<QLineEdit*>(w)) return from_qstring(line->text());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return from_lines(plain->toPlainText());
    if (auto* rich = qobject_cast<QTextEdit*>(w)) return from_lines(rich->toPlainText());
    return std::string();
  });
}
void EditBox::set_text(std::string_view text) {
  act<QWidget>(core_, [t = to_lines(text)](QWidget* w) {
    // setPlainText emits textChanged, and the guard keeps the user_only edited handlers below from
    // seeing it.
    Programmatic guard;
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(t);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->setPlainText(t);
    if (auto* rich = qobject_cast<QTextEdit*>(w)) rich->setPlainText(t);
  });
}
namespace {
void append_to(QWidget* w, const QString& t) {
  Programmatic guard;
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    // A line edit has no document, so the whole text is replaced with the old text plus the new.
    line->setText(line->text() + t);
    return;
  }
  // QPlainTextEdit and QTextEdit share these calls but not a base class, so a generic lambda
  // serves both. Inserting at the end cursor adds no paragraph break of its own. Scrolling to the
  // maximum keeps the newest output in view.
  auto append = [&](auto* box) {
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(t);
    if (auto* bar = box->verticalScrollBar()) bar->setValue(bar->maximum());
  };
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) append(plain);
  if (auto* rich = qobject_cast<QTextEdit*>(w)) append(rich);
}
}  // namespace
void EditBox::append_line(std::string_view text) {
  // The "\n" is added after conversion, so the widget shows a line break and text() reads it back
  // as CR LF.
  act<QWidget>(core_, [t = to_lines(text) + QLatin1Char('\n')](QWidget* w) { append_to(w, t); });
}
void EditBox::append_text(std::string_view text) {
  act<QWidget>(core_, [t = to_lines(text)](QWidget* w) { append_to(w, t); });
}
bool EditBox::read_only() const {
  return get<QWidget>(core_, false, [](QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->isReadOnly();
    if (auto* rich = qobject_cast<QTextEdit*>(w)) return rich->isReadOnly();
    return false;
  });
}
void EditBox::set_read_only(bool on) {
  act<QWidget>(core_, [on](QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->setReadOnly(on);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->setReadOnly(on);
    if (auto* rich = qobject_cast<QTextEdit*>(w)) rich->setReadOnly(on);
  });
}
namespace {

void replace_validator(QLineEdit* line, QValidator* validator) {
  // The old validator is deleted only when this line edit owns it. Deletion is deferred with
  // deleteLater rather than done at once. Validators made in this file are always parented to the
  // line edit.
  QValidator* old = const_cast<QValidator*>(line->validator());
  line->setValidator(validator);
  if (old && old->parent() == line) old->deleteLater();
}

// Asks the program's rule about each text typing would leave in the box.
class CheckValidator : public QValidator {
 public:
  CheckValidator(std::function<bool(std::string_view)> may_hold, QObject* parent)
      : QValidator(parent), may_hold_(std::move(may_hold)) {}
  // Returns only Acceptable or Invalid, never Intermediate, so each text that a keystroke would
  // produce must pass the rule on its own. For example, a rule that demands at least three
  // characters rejects "a", and nothing can be typed into an empty box.
  State validate(QString& input, int&) const override {
    return may_hold_(from_qstring(input)) ? Acceptable : Invalid;
  }

 private:
  std::function<bool(std::string_view)> may_hold_;
};

}  // namespace

void EditBox::set_input_filter(InputFilter filter) {
  act<QLineEdit>(core_, [filter](QLineEdit* line) {
    // AnyText removes the validator entirely.
    if (filter == InputFilter::AnyText) return replace_validator(line, nullptr);
    // QRegularExpressionValidator matches the whole text. Decimal accepts "", ".", "12." and
    // "12.5" but rejects "1.2.3" and "-1". The other filter accepts digits only.
    const QString pattern =
        filter == InputFilter::Decimal ? QStringLiteral("[0-9]*\\.?[0-9]*") : QStringLiteral("[0-9]*");
    replace_validator(line, new QRegularExpressionValidator(QRegularExpression(pattern), line));
  });
}
void EditBox::set_input_check(std::function<bool(std::string_view)> may_hold) {
  act<QLineEdit>(core_, [may_hold = std::move(may_hold)](QLineEdit* line) {
    // An empty rule removes the validator. Either way, it replaces whatever filter or check was
    // set before.
    replace_validator(line, may_hold ? new CheckValidator(may_hold, line) : nullptr);
  });
}
bool EditBox::multi_line() const {
  // Any widget that is not a QLineEdit counts as multi-line. When no widget is reached, the result
  // is false.
  return get<QWidget>(core_, false, [](QWidget* w) { return qobject_cast<QLineEdit*>(w) == nullptr; });
}
int EditBox::line_count() const {
  // Counts CR LF pairs plus one, and a trailing CR LF does not open a new line. For example, ""
  // gives 0, "a" gives 1, "a\r\nb" gives 2, "a\r\n" gives 1 and "\r\n" gives 1.
  const std::string t = text();
  if (t.empty()) return 0;
  int n = 1;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == '\r' && t[i + 1] == '\n') ++n;
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) --n;
  return n;
}
void EditBox::select_all() {
  act<QWidget>(core_, [](QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->selectAll();
    if (auto* rich = qobject_cast<QTextEdit*>(w)) rich->selectAll();
  });
}
void EditBox::on_edited(std::function<void()> handler) {
  bind_unit<QWidget>(core_, "edited", [handler](QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      // Qt emits textEdited only for user edits, so the line edit needs no filter. The text edits
      // have only textChanged, which code changes also fire, so their handlers are wrapped by
      // user_only.
      rebind(w, "edited", QObject::connect(line, &QLineEdit::textEdited, line, [handler](const QString&) {
               if (handler) handler();
             }));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      rebind(w, "edited", QObject::connect(plain, &QPlainTextEdit::textChanged, plain, user_only(handler)));
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      rebind(w, "edited", QObject::connect(rich, &QTextEdit::textChanged, rich, user_only(handler)));
    }
  });
}
void EditBox::on_return(std::function<void()> handler) {
  bind_unit<QLineEdit>(core_, "return", [handler](QLineEdit* line) {
    rebind(line, "return", QObject::connect(line, &QLineEdit::returnPressed, line, [handler] {
             if (handler) handler();
           }));
  });
}

// ---- Label / Hyperlink / PictureBox ----

std::string Label::text() const {
  // Label text is read back with CR LF line breaks, like edit boxes.
  return get<QLabel>(core_, std::string(), [](QLabel* l) { return from_lines(l->text()); });
}
void Label::set_text(std::string_view text) {
  act<QLabel>(core_, [t = to_lines(text)](QLabel* l) { l->setText(t); });
}
void Label::on_click(std::function<void()> handler) { on_click(ignoring_copy(std::move(handler))); }
void Label::on_click(std::function<void(int)> handler) {
  // Stored in the mouse handler record like left_down, so assigning it replaces any earlier click
  // handler.
  bind_unit<QLabel>(core_, "click", [handler](QLabel* l) { detail::mouse_handlers(l).click = handler; });
}
void Label::on_double_click(std::function<void()> handler) {
  bind_unit<QLabel>(core_, "double_click", [h = ignoring_copy(std::move(handler))](QLabel* l) {
    detail::mouse_handlers(l).double_click = h;
  });
}

std::string Hyperlink::url() const {
  // Returns the address kept by set_link in the rt_url property, not the text of the anchor.
  return get<QLabel>(core_, std::string(),
                     [](QLabel* l) { return from_qstring(l->property("rt_url").toString()); });
}
void Hyperlink::set_link(std::string_view caption, std::string_view url) {
  act<QLabel>(core_, [c = to_qstring(caption), u = to_qstring(url)](QLabel* l) {
    // Both caption and address are HTML-escaped, so characters such as & or < in either do not
    // break the anchor markup.
    l->setProperty("rt_url", u);
    l->setTextFormat(Qt::RichText);
    // Qt does not open links itself here; the linkActivated connection below passes the href to
    // open_url.
    l->setOpenExternalLinks(false);
    l->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(u.toHtmlEscaped(), c.toHtmlEscaped()));
  });
  bind_unit<QLabel>(core_, "link", [](QLabel* l) {
    rebind(l, "link", QObject::connect(l, &QLabel::linkActivated, l, [](const QString& link) {
             open_url(from_qstring(link));
           }));
  });
}

namespace {
void show_pixmap(QLabel* l, const QPixmap& pm) {
  // The full pixmap is kept in rt_pixmap, so set_scaled can re-fit from the original rather than
  // from an already-scaled copy. The scaling uses the label's size at this moment.
  l->setProperty("rt_pixmap", pm);
  if (pm.isNull()) {
    l->clear();
  } else if (l->property("rt_unscaled").toBool()) {
    l->setPixmap(pm);
  } else {
    l->setPixmap(pm.scaled(l->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
}
}  // namespace

bool PictureBox::set_image(std::string_view bytes) {
  // The bytes are copied into a QByteArray that the lambda captures by value. A decode that fails
  // clears the picture and returns false.
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return detail::get<QLabel>(core_, false, [data](QLabel* l) {
    QPixmap pm;
    const bool ok = pm.loadFromData(data);
    show_pixmap(l, ok ? pm : QPixmap());
    return ok;
  });
}
bool PictureBox::set_image_file(std::string_view path) {
  std::string bytes;
  // An unreadable file also clears any picture shown before.
  if (!read_file(path, bytes)) {
    clear_image();
    return false;
  }
  return set_image(bytes);
}
void PictureBox::clear_image() {
  act<QLabel>(core_, [](QLabel* l) { show_pixmap(l, QPixmap()); });
}
bool PictureBox::has_image() const {
  // Checks the pixmap actually shown, not the stored original.
  return get<QLabel>(core_, false, [](QLabel* l) { return !l->pixmap().isNull(); });
}
void PictureBox::set_scaled(bool on) {
  act<QLabel>(core_, [on](QLabel* l) {
    // Stored negated, so a label that never had the property set reads false and scales by
    // default.
    l->setProperty("rt_unscaled", !on);
    show_pixmap(l, l->property("rt_pixmap").value<QPixmap>());
  });
}

void PictureBox::set_border_style(int style) {
  act<QLabel>(core_, [style](QLabel* l) {
    l->setProperty("rt_border_style", style);
    // 0 removes the frame, and any other value draws a plain box.
    l->setFrameStyle(style == 0 ? QFrame::NoFrame : QFrame::Box | QFrame::Plain);
  });
}
int PictureBox::border_style() const {
  return get<QLabel>(core_, 0, [](QLabel* l) { return l->property("rt_border_style").toInt(); });
}

// ---- Panel ----

namespace {
// The picture decoded and fitted into `box` (keeping its aspect) on the
// calling thread: a panel keeps a tile, not a multi-megabyte photo, and a
// loader's worker does the decoding instead of the window thread. JPEG is
// decoded at a reduced scale where that still covers the box.
QImage fitted_picture(std::string_view bytes, QSize box) {
  // fromRawData does not copy, which is fine because the bytes outlive the reader inside this
  // function. Empty input and input over kMaxImageInputBytes give a null image.
  if (bytes.empty() || bytes.size() > kMaxImageInputBytes) return {};
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Reads the size from the header without decoding the picture. For formats where the size cannot
  // be read, it is invalid and no shrinking is asked for.
  const QSize source = reader.size();
  const bool shrink = box.isValid() && !box.isEmpty() && source.isValid() &&
                      (source.width() > box.width() || source.height() > box.height());
  // The scaled size lets decoders such as JPEG's decode smaller directly, and expandedTo keeps a
  // very thin fit from reaching zero. For example, 4000×3000 into a 400×400 box is asked for as
  // 400×300.
  if (shrink) reader.setScaledSize(source.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  // When the decoder ignored the scaled size and the image is still larger than the box, it is
  // scaled down afterwards.
  if (image.isNull() || !shrink || (image.width() <= box.width() && image.height() <= box.height()))
    return image;
  return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
}  // namespace

bool Panel::set_image(std::string_view bytes) {
  // The size is read first, then decoding runs on the calling thread, and a second call installs
  // the result. A panel resized in between gets a tile fitted to its old size.
  const QSize box = get<QWidget>(core_, QSize(), [](QWidget* w) { return w->size(); });
  const QImage fitted = fitted_picture(bytes, box);
  return get<QWidget>(core_, false, [fitted](QWidget* w) {
    const bool ok = !fitted.isNull();
    detail::paint_background(w);
    // A failed decode stores a null pixmap, which drops any earlier background, and the method
    // returns false.
    w->setProperty("rt_background", ok ? QPixmap::fromImage(fitted) : QPixmap());
    w->update();
    return ok;
  });
}
void Panel::clear_image() {
  act<QWidget>(core_, [](QWidget* w) {
    // An invalid QVariant here and a null pixmap from a failed set_image both read as no image in
    // has_image.
    w->setProperty("rt_background", QVariant());
    w->update();
  });
}
bool Panel::has_image() const {
  return get<QWidget>(core_, false, [](QWidget* w) {
    const QVariant v = w->property("rt_background");
    return v.isValid() && !v.value<QPixmap>().isNull();
  });
}

// ---- Group / ProgressBar / ScrollBar / TabControl ----

std::string Group::title() const {
  return get<QGroupBox>(core_, std::string(), [](QGroupBox* g) { return from_qstring(g->title()); });
}
void Group::set_title(std::string_view text) {
  act<QGroupBox>(core_, [t = to_qstring(text)](QGroupBox* g) { g->setTitle(t); });
}

void ProgressBar::set_range(int minimum, int maximum) {
  act<QProgressBar>(core_, [=](QProgressBar* p) { p->setRange(minimum, maximum); });
}
int ProgressBar::value() const {
  return get<QProgressBar>(core_, 0, [](QProgressBar* p) { return p->value(); });
}
void ProgressBar::set_value(int value) {
  act<QProgressBar>(core_, [value](QProgressBar* p) { p->setValue(value); });
}

void ScrollBar::set_range(int minimum, int maximum) {
  act<QScrollBar>(core_, [=](QScrollBar* s) {
    // setRange can clamp the value and emit valueChanged. The guard keeps on_scrolled handlers,
    // which are wrapped by user_only, from seeing that change.
    Programmatic guard;
    s->setRange(minimum, maximum);
  });
}
int ScrollBar::value() const {
  return get<QScrollBar>(core_, 0, [](QScrollBar* s) { return s->value(); });
}
void ScrollBar::set_value(int value) {
  act<QScrollBar>(core_, [value](QScrollBar* s) {
    Programmatic guard;
    s->setValue(value);
  });
}
void ScrollBar::set_steps(int line, int page) {
  act<QScrollBar>(core_, [=](QScrollBar* s) {
    s->setSingleStep(line);
    s->setPageStep(page);
  });
}
void ScrollBar::on_scrolled(std::function<void(int)> handler) {
  act<QScrollBar>(core_, [handler](QScrollBar* s) {
    rebind(s, "scrolled", QObject::connect(s, &QScrollBar::valueChanged, s, user_only(handler)));
  });
}

int TabControl::current() const {
  // Gives -1 when no widget is reached; QTabWidget also reports -1 when it has no tabs.
  return get<QTabWidget>(core_, -1, [](QTabWidget* t) { return t->currentIndex(); });
}
void TabControl::set_current(int index) {
  act<QTabWidget>(core_, [index](QTabWidget* t) {
    Programmatic guard;
    t->setCurrentIndex(index);
  });
}
int TabControl::count() const {
  return get<QTabWidget>(core_, 0, [](QTabWidget* t) { return t->count(); });
}
std::string TabControl::tab_text(int index) const {
  return get<QTabWidget>(core_, std::string(),
                         [index](QTabWidget* t) { return from_qstring(t->tabText(index)); });
}
void TabControl::set_tab_text(int index, std::string_view text) {
  act<QTabWidget>(core_, [index, s = to_qstring(text)](QTabWidget* t) { t->setTabText(index, s); });
}
void TabControl::on_changed(std::function<void(int)> handler) {
  act<QTabWidget>(core_, [handler](QTabWidget* t) {
    rebind(t, "changed", QObject::connect(t, &QTabWidget::currentChanged, t, user_only(handler)));
  });
}

// ---- Combo ----

int Combo::count() const {
  return get<QComboBox>(core_, 0, [](QComboBox* c) { return c->count(); });
}
int Combo::add_item(std::string_view text, std::int64_t data) {
  const QString t = to_qstring(text);
  // Returns the new item's index, which is count minus one after the add, or -1 when no combo is
  // reached.
  return get<QComboBox>(core_, -1, [&](QComboBox* c) {
    // Adding the first item to an empty combo changes its current index, and the guard marks that
    // change as made by code.
    Programmatic guard;
    c->addItem(t, QVariant(qlonglong(data)));
    return c->count() - 1;
  });
}
void Combo::add_items(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(int(texts.size()));
  for (const std::string& text : texts) list.append(to_qstring(text));
  act<QComboBox>(core_, [list = std::move(list)](QComboBox* c) {
    Programmatic guard;
    c->addItems(list);
  });
}
void Combo::insert_item(int index, std::string_view text, std::int64_t data) {
  act<QComboBox>(core_, [index, t = to_qstring(text), data](QComboBox* c) {
    Programmatic guard;
    c->insertItem(index, t, QVariant(qlonglong(data)));
  });
}
void Combo::remove_item(int index) {
  act<QComboBox>(core_, [index](QComboBox* c) {
    Programmatic guard;
    c->removeItem(index);
  });
}
void Combo::clear() {
  act<QComboBox>(core_, [](QComboBox* c) {
    Programmatic guard;
    c->clear();
  });
}
std::string Combo::item_text(int index) const {
  return get<QComboBox>(core_, std::string(),
                        [index](QComboBox* c) { return from_qstring(c->itemText(index)); });
}
std::int64_t Combo::item_data(int index) const {
  return get<QComboBox>(core_, std::int64_t{0}, [index](QComboBox* c) {
    // An out-of-range index gives 0, which cannot be told apart from an item whose data is 0.
    return index >= 0 && index < c->count() ? std::int64_t(c->itemData(index).toLongLong()) : std::int64_t{0};
  });
}
int Combo::find_text(std::string_view text) const {
  const QString t = to_qstring(text);
  // An exact, case-sensitive match; gives -1 when no item matches.
  return get<QComboBox>(core_, -1, [&](QComboBox* c) { return c->findText(t, Qt::MatchExactly); });
}
int Combo::current() const {
  return get<QComboBox>(core_, -1, [](QComboBox* c) { return c->currentIndex(); });
}
void Combo::set_current(int index) {
  act<QComboBox>(core_, [index](QComboBox* c) {
    Programmatic guard;
    c->setCurrentIndex(index);
  });
}
std::string Combo::text() const {
  return get<QComboBox>(core_, std::string(), [](QComboBox* c) { return from_qstring(c->currentText()); });
}
void Combo::set_text(std::string_view text) {
  act<QComboBox>(core_, [t = to_qstring(text)](QComboBox* c) {
    Programmatic guard;
    // An editable combo takes the text as typed. A non-editable one selects the exact match, and
    // when there is none, findText's -1 clears the selection.
    if (c->isEditable()) {
      c->setEditText(t);
    } else {
      c->setCurrentIndex(c->findText(t, Qt::MatchExactly));
    }
  });
}
void Combo::on_selected(std::function<void(int)> handler) {
  act<QComboBox>(core_, [handler](QComboBox* c) {
    // Qt emits activated only when the user chooses an item, so no programmatic test is needed
    // here.
    rebind(c, "selected", QObject::connect(c, &QComboBox::activated, c, [handler](int i) {
             if (handler) handler(i);
           }));
  });
}
void Combo::on_edited(std::function<void()> handler) {
  act<QComboBox>(core_, [handler](QComboBox* c) {
    // A non-editable combo has no line edit, so the call binds nothing.
    if (!c->lineEdit()) return;
    rebind(c, "edited", QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [handler](const QString&) {
             if (handler) handler();
           }));
  });
}

// ---- DatePicker ----

namespace {
// The same format serves both date_time and set_date_time, so a value read out can be written back
// unchanged.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}
std::string DatePicker::date_time() const {
  return get<QDateTimeEdit>(core_, std::string(), [](QDateTimeEdit* d) {
    return from_qstring(d->dateTime().toString(kDateTimeFormat));
  });
}
bool DatePicker::set_date_time(std::string_view text) {
  const QString t = to_qstring(text).trimmed();
  // Tries the full date-and-time format first, then a date alone at midnight. When neither parses,
  // the method returns false and the widget is left untouched.
  QDateTime value = QDateTime::fromString(t, kDateTimeFormat);
  if (!value.isValid()) value = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
  if (!value.isValid()) return false;
  act<QDateTimeEdit>(core_, [value](QDateTimeEdit* d) {
    Programmatic guard;
    d->setDateTime(value);
  });
  return true;
}
void DatePicker::on_changed(std::function<void()> handler) {
  act<QDateTimeEdit>(core_, [handler](QDateTimeEdit* d) {
    rebind(d, "changed", QObject::connect(d, &QDateTimeEdit::dateTimeChanged, d, [handler](const QDateTime&) {
             // dateTimeChanged also fires for setDateTime, so changes made under a Programmatic
             // guard are skipped.
             if (!detail::programmatic() && handler) handler();
           }));
  });
}

}  // namespace rt
