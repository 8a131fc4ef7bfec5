/*
 * Implements the CXQuestions interface with Qt Widgets dialogs, so that code with a question needs
 * only the interface. The one piece of state is the parent widget; each call builds its own dialog
 * and keeps nothing for the next.
 */
#ifndef DIALOGQUESTIONS_H
#define DIALOGQUESTIONS_H

#include "cxquestions.h"

class QWidget;

// The questions of the presenter and the services, asked with the usual modal dialogs over
// the window.
class DialogQuestions final : public CXQuestions
{
public:
    explicit DialogQuestions(QWidget *parent) : parent(parent) {}

    std::optional<QString> chooseDirectory(const QString &title) override;
    std::optional<QString> chooseFile(const QString &title, const QString &startDirectory,
                                      const QString &filter) override;
    std::optional<QString> chooseItem(const QString &title, const QString &label,
                                      const QStringList &items) override;
    std::optional<QString> askText(const QString &title, const QString &label,
                                   const QString &text) override;
    CXQuestion::Answer ask(const CXQuestion &question) override;
    bool confirmChanges(const CXChangePreview &preview) override;
    void inform(const QString &title, const QString &text) override;

private:
    // Not owned: nothing here deletes it, and it must still exist whenever a question is asked.
    QWidget *parent;
};

#endif // DIALOGQUESTIONS_H
