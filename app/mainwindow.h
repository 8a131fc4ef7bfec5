#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "cxpresenterdelegate.h"

#include <QMainWindow>
#include <memory>

class Ui_MainWindow;
class CXPresenter;

// The one window of the program, and the presenter's delegate.
class MainWindow : public QMainWindow, public CXPresenterDelegate
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private slots:
    void on_actionQuit_triggered();

private:
    void textChanged();

    Ui_MainWindow *ui = nullptr;
    bool sourceTextChanged = false;
    std::shared_ptr<CXPresenter> presenter;

    friend class MainWindowTest;
};

#endif // MAINWINDOW_H
