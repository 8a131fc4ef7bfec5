#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "cxpresenter.h"
#include "cxproject.h"
#include "highlighter.h"
#include "outputpane.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// The largest file the editor loads.
constexpr qint64 maximumFileSize = 524288;
const QByteArray byteOrderMark("\xEF\xBB\xBF");

QString normalisedPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    presenter = std::make_shared<CXPresenter>(this, this);
    sourceTextChanged = false;

    connect(ui->textEdit, &QPlainTextEdit::textChanged, this, &MainWindow::textChanged);
    outputPane = new OutputPane(ui->output);
}

MainWindow::~MainWindow()
{
    // The editor may still signal while the widget tree goes; this window is gone by then.
    disconnect(ui->textEdit, nullptr, this, nullptr);
    delete ui;
    ui = nullptr;
    // The presenter and its services go while the widgets still exist.
    presenter.reset();
    delete fileSystemModel;
}

void MainWindow::textChanged()
{
    // The highlighter's re-colouring signals a text change too; only an edit (and not one
    // undone again) marks the document modified.
    const bool changed = ui->textEdit->document()->isModified();
    if (changed != sourceTextChanged) {
        sourceTextChanged = changed;
        updateEditorTitle();
    }
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!saveCurrentOpenedSourceFilePath()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Unsaved Changes"),
            tr("%1\n\nDiscard the changes and close?").arg(statusBar()->currentMessage()),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::on_actionNew_Project_triggered()
{
    presenter->newProject();
}

void MainWindow::on_actionOpen_CMAKE_Project_triggered()
{
    presenter->openProject();
}

void MainWindow::on_actionAbout_triggered()
{
    presenter->showAboutInformation();
}

void MainWindow::presenterDidProjectUpdate(CXPresenter *presenter,
                                           std::shared_ptr<CXProject> project)
{
    qDebug() << "presenterDidProjectUpdate call " << static_cast<void *>(presenter);
    cleanOutput();
    if (!project)
        return;
    setWindowTitle(project->name ? QString::fromUtf8(*project->name) : QString());
    updateCurrentPath(project->directoryPath);
    // An entry of the previous project is no target for the File menu any more.
    selectedPath.clear();
}

void MainWindow::updateCurrentPath(std::shared_ptr<QByteArray> directory)
{
    if (!directory || directory->isEmpty())
        return;
    const QString path = QString::fromUtf8(*directory);
    QFileSystemModel *previous = fileSystemModel;
    fileSystemModel = new QFileSystemModel;
    fileSystemModel->setRootPath(path);
    ui->fileBrowser->setModel(fileSystemModel);
    ui->fileBrowser->setRootIndex(fileSystemModel->index(path));
    for (int column = 1; column <= 3; ++column)
        ui->fileBrowser->hideColumn(column);
    delete previous;
}

void MainWindow::on_fileBrowser_clicked(const QModelIndex &index)
{
    qDebug() << "fileBrowserClicked";
    if (!fileSystemModel)
        return;
    const QString path = fileSystemModel->filePath(index);
    qDebug() << path;
    selectedPath = path;
    // A directory is only the target of the File menu's operations.
    if (QFileInfo(path).isDir())
        return;
    openFile(path);
}

void MainWindow::on_actionSave_triggered()
{
    saveCurrentOpenedSourceFilePath();
}

bool MainWindow::openFile(QString path)
{
    if (!saveCurrentOpenedSourceFilePath())
        return false;

    const QFileInfo info(path);
    if (info.isDir()) {
        showProblem(tr("%1 was not opened: it is a directory.").arg(path));
        return false;
    }
    const QString tooLarge =
        tr("%1 was not opened: it is larger than %2 bytes.").arg(path).arg(maximumFileSize);
    if (info.size() > maximumFileSize) {
        showProblem(tooLarge);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showProblem(tr("%1 was not opened: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.read(maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        showProblem(tr("%1 was not opened: %2").arg(path, file.errorString()));
        return false;
    }
    file.close();
    if (bytes.size() > maximumFileSize) {
        showProblem(tooLarge);
        return false;
    }

    // The text is the bytes as UTF-8 up to the first NUL byte. The file stays writable only
    // if saving the unchanged text would give back exactly the bytes read.
    QString readOnlyReason;
    const int nul = bytes.indexOf('\0');
    QByteArray content = nul >= 0 ? bytes.left(nul) : bytes;
    const bool hasByteOrderMark = content.startsWith(byteOrderMark);
    if (hasByteOrderMark)
        content.remove(0, byteOrderMark.size());
    const QString text = QString::fromUtf8(content);
    const int crLfCount = text.count(QLatin1String("\r\n"));
    const bool usesCrLf = crLfCount > 0 && crLfCount == text.count(QLatin1Char('\r')) &&
                          crLfCount == text.count(QLatin1Char('\n'));
    if (nul >= 0)
        readOnlyReason = tr("it contains a NUL byte");
    else if (text.toUtf8() != content)
        readOnlyReason = tr("it is not valid UTF-8");

    // The new highlighter goes onto the emptied document, so that it colours the text
    // once, while it is inserted, instead of in a second pass over the whole document.
    delete highlighter;
    ui->textEdit->clear();
    highlighter = new Highlighter(ui->textEdit->document());
    ui->textEdit->setPlainText(text);
    currentOpenedSourceFilePath = path;
    currentFileUsesCrLf = usesCrLf;
    currentFileHasByteOrderMark = hasByteOrderMark;
    if (readOnlyReason.isEmpty() && editorBytes() != bytes)
        readOnlyReason = tr("its line ends or characters would not be saved exactly");
    if (readOnlyReason.isEmpty() && !info.isWritable())
        readOnlyReason = tr("there is no permission to write it");
    currentFileWritable = readOnlyReason.isEmpty();
    ui->textEdit->setReadOnly(!currentFileWritable);
    ui->textEdit->document()->setModified(false);
    sourceTextChanged = false;
    updateEditorTitle();

    if (currentFileWritable)
        statusBar()->clearMessage();
    else
        showProblem(tr("%1 is open read-only: %2.").arg(path, readOnlyReason));
    return true;
}

bool MainWindow::openFileAtLine(QString path, int line)
{
    if (!openFile(path))
        return false;
    moveToLine(line);
    return true;
}

void MainWindow::moveToLine(int line)
{
    // By block, not by visual line: a wrapped line must not shift the target.
    QTextDocument *document = ui->textEdit->document();
    const int blockNumber = qBound(0, line - 1, document->blockCount() - 1);
    ui->textEdit->setTextCursor(QTextCursor(document->findBlockByNumber(blockNumber)));
    ui->textEdit->centerCursor();
}

QByteArray MainWindow::editorBytes() const
{
    // Raw text keeps what plain text would change (no-break spaces); paragraph and line
    // separators are the line ends.
    QString text = ui->textEdit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (currentFileUsesCrLf)
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray bytes = text.toUtf8();
    if (currentFileHasByteOrderMark)
        bytes.prepend(byteOrderMark);
    return bytes;
}

bool MainWindow::saveCurrentOpenedSourceFilePath()
{
    if (currentOpenedSourceFilePath.isEmpty() || !sourceTextChanged || !currentFileWritable)
        return true;
    const QString path = currentOpenedSourceFilePath;
    const QFileInfo info(path);
    if (!info.exists()) {
        // Deleted or moved away outside the editor: writing would bring it back.
        showProblem(tr("The changes to %1 were not saved: the file no longer exists.").arg(path));
        return true;
    }

    const QByteArray bytes = editorBytes();
    // Written next to the file and renamed over it; only where its directory cannot take a
    // new file is the file overwritten in place.
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    QSaveFile file(path);
    file.setDirectWriteFallback(!QFileInfo(QFileInfo(target).absolutePath()).isWritable());
    bool saved = file.open(QIODevice::WriteOnly);
    saved = saved && file.write(bytes) == bytes.size();
    saved = saved && file.commit();
    if (!saved) {
        const QString reason = file.errorString();
        if (file.isOpen())
            file.cancelWriting();
        showProblem(tr("Could not save %1: %2").arg(path, reason));
        return false;
    }

    qDebug() << "Changes to file saved " << path;
    ui->textEdit->document()->setModified(false);
    sourceTextChanged = false;
    updateEditorTitle();
    statusBar()->showMessage(tr("Saved %1").arg(path), 5000);
    return true;
}

void MainWindow::updateEditorTitle()
{
    if (currentOpenedSourceFilePath.isEmpty())
        return;
    QString title = QFileInfo(currentOpenedSourceFilePath).fileName();
    if (!currentFileWritable)
        title += tr(" [read-only]");
    else if (sourceTextChanged)
        title += tr(" *");
    ui->textEditorTabs->setTabText(0, title);
    ui->textEditorTabs->setTabToolTip(0, currentOpenedSourceFilePath);
}

void MainWindow::showProblem(const QString &message)
{
    statusBar()->showMessage(message);
}

void MainWindow::on_textEditSearchLineEdit_returnPressed()
{
    qDebug() << "Search text by return button press";
    const QString text = ui->textEditSearchLineEdit->text();
    QTextDocument *document = ui->textEdit->document();
    QTextCursor found = document->find(text, ui->textEdit->textCursor());
    if (found.isNull())
        found = document->find(text, 0);
    if (!found.isNull()) {
        ui->textEdit->setTextCursor(found);
        qDebug() << "foundCursor";
    }
}

void MainWindow::presenterDidGetProcessOutput(CXPresenter *, QString output)
{
    outputPane->append(output);
}

void MainWindow::cleanOutput()
{
    outputPane->clear();
}

void MainWindow::on_actionClean_Output_triggered()
{
    cleanOutput();
}

QString MainWindow::creationTarget() const
{
    // The project directory is the browser's root, not an entry one can click: with nothing
    // clicked, new files and directories go there, so a new project can get its first file.
    if (selectedPath.isEmpty() && presenter->project && presenter->project->directoryPath)
        return QString::fromUtf8(*presenter->project->directoryPath);
    return selectedPath;
}

void MainWindow::on_actionCreate_File_triggered()
{
    const QString target = creationTarget();
    if (!target.isEmpty())
        presenter->createFile(target);
}

void MainWindow::on_actionCreate_Directory_triggered()
{
    const QString target = creationTarget();
    if (!target.isEmpty())
        presenter->createDirectoryInPath(target);
}

void MainWindow::on_actionRename_triggered()
{
    if (!selectedPath.isEmpty())
        presenter->renamePath(selectedPath);
}

void MainWindow::on_actionDelete_triggered()
{
    if (!selectedPath.isEmpty())
        presenter->deletePath(selectedPath);
}

void MainWindow::presenterDidRenamePath(CXPresenter *, QString oldPath, QString newPath)
{
    // Later saves go to where the file is now.
    const QString from = normalisedPath(oldPath);
    const QString to = normalisedPath(newPath);
    auto follow = [&](QString &path) {
        if (path.isEmpty())
            return;
        const QString current = normalisedPath(path);
        if (current == from)
            path = to;
        else if (current.startsWith(from + QLatin1Char('/')))
            path = to + current.mid(from.size());
    };
    follow(currentOpenedSourceFilePath);
    follow(selectedPath);
    updateEditorTitle();
    // The browser re-sorts; its highlight must stay on the entry the File menu works on.
    if (fileSystemModel)
        ui->fileBrowser->setCurrentIndex(fileSystemModel->index(selectedPath));
}

void MainWindow::presenterDidFailWithMessage(CXPresenter *, QString message)
{
    showProblem(message);
}
