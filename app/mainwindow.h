#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "cxpresenterdelegate.h"

#include <QMainWindow>
#include <QModelIndex>
#include <memory>

class Ui_MainWindow;
class CXPresenter;
class Highlighter;
class OutputPane;
class QFileSystemModel;

// The one window of the program, and the presenter's delegate.
class MainWindow : public QMainWindow, public CXPresenterDelegate
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Saves the editor's file first when it has changes, then loads path into the editor.
    // A file that cannot be loaded leaves the editor as it was; the status bar says why.
    // Returns whether path is now the editor's file.
    bool openFile(QString path);
    // Opens path and puts the cursor at the start of line (1-based): the jump target of
    // stack frames, search matches and diagnostics.
    bool openFileAtLine(QString path, int line);
    void moveToLine(int line);
    // Saves the editor's file if it has unsaved changes. Returns whether it is safe to go
    // on (nothing to save, or saved); on false the status bar tells why.
    bool saveCurrentOpenedSourceFilePath();
    void cleanOutput();

    void presenterDidProjectUpdate(CXPresenter *presenter,
                                   std::shared_ptr<CXProject> project) override;
    void presenterDidGetProcessOutput(CXPresenter *presenter, QString output) override;
    void presenterDidRenamePath(CXPresenter *presenter, QString oldPath, QString newPath) override;
    void presenterDidFailWithMessage(CXPresenter *presenter, QString message) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_actionOpen_CMAKE_Project_triggered();
    void on_actionQuit_triggered();
    void on_actionAbout_triggered();
    void on_fileBrowser_clicked(const QModelIndex &index);
    void on_actionSave_triggered();
    void on_actionNew_Project_triggered();
    void on_actionClean_Output_triggered();
    void on_textEditSearchLineEdit_returnPressed();
    void on_actionCreate_Directory_triggered();
    void on_actionDelete_triggered();
    void on_actionRename_triggered();
    void on_actionCreate_File_triggered();

private:
    void textChanged();
    void updateCurrentPath(std::shared_ptr<QByteArray> directory);
    void updateEditorTitle();
    QByteArray editorBytes() const;
    void showProblem(const QString &message);
    QString creationTarget() const;

    Ui_MainWindow *ui = nullptr;
    QFileSystemModel *fileSystemModel = nullptr;
    QString selectedPath;
    QString currentOpenedSourceFilePath;
    bool sourceTextChanged = false;
    std::shared_ptr<CXPresenter> presenter;
    Highlighter *highlighter = nullptr;

    // How the editor's file is written back so that its bytes stay as they were: files
    // that would not survive that (a NUL byte, invalid UTF-8, mixed line ends) are shown
    // read-only and never written.
    bool currentFileWritable = false;
    bool currentFileUsesCrLf = false;
    bool currentFileHasByteOrderMark = false;
    OutputPane *outputPane = nullptr;

    friend class MainWindowTest;
};

#endif // MAINWINDOW_H
