/*
 * Implements the Qt dialogs backend. Each call builds its dialog with a Build function, runs it
 * with exec and reads the outcome back. Message box buttons carry their TModalResult in a dynamic
 * property, which MessageBoxResult reads from the clicked button. The password form is laid out in
 * dialog units derived from its font metrics and scaled with MulDiv. Both kinds of dialog are
 * parented to the active modal widget, or else to the active window.
 */
#include "app/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace za {

namespace {

// BuildMessageBox writes this property and MessageBoxResult reads it, so both must use the same
// name.
constexpr const char* kResultProperty = "zaModalResult";
// Room a title bar takes beside its caption: the window icon, the title-bar
// buttons and the frame's margins.
constexpr int kTitleBarAllowance = 160;

// Maps one button flag to the Qt button to add and to the result that clicking it returns.
struct TButtonMap {
    TMsgDlgBtn Btn;
    QMessageBox::StandardButton Standard; // NoButton: a button of our own
    TModalResult Result;
};

// In the order the buttons are declared; Qt arranges them by their roles.
constexpr TButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::NoButton, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
};

// mtCustom and any value not listed get no icon.
QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Modal questions belong to the window the user is working in.
QWidget* OwnerWindow() {
    // A box opened while another modal dialog is up is parented to that dialog, so it stays above
    // it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

} // namespace

// Computes a*b/c rounded half away from zero, with the product taken in 64 bits so it cannot
// overflow int; c == 0 returns -1. For example, MulDiv(5, 1, 2) gives (5+1)/2 = 3, and MulDiv(-5,
// 1, 2) gives -3.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    // The sign is found separately so the division works on magnitudes only. A zero product gives
    // 0 whatever the signs are.
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude =
        (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

TPasswordDialogParts BuildPasswordDialog(const QString& caption, const QString& prompt,
                                         const QString& value) {
    // Form owns the dialog, and the child widgets belong to it through their Qt parent, so the raw
    // pointers in parts stay valid only while Form lives.
    TPasswordDialogParts parts;
    parts.Form = std::make_unique<QDialog>(OwnerWindow(), Qt::Dialog | Qt::WindowTitleHint |
                                                              Qt::WindowCloseButtonHint |
                                                              Qt::MSWindowsFixedSizeDialogHint);
    QDialog* form = parts.Form.get();
    form->setWindowTitle(caption);
    form->setModal(true);
    // The window font of the updater's windows: Tahoma (or a font of its
    // metrics), 11 pixels at 96 dpi.
    {
        QFont font;
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("DejaVu Sans")});
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen, or with a non-positive dpi, 96 is used. For example, at 144 dpi the
        // size is lround(11*144/96) = lround(16.5) = 17 pixels.
        const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
        font.setPixelSize(static_cast<int>(std::lround(11 * (dpi > 0 ? dpi : 96.0) / 96.0)));
        form->setFont(font);
    }

    // Dialog units of the window font: 4 horizontal units are the average
    // width of the Latin letters, 8 vertical units the character height.
    const QFontMetrics metrics(form->font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters' total advance is divided by 52 with integer division. For example, 312
    // pixels gives 6, and dx(180) is then MulDiv(180, 6, 4) = 270.
    parts.HorzUnit4 = metrics.horizontalAdvance(letters) / 52;
    parts.VertUnit8 = metrics.height();
    const auto dx = [&](int units) { return MulDiv(units, parts.HorzUnit4, 4); };
    const auto dy = [&](int units) { return MulDiv(units, parts.VertUnit8, 8); };

    // With VertUnit8 = 13, dy(63) = (819+4)/8 = 102, so such a form is 270 x 102 pixels.
    form->setFixedSize(dx(180), dy(63));

    parts.Prompt = new QLabel(prompt, form);
    parts.Prompt->setObjectName(QStringLiteral("Prompt"));
    parts.Prompt->move(dx(8), dy(8));
    parts.Prompt->adjustSize();

    parts.Edit = new QLineEdit(form);
    parts.Edit->setObjectName(QStringLiteral("Edit"));
    parts.Edit->setEchoMode(QLineEdit::Password);
    parts.Edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    parts.Edit->setMaxLength(255);
    // The preselected text is replaced by the first key typed.
    parts.Edit->setText(value);
    parts.Edit->selectAll();
    // The edit lines up with the prompt's left edge, and its height comes from its own size hint
    // rather than from dialog units.
    parts.Edit->setGeometry(parts.Prompt->x(), dy(19), dx(164), parts.Edit->sizeHint().height());

    parts.OkButton = new QPushButton(QStringLiteral("OK"), form);
    parts.OkButton->setObjectName(QStringLiteral("OkButton"));
    parts.OkButton->setGeometry(dx(38), dy(41), dx(50), dy(14));
    parts.OkButton->setDefault(true);
    QObject::connect(parts.OkButton, &QPushButton::clicked, form, &QDialog::accept);

    parts.CancelButton = new QPushButton(QStringLiteral("Cancel"), form);
    parts.CancelButton->setObjectName(QStringLiteral("CancelButton"));
    parts.CancelButton->setGeometry(dx(92), dy(41), dx(50), dy(14));
    // Without this, Cancel would become the default while it has focus. With it, Enter stays on
    // OK.
    parts.CancelButton->setAutoDefault(false);
    // Escape rejects a QDialog, which is the Cancel button's result.
    QObject::connect(parts.CancelButton, &QPushButton::clicked, form, &QDialog::reject);

    QWidget::setTabOrder(parts.Edit, parts.OkButton);
    QWidget::setTabOrder(parts.OkButton, parts.CancelButton);
    parts.Edit->setFocus();

    // Centred on the screen.
    QScreen* screen = form->parentWidget() != nullptr ? form->parentWidget()->screen()
                                                      : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    return parts;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const QString& title, const QString& text,
                                             TMsgDlgType type, TMsgDlgButtons buttons) {
    // The unique_ptr owns the box even though it has a parent. Destroying the pointer deletes the
    // box.
    auto box = std::make_unique<QMessageBox>(OwnerWindow());
    box->setWindowTitle(title);
    box->setText(text);
    // Plain text shows any markup in a message literally.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(IconOf(type));
    QAbstractButton* first = nullptr;
    QAbstractButton* preferred = nullptr;
    for (const TButtonMap& map : kButtons) {
        // A button is added only when its flag is in buttons. Flags outside the table add nothing.
        if ((buttons & Btn(map.Btn)) == 0) {
            continue;
        }
        QAbstractButton* button = nullptr;
        if (map.Standard != QMessageBox::NoButton) {
            button = box->addButton(map.Standard);
        } else {
            // mbAll has no Qt standard button, so it is given as a text button with the Yes role.
            button = box->addButton(QStringLiteral("All"), QMessageBox::YesRole);
        }
        button->setProperty(kResultProperty, map.Result);
        if (first == nullptr) {
            first = button;
        }
        // The default button is OK, else Yes, else Retry, else the first one.
        if (preferred == nullptr && (map.Btn == mbOK || map.Btn == mbYes || map.Btn == mbRetry)) {
            preferred = button;
        }
    }
    // If no flag matched, no button was added and no default is set.
    if (auto* push = qobject_cast<QPushButton*>(preferred != nullptr ? preferred : first)) {
        box->setDefaultButton(push);
    }
    // A short text makes a narrow box, and the window manager then cuts the
    // caption to make room for its title-bar buttons: the box is made wide
    // enough for the whole caption beside them.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont titleFont = box->font();
        titleFont.setBold(true);
        const int width = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarAllowance;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

TModalResult MessageBoxResult(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    // Closing the box without clicking a button gives mrClosed, and so does a clicked button
    // without the property.
    if (clicked == nullptr) {
        return mrClosed;
    }
    const QVariant result = clicked->property(kResultProperty);
    return result.isValid() ? result.toInt() : mrClosed;
}

// Appends a full stop unless the text is empty or already ends with one. For example, "Disk full"
// becomes "Disk full." and "" stays "".
std::u16string ExceptionDisplayText(const std::u16string& message) {
    if (message.empty() || message.back() == u'.') {
        return message;
    }
    return message + u".";
}

TQtDialogs::TQtDialogs(QString title) : FTitle(std::move(title)) {}

QString TQtDialogs::Title() const {
    // The display name is read on each call, so an empty title follows later changes to it.
    return FTitle.isEmpty() ? QGuiApplication::applicationDisplayName() : FTitle;
}

TModalResult TQtDialogs::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) {
    std::unique_ptr<QMessageBox> box = BuildMessageBox(Title(), QStr(text), type, buttons);
    box->exec();
    return MessageBoxResult(*box);
}

bool TQtDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                std::u16string& value) {
    TPasswordDialogParts parts = BuildPasswordDialog(QStr(caption), QStr(prompt), QStr(value));
    // Cancel, Escape or closing the form returns false and leaves value unchanged.
    if (parts.Form->exec() != QDialog::Accepted) {
        return false;
    }
    value = U16(parts.Edit->text());
    return true;
}

void TQtDialogs::ShowException(const std::u16string& message) {
    std::unique_ptr<QMessageBox> box =
        BuildMessageBox(Title(), QStr(ExceptionDisplayText(message)), mtError, mbOKOnly);
    box->exec();
}

} // namespace za
