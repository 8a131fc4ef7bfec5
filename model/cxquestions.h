#ifndef CXQUESTIONS_H
#define CXQUESTIONS_H

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// A question with a few answers, for a confirmation: the answers stand for the usual
// buttons (so that Escape, Return and the keyboard work as in any question), each with its
// own text or the usual one.
struct CXQuestion
{
    enum class Answer { None, Yes, No, Save, Discard, Cancel };

    QString title;
    QString text;
    // In the order shown; an empty text keeps the button's usual text.
    QVector<QPair<Answer, QString>> answers;
    // None: the usual default.
    Answer defaultAnswer = Answer::None;
};

// The lines a change would make, for the user to confirm before anything is written: each
// file with its changed lines before and after, and the files that would be left alone.
struct CXChangePreview
{
    struct Line
    {
        int lineNumber = 0; // 1-based
        QString before;
        QString after;
    };
    struct File
    {
        QString displayPath;
        // Shown after the path, for example how many changes and where.
        QString note;
        QVector<Line> lines;
    };
    struct Skipped
    {
        QString displayPath;
        QString reason;
    };

    QString title;
    QString question;
    QVector<File> files;
    QVector<Skipped> skipped;
};

// How the presenter and the services ask the user: a directory, a file or an item of a
// list to choose, a text to enter, a question to answer, changes to confirm, a message to
// read. Each returns
// nothing (or None, or false) when the user cancelled. Only the window's side shows
// dialogs; everything else asks through this.
class CXQuestions
{
public:
    virtual std::optional<QString> chooseDirectory(const QString &title) = 0;
    // An existing file; filter in the usual "Name (*.ext)" form, or empty.
    virtual std::optional<QString> chooseFile(const QString &title, const QString &startDirectory,
                                              const QString &filter) = 0;
    virtual std::optional<QString> chooseItem(const QString &title, const QString &label,
                                              const QStringList &items) = 0;
    virtual std::optional<QString> askText(const QString &title, const QString &label,
                                           const QString &text) = 0;
    virtual CXQuestion::Answer ask(const CXQuestion &question) = 0;
    virtual bool confirmChanges(const CXChangePreview &preview) = 0;
    // A message the user only reads and closes (the About box).
    virtual void inform(const QString &title, const QString &text) = 0;

protected:
    // Never deleted through this interface.
    ~CXQuestions() = default;
};

#endif // CXQUESTIONS_H
