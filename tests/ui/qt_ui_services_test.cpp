/*
 * Answers the modal input box from inside its own event loop, by a timer started beforehand, and
 * checks the text the call returns.
 */
#include "ui/qt_ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <utility>

namespace vorl {
namespace {

// Runs `answer` on the input box once it is shown (the box runs its own event loop).
void WhenInputBoxShows(std::function<void(QInputDialog&)> answer) {
  // Must be called before the box opens, since that call blocks; the timer then ticks in the box's
  // event loop until the box is the visible modal widget.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // Stopped first so that no later tick answers another box; deletion is deferred because this
    // running lambda, with its captured answer, belongs to the timer's connection.
    poll->stop();
    poll->deleteLater();
    answer(*box);
  });
  poll->start();
}

TEST(QtUiServicesTest, InputBoxGivesTheTypedTextOrOnCancelItsDefault) {
  QtUiServices ui;
  const struct {
    const char* name;
    bool accept;
    QString expected;
  } cases[] = {{"OK", true, "typed"}, {"Cancel", false, "default"}};
  for (const auto& c : cases) {
    WhenInputBoxShows([&c](QInputDialog& box) {
      EXPECT_EQ(box.windowTitle(), "Caption");
      EXPECT_EQ(box.labelText(), "Prompt");
      EXPECT_EQ(box.textValue(), "default");
      // Typed in both cases, so Cancel has to return "default" although the box holds "typed".
      box.setTextValue("typed");
      if (c.accept) {
        box.accept();
      } else {
        box.reject();
      }
    });
    EXPECT_EQ(ui.InputBox("Caption", "Prompt", "default"), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vorl
