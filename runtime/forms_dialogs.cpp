// Message boxes, input boxes, file dialogs, clipboard and web addresses, with
// the scripted answers tests use instead of showing anything.
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <mutex>

#include "runtime/files.h"
#include "runtime/forms_internal.h"
#include "runtime/forms_testing.h"
#include "runtime/jobs.h"
#include "runtime/process.h"
#include "runtime/qt_text.h"

namespace rt {
namespace {

// Test-mode state, every field guarded by m. While on is set, each dialog takes the front of its
// queue, or a cancel when the queue is empty, and is recorded in shown; urls and folders record
// what would have been opened.
struct Script {
  std::mutex m;
  bool on = false;
  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> inputs;
  std::deque<std::vector<std::string>> files;
  std::vector<testing::ShownDialog> shown;
  std::vector<std::string> urls;
  std::vector<std::string> folders;
  std::deque<std::function<void(Window&)>> modal_scripts;
  std::deque<std::function<void()>> box_waits;
};
// Built on first use; a function-local static is initialised once even when threads race.
Script& script() {
  static Script s;
  return s;
}

std::string owner_form(const Window* owner) { return owner ? owner->form() : std::string(); }

// The answer of a dismissed box: its cancelling button.
Answer cancel_answer(Buttons b) {
  switch (b) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::YesNo:
      return Answer::No;
    case Buttons::AbortRetryIgnore:
      return Answer::Abort;
    default:
      return Answer::Cancel;
  }
}

// Scripted file dialogs: the queued paths or "cancelled".
std::optional<std::vector<std::string>> scripted_files(const char* kind, const FileDialogOptions& o) {
  Script& s = script();
  std::lock_guard lock(s.m);
  if (!s.on) return std::nullopt;
  std::vector<std::string> paths;
  if (!s.files.empty()) {
    paths = std::move(s.files.front());
    s.files.pop_front();
  }
  testing::ShownDialog d;
  d.kind = kind;
  d.title = o.title;
  d.owner = owner_form(o.owner);
  d.filter = o.filter;
  d.folder = o.folder;
  d.answer = paths.empty() ? std::string() : paths.front();
  s.shown.push_back(std::move(d));
  return paths;
}

// Folder "/tmp" with name "a.txt" gives "/tmp/a.txt"; a name alone gives "a.txt"; a folder alone
// gives the folder.
QString initial_path(const FileDialogOptions& o) {
  QString path = to_qstring(o.folder);
  if (!o.file_name.empty())
    path = path.isEmpty() ? to_qstring(o.file_name) : path + QLatin1Char('/') + to_qstring(o.file_name);
  return path;
}

// A saved name without an extension gets the dialog's default one, as the
// dialog does for what the user typed.
std::string with_default_suffix(std::string path, const FileDialogOptions& o) {
  if (path.empty() || o.default_suffix.empty()) return path;
  const std::size_t name = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // The dot must come after the first character of the last name, so "/d/a.b" is kept but
  // "/d/.bashrc" counts as having none and becomes "/d/.bashrc.txt".
  if (dot != std::string::npos && (name == std::string::npos || dot > name + 1)) return path;
  // A suffix given as "txt" or as ".txt" both end the name in ".txt".
  return path + (o.default_suffix.front() == '.' ? "" : ".") + o.default_suffix;
}

}  // namespace

Answer job_message_box(std::string_view text, std::string_view title, MessageBoxOptions options) {
  // Logged before the box is shown, so the log has the outcome even while the box waits for an
  // answer.
  job_log_outcome(std::string(text));
  return message_box(text, title, std::move(options));
}

Answer message_box(std::string_view text, std::string_view title, MessageBoxOptions options) {
  bool scripted = false;
  std::function<void()> meanwhile;
  {
    Script& s = script();
    std::lock_guard lock(s.m);
    scripted = s.on;
    // One queued wait is used per scripted box, and only while scripting is on.
    if (scripted && !s.box_waits.empty()) {
      meanwhile = std::move(s.box_waits.front());
      s.box_waits.pop_front();
    }
  }
  // Run without the script's lock: what happens meanwhile may show boxes too.
  if (meanwhile) meanwhile();
  if (scripted) {
    Script& s = script();
    std::lock_guard lock(s.m);
    Answer a =
        options.default_answer != Answer::None ? options.default_answer : cancel_answer(options.buttons);
    if (!s.answers.empty()) {
      a = s.answers.front();
      s.answers.pop_front();
    }
    testing::ShownDialog d;
    d.kind = "message";
    d.title = std::string(title);
    d.text = std::string(text);
    d.buttons = options.buttons;
    d.icon = options.icon;
    d.owner = owner_form(options.owner);
    // Recorded as its number: Yes is recorded as "6".
    d.answer = std::to_string(static_cast<int>(a));
    d.yes_caption = options.yes_caption;
    d.no_caption = options.no_caption;
    d.default_answer = options.default_answer;
    s.shown.push_back(std::move(d));
    return a;
  }
  Answer answer = Answer::None;
  const QString t = to_qstring(text), ti = to_qstring(title);
  // Runs on the window thread while this thread waits, so answer is set before it is read below.
  detail::run_blocking([&] {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (options.icon) {
      case Icon::Error:
        icon = QMessageBox::Critical;
        break;
      case Icon::Question:
        icon = QMessageBox::Question;
        break;
      case Icon::Warning:
        icon = QMessageBox::Warning;
        break;
      case Icon::Information:
        icon = QMessageBox::Information;
        break;
      case Icon::None:
        break;
    }
    using SB = QMessageBox::StandardButton;
    QMessageBox::StandardButtons buttons;
    switch (options.buttons) {
      case Buttons::Ok:
        buttons = SB::Ok;
        break;
      case Buttons::OkCancel:
        buttons = SB::Ok | SB::Cancel;
        break;
      case Buttons::AbortRetryIgnore:
        buttons = SB::Abort | SB::Retry | SB::Ignore;
        break;
      case Buttons::YesNoCancel:
        buttons = SB::Yes | SB::No | SB::Cancel;
        break;
      case Buttons::YesNo:
        buttons = SB::Yes | SB::No;
        break;
      case Buttons::RetryCancel:
        buttons = SB::Retry | SB::Cancel;
        break;
    }
    QMessageBox box(icon, ti, t, buttons, owner_widget(options.owner));
    if (!options.yes_caption.empty()) box.button(SB::Yes)->setText(to_qstring(options.yes_caption));
    if (!options.no_caption.empty()) box.button(SB::No)->setText(to_qstring(options.no_caption));
    // The chosen button is both the default and the escape button, so Enter, Esc and closing the
    // box all give it.
    if (options.default_answer == Answer::Yes || options.default_answer == Answer::No) {
      QAbstractButton* chosen = box.button(options.default_answer == Answer::Yes ? SB::Yes : SB::No);
      box.setDefaultButton(qobject_cast<QPushButton*>(chosen));
      box.setEscapeButton(chosen);
    }
    bool timed_out = false;
    // The box is the timer's context object, so the timer is dropped if the box goes first;
    // done(0) ends exec.
    if (options.timeout_ms > 0)
      QTimer::singleShot(options.timeout_ms, &box, [&] {
        timed_out = true;
        box.done(0);
      });
    const int result = box.exec();
    // A timed-out box leaves answer as None, whatever done(0) returns.
    if (timed_out) return;
    switch (result) {
      case SB::Ok:
        answer = Answer::Ok;
        break;
      case SB::Cancel:
        answer = Answer::Cancel;
        break;
      case SB::Abort:
        answer = Answer::Abort;
        break;
      case SB::Retry:
        answer = Answer::Retry;
        break;
      case SB::Ignore:
        answer = Answer::Ignore;
        break;
      case SB::Yes:
        answer = Answer::Yes;
        break;
      case SB::No:
        answer = Answer::No;
        break;
      default:
        // Any other result falls back to what a dismissed box answers.
        answer =
            options.default_answer != Answer::None ? options.default_answer : cancel_answer(options.buttons);
        break;
    }
  });
  return answer;
}

void warn(std::string_view text, const Window* owner) {
  // The captions stay empty and the default answer None, so the box is a plain OK box.
  message_box(text, "提示", MessageBoxOptions{Buttons::Ok, Icon::Warning, owner, 0});
}

std::optional<std::string> input_box(std::string_view prompt, std::string_view title,
                                     std::string_view initial, const Window* owner) {
  {
    Script& s = script();
    std::lock_guard lock(s.m);
    if (s.on) {
      // A queued nullopt, or an empty queue, scripts a cancel; the record shows it as an empty
      // answer.
      std::optional<std::string> a;
      if (!s.inputs.empty()) {
        a = std::move(s.inputs.front());
        s.inputs.pop_front();
      }
      testing::ShownDialog d;
      d.kind = "input";
      d.title = std::string(title);
      d.text = std::string(prompt);
      d.owner = owner_form(owner);
      d.answer = a.value_or(std::string());
      s.shown.push_back(std::move(d));
      return a;
    }
  }
  std::optional<std::string> result;
  detail::run_blocking([&] {
    bool ok = false;
    const QString text = QInputDialog::getText(owner_widget(owner), to_qstring(title), to_qstring(prompt),
                                               QLineEdit::Normal, to_qstring(initial), &ok);
    // ok is false when cancelled, so result stays nullopt; accepted empty text gives "".
    if (ok) result = from_qstring(text);
  });
  return result;
}

namespace {
// File names here are case-sensitive and the patterns come from a system that
// ignored case: "*.JPG" must also show "photo.jpg". Letters become [xX] sets.
QString any_case(const QString& pattern) {
  // "*.JPG" becomes "*.[jJ][pP][gG]"; characters without case, such as '*' and '.', are kept.
  QString out;
  for (QChar c : pattern) {
    const QChar lower = c.toLower(), upper = c.toUpper();
    if (lower != upper)
      out += QLatin1Char('[') + lower + upper + QLatin1Char(']');
    else
      out += c;
  }
  return out;
}
}  // namespace

// Pairs of description and patterns: "图片|*.jpg;*.png" gives "图片 (*.[jJ][pP][gG] *.[pP][nN][gG])",
// and pairs are joined by ";;". An unpaired last part is ignored.
std::string dialog_filter(std::string_view classic) {
  const QStringList parts = to_qstring(classic).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
      patterns << any_case(pattern.trimmed());
    out << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  // Text with no pair is passed on unchanged; empty text stays empty, which shows every file.
  if (out.isEmpty() && !classic.empty()) out << to_qstring(classic);
  return from_qstring(out.join(QStringLiteral(";;")));
}

std::string open_file_dialog(const FileDialogOptions& o) {
  // An empty scripted entry stands for a cancelled dialog and gives "".
  if (auto scripted = scripted_files("open", o)) return scripted->empty() ? std::string() : scripted->front();
  std::string result;
  detail::run_blocking([&] {
    result = from_qstring(QFileDialog::getOpenFileName(owner_widget(o.owner), to_qstring(o.title),
                                                       initial_path(o), to_qstring(dialog_filter(o.filter))));
  });
  return result;
}

std::vector<std::string> open_files_dialog(const FileDialogOptions& o) {
  if (auto scripted = scripted_files("open_many", o)) return *scripted;
  std::vector<std::string> result;
  detail::run_blocking([&] {
    for (const QString& f :
         QFileDialog::getOpenFileNames(owner_widget(o.owner), to_qstring(o.title), initial_path(o),
                                       to_qstring(dialog_filter(o.filter))))
      result.push_back(from_qstring(f));
  });
  return result;
}

std::string save_file_dialog(const FileDialogOptions& o) {
  // The scripted path gets the default suffix just as a typed name would in the real dialog.
  if (auto scripted = scripted_files("save", o))
    return scripted->empty() ? std::string() : with_default_suffix(scripted->front(), o);
  std::string result;
  detail::run_blocking([&] {
    QFileDialog dialog(owner_widget(o.owner), to_qstring(o.title), initial_path(o),
                       to_qstring(dialog_filter(o.filter)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog adds it before asking about replacing a file of that name.
    dialog.setDefaultSuffix(to_qstring(o.default_suffix));
    // Anything but an accepted dialog with a selection leaves result empty.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      result = from_qstring(dialog.selectedFiles().constFirst());
  });
  // Applied again to the real dialog's answer; a name that already has an extension is returned as
  // it is.
  return with_default_suffix(result, o);
}

std::string folder_dialog(const FileDialogOptions& o) {
  if (auto scripted = scripted_files("folder", o))
    return scripted->empty() ? std::string() : scripted->front();
  std::string result;
  detail::run_blocking([&] {
    // Only the title and starting folder are used; filter and file name play no part here.
    result = from_qstring(
        QFileDialog::getExistingDirectory(owner_widget(o.owner), to_qstring(o.title), to_qstring(o.folder)));
  });
  return result;
}

std::string clipboard_text() {
  return detail::read(
      []() -> std::string {
        QClipboard* c = QGuiApplication::clipboard();
        // With no clipboard the text is empty.
        return c ? from_qstring(c->text()) : std::string();
      },
      std::string());
}

void set_clipboard_text(std::string_view text) {
  // The text is converted before posting, so the caller's view need not outlive the call; the
  // caller does not wait for the copy.
  detail::post([t = to_qstring(text)] {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(t);
  });
}

bool open_url(std::string_view url) {
  const QString text = to_qstring(url).trimmed();
  const QUrl parsed(text, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      parsed.host().isEmpty())
    return false;
  for (QChar c : text)
    if (c.isSpace() || c.category() == QChar::Other_Control) return false;
  {
    Script& s = script();
    std::lock_guard lock(s.m);
    // Scripted runs record the address instead of opening it and still answer true.
    if (s.on) {
      s.urls.push_back(from_qstring(text));
      return true;
    }
  }
  // Posted, so true means the address was accepted, not that a browser opened it.
  detail::post([parsed] { QDesktopServices::openUrl(parsed); });
  return true;
}

bool open_folder(std::string_view path) {
  // The folder is checked before the scripted branch, so tests must name a folder that exists.
  if (path.empty() || !dir_exists(path)) return false;
  const QString native = QString::fromStdString(native_path(path));
  {
    Script& s = script();
    std::lock_guard lock(s.m);
    if (s.on) {
      s.folders.push_back(std::string(path));
      return true;
    }
  }
  detail::post([url = QUrl::fromLocalFile(native)] { QDesktopServices::openUrl(url); });
  return true;
}

namespace testing {

void script_dialogs(bool on) {
  std::lock_guard lock(script().m);
  // Turning scripting on or off also switches how the program ending itself is handled.
  script().on = on;
  // A test that closes the main window must not end the test program with it.
  record_self_termination(on);
}
bool dialogs_scripted() {
  std::lock_guard lock(script().m);
  return script().on;
}
void push_answer(Answer answer) {
  std::lock_guard lock(script().m);
  script().answers.push_back(answer);
}
void push_box_wait(std::function<void()> meanwhile) {
  std::lock_guard lock(script().m);
  script().box_waits.push_back(std::move(meanwhile));
}
void push_input(std::optional<std::string> answer) {
  std::lock_guard lock(script().m);
  script().inputs.push_back(std::move(answer));
}
void push_file(std::string path) {
  std::lock_guard lock(script().m);
  // An empty path queues a cancelled dialog, not a path.
  if (path.empty()) {
    script().files.emplace_back();
  } else {
    script().files.push_back({std::move(path)});
  }
}
void push_files(std::vector<std::string> paths) {
  std::lock_guard lock(script().m);
  script().files.push_back(std::move(paths));
}
std::vector<ShownDialog> shown_dialogs() {
  std::lock_guard lock(script().m);
  return script().shown;
}
std::vector<std::string> opened_urls() {
  std::lock_guard lock(script().m);
  return script().urls;
}
std::vector<std::string> opened_folders() {
  std::lock_guard lock(script().m);
  return script().folders;
}
void push_modal_script(std::function<void(Window&)> act) {
  std::lock_guard lock(script().m);
  script().modal_scripts.push_back(std::move(act));
}
std::function<void(Window&)> next_modal_script() {
  std::lock_guard lock(script().m);
  Script& s = script();
  // An empty function when scripting is off or no script is queued.
  if (!s.on || s.modal_scripts.empty()) return {};
  auto act = std::move(s.modal_scripts.front());
  s.modal_scripts.pop_front();
  return act;
}
// Clears every queue and record but leaves scripting on or off as it was.
void reset_dialogs() {
  std::lock_guard lock(script().m);
  Script& s = script();
  s.modal_scripts.clear();
  s.answers.clear();
  s.box_waits.clear();
  s.inputs.clear();
  s.files.clear();
  s.shown.clear();
  s.urls.clear();
  s.folders.clear();
}

}  // namespace testing
}  // namespace rt
