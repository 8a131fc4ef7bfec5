/*
 * Asks the user through Qt dialogs parented to one window and hands the outcome back as plain
 * values. A cancelled chooser or prompt gives nullopt, a preview that is not accepted gives false.
 * ask() turns answers into message box buttons with buttonOf() and the clicked button back with
 * answerOf(), so the two switches must mirror each other. The dialogs run a nested event loop, so
 * other events can be handled before a call returns.
 */
#include "dialogquestions.h"

#include "replacepreviewdialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace {
QMessageBox::StandardButton buttonOf(CXQuestion::Answer answer)
{
    switch (answer) {
    case CXQuestion::Answer::Yes:
        return QMessageBox::Yes;
    case CXQuestion::Answer::No:
        return QMessageBox::No;
    case CXQuestion::Answer::Save:
        return QMessageBox::Save;
    case CXQuestion::Answer::Discard:
        return QMessageBox::Discard;
    case CXQuestion::Answer::Cancel:
        return QMessageBox::Cancel;
    case CXQuestion::Answer::None:
        break;
    }
    return QMessageBox::NoButton;
}

CXQuestion::Answer answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return CXQuestion::Answer::Yes;
    case QMessageBox::No:
        return CXQuestion::Answer::No;
    case QMessageBox::Save:
        return CXQuestion::Answer::Save;
    case QMessageBox::Discard:
        return CXQuestion::Answer::Discard;
    case QMessageBox::Cancel:
        return CXQuestion::Answer::Cancel;
    // Also reached by the OK button that Qt adds to a box without buttons: a question that lists
    // no answers yields None.
    default:
        return CXQuestion::Answer::None;
    }
}

// Wide enough for the window manager to show the whole title. Its font is not known here:
// the dialog's, with room for the title bar's buttons. The dialog's layout sets its size
// from its widgets, so the label holds the width.
void fitTitle(QInputDialog &dialog)
{
    // A title 300 pixels wide asks for 460.
    const int wanted = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 160;
    // The label is looked up as a child, so title and label text must be set before this call. An
    // explicit minimum overrides the label's own hint; taking the larger keeps a long label
    // readable.
    if (auto *label = dialog.findChild<QLabel *>())
        label->setMinimumWidth(std::max(label->minimumSizeHint().width(), wanted));
}
} // namespace

std::optional<QString> DialogQuestions::chooseDirectory(const QString &title)
{
    const QString directory =
        QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled dialog as an empty path.
    if (directory.isEmpty())
        return std::nullopt;
    return directory;
}

std::optional<QString> DialogQuestions::chooseFile(const QString &title,
                                                   const QString &startDirectory,
                                                   const QString &filter)
{
    const QString file = QFileDialog::getOpenFileName(parent, title, startDirectory, filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> DialogQuestions::chooseItem(const QString &title, const QString &label,
                                                   const QStringList &items)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    if (!items.isEmpty())
        dialog.setTextValue(items.first());
    fitTitle(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> DialogQuestions::askText(const QString &title, const QString &label,
                                                const QString &text)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    fitTitle(dialog);
    // Accepting an empty field returns an empty string, which callers can tell from the nullopt of
    // a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

CXQuestion::Answer DialogQuestions::ask(const CXQuestion &question)
{
    QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                    parent);
    for (const auto &[answer, text] : question.answers) {
        QPushButton *button = box.addButton(buttonOf(answer));
        if (button && !text.isEmpty())
            button->setText(text);
    }
    // Without a default answer, Qt picks the default button itself.
    if (question.defaultAnswer != CXQuestion::Answer::None)
        box.setDefaultButton(buttonOf(question.defaultAnswer));
    box.exec();
    // Escape counts as a click on the box's escape button: Cancel if there is one, No in a plain
    // Yes/No box.
    return answerOf(box.standardButton(box.clickedButton()));
}

bool DialogQuestions::confirmChanges(const CXChangePreview &preview)
{
    ReplacePreviewDialog dialog(preview, parent);
    return dialog.exec() == QDialog::Accepted;
}

void DialogQuestions::inform(const QString &title, const QString &text)
{
    // On macOS Qt shows this box modeless, so the call can return before the user has closed it.
    QMessageBox::about(parent, title, text);
}
