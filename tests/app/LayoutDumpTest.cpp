// Writes the designed windows as the Qt build shows them at 96 dpi, for the
// Windows build's test to compare its windows with: each window's controls
// (kind, text, rectangle in the client area) in test-shots/qt-layout/
// layout.json, and a picture of each window beside it.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "app/QtDialogs.h"
#include "app/about.h"
#include "app/main.h"

namespace za {
namespace {

// The position is mapped into client coordinates, so a control nested in another, such as a radio
// button in its group, gets a rectangle relative to the client area. The rectangle is written as
// [x, y, width, height].
QJsonObject Control(const QString& kind, const QString& text, const QWidget* w,
                    const QWidget* client) {
    const QPoint at = w->mapTo(client, QPoint(0, 0));
    return QJsonObject{{"kind", kind},
                       {"name", w->objectName()},
                       {"text", text},
                       {"rect", QJsonArray{at.x(), at.y(), w->width(), w->height()}}};
}

// findChildren searches recursively, so every descendant is visited. Controls hidden relative to
// the client are skipped. Widget kinds outside the listed ones are not written. A label with a
// pixmap is reported as "picture", one without as "label".
QJsonObject Window(const QString& caption, QWidget* client) {
    QJsonArray controls;
    for (QWidget* w : client->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(client)) {
            continue;
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            controls.append(Control("button", b->text(), w, client));
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            controls.append(Control("radio", r->text(), w, client));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            controls.append(Control("group", g->title(), w, client));
        } else if (qobject_cast<QProgressBar*>(w) != nullptr) {
            controls.append(Control("progress", {}, w, client));
        } else if (qobject_cast<QLineEdit*>(w) != nullptr) {
            controls.append(Control("edit", {}, w, client));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            controls.append(
                Control(l->pixmap().isNull() ? "label" : "picture", l->text(), w, client));
        }
    }
    return QJsonObject{{"caption", caption},
                       {"client", QJsonArray{client->width(), client->height()}},
                       {"controls", controls}};
}

// The windows are shown before grabbing, so the pictures and the visibility checks see them as
// laid out. The main window's client is its central widget, which keeps the menu bar out of the
// rectangles.
TEST(QtLayoutDump, MainAboutAndPasswordDialogAt96Dpi) {
    const QString dir = QStringLiteral(ZA_TEST_SHOT_DIR "/qt-layout");
    ASSERT_TRUE(QDir().mkpath(dir));
    TfmMain main(nullptr, 1.0);
    TfmAbout about(nullptr, 1.0);
    // The password dialog is built with a sample caption and prompt and an empty third argument.
    TPasswordDialogParts password = BuildPasswordDialog(
        QStringLiteral("Password for \"zz-extra.htm\""), QStringLiteral("Enter password: "), {});
    main.show();
    about.show();
    password.Form->show();
    QJsonObject layout{{"main", Window(main.windowTitle(), main.centralWidget())},
                       {"about", Window(about.windowTitle(), &about)},
                       {"password", Window(password.Form->windowTitle(), password.Form.get())}};
    EXPECT_TRUE(main.grab().save(dir + "/main.png"));
    EXPECT_TRUE(about.grab().save(dir + "/about.png"));
    EXPECT_TRUE(password.Form->grab().save(dir + "/password.png"));
    QFile file(dir + "/layout.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(layout).toJson());
    // The client sizes at scale 1.0 must equal the designed ones, 342 × 296 and 439 × 141, or the
    // comparison on the other side would be against a wrong layout.
    EXPECT_EQ(layout["main"].toObject()["client"].toArray(), (QJsonArray{342, 296}));
    EXPECT_EQ(layout["about"].toObject()["client"].toArray(), (QJsonArray{439, 141}));
}

} // namespace
} // namespace za
